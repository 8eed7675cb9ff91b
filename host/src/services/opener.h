// The opener's address check: only the configured sites, compared on the parsed address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumatrope {

// The address to open when `url` parses as an http(s) address on the scheme, host and port of one of
// the patterns ("https://site/*": that site and everything below it; "https://site/docs/*": that folder
// and below), without user information; nothing otherwise. Never a text-prefix match: https://site.evil
// or https://site@evil fail. The address answered is written again from the parsed parts that were
// checked.
std::optional<std::string> checkedUrl(const std::vector<std::string>& patterns, std::string_view url);

}  // namespace lumatrope
