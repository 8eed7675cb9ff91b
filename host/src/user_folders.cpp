// The per-user folders, as GLib finds them, with relative values refused.
#include "user_folders.h"

#include <glib.h>

namespace lumatrope {

namespace fs = std::filesystem;

// An empty value is not absolute, so it falls through like a relative one. `underHome` is added
// only to the home folder; GLib's own folder is answered unchanged.
std::optional<fs::path> userFolder(std::string_view glibFolder, std::string_view home, std::string_view underHome) {
  if (const fs::path folder(glibFolder); folder.is_absolute()) return folder;
  if (const fs::path homeFolder(home); homeFolder.is_absolute()) return homeFolder / underHome;
  return std::nullopt;
}

std::optional<fs::path> userConfigFolder(std::string_view identifier) {
  auto folder = userFolder(g_get_user_config_dir(), g_get_home_dir(), ".config");
  // The identifier must be relative, because `/=` with an absolute path would replace the folder.
  if (folder) *folder /= identifier;
  return folder;
}

std::optional<fs::path> userDataFolder(std::string_view identifier) {
  auto folder = userFolder(g_get_user_data_dir(), g_get_home_dir(), ".local/share");
  if (folder) *folder /= identifier;
  return folder;
}

}  // namespace lumatrope
