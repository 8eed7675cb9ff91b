// The question the window asks before a close throws unsaved tables away.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumatrope {

// The most bytes of a table's name the question shows.
inline constexpr std::size_t kQuestionNameBytes = 96;

// At most `limit` bytes of `name`, cut between characters, with "…" where it was cut.
std::string shortenedName(std::string_view name, std::size_t limit = kQuestionNameBytes);

// "Quit and discard unsaved changes to “Pad”?" for one table ("Untitled" when it has no name), "…to 3 tables?"
// for several. The name is shown on one line, its hidden characters made visible, and isolated (isolatedName).
std::string closeQuestion(std::size_t count, std::string_view name);

// The same question for another way of ending the program: "Update and discard unsaved changes to “Pad”?".
std::string discardQuestion(std::string_view verb, std::size_t count, std::string_view name);

// Why the program holds up a logout: "Unsaved changes to “Pad”" for one table, named as the question names it,
// "…to 3 tables" for several.
std::string unsavedReason(std::size_t count, std::string_view name);

}  // namespace lumatrope
