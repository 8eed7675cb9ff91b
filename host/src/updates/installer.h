// The platform step of an update: the verified package takes the running program's place and is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lumatrope::updates {

// How the text of a program that can't replace itself begins; the page shows such a text in place of its own.
inline constexpr const char* kCantReplace = "Lumatrope can\u2019t update itself in ";

// The running program's file and the arguments it was started with, so an update can replace and restart it.
struct ProgramImage {
  std::filesystem::path path;
  std::vector<std::string> args;  // argv as started, argv[0] included

  // From /proc/self. Throws UpdaterError when the program's file cannot be found.
  static ProgramImage current();
};

class Installer {
 public:
  virtual ~Installer() = default;
  // Installs the package bytes, already verified, and starts the new version. Returns once it has been
  // started (the updater then ends this process); throws UpdaterError, with the system's error text, when the
  // package cannot be put in place or started. Called by one install at a time.
  virtual void install(std::span<const std::uint8_t> package) = 0;
  // Throws UpdaterError, with a text that names the folder, when the program's place can't take the package, so
  // that an install that could never finish fails before anything is fetched.
  virtual void checkReplaceable() const {}
};

// Linux: the package is the new program. It is written beside the old one, given its permissions and renamed
// over it, so the program's path holds either the old or the new file whole at every moment; then the new
// file is started with the same arguments.
class LinuxInstaller : public Installer {
 public:
  explicit LinuxInstaller(ProgramImage program) : program_(std::move(program)) {}
  void install(std::span<const std::uint8_t> package) override;
  // Makes and removes a file beside the program: the permission bits alone don't tell (root, read-only mounts,
  // immutable folders, access lists).
  void checkReplaceable() const override;

 private:
  ProgramImage program_;
};

// $TMPDIR, or /tmp.
std::filesystem::path temporaryFolder();

// A folder only this user can enter (mkdtemp, mode 0700), named "lumatrope-update-XXXXXX", held with an
// flock on its lock file for as long as it lives and removed with everything in it when destroyed.
class PrivateFolder {
 public:
  // Throws UpdaterError.
  explicit PrivateFolder(const std::filesystem::path& base = temporaryFolder());
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int lock_ = -1;
};

}  // namespace lumatrope::updates
