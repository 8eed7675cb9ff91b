// The application context: the built-in configuration and the embedded page, assembled once at start.
#pragma once

#include <gio/gio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace lumatrope {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // the start page, relative to the asset root
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  bool visible = false;
  Rgba background{0, 0, 0, 255};
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // the base64 text of a minisign public-key file; empty when the build set none
  std::string installMode;
};

struct AppConfig {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string packageName;
  std::string description;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  // The addresses the opener may open: "https://host/*" is that site and everything below it.
  std::vector<std::string> openerAllowedUrls;
  // Window label → the service command keys ("plugin:fs|read_file") its page may call.
  std::map<std::string, std::set<std::string>, std::less<>> permissions;
};

struct AppContext {
  AppConfig config;
  GResource* assets = nullptr;  // the embedded page, under kAssetRoot; lives as long as the process
};

inline constexpr const char* kAssetRoot = "/qel/Lumatrope/page";

// Parses the configuration compiled into the program. Throws std::runtime_error when it is malformed,
// which only a broken build can cause.
AppConfig builtInConfig();

AppContext build_app_context(GResource* assets);

}  // namespace lumatrope
