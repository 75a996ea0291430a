// Each item's situation, named once from what the last run recorded, what is
// at its place on disk and what Canvas gives now; and the one table that
// says what the sync does in each. Notes, files and the notes made by rule
// differ only in the column they read.
#pragma once

#include <optional>
#include <string>

#include "sync/pipeline/sync_plan.hpp"
#include "sync/pipeline/sync_state.hpp"

namespace tessarine::sync {

enum class Situation {
  new_item,           // no record, nothing there
  unchanged,          // there as Canvas has it (or as it was, where Canvas didn't change)
  changed_on_canvas,  // the sync's own copy there, Canvas's version newer
  edited_by_student,  // the student changed the copy; Canvas didn't
  both_changed,       // the student changed it (or something of theirs is there) and Canvas did
  gone_from_disk,     // recorded, but nothing at its place
  gone_from_canvas,   // recorded, and a whole list no longer has it
};

// Canvas's side of one item.
struct CanvasSide {
  bool listed = true;
  // Its version differs from the one the record was made from.
  bool changed = false;
  // Of the bytes the sync would write now, where it knows them before
  // writing (notes); a copy there with these bytes is already up to date.
  std::optional<std::string> digest{};
};

// `record` is the last run's record of the item at this place (none where
// it has none, or where it recorded another place).
Situation classify(const ItemRecord* record, const DiskEntry* disk, const CanvasSide& canvas);

// What the sync does, by situation: for a note, a note made by rule (the
// grades, the due dates: rewritten whole whatever the student changed), and
// a file.
ActionKind note_action_for(Situation situation);
ActionKind rule_note_action_for(Situation situation);
ActionKind file_action_for(Situation situation);

}  // namespace tessarine::sync
