// The file-system service: reads and writes inside the granted scopes only, on the blocking pool so a large
// file never stalls the window and a slow disk never stalls the other commands. Bytes cross the bridge as
// base64 text.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <system_error>

#include "services/fs_resolve.h"
#include "services/resolver.h"
#include "services/services.h"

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
  return failuresAnswered([&] {
    std::string text;
    {
      const ReadableFile file = openFileForReading(services.scopes, args, "path");
      text = toBase64(readWholeFile(file));
    }  // the bytes are gone before the answer is made from the text, which moves into it
    return Result::success(std::move(text));
  });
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
  return failuresAnswered([&] {
    const WriteTarget target = resolveForWriting(services.scopes, args, "path");
    const std::string data = args.string("data");
    if (!isBase64(data)) args.fail("data", "expected the bytes as base64");
    gsize length = 0;
    g_autofree guchar* bytes = g_base64_decode(data.c_str(), &length);
    writeAtomically(target, bytes, length);
    return Result::success(nullptr);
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
  table["plugin:fs|read_file"] = onPool(readFile);
  table["plugin:fs|write_file"] = onPool(writeFile);
  table["plugin:fs|read_dir"] = onPool(readDir);
  table["plugin:fs|mkdir"] = onPool(makeDir);
  table["plugin:fs|rename"] = onPool(renamePath);
  table["plugin:fs|exists"] = onPool(exists);
}

}  // namespace lumatrope
