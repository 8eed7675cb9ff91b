// Semantic versions (semver.org 2.0.0) as the release manifest and the program write them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumatrope::updates {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"
  std::string build;                    // after "+"; never counts in comparisons
};

// Nothing when `text` is not a semantic version: three numbers without leading zeros, an optional
// pre-release and optional build metadata, nothing around them.
std::optional<Version> parseVersion(std::string_view text);

// Semantic-version precedence: numbers first, then a pre-release below its release, identifiers compared
// numerically when both are numbers, numbers below words, a shorter list below a longer one it starts.
std::strong_ordering compareVersions(const Version& a, const Version& b);

}  // namespace lumatrope::updates
