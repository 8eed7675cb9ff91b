#include "shell/close_question.h"

#include "shell/shown_text.h"

namespace lumatrope {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string shortenedName(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  std::size_t end = limit;
  // Back to the first byte of the character the cut would split (UTF-8 continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end)) + "\u2026";
}

std::string discardQuestion(std::string_view verb, std::size_t count, std::string_view name) {
  const std::string lead = std::string(verb) + " and discard unsaved changes to ";
  if (count != 1) return lead + std::to_string(count) + " tables?";
  while (!name.empty() && isBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
  // The name as it is, on one line, and kept from reordering the question around it.
  const std::string shown = name.empty() ? std::string("Untitled") : isolatedName(shortenedName(oneLineText(name)));
  return lead + "\u201c" + shown + "\u201d?";
}

std::string closeQuestion(std::size_t count, std::string_view name) { return discardQuestion("Quit", count, name); }

std::string unsavedReason(std::size_t count, std::string_view name) {
  // The question's own words for the tables, so the session's list of what holds up the logout and the question
  // name them alike.
  const std::string question = closeQuestion(count, name);
  constexpr std::string_view lead = "Quit and discard unsaved changes to ";
  return "Unsaved changes to " + question.substr(lead.size(), question.size() - lead.size() - 1);
}

}  // namespace lumatrope
