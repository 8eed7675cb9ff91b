// Assembles the application context from the configuration compiled into the program.
#include "context.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "build_settings.h"

// The JSON text compiled into the program becomes an AppConfig, which `build_app_context` pairs
// with the embedded page. The update endpoint and public key come from the build settings instead
// of the JSON. Every key is read with `at`, so a missing or mistyped one throws, and the JSON
// library's exceptions leave as std::runtime_error.
extern const char kAppConfigJson[];

namespace lumatrope {

AppConfig builtInConfig() {
  try {
    const auto json = nlohmann::json::parse(kAppConfigJson);
    AppConfig config;
    config.productName = json.at("productName").get<std::string>();
    config.version = json.at("version").get<std::string>();
    config.identifier = json.at("identifier").get<std::string>();
    config.packageName = json.at("package").at("name").get<std::string>();
    config.description = json.at("package").at("description").get<std::string>();
    for (const auto& w : json.at("windows")) {
      WindowConfig window;
      window.label = w.at("label").get<std::string>();
      window.title = w.at("title").get<std::string>();
      window.url = w.at("url").get<std::string>();
      window.width = w.at("width").get<int>();
      window.height = w.at("height").get<int>();
      window.minWidth = w.at("minWidth").get<int>();
      window.minHeight = w.at("minHeight").get<int>();
      window.visible = w.at("visible").get<bool>();
      const auto bg = w.at("backgroundColor").get<std::vector<int>>();
      // Must come before the four reads below, which index without a bounds check. This exception
      // is not the JSON library's, so it passes the catch below unchanged.
      if (bg.size() != 4) throw std::runtime_error("backgroundColor needs four channels");
      window.background = {static_cast<std::uint8_t>(bg[0]), static_cast<std::uint8_t>(bg[1]),
                           static_cast<std::uint8_t>(bg[2]), static_cast<std::uint8_t>(bg[3])};
      config.windows.push_back(std::move(window));
    }
    config.updater.endpoints = {LUMATROPE_UPDATE_ENDPOINT};
    config.updater.pubkey = LUMATROPE_UPDATE_PUBKEY;
    config.updater.installMode = json.at("updater").at("windows").at("installMode").get<std::string>();
    config.openerAllowedUrls = json.at("opener").at("allowedUrls").get<std::vector<std::string>>();
    for (const auto& [label, services] : json.at("permissions").items()) {
      // Creates the label's entry even when it lists no services, leaving an empty set.
      auto& keys = config.permissions[label];
      for (const auto& [service, commands] : services.items()) {
        // Service "fs" with command "read_file" gives "plugin:fs|read_file"; a command listed
        // twice is kept once.
        for (const auto& command : commands) keys.insert("plugin:" + service + "|" + command.get<std::string>());
      }
    }
    return config;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("the built-in configuration is malformed: ") + e.what());
  }
}

// Stores the bare pointer and takes no reference on the resource.
AppContext build_app_context(GResource* assets) { return AppContext{builtInConfig(), assets}; }

}  // namespace lumatrope
