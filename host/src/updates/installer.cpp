// The Linux installer and the updater's private temporary folder.
#include "updates/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "updates/error.h"
#include "updates/leftovers.h"

extern char** environ;

namespace lumatrope::updates {
namespace fs = std::filesystem;
namespace {

std::string systemError(int code) { return std::system_category().message(code); }

// Unlinks the file beside the program unless the rename took it.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool placed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!placed && !path.empty()) ::unlink(path.c_str());
  }
};

// The start-up clean-up of another instance may take what was just made, before its owner locked it.
constexpr int kAttempts = 8;

// `fd`, just made as `path`, is locked by this process and still has that name, so no clean-up removes it.
bool holdAsMade(int fd, const std::string& path) {
  struct stat named {};
  struct stat opened {};
  return tryLock(fd) && ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& failed) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw UpdaterError(failed + systemError(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

void start(const ProgramImage& program) {
  std::vector<std::string> args = program.args;
  if (args.empty()) args.push_back(program.path.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The new program must not inherit this one's files (the log, the display connection), blocked signals,
  // or its session, which ends with this process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw UpdaterError("Couldn't start the updated program " + program.path.string() + ": " + systemError(rc));
}

}  // namespace

ProgramImage ProgramImage::current() {
  ProgramImage image;
  std::error_code ec;
  image.path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw UpdaterError("The program's own file cannot be found: " + ec.message());
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    image.args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return image;
}

void LinuxInstaller::install(std::span<const std::uint8_t> package) {
  const fs::path& target = program_.path;
  const std::string failed = "Couldn't write the update beside " + target.string() + ": ";
  // Beside the program, so the rename stays on one file system and is atomic.
  TemporaryFile file;
  for (int attempt = 0;; ++attempt) {
    file.path = (target.parent_path() / copyTemplate(target)).string();
    file.fd = ::mkostemp(file.path.data(), O_CLOEXEC);
    if (file.fd < 0) {
      const int error = errno;
      file.path.clear();
      throw UpdaterError(failed + systemError(error));
    }
    if (holdAsMade(file.fd, file.path)) break;
    // The clean-up has it and removes it.
    ::close(std::exchange(file.fd, -1));
    file.path.clear();
    if (attempt + 1 == kAttempts) throw UpdaterError(failed + "another instance keeps removing it");
  }
  writeAll(file.fd, package, failed);
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  if (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0) throw UpdaterError(failed + systemError(errno));
  // Held until it has the program's name; closed before it is started, which a file open for writing can't be.
  if (::rename(file.path.c_str(), target.c_str()) != 0) {
    throw UpdaterError("Couldn't replace " + target.string() + " with the update: " + systemError(errno));
  }
  file.placed = true;
  ::close(std::exchange(file.fd, -1));
  // The rename itself reaches the disk only with its folder.
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  start(program_);
}

void LinuxInstaller::checkReplaceable() const {
  const fs::path folder = program_.path.parent_path();
  std::string probe = (folder / copyTemplate(program_.path)).string();
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw UpdaterError(std::string(kCantReplace) + folder.string() + ": that folder can\u2019t be written to (" +
                       systemError(error) + ").");
  }
  ::unlink(probe.c_str());
  ::close(fd);
}

fs::path temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

PrivateFolder::PrivateFolder(const fs::path& base) {
  const std::string failed = "Couldn't make a private folder for the download in " + base.string() + ": ";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw UpdaterError(failed + systemError(errno));
    const std::string lock = (fs::path(pattern) / kFolderLock).string();
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT) {
      const int error = errno;
      ::rmdir(pattern.c_str());
      throw UpdaterError(failed + systemError(error));
    }
    if (fd >= 0 && holdAsMade(fd, lock)) {
      path_ = pattern;
      lock_ = fd;
      return;
    }
    // The clean-up has it and removes it.
    if (fd >= 0) ::close(fd);
  }
  throw UpdaterError(failed + "another instance keeps removing it");
}

PrivateFolder::~PrivateFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  ::close(lock_);
}

}  // namespace lumatrope::updates
