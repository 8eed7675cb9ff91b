// The file-system service: reads and writes inside the granted scopes only, on the blocking pool so a large
// file never stalls the window and a slow disk never stalls the other commands. A read or a write opens its
// file here and hands the page a token for the bytes, which cross over the program's own scheme.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "handler.h"
#include "services/fs_resolve.h"
#include "services/resolver.h"
#include "services/services.h"
#include "services/stale_parts.h"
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
Result readFile(const Args& args, ServiceContext& services, const std::string& label, Transfers::Place place) {
  return failuresAnswered([&] {
    ReadableFile file = openFileForReading(services.scopes, args, "path");
    const std::uint64_t size = file.size;
    Result answer = tokenAnswer(services.transfers.addRead(label, std::move(file), std::move(place)));
    if (answer.ok) answer.value["size"] = size;
    return answer;
  });
}

// Takes the byte count the page will send; answers {token}, with which the page sends the bytes in pieces.
Result writeFile(const Args& args, ServiceContext& services, const std::string& label, Transfers::Place place) {
  return failuresAnswered([&] {
    WriteTarget target = resolveForWriting(services.scopes, args, "path");
    if (target.folderInGrant) removeStaleParts(target.folder.get());
    const long long size = args.integer("size", "expected the byte count");
    if (size < 0) args.fail("size", "expected the byte count");
    auto write = std::make_unique<WriteTransfer>(std::move(target), static_cast<std::uint64_t>(size));
    return tokenAnswer(services.transfers.addWrite(label, std::move(write), std::move(place)));
  });
}

// A call that makes a transfer token, with the place its token will take among the live ones.
using TransferHandler =
    std::function<Result(const Args& args, ServiceContext& services, const std::string& label, Transfers::Place)>;

// Several transfers may be outstanding at once; beyond the live tokens one waits its turn holding nothing but
// its call. Its path is resolved and its file opened once it has a place, on the blocking pool, which the
// live tokens' pieces need too, so no waiting call may sit there.
ServiceCommand inTurn(TransferHandler handler) {
  return [handler = std::move(handler)](Args& args, CallContext& context, Reply& reply) {
    struct Waiting {
      Args args;
      Reply reply;
    };
    auto call = std::make_shared<Waiting>(Waiting{std::move(args), std::move(reply)});
    ServiceContext& services = context.services;
    const bool taken = services.transfers.reserve(
        [handler, call, &services, name = context.key, label = context.label](Transfers::Place place) {
          auto held = std::make_shared<Transfers::Place>(std::move(place));
          settleOnPool(services.blocking, name, std::move(call->reply), [handler, call, &services, label, held] {
            return handler(call->args, services, label, std::move(*held));
          });
        });
    if (!taken) answer(call->reply, Result::failure(services.transfers.refusal()));
  };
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
  if (folder.entryInGrant) removeStaleParts(fd.get());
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

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why renaming the entry `at` would move a granted folder, or nothing: the entry is a granted folder (by its
// place, whether or not it exists now) or a folder holding one. Compared by device and inode, from each
// granted folder up to "/", so no spelling of a path can hide either.
std::optional<std::string> movesAGrant(const Scopes::Grants& grants, const Resolved& at, const std::string& shown) {
  struct stat folder {};
  if (!at.folder || ::fstat(at.folder.get(), &folder) != 0) return std::nullopt;
  const bool isFolder = at.exists() && S_ISDIR(at.status.st_mode);
  for (const auto& granted : grants.folders) {
    const std::string grantShown = shownPath(granted.native());
    struct stat parent {};
    if (granted.filename() == at.name && ::stat(granted.parent_path().c_str(), &parent) == 0 &&
        sameFile(parent, folder)) {
      return grantShown + " is a folder chosen in Lumatrope";
    }
    if (!isFolder) continue;
    UniqueFd level(::open(granted.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int up = 0; level && up < PATH_MAX; ++up) {
      struct stat status {};
      if (::fstat(level.get(), &status) != 0) break;
      if (sameFile(status, at.status)) {
        if (up == 0) return grantShown + " is a folder chosen in Lumatrope";
        return shown + " holds " + grantShown + ", a folder chosen in Lumatrope";
      }
      UniqueFd next(::openat(level.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat above {};
      if (!next || ::fstat(next.get(), &above) != 0 || sameFile(above, status)) break;  // "/" is its own parent
      level = std::move(next);
    }
  }
  return std::nullopt;
}

Result renamePath(const Args& args, ServiceContext& services) {
  const std::string fromPath = pagePath(args, "oldPath");
  const std::string toPath = pagePath(args, "newPath");
  const Resolved from = resolveGranted(services.scopes, fromPath, Resolve::Entry);
  const Resolved to = resolveGranted(services.scopes, toPath, Resolve::Entry);
  int error = from.error ? from.error : to.error;
  if (!error) {
    // A granted folder stays where it was chosen: moved, its grant would hold for a place that is gone, and
    // what moved in its place would be granted in its stead.
    const Scopes::Grants grants = services.scopes.grants();
    auto moved = movesAGrant(grants, from, shownPath(fromPath));
    if (!moved) moved = movesAGrant(grants, to, shownPath(toPath));
    if (moved) {
      return Result::failure("failed to rename " + shownPath(fromPath) + " to " + shownPath(toPath) + ": " + *moved);
    }
  }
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
  table["plugin:fs|read_file"] = inTurn(readFile);
  table["plugin:fs|write_file"] = inTurn(writeFile);
  table["plugin:fs|read_dir"] = onPool(readDir);
  table["plugin:fs|mkdir"] = onPool(makeDir);
  table["plugin:fs|rename"] = onPool(renamePath);
  table["plugin:fs|exists"] = onPool(exists);
}

}  // namespace lumatrope
