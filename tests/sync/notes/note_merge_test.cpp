/*
 * Table-driven checks of merge_note, a three-way line merge: each case gives the common base, the
 * student's copy, Canvas's new copy and the exact expected text, or nullopt where the merge must
 * refuse. The parameterized fixture runs merge_note once per case and compares the whole optional,
 * so a refusal and a wrong merge both fail.
 */
#include "sync/notes/note_merge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessarine::sync {
namespace {

struct MergeCase {
  const char* name;
  const char* base;
  const char* student;
  const char* canvas;
  // nullopt means merge_note must return no text; a string is the exact merged note, final newline
  // included.
  std::optional<std::string> merged;
};

// Where both sides insert at the same point, the expected text puts Canvas's line first and the
// student's after it.
const MergeCase kCases[] = {
    {"the student's line added at the end, Canvas's change above", "# Cells\n\nA cell is small.\n",
     "# Cells\n\nA cell is small.\n\nMy notes: see lab 2.\n", "# Cells\n\nA cell is very small.\n",
     "# Cells\n\nA cell is very small.\n\nMy notes: see lab 2.\n"},
    {"the student's line between Canvas's paragraphs", "# A\n\none\n\ntwo\n\nthree\n",
     "# A\n\none\n\n> mine\n\ntwo\n\nthree\n", "# A\n\none\n\ntwo\n\nthree, revised\n",
     "# A\n\none\n\n> mine\n\ntwo\n\nthree, revised\n"},
    {"both made the same change", "x\n", "y\n", "y\n", "y\n"},
    {"Canvas unchanged", "x\ny\n", "x\nmine\ny\n", "x\ny\n", "x\nmine\ny\n"},
    {"the student's line right above Canvas's change", "a\nb\nc\n", "a\nmine\nb\nc\n", "a\nB\nc\n",
     "a\nmine\nB\nc\n"},
    {"Canvas's line right after the student's change", "a\nb\n", "a\nb, mine\n", "a\nb\nnew\n",
     "a\nb, mine\nnew\n"},
    {"both added lines at one place: both kept", "a\nz\n", "a\nmine\nz\n", "a\ncanvas\nz\n",
     "a\ncanvas\nmine\nz\n"},
    {"a line like a conflict marker: not guessed at", "a\nb\n",
     "a\n<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\nb\n", "a\nb\nc\n", std::nullopt},
    {"the same line changed both ways", "# A\n\nthe line\n", "# A\n\nthe line, mine\n",
     "# A\n\nthe line, Canvas's\n", std::nullopt},
    {"the student removed a line Canvas changed", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", std::nullopt},
};

class MergeNote : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeNote, MergesWhereTheLinesDontMeet) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(merge_note(c.base, c.student, c.canvas), c.merged);
}

// gtest takes only letters, digits and underscores in a test name, so only the alphanumerics of
// the case name are kept; the cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, MergeNote, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* at = info.param.name; *at != '\0'; ++at) {
    if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
  }
  return name;
});

}  // namespace
}  // namespace tessarine::sync
