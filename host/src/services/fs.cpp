// The file-system service: reads and writes inside the granted scopes only, on the blocking pool so a large
// file never stalls the window and a slow disk never stalls the other commands. A read or a write opens its
// file here and hands the page a token for the bytes, which cross over the program's own scheme.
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
#include "services/transfer.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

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

// Why a file of this type is not read, or nothing for a regular file.
std::optional<std::string> notAFile(const fs::path& path, mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "failed to read " + path.string() + ": it is a folder, not a file";
  return "failed to read " + path.string() + ": it is not a regular file (a named pipe, a device or a socket)";
}

// The regular file a path leads to, opened for reading, or why it is not read.
std::variant<ReadSource, std::string> openForReading(const ScopedPath& path) {
  // The type is checked before opening, since opening a device can have effects of its own, and again on
  // the open file, which is what is read. Opening without blocking keeps a named pipe swapped in between
  // from holding the thread until a writer comes.
  struct stat st {};
  if (::stat(path.used.c_str(), &st) != 0) return failure("open", path.given, errno);
  if (auto error = notAFile(path.given, st.st_mode)) return std::move(*error);
  UniqueFd file(::open(path.used.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) return failure("open", path.given, errno);
  if (::fstat(file.get(), &st) != 0) return failure("read", path.given, errno);
  if (auto error = notAFile(path.given, st.st_mode)) return std::move(*error);
  // Refused before a byte is read, as the page would get every byte of it.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxReadBytes) return tooLargeToRead(path.given.string(), size);
  return ReadSource{std::move(file), path.given.string()};
}

// The folder a write's path lands in, open, with the name the write replaces or creates there.
std::variant<WriteTarget, std::string> openForWriting(const ScopedPath& path) {
  // The canonical path names the file a link leads to, so a link in the scope keeps pointing where it did.
  UniqueFd folder(::open(path.used.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failure("write", path.given, errno);
  return WriteTarget{std::move(folder), path.used.filename().string(), path.given.string()};
}

Result tokenAnswer(std::variant<std::string, std::string> token) {
  if (token.index() == 1) return Result::failure(std::move(std::get<1>(token)));
  return Result::success({{"token", std::move(std::get<0>(token))}});
}

// Answers {token}; the page then fetches the bytes with it.
Result readFile(const Args& args, ServiceContext& services, const std::string& label) {
  const ScopedPath path = scopedPath(services.scopes, args, "path");
  auto source = openForReading(path);
  if (auto* error = std::get_if<std::string>(&source)) return Result::failure(std::move(*error));
  return tokenAnswer(services.transfers.addRead(label, std::move(std::get<ReadSource>(source))));
}

// Takes the byte count the page will send; answers {token}, with which the page sends the bytes in pieces.
Result writeFile(const Args& args, ServiceContext& services, const std::string& label) {
  const ScopedPath path = scopedPath(services.scopes, args, "path");
  const long long size = args.integer("size", "expected the byte count");
  if (size < 0) args.fail("size", "expected the byte count");
  auto target = openForWriting(path);
  if (auto* error = std::get_if<std::string>(&target)) return Result::failure(std::move(*error));
  auto write = WriteTransfer::start(std::move(std::get<WriteTarget>(target)), static_cast<std::uint64_t>(size));
  if (auto* error = std::get_if<std::string>(&write)) return Result::failure(std::move(*error));
  return tokenAnswer(services.transfers.addWrite(label, std::move(std::get<0>(write))));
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
  table["plugin:fs|read_file"] = onPoolForWindow(readFile);
  table["plugin:fs|write_file"] = onPoolForWindow(writeFile);
  table["plugin:fs|read_dir"] = onPool(readDir);
  table["plugin:fs|mkdir"] = onPool(makeDir);
  table["plugin:fs|rename"] = onPool(renamePath);
  table["plugin:fs|exists"] = onPool(exists);
}

}  // namespace lumatrope
