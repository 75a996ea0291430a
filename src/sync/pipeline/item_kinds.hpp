// Every kind of item a class's folder holds, one row each: its folder, the
// word What's new uses for it, what makes it, the keys of it Canvas lists
// now, and what a record of it that Canvas no longer lists means. The keys
// still on Canvas and every archive decision come from here, so a new kind
// is a row (with its reader in the listing and its builder in notes), not
// edits across the planner.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "sync/canvas/course_listing.hpp"
#include "sync/canvas/item_key.hpp"
#include "sync/pipeline/sync_state.hpp"

namespace tessarine::sync {

// What makes an item of the kind in the vault.
enum class Maker {
  download,   // a file of the course, downloaded
  folder,     // a folder of the course's files
  item_note,  // page and announcement notes
  assignment_note,
  discussion_note,
  quiz_note,
  course_note,  // the class's own notes, made by rule from the whole listing
  grades_note,
  due_dates_note,
  calendar_note,
};

// What a record of the kind means once Canvas no longer lists its item.
enum class WhenUnlisted {
  archive,  // gone from Canvas where the list proves it: moved to the archive
  forget,   // gone where the list proves it: its record goes, nothing moves
  by_rule,  // the note's own rule decides (it is made from the whole listing)
};

struct KindRow {
  ItemKind kind;
  std::string_view folder;  // in the class's folder; empty: at its top
  std::string_view item;    // What's new's word for one
  Maker maker;
  WhenUnlisted unlisted;
  // Adds the keys of this kind the listing holds; null for notes made by rule.
  void (*listed)(const CourseListing& listing, std::set<std::string>& keys);
  // Whether the listing is whole enough to prove the recorded item gone;
  // null for notes made by rule.
  bool (*proves_gone)(const CourseListing& listing, const ItemRecord& record);
};

std::span<const KindRow> item_kinds();
const KindRow& kind_row(ItemKind kind);

// The keys of every item Canvas lists now.
std::set<std::string> keys_on_canvas(const CourseListing& listing);

}  // namespace tessarine::sync
