// How the sync keys what it keeps of each Canvas item: typed in the code,
// written as text ("page:12", "page-url:intro", "file:7", item_key(ItemKind::course_note)) in
// the records, and read back through parse_item_key alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarine::sync {

enum class ItemKind {
  page,
  page_by_url,  // a page Canvas gave no page_id, known by its address name
  file,
  folder,
  announcement,
  assignment,
  discussion,
  quiz,
  course_note,
  grades,
  due_dates,
  calendar,
  feedback_file,  // a file attached to a comment on the student's work
};
inline constexpr int kItemKindCount = static_cast<int>(ItemKind::feedback_file) + 1;

struct ItemKey {
  ItemKind kind = ItemKind::page;
  long long id = 0;  // Canvas's id; 0 for a page by address and the class's own notes
  std::string name;  // a page's address name
};

std::string item_key(ItemKind kind, long long id);
std::string item_key(ItemKind kind, std::string_view name);
// The class's own notes, one each: course note, grades, due dates, calendar.
std::string item_key(ItemKind kind);

// Nothing for a key this engine doesn't write.
std::optional<ItemKey> parse_item_key(std::string_view key);

}  // namespace tessarine::sync
