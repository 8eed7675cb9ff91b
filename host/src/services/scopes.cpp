// Granted folders and files, checked after canonicalising, persisted as JSON.
#include "services/scopes.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "log.h"
#include "user_folders.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A trailing separator of the folder shows up as an empty last component.
    if (f->empty() && std::next(f) == folder.end()) return true;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

bool holdsNul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

void warn(const std::string& message) { log(Level::Warn, kLibTarget, message); }

// A path as a person reads it in the log: bytes that are not UTF-8 shown as replacement characters, and a
// damaged entry cut short rather than copied into the log whole.
std::string shown(const std::string& path) {
  constexpr std::size_t kShownBytes = 200;
  g_autofree gchar* text = g_utf8_make_valid(path.substr(0, kShownBytes).c_str(), -1);
  return std::string(text) + (path.size() > kShownBytes ? "…" : "");
}

std::string base64(const std::string& bytes) {
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return text;
}

// The stored form of one grant: the path as a string where it is UTF-8, which is all that JSON text can
// hold, and its bytes otherwise.
nlohmann::json storedEntry(const fs::path& path) {
  const std::string& bytes = path.native();
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  return {{"base64", base64(bytes)}};
}

// The path an entry stores, or nothing for an entry of another shape.
std::optional<std::string> storedPath(const nlohmann::json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  if (!entry.is_object() || entry.size() != 1) return std::nullopt;
  const auto text = entry.find("base64");
  if (text == entry.end() || !text->is_string()) return std::nullopt;
  const std::string& encoded = text->get_ref<const std::string&>();
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(encoded.c_str(), &length);
  std::string path(reinterpret_cast<const char*>(bytes), length);
  // The decoder skips what is not base64; an entry that does not encode back the same is damaged.
  if (base64(path) != encoded) return std::nullopt;
  return path;
}

// `report`: whether what is left out is logged (at start) or passed over (when merging before a save).
void loadList(const nlohmann::json& json, const char* key, const char* kind, const fs::path& store,
              std::set<fs::path>& into, bool report = true) {
  const auto warn = [report](const std::string& message) {
    if (report) lumatrope::warn(message);
  };
  const auto list = json.find(key);
  if (list == json.end()) return;
  if (!list->is_array()) {
    warn(std::string("The granted ") + kind + "s in " + shown(store.string()) +
         " are not a list; none of them is granted");
    return;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto path = storedPath((*list)[i]);
    if (!path) {
      warn(std::string("Entry ") + std::to_string(i + 1) + " of the granted " + kind + "s in " + shown(store.string()) +
           " is neither a path nor a path’s bytes; it is left out");
      continue;
    }
    if (const auto fault = storedGrantFault(*path)) {
      warn(std::string("The granted ") + kind + " “" + shown(*path) + "” in " + shown(store.string()) +
           " is left out: " + *fault);
      continue;
    }
    into.insert(*path);
  }
}

// What another instance saved meanwhile, read without a word: a store that can't be read adds nothing.
void mergeStored(const fs::path& store, std::set<fs::path>& folders, std::set<fs::path>& files) {
  std::error_code ec;
  if (!fs::is_regular_file(store, ec)) return;
  std::ifstream in(store, std::ios::binary);
  if (!in) return;
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return;
  loadList(json, "folders", "folder", store, folders, false);
  loadList(json, "files", "file", store, files, false);
}

// Holds the lock of the grants' store: an flock on a file beside it that is never replaced (a lock on the
// store itself would serialise nothing, as every save puts a new file in its place). Waits at most `giveUp`
// for another program to let it go; then the error is EWOULDBLOCK.
class StoreLock {
 public:
  StoreLock(const fs::path& store, std::chrono::milliseconds giveUp)
      : fd_(::open((store.parent_path() / "scopes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + giveUp;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
        error_ = errno;
        break;
      }
      // The saver's own thread: nothing waits on it meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // Why it isn't held, or 0.
  int error() const { return fd_ < 0 ? openError_ : error_; }

 private:
  int fd_;
  int openError_ = errno;
  int error_ = 0;
};

}  // namespace

std::optional<fs::path> canonicalPath(const fs::path& path) {
  std::error_code ec;
  return canonicalPath(path, ec);
}

std::optional<fs::path> canonicalPath(const fs::path& path, std::error_code& ec) {
  ec.clear();
  if (path.empty() || !path.is_absolute() || holdsNul(path)) return std::nullopt;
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

std::optional<fs::path> canonicalEntry(const fs::path& path, std::error_code& ec) {
  ec.clear();
  if (path.empty() || !path.is_absolute() || holdsNul(path)) return std::nullopt;
  // "/a/b/" names the entry "/a/b"; once the name is resolved here, the system never sees the separator
  // that would make it follow a link.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path trimmed = text;
  const fs::path name = trimmed.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto parent = canonicalPath(trimmed.parent_path(), ec);
  if (!parent) return std::nullopt;
  return *parent / name;
}

std::optional<std::string> storedGrantFault(const std::string& path) {
  if (path.empty()) return "it is empty";
  if (path.find('\0') != std::string::npos) return "it holds a NUL character";
  if (path.front() != '/') return "it is not an absolute path";
  const bool trailing = path.size() > 1 && path.back() == '/';
  if (trailing || fs::path(path).lexically_normal().native() != path) {
    return "it is not in the form a grant is saved in (it holds “.”, “..”, a doubled or a trailing separator)";
  }
  return std::nullopt;
}

std::optional<fs::path> defaultScopeStore(const std::string& identifier) {
  auto folder = userConfigFolder(identifier);
  if (!folder) return std::nullopt;
  return *folder / "scopes.json";
}

Scopes::Scopes(std::optional<fs::path> store) : Scopes(std::move(store), Saving{}) {}

Scopes::Scopes(std::optional<fs::path> store, Saving saving) : store_(std::move(store)), saving_(saving) {
  if (!store_) {
    warn(
        "There is no folder to keep the granted folders in (neither XDG_CONFIG_HOME nor the home folder is an "
        "absolute path); folders chosen now are granted until Lumatrope quits");
    return;
  }
  load();
}

void Scopes::load() {
  std::error_code ec;
  const fs::file_status status = fs::status(*store_, ec);
  if (status.type() == fs::file_type::not_found) return;  // nothing granted yet
  const std::string unreadable = "The granted folders in " + shown(store_->string()) + " cannot be read (";
  // Anything but a file (a named pipe would hold the start until a writer came) is not read at all.
  if (!ec && !fs::is_regular_file(status)) {
    warn(unreadable + "it is not a file); none are granted");
    return;
  }
  std::ifstream in(*store_, std::ios::binary);
  if (!in) {
    warn(unreadable + (ec ? ec.message() : std::generic_category().message(errno)) + "); none are granted");
    return;
  }
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    warn(unreadable + "it is not a JSON object); none are granted");
    return;
  }
  loadList(json, "folders", "folder", *store_, folders_);
  loadList(json, "files", "file", *store_, files_);
}

Scopes::~Scopes() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (saver_.joinable()) saver_.join();
}

void Scopes::grantFolder(const fs::path& folder) {
  const auto c = canonicalPath(folder);
  if (!c) throw std::runtime_error("cannot grant " + shown(folder.string()) + ": not an absolute path");
  {
    std::lock_guard lock(mutex_);
    folders_.insert(*c);
  }
  granted();
}

void Scopes::grantFile(const fs::path& file) {
  const auto c = canonicalPath(file);
  if (!c) throw std::runtime_error("cannot grant " + shown(file.string()) + ": not an absolute path");
  {
    std::lock_guard lock(mutex_);
    files_.insert(*c);
  }
  granted();
}

void Scopes::granted() {
  if (!store_) return;
  {
    std::lock_guard lock(mutex_);
    ++made_;
    if (!saver_.joinable()) saver_ = std::thread([this] { keepSaving(); });
  }
  wake_.notify_all();
}

void Scopes::waitForSaves() {
  std::unique_lock lock(mutex_);
  const std::uint64_t made = made_;
  settled_.wait(lock, [&] { return tried_ >= made; });
}

void Scopes::keepSaving() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tried_ == made_) {
      if (stopping_) return;
      if (!unsaved_) {
        wake_.wait(lock);
        continue;
      }
      // A save put off: again at the next grant, or in a while.
      const std::uint64_t seen = made_;
      const bool woken = wake_.wait_for(lock, saving_.retry, [&] { return stopping_ || made_ != seen; });
      if (woken && made_ == seen) return;  // stopping, with nothing new to save
    }
    // The sets as they are now, copied under the mutex, which is never held while the lock is waited for.
    const std::uint64_t made = made_;
    auto folders = folders_;
    auto files = files_;
    lock.unlock();
    const bool saved = save(std::move(folders), std::move(files));
    lock.lock();
    tried_ = made;
    unsaved_ = !saved;
    settled_.notify_all();
  }
}

Scopes::Grants Scopes::grants() const {
  std::lock_guard lock(mutex_);
  return {folders_, files_};
}

bool Scopes::allows(const fs::path& path) const {
  const auto c = canonicalPath(path);
  return c && allowsCanonical(*c);
}

bool Scopes::allowsCanonical(const fs::path& canonical) const {
  std::lock_guard lock(mutex_);
  if (files_.count(canonical) > 0) return true;
  for (const auto& folder : folders_) {
    if (inside(canonical, folder)) return true;
  }
  return false;
}

bool Scopes::save(std::set<fs::path> folders, std::set<fs::path> files) {
  const std::string failed = "Cannot save the granted folders to " + shown(store_->string()) + ": ";
  const std::string holds = "; they are granted until Lumatrope quits";
  std::error_code ec;
  fs::create_directories(store_->parent_path(), ec);
  if (ec) {
    warn(failed + ec.message() + holds);
    return true;
  }
  // Another instance may have saved grants of its own since this one read the store: the store is read
  // again and written with both, under a lock every instance takes.
  const StoreLock lock(*store_, saving_.giveUp);
  const bool putOff = lock.error() == EWOULDBLOCK;
  bool saidSo = false;
  {
    std::lock_guard guard(mutex_);
    saidSo = putOff_;
    putOff_ = putOff;
  }
  if (putOff) {
    // Said once while it lasts, not at every try.
    if (!saidSo) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(saving_.giveUp.count()) / 1000.0);
      warn(failed + "another program has held " + shown((store_->parent_path() / "scopes.lock").string()) + " for " +
           seconds + " s; saving them is tried again at the next folder chosen and once a minute");
    }
    return false;
  }
  if (lock.error()) {
    warn(failed + std::generic_category().message(lock.error()) + holds);
    return true;
  }
  mergeStored(*store_, folders, files);
  nlohmann::json json{{"folders", nlohmann::json::array()}, {"files", nlohmann::json::array()}};
  for (const auto& f : folders) json["folders"].push_back(storedEntry(f));
  for (const auto& f : files) json["files"].push_back(storedEntry(f));
  const std::string text = json.dump(2) + '\n';
  // Written beside and renamed over, so a crash mid-write never loses the earlier grants.
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(store_->c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    warn(failed + error->message + holds);
  }
  return true;
}

}  // namespace lumatrope
