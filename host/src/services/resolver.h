// The walk that resolves a page's path beneath the granted folders by descriptors.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "args.h"
#include "services/fs_resolve.h"
#include "services/scopes.h"

namespace lumatrope {

// What a path is resolved to. Target: what it leads to, a link at its end followed. TargetEntry: the same,
// as the folder holding it and its name there (a write replaces the file a link names, keeping the link).
// Entry: the entry it names, a link at its end being the link itself (a rename moves the link).
enum class Resolve { Target, TargetEntry, Entry };

// A folder that may be made on the way: none, the last one named, or every one that is missing.
enum class MakeFolders { None, Last, All };

// A resolved path. Every descriptor was reached beneath a grant (or is a granted file's folder); nothing of
// the page's text is resolved again.
struct Resolved {
  UniqueFd folder;        // the folder holding the entry, when the path ends in a name
  std::string name;       // the entry's name in `folder`
  UniqueFd entry;         // an O_PATH descriptor of the entry, or none when it does not exist
  struct stat status {};  // the entry's, when it exists
  // The walk stopped at a missing or unusable folder inside the grants (ENOENT, ENOTDIR, EACCES): the
  // operation fails with this error's text. A missing last name is no error (`entry` is then empty).
  int error = 0;
  // `folder` lies inside a grant, or `name` is a file granted on its own: a file may be made there.
  bool writableHere = false;
  // `folder` lies inside a granted folder (not only beside a file granted on its own).
  bool folderInGrant = false;
  // The entry is a granted folder or lies inside one.
  bool entryInGrant = false;

  bool exists() const { return static_cast<bool>(entry); }
  // The entry opened again for I/O, checked to lead where the walk did (a link put in its place is not
  // followed); none with errno set when it can't be.
  UniqueFd reopen(int flags) const;

  // How the entry was reached by the fast path, which reopens through the kernel's own beneath-check.
  UniqueFd beneath;
  std::string beneathRest;
};

// The argument `key` as a path: refused unless it is absolute text without a NUL.
std::string pagePath(const Args& args, std::string_view key);

// Resolves `path` (a page's text, from pagePath) from "/" by descriptors. Above the grants a link is followed as
// the system would; inside a grant only when where it leads, absolute or relative, lies inside a grant too,
// and ".." never climbs above a granted folder (but in a link's target that ends inside a grant again). Throws
// ArgumentError: "forbidden path: <path> is outside the folders chosen in Lumatrope" for a path that leads outside
// every grant, and "cannot use the path <path>: <reason>" for a name too long or a loop of links inside one.
Resolved resolveGranted(const Scopes& scopes, const std::string& path, Resolve resolve,
                        MakeFolders make = MakeFolders::None);

ArgumentError forbidden(const std::string& path);

}  // namespace lumatrope
