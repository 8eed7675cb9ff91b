// The per-user folders the program keeps its files in: the grants of the file-system scopes and the log.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumatrope {

// `glibFolder` when it is absolute, else `home` joined with `underHome` when the home folder is absolute,
// else nothing. GLib takes a relative $XDG_CONFIG_HOME or $XDG_DATA_HOME as it is, which would put the
// program's files wherever it was started from; the XDG rules say to ignore such a value.
std::optional<std::filesystem::path> userFolder(std::string_view glibFolder, std::string_view home,
                                                std::string_view underHome);

// GLib's user configuration folder ($XDG_CONFIG_HOME, else ~/.config, the home folder taken from the user
// database when $HOME is unset) joined with the identifier; nothing when there is no absolute one.
std::optional<std::filesystem::path> userConfigFolder(std::string_view identifier);

// The same for GLib's user data folder ($XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> userDataFolder(std::string_view identifier);

}  // namespace lumatrope
