// The file-system service: reads and writes inside the granted scopes only, on the blocking pool so a large
// file never stalls the window and a slow disk never stalls the other commands. A read or a write opens its
// file here and hands the page a token for the bytes, which cross over the program's own scheme.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "services/fs_resolve.h"
#include "services/resolver.h"
#include "services/services.h"
#include "services/transfer.h"

namespace lumatrope {
namespace {

// A failure of an operation on an allowed path answers with its text; a refused path throws on.
template <typename Body>
Result failuresAnswered(Body body) {
  try {
    return body();
  } catch (const FileError& e) {
    return Result::failure(e.what());
  }
}

std::string failure(const char* action, const std::string& shown, int error) {
  return std::string("failed to ") + action + " " + shown + ": " +
         std::error_code(error, std::generic_category()).message();
}

Result tokenAnswer(std::variant<std::string, std::string> token) {
  if (token.index() == 1) return Result::failure(std::move(std::get<1>(token)));
  return Result::success({{"token", std::move(std::get<0>(token))}});
}

// Answers {token, size}; the page then fetches the bytes with it, a few pieces at once for the size it
// expects, and on while they come whole for a file that grew since.
Result readFile(const Args& args, ServiceContext& services, const std::string& label) {
  return failuresAnswered([&] {
    ReadableFile file = openFileForReading(services.scopes, args, "path");
    const std::uint64_t size = file.size;
    Result answer = tokenAnswer(services.transfers.addRead(label, std::move(file)));
    if (answer.ok) answer.value["size"] = size;
    return answer;
  });
}

// Takes the byte count the page will send; answers {token}, with which the page sends the bytes in pieces.
Result writeFile(const Args& args, ServiceContext& services, const std::string& label) {
  return failuresAnswered([&] {
    WriteTarget target = resolveForWriting(services.scopes, args, "path");
    const long long size = args.integer("size", "expected the byte count");
    if (size < 0) args.fail("size", "expected the byte count");
    auto write = std::make_unique<WriteTransfer>(std::move(target), static_cast<std::uint64_t>(size));
    return tokenAnswer(services.transfers.addWrite(label, std::move(write)));
  });
}

Result readDir(const Args& args, ServiceContext& services) {
  const std::string path = pagePath(args, "path");
  const std::string shown = shownPath(path);
  const Resolved folder = resolveGranted(services.scopes, path, Resolve::Target);
  int error = folder.error;
  if (!error && !folder.exists()) error = ENOENT;
  if (!error && !S_ISDIR(folder.status.st_mode)) error = ENOTDIR;
  UniqueFd fd;
  if (!error) {
    fd = folder.reopen(O_RDONLY);
    if (!fd) error = errno;
  }
  DIR* dir = error ? nullptr : ::fdopendir(fd.get());
  if (!error && !dir) error = errno;
  if (error) return Result::failure(failure("read the folder", shown, error));
  fd.release();  // the listing owns it now
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, ::closedir);
  nlohmann::json entries = nlohmann::json::array();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno) return Result::failure(failure("read the folder", shown, errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A name that is not UTF-8 cannot reach the page, and the page could not name it back.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
    struct stat own {
    }, target{};
    const bool known = ::fstatat(::dirfd(dir), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0;
    const bool symlink = known && S_ISLNK(own.st_mode);
    const bool reached = known && (!symlink || ::fstatat(::dirfd(dir), name.c_str(), &target, 0) == 0);
    const mode_t mode = symlink ? target.st_mode : own.st_mode;
    entries.push_back({{"name", name},
                       {"isDirectory", reached && S_ISDIR(mode)},
                       {"isFile", reached && S_ISREG(mode)},
                       {"isSymlink", symlink}});
  }
  return Result::success(std::move(entries));
}

Result makeDir(const Args& args, ServiceContext& services) {
  const std::string path = pagePath(args, "path");
  const auto* options = args.member("options");
  const bool recursive = options && options->is_object() && options->value("recursive", false);
  const Resolved made =
      resolveGranted(services.scopes, path, Resolve::Target, recursive ? MakeFolders::All : MakeFolders::Last);
  int error = made.error;
  if (!error && !made.exists()) error = ENOENT;
  if (!error && !S_ISDIR(made.status.st_mode)) error = EEXIST;
  if (error) return Result::failure(failure("create the folder", shownPath(path), error));
  return Result::success(nullptr);
}

Result renamePath(const Args& args, ServiceContext& services) {
  const std::string fromPath = pagePath(args, "oldPath");
  const std::string toPath = pagePath(args, "newPath");
  const Resolved from = resolveGranted(services.scopes, fromPath, Resolve::Entry);
  const Resolved to = resolveGranted(services.scopes, toPath, Resolve::Entry);
  int error = from.error ? from.error : to.error;
  if (!error && ::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str()) != 0) error = errno;
  if (error) {
    return Result::failure("failed to rename " + shownPath(fromPath) + " to " + shownPath(toPath) + ": " +
                           std::error_code(error, std::generic_category()).message());
  }
  return Result::success(nullptr);
}

Result exists(const Args& args, ServiceContext& services) {
  const Resolved found = resolveGranted(services.scopes, pagePath(args, "path"), Resolve::Target);
  return Result::success(!found.error && found.exists());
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
