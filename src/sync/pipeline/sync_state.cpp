/*
 * Reads and writes the sync state as JSON text. parse_sync_state gives back a SyncState only when
 * the version matches kVersion and every course key, course, item and stored path is well formed;
 * otherwise it gives nothing, so one damaged part discards the whole state. Members that are
 * missing or of the wrong type fall back to their defaults instead of failing.
 * serialize_sync_state writes optional members only when they differ from those defaults, so a
 * parse of its output sees the same values.
 */
#include "sync/pipeline/sync_state.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/text.hpp"

namespace tessarine::sync {
namespace {

// Plain nlohmann::json (sorted maps): the state holds thousands of members,
// and the ordered variant inserts in linear time.
using Doc = nlohmann::json;

constexpr int kVersion = 1;

// Paths come back from disk: one that could leave the course folder is damage.
bool is_safe_relative(std::string_view path) {
  // Empty and absolute paths are refused before any part is looked at.
  if (path.empty() || path.front() == '/') return false;
  // Each "/"-separated part is checked: "Week 1/notes.md" passes, "a//b" fails on the empty part
  // and "a/../b" fails on "..".
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    // With no slash left, the part just checked was the last one, so the view is emptied to end
    // the loop.
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return true;
}

}  // namespace

std::optional<SyncState> parse_sync_state(std::string_view text) {
  const std::string_view body = skip_byte_order_marks(text);
  if (!within_json_limits(body)) return std::nullopt;
  // Without exceptions, malformed JSON comes back as a discarded value, which the next line turns
  // into nothing.
  const Doc doc = Doc::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto version = doc.find("version");
  // A state without an integer version equal to kVersion is treated as foreign, and the sync
  // starts afresh.
  if (version == doc.end() || !version->is_number_integer() || version->get<int>() != kVersion) {
    return std::nullopt;
  }
  SyncState state;
  state.canvas_url = string_member(doc, "canvas_url");
  state.classes_folder = string_member(doc, "classes_folder");
  const auto courses = doc.find("courses");
  // A state with no courses object is still usable: it keeps its address and folder and has no
  // courses.
  if (courses == doc.end() || !courses->is_object()) return state;
  for (const auto& [id_text, course] : courses->items()) {
    if (!course.is_object()) return std::nullopt;
    long long id = 0;
    const auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // The whole key must be a number: "12a" stops before the 'a' and an empty key gives an error,
    // so both refuse the state.
    if (error != std::errc() || end != id_text.data() + id_text.size()) return std::nullopt;
    CourseRecord record;
    record.folder = string_member(course, "folder");
    record.name = string_member(course, "name");
    record.moved_from = string_member(course, "moved_from");
    // An empty folder fails this check, so every course must name a folder.
    if (!is_safe_relative(record.folder)) return std::nullopt;
    if (!record.moved_from.empty() && !is_safe_relative(record.moved_from)) return std::nullopt;
    const auto items = course.find("items");
    // A missing items object leaves the course without items, but one item that is not an object
    // refuses the whole state.
    if (items != course.end() && items->is_object()) {
      for (const auto& [key, item] : items->items()) {
        if (!item.is_object()) return std::nullopt;
        ItemRecord entry;
        entry.updated_at = string_member(item, "updated_at");
        entry.path = string_member(item, "path");
        entry.sha256 = string_member(item, "sha256");
        entry.due = string_member(item, "due");
        entry.score = string_member(item, "score");
        const auto comments = item.find("comments");
        // A negative or fractional count is not unsigned, so it leaves comments at 0.
        if (comments != item.end() && comments->is_number_unsigned())
          entry.comments = comments->get<std::size_t>();
        entry.base = string_member(item, "base");
        entry.last_reply_at = string_member(item, "last_reply_at");
        entry.replies = string_member(item, "replies");
        const auto replies = item.find("reply_count");
        if (replies != item.end() && replies->is_number_integer())
          entry.reply_count = replies->get<long long>();
        // The path is checked only after every field is read, and an empty path refuses the state.
        if (!is_safe_relative(entry.path)) return std::nullopt;
        const auto size = item.find("size");
        if (size != item.end() && size->is_number_unsigned())
          entry.size = size->get<std::uint64_t>();
        const auto links = item.find("linked_files");
        if (links != item.end() && links->is_array()) {
          for (const auto& link : *links) {
            // Entries that are not integers are dropped quietly; a bad claimed path, by contrast,
            // refuses the state.
            if (link.is_number_integer()) entry.linked_files.push_back(link.get<long long>());
          }
        }
        record.items.emplace(key, std::move(entry));
      }
    }
    const auto claimed = course.find("claimed");
    if (claimed != course.end() && claimed->is_array()) {
      for (const auto& path : *claimed) {
        if (!path.is_string() || !is_safe_relative(path.get<std::string>())) return std::nullopt;
        record.claimed.push_back(path.get<std::string>());
      }
    }
    const auto unreported = course.find("unreported");
    if (unreported != course.end() && unreported->is_array()) {
      for (const auto& told : *unreported) {
        const auto kind = told.is_object() ? told.find("kind") : told.end();
        // Damage here is not fatal: an entry without an integer kind is skipped and the rest are
        // kept.
        if (kind == told.end() || !kind->is_number_integer()) continue;
        const int value = kind->get<int>();
        // Only values from 0 up to the value of Change::Kind::commented reach the cast below.
        if (value < 0 || value > static_cast<int>(Change::Kind::commented)) continue;
        Change change;
        change.kind = static_cast<Change::Kind>(value);
        change.course = string_member(told, "course");
        change.item = string_member(told, "item");
        change.name = string_member(told, "name");
        change.path = string_member(told, "path");
        change.from = string_member(told, "from");
        change.to = string_member(told, "to");
        record.unreported.push_back(std::move(change));
      }
    }
    state.courses.emplace(id, std::move(record));
  }
  return state;
}

std::string serialize_sync_state(const SyncState& state) {
  Doc doc = Doc::object();
  doc["version"] = kVersion;
  doc["canvas_url"] = state.canvas_url;
  doc["classes_folder"] = state.classes_folder;
  Doc courses = Doc::object();
  for (const auto& [id, course] : state.courses) {
    Doc items = Doc::object();
    for (const auto& [key, item] : course.items) {
      // These four fields are always written; the rest are left out when empty or zero, which is
      // what parsing falls back to.
      Doc entry = {{"updated_at", item.updated_at},
                   {"size", item.size},
                   {"path", item.path},
                   {"sha256", item.sha256}};
      if (!item.linked_files.empty()) entry["linked_files"] = item.linked_files;
      if (!item.due.empty()) entry["due"] = item.due;
      if (!item.score.empty()) entry["score"] = item.score;
      if (item.comments != 0) entry["comments"] = item.comments;
      if (!item.base.empty()) entry["base"] = item.base;
      // The reply count and time are written only together with a non-empty replies digest.
      if (!item.replies.empty()) {
        entry["reply_count"] = item.reply_count;
        entry["last_reply_at"] = item.last_reply_at;
        entry["replies"] = item.replies;
      }
      items[key] = std::move(entry);
    }
    // Items is written even when empty, so a course always has the object that parsing looks for.
    Doc entry = {{"folder", course.folder}, {"name", course.name}, {"items", std::move(items)}};
    if (!course.moved_from.empty()) entry["moved_from"] = course.moved_from;
    if (!course.claimed.empty()) entry["claimed"] = course.claimed;
    if (!course.unreported.empty()) {
      Doc told = Doc::array();
      for (const auto& change : course.unreported) {
        // The kind goes out as its integer value, the form parsing checks against the enum's
        // range.
        told.push_back({{"kind", static_cast<int>(change.kind)},
                        {"course", change.course},
                        {"item", change.item},
                        {"name", change.name},
                        {"path", change.path},
                        {"from", change.from},
                        {"to", change.to}});
      }
      entry["unreported"] = std::move(told);
    }
    // The id becomes the decimal key that parsing reads back with from_chars.
    courses[std::to_string(id)] = std::move(entry);
  }
  doc["courses"] = std::move(courses);
  // Invalid UTF-8 from a stray name is replaced, never a reason to fail.
  return doc.dump(1, ' ', false, Doc::error_handler_t::replace);
}

}  // namespace tessarine::sync
