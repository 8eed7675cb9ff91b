// The file-system scopes: the folders and files the user granted through the dialogs, kept across runs.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumatrope {

// Thread-safe. A path is allowed only when, after canonicalising it (symlinks resolved, "." and ".."
// removed), it is a granted file or lies inside a granted folder, compared by whole path components, so a
// grant of /a/b does not reach /a/bc.
class Scopes {
 public:
  // Loads the grants kept in `store` (absent: none). An unreadable store is reported and ignored.
  explicit Scopes(std::filesystem::path store);

  // Grants a folder with everything below it, or one file, and writes the grants to the store.
  // Throws std::runtime_error when the store cannot be written; the grant holds for this run regardless.
  void grantFolder(const std::filesystem::path& folder);
  void grantFile(const std::filesystem::path& file);

  bool allows(const std::filesystem::path& path) const;

 private:
  void save() const;

  std::filesystem::path store_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> files_;
};

// The canonical form of a path that may not exist yet: its existing part with symlinks resolved and the
// rest normalised. Nothing for a relative or empty path.
std::optional<std::filesystem::path> canonicalPath(const std::filesystem::path& path);

// $XDG_CONFIG_HOME (default ~/.config), the identifier, "scopes.json".
std::filesystem::path defaultScopeStore(const std::string& identifier);

}  // namespace lumatrope
