// The file-system scopes: the folders and files the user granted through the dialogs, kept across runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace lumatrope {

// Thread-safe. A path is allowed only when, after canonicalising it (symlinks resolved, "." and ".."
// removed), it is a granted file or lies inside a granted folder, compared by whole path components, so a
// grant of /a/b does not reach /a/bc.
//
// The store is JSON: {"folders": [...], "files": [...]}, each entry the path as a string, or, for a path
// that is not UTF-8 (file names on Linux are bytes), {"base64": <the path's bytes>}. Entries are checked
// when loaded and a bad one is left out on its own; a grant that cannot be saved holds for the run. Instances
// sharing a store keep each other's grants: a save writes what the store holds by then and this instance's
// grants together, under an flock on scopes.lock beside the store.
//
// A grant is in force at once; it is saved on a thread of its own, which waits for the lock without holding
// the grants' mutex, so another program holding the lock stalls neither the window nor a file command. A save
// that can't have the lock within `giveUp` is put off with one warning and tried again at the next grant and
// every `retry` for the rest of the run.
class Scopes {
 public:
  struct Saving {
    std::chrono::milliseconds giveUp{std::chrono::seconds(5)};
    std::chrono::milliseconds retry{std::chrono::minutes(1)};
  };

  // Loads the grants kept in `store` (absent: none). Without a store the grants last for this run only.
  // Every problem with the store is logged, never thrown.
  explicit Scopes(std::optional<std::filesystem::path> store);
  Scopes(std::optional<std::filesystem::path> store, Saving saving);
  // Makes a last save of grants not saved yet, within the same limit.
  ~Scopes();
  Scopes(const Scopes&) = delete;
  Scopes& operator=(const Scopes&) = delete;

  // Grants a folder with everything below it, or one file, and has the grants saved. A failed save is logged;
  // the grant holds for this run regardless. Throws std::runtime_error for a path that has no canonical form.
  void grantFolder(const std::filesystem::path& folder);
  void grantFile(const std::filesystem::path& file);

  // Waits until the grants made so far have been saved or their save put off.
  void waitForSaves();

  // The grants as they are now, for a walk that must not see them change halfway.
  struct Grants {
    std::set<std::filesystem::path> folders;
    std::set<std::filesystem::path> files;
  };
  Grants grants() const;

  bool allows(const std::filesystem::path& path) const;
  // For a path already in canonical form (from canonicalPath or canonicalEntry): no further resolving,
  // so the path checked is the path used.
  bool allowsCanonical(const std::filesystem::path& canonical) const;

 private:
  void load();
  void granted();
  void keepSaving();
  // Whether the grants were saved, or failed for another reason than the lock (which is then logged).
  bool save(std::set<std::filesystem::path> folders, std::set<std::filesystem::path> files);

  std::optional<std::filesystem::path> store_;
  const Saving saving_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> folders_;
  std::set<std::filesystem::path> files_;
  // The saver's state, under mutex_: grants made, and grants whose save has been tried.
  std::uint64_t made_ = 0;
  std::uint64_t tried_ = 0;
  bool stopping_ = false;
  bool unsaved_ = false;  // the last save was put off
  bool putOff_ = false;   // the last save waited in vain for the lock, and said so
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::thread saver_;
};

// The canonical form of a path that may not exist yet: its existing part with symlinks resolved and the
// rest normalised. Nothing for a relative or empty path, or one holding a NUL (the system would stop
// reading the name there, at another path than the one checked).
// `ec` is set when the system could not resolve the existing part (a name too long, a loop of links).
std::optional<std::filesystem::path> canonicalPath(const std::filesystem::path& path, std::error_code& ec);
std::optional<std::filesystem::path> canonicalPath(const std::filesystem::path& path);

// The canonical form of the entry a path names, not of what it points to: its parent folder
// canonicalised and its last name as written, so a link is the link itself. Nothing where
// canonicalPath gives nothing, and for a last name of "." or "..", which names no entry of its own.
std::optional<std::filesystem::path> canonicalEntry(const std::filesystem::path& path, std::error_code& ec);

// Why a stored grant cannot be trusted, or nothing when it can: it must be absolute and already in the
// form a grant is saved in (normalised, without "." or "..", without a trailing separator). Checked as
// text only: resolving links again would follow a link planted since the grant was made.
std::optional<std::string> storedGrantFault(const std::string& path);

// The grants' store in the user configuration folder: <config>/<identifier>/scopes.json, or nothing
// when there is no usable configuration folder.
std::optional<std::filesystem::path> defaultScopeStore(const std::string& identifier);

}  // namespace lumatrope
