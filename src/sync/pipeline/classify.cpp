/*
 * Names an item's situation from the last record, the disk entry and Canvas's side, then looks up
 * what to do in one seven-row table whose three columns serve notes, notes made by rule, and
 * files. The order of checks in classify matters: a copy whose digest already matches what Canvas
 * would write is unchanged before the record is even consulted.
 */
#include "sync/pipeline/classify.hpp"

#include <array>

namespace tessarine::sync {
namespace {

struct Row {
  Situation situation;
  ActionKind note;
  ActionKind rule_note;
  ActionKind file;
};

constexpr std::array<Row, 7> kActions = {{
    {Situation::new_item, ActionKind::write, ActionKind::write, ActionKind::download},
    {Situation::unchanged, ActionKind::keep, ActionKind::keep, ActionKind::keep},
    {Situation::changed_on_canvas, ActionKind::write, ActionKind::write, ActionKind::download},
    {Situation::edited_by_student, ActionKind::keep, ActionKind::write, ActionKind::keep},
    {Situation::both_changed, ActionKind::write_beside, ActionKind::write,
     ActionKind::download_beside},
    {Situation::gone_from_disk, ActionKind::write, ActionKind::write, ActionKind::download},
    {Situation::gone_from_canvas, ActionKind::archive, ActionKind::keep, ActionKind::archive},
}};

const Row& row_of(Situation situation) {
  for (const auto& row : kActions) {
    if (row.situation == situation) return row;
  }
  // Every Situation has its row, so this is reached only for a value outside the enum.
  return kActions.front();
}

}  // namespace

Situation classify(const ItemRecord* record, const DiskEntry* disk, const CanvasSide& canvas) {
  if (!canvas.listed) return Situation::gone_from_canvas;
  if (disk != nullptr && canvas.digest && disk->sha256 == canvas.digest) {
    return Situation::unchanged;
  }
  // No record but something at the place: it is the student's, so it counts as both changed; e.g.
  // a note there gets write_beside and a file download_beside.
  if (record == nullptr) return disk == nullptr ? Situation::new_item : Situation::both_changed;
  if (disk == nullptr) return Situation::gone_from_disk;
  // A note Canvas's changes were merged into holds the student's lines even
  // where they haven't touched it since.
  const bool edited =
      record->sha256.empty() || disk->sha256 != record->sha256 || !record->base.empty();
  // An empty recorded digest can't be matched, so it counts as edited; an edited copy is kept, or
  // Canvas's change goes beside it.
  if (edited) return canvas.changed ? Situation::both_changed : Situation::edited_by_student;
  return canvas.changed ? Situation::changed_on_canvas : Situation::unchanged;
}

ActionKind note_action_for(Situation situation) {
  return row_of(situation).note;
}

ActionKind rule_note_action_for(Situation situation) {
  return row_of(situation).rule_note;
}

ActionKind file_action_for(Situation situation) {
  return row_of(situation).file;
}

}  // namespace tessarine::sync
