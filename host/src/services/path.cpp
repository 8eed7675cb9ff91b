// The path service: joining path parts and the user's standard folders.
#include <glib.h>

#include <filesystem>

#include "services/services.h"

namespace lumatrope {

namespace {

// Parts are appended with the path operator, so an absolute part discards what came before it:
// "/a", "b", "/c" gives "/c". Nothing is normalised, so ".." stays in the text, and an empty list
// gives an empty string.
Result join(const Args& args, CallContext&) {
  std::filesystem::path joined;
  for (const std::string& part : args.stringList("paths")) joined /= part;
  return Result::success(joined.string());
}

Result resolveDirectory(const Args& args, CallContext&) {
  const std::string kind = args.string("directory");
  const char* dir = nullptr;
  if (kind == "Document") {
    dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (!dir) {
      // Static because `dir` keeps pointing into this string after the block ends; it is built
      // once, on the first call that needs it.
      static const std::string fallback = (std::filesystem::path(g_get_home_dir()) / "Documents").string();
      dir = fallback.c_str();
    }
  } else if (kind == "Home") {
    dir = g_get_home_dir();
  } else if (kind == "Download") {
    dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  } else if (kind == "Desktop") {
    dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  } else {
    args.fail("directory", "unknown folder " + excerptText(kind));
  }
  // GLib answers null for a folder that is not configured, such as Download; only Document has a
  // substitute above.
  if (!dir) return Result::failure("The " + kind + " folder is not set up on this system");
  return Result::success(std::string(dir));
}

}  // namespace

void addPathService(ServiceTable& table) {
  table["plugin:path|join"] = onMain(join);
  table["plugin:path|resolve_directory"] = onMain(resolveDirectory);
}

}  // namespace lumatrope
