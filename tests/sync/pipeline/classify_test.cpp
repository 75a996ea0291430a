/*
 * Checks classify, which weighs the recorded digest, the digest on disk and what Canvas reports to
 * name a Situation, and the three tables note_action_for, rule_note_action_for and file_action_for
 * that turn a Situation into an action. The rows walk each mix of record present or absent, disk
 * entry present or absent and Canvas changed or not; two further tests cover a merged note and an
 * item Canvas no longer lists.
 */
#include "sync/pipeline/classify.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessarine::sync {
namespace {

struct Case {
  const char* name;
  std::optional<std::string> recorded;  // the record's digest; nothing: no record
  std::optional<std::string> on_disk;   // the digest there; "" for a file not digested
  // A disk entry is built only when this is set; its digest is then on_disk as given, possibly
  // nullopt.
  bool disk = false;
  bool canvas_changed = false;
  std::optional<std::string> canvas;  // what the sync would write now, where known
  Situation expected;
  ActionKind note, rule_note, file;
};

constexpr auto keep = ActionKind::keep, write = ActionKind::write,
               beside = ActionKind::write_beside, download = ActionKind::download,
               download_beside = ActionKind::download_beside;

// Bytes on disk equal to what Canvas would write count as unchanged even with no record or an old
// one; a conflict writes the note beside the original and downloads the file beside it. A file on
// disk without a digest, with Canvas unchanged, is taken as the student's and kept.
const Case kCases[] = {
    {"nothing recorded, nothing there", std::nullopt, std::nullopt, false, true, "new",
     Situation::new_item, write, write, download},
    {"nothing recorded, Canvas's bytes there", std::nullopt, "new", true, true, "new",
     Situation::unchanged, keep, keep, keep},
    {"nothing recorded, something else there", std::nullopt, "theirs", true, true, "new",
     Situation::both_changed, beside, write, download_beside},
    {"ours, as it was", "old", "old", true, false, "old", Situation::unchanged, keep, keep, keep},
    {"ours, Canvas changed it", "old", "old", true, true, "new", Situation::changed_on_canvas,
     write, write, download},
    {"edited, Canvas unchanged", "old", "mine", true, false, "old", Situation::edited_by_student,
     keep, write, keep},
    {"edited, and Canvas changed it", "old", "mine", true, true, "new", Situation::both_changed,
     beside, write, download_beside},
    {"edited into Canvas's new version", "old", "new", true, true, "new", Situation::unchanged,
     keep, keep, keep},
    {"recorded, gone from disk", "old", std::nullopt, false, true, "new", Situation::gone_from_disk,
     write, write, download},
    {"a file of the same version, not digested", "old", std::nullopt, true, false, std::nullopt,
     Situation::edited_by_student, keep, write, keep},
    {"a file Canvas changed, ours there", "old", "old", true, true, std::nullopt,
     Situation::changed_on_canvas, write, write, download},
};

class Classify : public ::testing::TestWithParam<Case> {};

TEST_P(Classify, NamesTheSituationAndTheTableItsAction) {
  const Case& c = GetParam();
  std::optional<ItemRecord> record;
  if (c.recorded) {
    record.emplace();
    record->sha256 = *c.recorded;
  }
  std::optional<DiskEntry> disk;
  if (c.disk) {
    disk.emplace();
    disk->sha256 = c.on_disk;
  }
  // The first field of the Canvas argument is true in every row, so none reaches gone_from_canvas;
  // the last test passes false.
  const Situation situation = classify(record ? &*record : nullptr, disk ? &*disk : nullptr,
                                       {true, c.canvas_changed, c.canvas});
  EXPECT_EQ(situation, c.expected);
  EXPECT_EQ(note_action_for(situation), c.note);
  EXPECT_EQ(rule_note_action_for(situation), c.rule_note);
  EXPECT_EQ(file_action_for(situation), c.file);
}

INSTANTIATE_TEST_SUITE_P(Cases, Classify, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* at = info.param.name; *at != '\0'; ++at) {
    if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
  }
  return name;
});

// A note that holds a merge keeps the student's lines: Canvas's next change
// is merged again, never written over it.
TEST(Classify, ANoteHoldingAMergeIsTheStudentsEvenUntouched) {
  ItemRecord record;
  record.sha256 = "merged";
  // With base set, a disk copy equal to the record still counts as the student's, since the record
  // holds merged text rather than Canvas's.
  record.base = "canvas1";
  DiskEntry disk;
  disk.sha256 = "merged";
  EXPECT_EQ(classify(&record, &disk, {true, false, "canvas1"}), Situation::edited_by_student);
  EXPECT_EQ(classify(&record, &disk, {true, true, "canvas2"}), Situation::both_changed);
}

TEST(Classify, WhatCanvasNoLongerListsIsGoneFromCanvas) {
  ItemRecord record;
  DiskEntry disk;
  // A record and a disk entry with default fields suffice here; both the note and the file are
  // archived.
  const Situation situation = classify(&record, &disk, {false, false, std::nullopt});
  EXPECT_EQ(situation, Situation::gone_from_canvas);
  EXPECT_EQ(note_action_for(situation), ActionKind::archive);
  EXPECT_EQ(file_action_for(situation), ActionKind::archive);
}

}  // namespace
}  // namespace tessarine::sync
