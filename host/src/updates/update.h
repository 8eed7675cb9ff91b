// The update record that the updater finds and installs, and the part of it the page learns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updates/http.h"

namespace lumatrope::updates {

class Installer;

// The updater settings in force when the update was found; installing uses these, not later ones.
struct InstallSettings {
  std::string pubkey;  // the configured public key: base64 of a minisign public-key file
  std::string installMode;
  std::vector<std::string> installerArgs;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the download request
  std::string userAgent;
  HttpOptions http;
  std::shared_ptr<Installer> installer;
};

// One release newer than the running program, as the release manifest describes it.
struct Update {
  std::string currentVersion;
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::string target;  // the manifest's platform key
  std::string downloadUrl;
  std::string signature;  // minisign signature text of the download, as the manifest holds it
  InstallSettings settings;
};

// What the page is told about an update.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
};

// Compact JSON without blanks: `null`, or {"version":…,"notes":…} in that order, notes null when absent.
std::string update_info_to_json(const std::optional<UpdateInfo>& info);

}  // namespace lumatrope::updates
