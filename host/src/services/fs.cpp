// The file-system service: reads and writes inside the granted scopes only, on the thread pool so a large
// file never stalls the window. Bytes cross the bridge as base64 text.
#include <glib.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "services/services.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

fs::path scopedPath(Scopes& scopes, const Args& args, std::string_view key) {
  const fs::path path = args.string(key);
  if (!path.is_absolute()) throw ArgumentError("“" + path.string() + "” is not an absolute path");
  if (!scopes.allows(path)) {
    throw ArgumentError("forbidden path: " + path.string() + " is outside the folders chosen in Lumatrope");
  }
  return path;
}

std::string failure(const char* action, const fs::path& path, const std::error_code& ec) {
  return std::string("failed to ") + action + " " + path.string() + ": " + ec.message();
}

Result readFile(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const fs::path path = scopedPath(scopes, args, "path");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result::failure(failure("open", path, std::error_code(errno, std::generic_category())));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Result::failure(failure("read", path, std::error_code(errno, std::generic_category())));
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return Result::success(std::string(text));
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
  const fs::path path = scopedPath(scopes, args, "path");
  const std::string data = args.string("data");
  if (!isBase64(data)) args.fail("data", "expected the bytes as base64");
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(data.c_str(), &length);
  // The bytes go to a new file beside the target, which then replaces it in one rename: a write
  // that fails partway (a full card, a size limit) leaves the old file whole. A link in the scope
  // keeps pointing where it did, as the target is the file it names.
  std::error_code ec;
  const fs::path target = fs::exists(path, ec) ? fs::canonical(path, ec) : path;
  if (ec) return Result::failure(failure("write", path, ec));
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(target.c_str(), reinterpret_cast<const gchar*>(bytes), static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error)) {
    return Result::failure("failed to write " + path.string() + ": " + error->message);
  }
  return Result::success(nullptr);
}

Result readDir(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const fs::path path = scopedPath(scopes, args, "path");
  std::error_code ec;
  nlohmann::json entries = nlohmann::json::array();
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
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
  if (ec) return Result::failure(failure("read the folder", path, ec));
  return Result::success(std::move(entries));
}

Result makeDir(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const fs::path path = scopedPath(scopes, args, "path");
  const auto* options = args.member("options");
  const bool recursive = options && options->is_object() && options->value("recursive", false);
  std::error_code ec;
  if (recursive) {
    fs::create_directories(path, ec);
  } else {
    fs::create_directory(path, ec);
  }
  if (ec) return Result::failure(failure("create the folder", path, ec));
  return Result::success(nullptr);
}

Result renamePath(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const fs::path from = scopedPath(scopes, args, "oldPath");
  const fs::path to = scopedPath(scopes, args, "newPath");
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return Result::failure("failed to rename " + from.string() + " to " + to.string() + ": " + ec.message());
  return Result::success(nullptr);
}

Result exists(const Args& args, ServiceContext& services) {
  Scopes& scopes = services.scopes;
  const fs::path path = scopedPath(scopes, args, "path");
  std::error_code ec;
  return Result::success(fs::exists(path, ec));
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
