// The path service: joining path parts and the user's standard folders.
#include <glib.h>

#include <filesystem>

#include "services/services.h"

namespace lumatrope {

void addPathService(ServiceTable& table) {
  table["plugin:path|join"] = [](ServiceCall& call) {
    const auto paths = call.args.is_object() ? call.args.find("paths") : call.args.end();
    if (paths == call.args.end() || !paths->is_array()) {
      throw ArgumentError("invalid args `paths` for command `join`: expected a list of strings");
    }
    std::filesystem::path joined;
    for (const auto& part : *paths) {
      if (!part.is_string()) throw ArgumentError("invalid args `paths` for command `join`: expected a list of strings");
      joined /= part.get<std::string>();
    }
    call.reply.resolve(joined.string());
  };
  table["plugin:path|resolve_directory"] = [](ServiceCall& call) {
    const std::string kind = stringArg(call.args, "directory", "resolve_directory");
    const char* dir = nullptr;
    if (kind == "Document") {
      dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      if (!dir) {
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
      throw ArgumentError("invalid args `directory` for command `resolve_directory`: unknown folder " + kind);
    }
    if (!dir) {
      call.reply.reject("The " + kind + " folder is not set up on this system");
      return;
    }
    call.reply.resolve(std::string(dir));
  };
}

}  // namespace lumatrope
