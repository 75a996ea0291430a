/*
 * Turns each kind of Canvas item into the text key its records are stored under, and turns such
 * text back into a typed key. One table pairs every kind with its prefix, and building and parsing
 * both read it. A prefix ending in ':' is followed by an id, or by an address name for pages
 * without a page_id. Any other prefix is a whole key for one of the class's own notes. For
 * example, "file:7" parses to {file, 7}, and "note:grades" parses to {grades, 0}.
 */
#include "sync/canvas/item_key.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace tessarine::sync {
namespace {

// Parsing takes the first entry that matches. "page:" can't catch "page-url:…" keys, because their
// fifth character is '-'.
constexpr std::array<std::pair<ItemKind, std::string_view>, kItemKindCount> kPrefixes = {{
    {ItemKind::page, "page:"},
    {ItemKind::page_by_url, "page-url:"},
    {ItemKind::file, "file:"},
    {ItemKind::folder, "folder:"},
    {ItemKind::announcement, "announcement:"},
    {ItemKind::assignment, "assignment:"},
    {ItemKind::discussion, "discussion:"},
    {ItemKind::quiz, "quiz:"},
    {ItemKind::course_note, "note:course"},
    {ItemKind::grades, "note:grades"},
    {ItemKind::due_dates, "note:due-dates"},
    {ItemKind::calendar, "note:calendar"},
    {ItemKind::feedback_file, "feedback-file:"},
}};

std::string_view prefix_of(ItemKind kind) {
  for (const auto& [each, prefix] : kPrefixes) {
    if (each == kind) return prefix;
  }
  return {};
}

// The class's own notes are keyed whole ("note:grades"); the rest by prefix and id.
bool is_note(std::string_view prefix) {
  return !prefix.ends_with(':');
}

}  // namespace

std::string item_key(ItemKind kind, long long id) {
  return std::string(prefix_of(kind)) + std::to_string(id);
}

std::string item_key(ItemKind kind, std::string_view name) {
  return std::string(prefix_of(kind)) + std::string(name);
}

std::string item_key(ItemKind kind) {
  return std::string(prefix_of(kind));
}

// A note's key has to match exactly, so "note:grades2" gives nothing. Any other key must be its
// prefix followed by a whole id, or by a non-empty name for a page known by address.
std::optional<ItemKey> parse_item_key(std::string_view key) {
  for (const auto& [kind, prefix] : kPrefixes) {
    if (is_note(prefix)) {
      if (key == prefix) return ItemKey{kind, 0, {}};
      continue;
    }
    if (!key.starts_with(prefix)) continue;
    const std::string_view rest = key.substr(prefix.size());
    if (kind == ItemKind::page_by_url) {
      if (rest.empty()) return std::nullopt;
      return ItemKey{kind, 0, std::string(rest)};
    }
    long long id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // The whole rest has to be digits (a leading '-' is allowed), so both "file:7x" and a bare
    // "file:" give nothing.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return ItemKey{kind, id, {}};
  }
  return std::nullopt;
}

}  // namespace tessarine::sync
