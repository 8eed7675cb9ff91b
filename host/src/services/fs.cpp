// The file-system service: reads and writes inside the granted scopes only, on the blocking pool so a large
// file never stalls the window and a slow disk never stalls the other commands. Bytes cross the bridge as
// base64 text.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "services/services.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

// The largest file read_file answers with: 256 MiB. Library files are wavetables, and the largest table
// the program makes, 1,024 frames of 4,096 32-bit samples, is a 16 MiB file; sixteen times that leaves
// room for any table a person keeps, in any format. A larger file is refused before it is read: on its
// way to the page its answer, base64 and a third larger, is copied several times, and would take the
// host to gigabytes.
constexpr std::uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// A page's path that passed the scope check. `used` is the canonical form the check was made on, and the
// only one an operation may touch; the page's text is kept for messages.
struct ScopedPath {
  fs::path given;
  fs::path used;
};

// What the operation acts on: the file a path leads to, or (rename) the entry itself, so that renaming a
// link renames the link.
enum class Resolve { Target, Entry };

ScopedPath scopedPath(Scopes& scopes, const Args& args, std::string_view key, Resolve resolve = Resolve::Target) {
  const fs::path path = args.string(key);
  // The system reads a name only up to a NUL, so the rest of the text would have been checked but not used.
  if (path.native().find('\0') != std::string::npos) args.fail(key, "the path holds a NUL character");
  if (!path.is_absolute()) throw ArgumentError("“" + path.string() + "” is not an absolute path");
  std::error_code ec;
  const auto used = resolve == Resolve::Entry ? canonicalEntry(path, ec) : canonicalPath(path, ec);
  // A path the system cannot resolve (a name too long, a loop of links) is named for what it is, but only
  // inside the grants: elsewhere the reason would tell the page about folders it was never given.
  if (!used && ec && scopes.allowsCanonical(path.lexically_normal())) {
    throw ArgumentError("cannot use the path " + path.string() + ": " + ec.message());
  }
  if (!used || !scopes.allowsCanonical(*used)) {
    throw ArgumentError("forbidden path: " + path.string() + " is outside the folders chosen in Lumatrope");
  }
  return {path, *used};
}

std::string failure(const char* action, const fs::path& path, const std::error_code& ec) {
  return std::string("failed to ") + action + " " + path.string() + ": " + ec.message();
}

std::string failure(const char* action, const fs::path& path, int error) {
  return failure(action, path, std::error_code(error, std::generic_category()));
}

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::string tooLarge(const fs::path& path, std::uint64_t bytes) {
  return "failed to read " + path.string() + ": the file is " + megabytes(bytes) + ", more than the " +
         megabytes(kMaxReadBytes) + " a file read by Lumatrope can be";
}

// Why a file of this type is not read, or nothing for a regular file.
std::optional<std::string> notAFile(const fs::path& path, mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "failed to read " + path.string() + ": it is a folder, not a file";
  return "failed to read " + path.string() + ": it is not a regular file (a named pipe, a device or a socket)";
}

struct ReadBytes {
  std::string bytes;
  std::optional<std::string> error;
};

// The whole regular file, read into one buffer of its size.
ReadBytes readRegularFile(const ScopedPath& path) {
  // The type is checked before opening, since opening a device can have effects of its own, and again on
  // the open file, which is what is read. Opening without blocking keeps a named pipe swapped in between
  // from holding the thread until a writer comes.
  struct stat st {};
  if (::stat(path.used.c_str(), &st) != 0) return {{}, failure("open", path.given, errno)};
  if (auto error = notAFile(path.given, st.st_mode)) return {{}, std::move(error)};
  const FileDescriptor file{::open(path.used.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return {{}, failure("open", path.given, errno)};
  if (::fstat(file.fd, &st) != 0) return {{}, failure("read", path.given, errno)};
  if (auto error = notAFile(path.given, st.st_mode)) return {{}, std::move(error)};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxReadBytes) return {{}, tooLarge(path.given, size)};
  ReadBytes read;
  read.bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  for (;;) {
    if (done == read.bytes.size()) {
      // The file grew since it was measured: take the rest too, within the limit.
      if (done > kMaxReadBytes) return {{}, tooLarge(path.given, done)};
      read.bytes.resize(done + std::max<std::size_t>(64 * 1024, done / 2));
    }
    const ssize_t n = ::read(file.fd, read.bytes.data() + done, read.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, failure("read", path.given, errno)};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMaxReadBytes) return {{}, tooLarge(path.given, done)};
  read.bytes.resize(done);
  return read;
}

// Standard base64 with padding, written straight into the answer's text.
std::string toBase64(std::string_view bytes) {
  // GLib's bound for the encoder's output, with room for what the closing step adds.
  std::string text((bytes.size() / 3 + 1) * 4 + 8, '\0');
  gint state = 0, save = 0;
  gsize length = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, text.data(),
                                      &state, &save);
  length += g_base64_encode_close(FALSE, text.data() + length, &state, &save);
  text.resize(length);
  return text;
}

Result readFile(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const ScopedPath path = scopedPath(scopes, args, "path");
  std::string text;
  {
    ReadBytes read = readRegularFile(path);
    if (read.error) return Result::failure(std::move(*read.error));
    text = toBase64(read.bytes);
  }  // the bytes are gone before the answer is made from the text, which moves into it
  return Result::success(std::move(text));
}

// Standard base64 with its padding, as the page writes it. The decoder would skip anything else
// silently, and the file would be replaced by other bytes than the page sent.
bool isBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '/') return false;
  }
  return true;
}

Result writeFile(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const ScopedPath path = scopedPath(scopes, args, "path");
  const std::string data = args.string("data");
  if (!isBase64(data)) args.fail("data", "expected the bytes as base64");
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(data.c_str(), &length);
  // The bytes go to a new file beside the target, which then replaces it in one rename: a write
  // that fails partway (a full card, a size limit) leaves the old file whole. A link in the scope
  // keeps pointing where it did, as the canonical path is the file it names.
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(path.used.c_str(), reinterpret_cast<const gchar*>(bytes), static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error)) {
    return Result::failure("failed to write " + path.given.string() + ": " + error->message);
  }
  return Result::success(nullptr);
}

Result readDir(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const ScopedPath path = scopedPath(scopes, args, "path");
  std::error_code ec;
  nlohmann::json entries = nlohmann::json::array();
  for (fs::directory_iterator it(path.used, ec), end; !ec && it != end; it.increment(ec)) {
    // A name that is not UTF-8 cannot reach the page, and the page could not name it back.
    const std::string name = it->path().filename().string();
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
    std::error_code statEc;
    const bool symlink = it->is_symlink(statEc);
    entries.push_back({{"name", name},
                       {"isDirectory", it->is_directory(statEc)},
                       {"isFile", it->is_regular_file(statEc)},
                       {"isSymlink", symlink}});
  }
  if (ec) return Result::failure(failure("read the folder", path.given, ec));
  return Result::success(std::move(entries));
}

Result makeDir(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const ScopedPath path = scopedPath(scopes, args, "path");
  const auto* options = args.member("options");
  const bool recursive = options && options->is_object() && options->value("recursive", false);
  std::error_code ec;
  if (recursive) {
    fs::create_directories(path.used, ec);
  } else {
    fs::create_directory(path.used, ec);
  }
  if (ec) return Result::failure(failure("create the folder", path.given, ec));
  return Result::success(nullptr);
}

Result renamePath(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const ScopedPath from = scopedPath(scopes, args, "oldPath", Resolve::Entry);
  const ScopedPath to = scopedPath(scopes, args, "newPath", Resolve::Entry);
  std::error_code ec;
  fs::rename(from.used, to.used, ec);
  if (ec) {
    return Result::failure("failed to rename " + from.given.string() + " to " + to.given.string() + ": " +
                           ec.message());
  }
  return Result::success(nullptr);
}

Result exists(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const ScopedPath path = scopedPath(scopes, args, "path");
  std::error_code ec;
  return Result::success(fs::exists(path.used, ec));
}

}  // namespace

void addFsService(ServiceTable& table) {
  table["plugin:fs|read_file"] = onPool(readFile);
  table["plugin:fs|write_file"] = onPool(writeFile);
  table["plugin:fs|read_dir"] = onPool(readDir);
  table["plugin:fs|mkdir"] = onPool(makeDir);
  table["plugin:fs|rename"] = onPool(renamePath);
  table["plugin:fs|exists"] = onPool(exists);
}

}  // namespace lumatrope
