// The descriptor walk: each name of a path opened beneath the folder before it, never the path as text.
#include "services/resolver.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace lumatrope {
namespace {

// As many links as the system itself follows in one path before it calls it a loop.
constexpr int kMaxLinks = 40;
// A folder made on the way that keeps vanishing before it can be opened is given up on after this many tries
// at the same level; the depth made in one call is not bounded by it.
constexpr int kMaxMade = 64;

constexpr unsigned long long kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// Set once the kernel has said it has no openat2 (or a filter forbids it); the walk alone is used then.
std::atomic<bool> noOpenat2{false};

int openBeneath(int folder, const std::string& rest, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.resolve = kBeneath;
  // The kernel fails a lookup beneath a folder with EAGAIN when a rename elsewhere raced it; it is safe to
  // ask again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const long fd = ::syscall(SYS_openat2, folder, rest.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EAGAIN) break;
  }
  if (errno == ENOSYS || errno == EPERM) noOpenat2 = true;
  return -1;
}

std::string message(int error) { return std::error_code(error, std::generic_category()).message(); }

std::vector<std::string> names(std::string_view path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < path.size()) {
    const auto end = std::min(path.find('/', at), path.size());
    if (end > at) out.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool under(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// One walk of one path. Only "/" and the folder the walk is in are held open, whatever the depth; each folder
// walked through is remembered by its device and inode, and ".." reopens the parent and must find the folder
// the walk came from, or the walk fails as at a missing folder (it was renamed or replaced since).
class Walk {
 public:
  Walk(const Scopes::Grants& grants, const std::string& path, Resolve resolve, MakeFolders make)
      : grants_(grants), path_(path), resolve_(resolve), make_(make) {
    for (auto& name : names(path)) steps_.push_back({std::move(name), false, false});
    for (const auto& step : steps_) names_ += step.check ? 0 : 1;
  }

  Resolved run() {
    try {
      return walk();
    } catch (const Stopped& stop) {
      Resolved out;
      out.error = stop.error;
      return out;
    }
  }

 private:
  struct Step {
    std::string name;
    bool check;     // no name: the walk must be inside a grant by here
    bool fromLink;  // a name of a link's target, not of the page's text
  };
  struct Level {
    std::size_t length;  // of walked_ at this folder
    dev_t device;
    ino_t inode;
  };
  // The walk ended at a missing or unusable folder inside the grants.
  struct Stopped {
    int error;
  };

  Resolved walk() {
    root_.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat rootStatus {};
    if (!root_ || ::fstat(root_.get(), &rootStatus) != 0) stopped(errno);
    current_.reset(duplicate(root_.get()));
    if (!current_) stopped(errno);
    stack_.push_back({0, rootStatus.st_dev, rootStatus.st_ino});
    enter();
    while (!steps_.empty()) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (!step.check) --names_;
      if (step.check) {
        // Where a link inside a grant led: followed only as far as it stays inside one.
        if (!grant_) refuse();
        continue;
      }
      if (step.name == ".") continue;
      if (step.name == "..") {
        // Above the grants the page's own ".." is refused, whether or not the folders it names exist: walked
        // as the system walks it, the answer would tell the page which folders are there.
        if (!grant_ && !step.fromLink) refuse();
        if (grant_ && stack_.size() - 1 == *grant_) {
          // Only a link's own target may climb out of a grant, and only to come back into one before it ends.
          if (!checkPending()) refuse();
          grant_.reset();
        }
        pop();
        enter();
        continue;
      }
      if (grant_ && !triedFast_) {
        triedFast_ = true;
        steps_.push_front(step);
        if (auto fast = beneath()) return std::move(*fast);
        steps_.pop_front();
      }
      const bool last = lastStep();
      const std::string child = childOf(step.name);
      UniqueFd entry(::openat(top(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!entry) {
        const int error = errno;
        if (error == ENOENT && mayMake(last, child)) {
          if (::mkdirat(top(), step.name.c_str(), 0777) != 0 && errno != EEXIST) stopped(errno, step.name);
          if (++made_ > kMaxMade) stopped(ENOENT, step.name);
          steps_.push_front(std::move(step));
          ++names_;
          continue;
        }
        if (error == ENOENT && last) return final(step.name, child, {});
        stopped(error, step.name);
      }
      made_ = 0;
      struct stat status {};
      if (::fstat(entry.get(), &status) != 0) stopped(errno, step.name);
      if (S_ISLNK(status.st_mode) && !(last && resolve_ == Resolve::Entry)) {
        follow(entry.get(), child);
        continue;
      }
      if (last) return final(step.name, child, std::move(entry), status);
      if (!S_ISDIR(status.st_mode)) stopped(ENOTDIR, step.name);
      push(std::move(entry), step.name, status);
    }
    // The path ends in a folder without a name of its own ("/", "..", a link to a folder): the folder itself.
    if (!grant_) refuse();
    Resolved out;
    out.entryInGrant = true;
    out.entry.reset(duplicate(top()));
    if (!out.entry || ::fstat(out.entry.get(), &out.status) != 0) stopped(errno);
    return out;
  }

  int top() const { return current_.get(); }

  std::string here() const { return stack_.size() == 1 ? "/" : walked_; }
  std::string childOf(const std::string& name) const { return walked_ + "/" + name; }

  void push(UniqueFd fd, const std::string& name, const struct stat& status) {
    walked_ += "/" + name;
    stack_.push_back({walked_.size(), status.st_dev, status.st_ino});
    current_ = std::move(fd);
    enter();
  }

  // Back to the folder the walk came from: the same folder, found again by its device and inode.
  void pop() {
    if (stack_.size() == 1) return;
    stack_.pop_back();
    walked_.resize(stack_.back().length);
    UniqueFd parent(stack_.size() == 1 ? duplicate(root_.get())
                                       : ::openat(top(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!parent || ::fstat(parent.get(), &status) != 0) stopped(ENOENT);
    if (status.st_dev != stack_.back().device || status.st_ino != stack_.back().inode) stopped(ENOENT);
    current_ = std::move(parent);
  }

  void toRoot() {
    stack_.resize(1);
    walked_.clear();
    current_.reset(duplicate(root_.get()));
    if (!current_) stopped(errno);
  }

  bool grantedFolder(const std::string& path) const { return grants_.folders.count(path) > 0; }
  bool grantedFile(const std::string& path) const { return grants_.files.count(path) > 0; }
  bool underAGrant(const std::string& path) const {
    for (const auto& folder : grants_.folders) {
      if (under(path, folder.native())) return true;
    }
    return grantedFile(path);
  }

  void enter() {
    if (!grant_ && grantedFolder(here())) grant_ = stack_.size() - 1;
  }

  bool checkPending() const {
    for (const auto& step : steps_) {
      if (step.check) return true;
    }
    return false;
  }

  bool lastStep() const { return names_ == 0; }

  // Folders are made only inside a grant, or as the granted folder itself.
  bool mayMake(bool last, const std::string& child) const {
    if (make_ == MakeFolders::None || (make_ == MakeFolders::Last && !last)) return false;
    return grant_.has_value() || grantedFolder(child);
  }

  [[noreturn]] void refuse() const { throw forbidden(path_); }

  // A link is followed from where it lies: its absolute target from "/", its relative one from its folder.
  void follow(int link, const std::string& child) {
    if (++links_ > kMaxLinks) stopped(ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
    if (n < 0) stopped(errno);
    if (n == 0) stopped(ENOENT);
    if (static_cast<std::size_t>(n) == target.size()) stopped(ENAMETOOLONG);  // cut short: no target the system takes
    target.resize(static_cast<std::size_t>(n));
    // Inside a grant (or from a file granted on its own) a link may lead only into a grant.
    if (grant_ || grantedFile(child)) steps_.push_front({"", true, true});
    auto parts = names(target);
    names_ += static_cast<int>(parts.size());
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) steps_.push_front({std::move(*it), false, true});
    if (target.front() == '/') {
      toRoot();
      grant_.reset();
      enter();
    }
  }

  Resolved final(const std::string& name, const std::string& child, UniqueFd entry, struct stat status = {}) {
    if (!grant_ && !grantedFile(child) && !grantedFolder(child)) refuse();
    Resolved out;
    out.folder.reset(duplicate(top()));
    if (!out.folder) stopped(errno);
    out.name = name;
    out.entry = std::move(entry);
    out.status = status;
    out.writableHere = grant_.has_value() || grantedFile(child);
    out.folderInGrant = grant_.has_value();
    out.entryInGrant = grant_.has_value() || grantedFolder(child);
    return out;
  }

  // The walk can't go on at `name` (missing, not a folder, unreadable, too long). Inside the grants that is
  // the operation's failure; elsewhere the reason would tell the page about folders it was never given.
  [[noreturn]] void stopped(int error, const std::string& name = {}) const {
    std::string rest = name.empty() ? here() : childOf(name);
    bool climbs = false;
    for (const auto& step : steps_) {
      if (step.check) continue;
      // Read as text, ".." past a name that isn't there could lead anywhere.
      if (step.name == "..") climbs = true;
      rest += "/" + step.name;
    }
    if (climbs || !(grant_ || underAGrant(rest))) refuse();
    if (error == ENAMETOOLONG || error == ELOOP) {
      throw ArgumentError("cannot use the path " + shownPath(path_) + ": " + message(error));
    }
    throw Stopped{error};
  }

  // The rest of the path in one call, the kernel keeping it beneath the granted folder the walk is in. Any
  // answer but success (an absolute link, ".." out of it, a name that isn't there) leaves it to the walk.
  std::optional<Resolved> beneath() {
    std::vector<std::string> rest;
    for (const auto& step : steps_) {
      if (step.check) return std::nullopt;
      rest.push_back(step.name);
    }
    if (noOpenat2 || rest.empty()) return std::nullopt;
    const auto join = [](auto begin, auto end) {
      std::string out;
      for (auto it = begin; it != end; ++it) out += (out.empty() ? "" : "/") + *it;
      return out;
    };
    Resolved out;
    if (resolve_ == Resolve::Target) {
      const std::string all = join(rest.begin(), rest.end());
      out.entry.reset(openBeneath(top(), all, O_PATH));
      if (!out.entry || ::fstat(out.entry.get(), &out.status) != 0) return std::nullopt;
      out.beneath.reset(duplicate(top()));
      if (!out.beneath) return std::nullopt;
      out.beneathRest = all;
      out.entryInGrant = true;
      return out;
    }
    const std::string& name = rest.back();
    if (name == "." || name == "..") return std::nullopt;
    const std::string parent = join(rest.begin(), rest.end() - 1);
    out.folder.reset(parent.empty() ? duplicate(top()) : openBeneath(top(), parent, O_PATH | O_DIRECTORY));
    if (!out.folder) return std::nullopt;
    out.entry.reset(::openat(out.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!out.entry && errno != ENOENT) return std::nullopt;
    if (out.entry) {
      if (::fstat(out.entry.get(), &out.status) != 0) return std::nullopt;
      if (S_ISLNK(out.status.st_mode) && resolve_ == Resolve::TargetEntry) return std::nullopt;
    }
    out.name = name;
    out.writableHere = true;
    out.folderInGrant = true;
    out.entryInGrant = true;
    return out;
  }

  const Scopes::Grants& grants_;
  const std::string& path_;
  const Resolve resolve_;
  const MakeFolders make_;
  std::deque<Step> steps_;
  UniqueFd root_;
  UniqueFd current_;    // the folder the walk is in
  std::string walked_;  // its path, links resolved: "" for "/"
  std::vector<Level> stack_;
  std::optional<std::size_t> grant_;  // the index in stack_ of the granted folder the walk is inside
  int names_ = 0;                     // steps left that are names, not checks
  int links_ = 0;
  int made_ = 0;
  bool triedFast_ = false;
};

}  // namespace

UniqueFd Resolved::reopen(int flags) const {
  flags |= O_CLOEXEC;
  if (entry && S_ISDIR(status.st_mode)) return UniqueFd(::openat(entry.get(), ".", flags | O_DIRECTORY));
  if (beneath) return UniqueFd(openBeneath(beneath.get(), beneathRest, flags));
  if (folder && !name.empty()) return UniqueFd(::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW));
  errno = ENOENT;
  return UniqueFd();
}

ArgumentError forbidden(const std::string& path) {
  return ArgumentError("forbidden path: " + shownPath(path) + " is outside the folders chosen in Lumatrope");
}

std::string pagePath(const Args& args, std::string_view key) {
  std::string path = args.string(key);
  // The system reads a name only up to a NUL, so the rest of the text would have been checked but not used.
  if (path.find('\0') != std::string::npos) args.fail(key, "the path holds a NUL character");
  if (path.empty() || path.front() != '/') throw ArgumentError("“" + shownPath(path) + "” is not an absolute path");
  return path;
}

Resolved resolveGranted(const Scopes& scopes, const std::string& path, Resolve resolve, MakeFolders make) {
  std::string text = path;
  if (resolve == Resolve::Entry) {
    // "/a/b/" names the entry "/a/b"; the separator would otherwise make the system follow a link there.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const auto at = text.rfind('/');
    const std::string name = text.substr(at + 1);
    if (name.empty() || name == "." || name == "..") throw forbidden(path);
  }
  const Scopes::Grants grants = scopes.grants();
  // The system takes no longer path, and walking one name at a time would let a path of megabytes hold a
  // thread for long.
  if (text.size() >= PATH_MAX) {
    const std::string normal = std::filesystem::path(text).lexically_normal().native();
    for (const auto& folder : grants.folders) {
      if (under(normal, folder.native())) {
        throw ArgumentError("cannot use the path " + shownPath(path) + ": " + message(ENAMETOOLONG));
      }
    }
    throw forbidden(path);
  }
  return Walk(grants, text, resolve, make).run();
}

}  // namespace lumatrope
