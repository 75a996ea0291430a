/*
 * Table-driven tests of plan_run, which gives each listed class a folder from the class names, the
 * last run's course records and the names already on disk. Each RunCase fills a SyncState from its
 * records, runs plan_run once and compares every planned class, in listing order, on folder,
 * moved_from, is_new and renamed_from. The cases cover first runs, case-insensitive clashes with
 * the student's folders, folders still owned by classes left out of the list, renames, and a move
 * that a stopped run began.
 */
#include "sync/pipeline/run_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarine::sync {
namespace {

// One scenario; its name also becomes the test's name through the generator at the instantiation,
// so it must stay letters, digits and underscores as gtest requires.
struct RunCase {
  const char* name;
  std::vector<ListedCourse> courses;
  // Records: id, folder, Canvas's name then, moved_from.
  std::vector<std::tuple<long long, std::string, std::string, std::string>> records;
  // Names already present in the classes folder, which plan_run weighs against each folder it
  // chooses.
  std::vector<std::string> on_disk;
  // Expected, per class in order: folder, moved_from, new, renamed_from.
  std::vector<std::tuple<std::string, std::string, bool, std::string>> expected;
};

// Worked cases: "History: Rome" becomes "History Rome"; a clash takes the class id in parentheses,
// as in "Biology 101 (2)"; and of the two Chemistry classes it is the first listed, id 5, that
// gets the suffix while id 3 keeps "CHEMISTRY".
const RunCase kCases[] = {
    {"FirstRunNamesEachClass",
     {{1, "Biology 101", {}}, {2, "History: Rome", {}}},
     {},
     {},
     {{"Biology 101", "", true, ""}, {"History Rome", "", true, ""}}},
    {"FirstRunUsesAFolderNamedExactlyAsAClass",
     {{1, "Biology 101", {}}},
     {},
     {"Biology 101"},
     {{"Biology 101", "", true, ""}}},
    {"FirstRunNeverTakesACaseTwinOfTheStudentsFolder",
     {{1, "Biology 101", {}}},
     {},
     {"biology 101"},
     {{"Biology 101 (1)", "", true, ""}}},
    // A class the student switched off is not in the list; its folder is
    // still its own, never given to a new class of the same name.
    {"ALeftOutClassKeepsItsFolderFromANewClassOfItsName",
     {{2, "Biology 101", {}}},
     {{1, "Biology 101", "Biology 101", ""}},
     {"Biology 101"},
     {{"Biology 101 (2)", "", true, ""}}},
    {"AKnownClassKeepsItsFolder",
     {{1, "Biology 101", {}}},
     {{1, "Biology 101", "Biology 101", ""}},
     {"Biology 101", "What's new.md"},
     {{"Biology 101", "", false, ""}}},
    {"ARenamedClassMovesItsFolder",
     {{1, "Biology 102", {}}},
     {{1, "Biology 101", "Biology 101", ""}},
     {"Biology 101"},
     {{"Biology 102", "Biology 101", false, "Biology 101"}}},
    {"AMoveAStoppedRunBeganIsFinished",
     {{1, "Biology 102", {}}},
     {{1, "Biology 102", "Biology 101", "Biology 101"}},
     {"Biology 101"},
     {{"Biology 102", "Biology 101", false, "Biology 101"}}},
    {"ANewClassMeetsTheStudentsFolderWhenRecordsExist",
     {{1, "Biology 101", {}}, {2, "Notes", {}}},
     {{1, "Biology 101", "Biology 101", ""}},
     {"Biology 101", "notes"},
     {{"Biology 101", "", false, ""}, {"Notes (2)", "", true, ""}}},
    {"TwoClassesWhoseNamesDifferInCaseOnly",
     {{5, "Chemistry", {}}, {3, "CHEMISTRY", {}}},
     {},
     {},
     {{"Chemistry (5)", "", true, ""}, {"CHEMISTRY", "", true, ""}}},
};

class PlanRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PlanRun, FoldersAndMoves) {
  const RunCase& c = GetParam();
  SyncState state;
  // Only folder, name and moved_from are set; every other CourseRecord field keeps its default.
  for (const auto& [id, folder, name, moved_from] : c.records) {
    CourseRecord record;
    record.folder = folder;
    record.name = name;
    record.moved_from = moved_from;
    state.courses[id] = record;
  }
  const RunPlan plan = plan_run(c.courses, state, c.on_disk);
  // The sizes are compared first so the indexed loop below can't read past plan.classes.
  ASSERT_EQ(plan.classes.size(), c.expected.size());
  for (std::size_t at = 0; at < c.expected.size(); ++at) {
    const auto& [folder, moved_from, is_new, renamed_from] = c.expected[at];
    EXPECT_EQ(plan.classes[at].folder, folder) << at;
    EXPECT_EQ(plan.classes[at].moved_from, moved_from) << at;
    EXPECT_EQ(plan.classes[at].is_new, is_new) << at;
    EXPECT_EQ(plan.classes[at].renamed_from, renamed_from) << at;
  }
}

// Names each instance after its RunCase.
INSTANTIATE_TEST_SUITE_P(Cases, PlanRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarine::sync
