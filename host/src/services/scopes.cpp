// Granted folders and files, checked after canonicalising, persisted as JSON.
#include "services/scopes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A trailing separator of the folder shows up as an empty last component.
    if (f->empty() && std::next(f) == folder.end()) return true;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> canonicalPath(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path c = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  c = c.lexically_normal();
  // weakly_canonical leaves ".." in the part that does not exist; such a path cannot be trusted.
  for (const auto& part : c) {
    if (part == "..") return std::nullopt;
  }
  if (!c.empty() && c.filename().empty()) c = c.parent_path();
  return c;
}

fs::path defaultScopeStore(const std::string& identifier) {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    base = fs::temp_directory_path();
  }
  return base / identifier / "scopes.json";
}

Scopes::Scopes(fs::path store) : store_(std::move(store)) {
  std::ifstream in(store_);
  if (!in) return;
  try {
    const auto json = nlohmann::json::parse(in);
    for (const auto& f : json.value("folders", nlohmann::json::array())) folders_.emplace_back(f.get<std::string>());
    for (const auto& f : json.value("files", nlohmann::json::array())) files_.emplace_back(f.get<std::string>());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The granted folders in %s cannot be read (%s); none are granted.\n", store_.c_str(),
                 e.what());
    folders_.clear();
    files_.clear();
  }
}

void Scopes::grantFolder(const fs::path& folder) {
  const auto c = canonicalPath(folder);
  if (!c) throw std::runtime_error("cannot grant " + folder.string() + ": not an absolute path");
  std::lock_guard lock(mutex_);
  folders_.push_back(*c);
  save();
}

void Scopes::grantFile(const fs::path& file) {
  const auto c = canonicalPath(file);
  if (!c) throw std::runtime_error("cannot grant " + file.string() + ": not an absolute path");
  std::lock_guard lock(mutex_);
  files_.push_back(*c);
  save();
}

bool Scopes::allows(const fs::path& path) const {
  const auto c = canonicalPath(path);
  if (!c) return false;
  std::lock_guard lock(mutex_);
  for (const auto& f : files_) {
    if (*c == f) return true;
  }
  for (const auto& folder : folders_) {
    if (inside(*c, folder)) return true;
  }
  return false;
}

void Scopes::save() const {
  nlohmann::json json{{"folders", nlohmann::json::array()}, {"files", nlohmann::json::array()}};
  for (const auto& f : folders_) json["folders"].push_back(f.string());
  for (const auto& f : files_) json["files"].push_back(f.string());
  std::error_code ec;
  fs::create_directories(store_.parent_path(), ec);
  // Written beside and renamed over, so a crash mid-write never loses the earlier grants.
  const fs::path temp = store_.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << json.dump(2) << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write the granted folders to " + temp.string());
  }
  fs::rename(temp, store_, ec);
  if (ec) throw std::runtime_error("cannot write the granted folders to " + store_.string() + ": " + ec.message());
}

}  // namespace lumatrope
