/*
 * Pins down how titles become vault names. safe_name yields one path component, or "Untitled N"
 * built from the number it is given. safe_file_name does the same while keeping the extension.
 * distinct_names gives later case twins their id, and canvas_copy_name marks a second copy just
 * before the extension.
 */
#include "sync/pipeline/vault_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessarine::sync {
namespace {

struct NameCase {
  std::string given;
  std::string expected;
};

TEST(SafeName, TurnsTitlesIntoOnePathComponent) {
  // 42 is only the number the fallback carries; a title that is empty, or has nothing left after
  // cleaning, becomes "Untitled 42".
  const NameCase cases[] = {
      {"Week 1: Cells", "Week 1 Cells"},
      {"a\\b/c:d*e?f\"g<h>i|j#k^l[m]n", "a b c d e f g h i j k l m n"},
      {"  tabs\tand\nnew lines\r\n ", "tabs and new lines"},
      {"...hidden.", "hidden"},
      {" . spaced dots . ", "spaced dots"},
      {"control\x01\x1f\x7f"
       "chars",
       "control chars"},
      {"no\xC2\xA0"
       "break\xE3\x80\x80space",
       "no break space"},
      {"Caf\xC3\xA9 \xF0\x9F\x93\x9A notes", "Caf\xC3\xA9 \xF0\x9F\x93\x9A notes"},
      {"", "Untitled 42"},
      {"???", "Untitled 42"},
      {"..", "Untitled 42"},
      {"[#]", "Untitled 42"},
  };
  for (const auto& [given, expected] : cases) {
    // The given text goes into the failure message, so a failing case can be told apart from the
    // others in the table.
    EXPECT_EQ(safe_name(given, 42), expected) << given;
  }
}

TEST(SafeName, CutsAtACharacterBoundaryWithin120Bytes) {
  const std::string ascii(200, 'a');
  // 200 ASCII bytes are cut to exactly 120, the limit the other cases measure against.
  EXPECT_EQ(safe_name(ascii, 1), std::string(120, 'a'));
  // "é" is two bytes: 119 of "a" then é would end at byte 121.
  const std::string mixed = std::string(119, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(safe_name(mixed, 1), std::string(119, 'a'));
  // A cut that leaves a trailing space or dot drops it too.
  const std::string spaced = std::string(119, 'b') + " c";
  EXPECT_EQ(safe_name(spaced, 1), std::string(119, 'b'));
}

TEST(SafeName, FilesKeepTheirExtension) {
  const NameCase cases[] = {
      {"Lab: guide.docx", "Lab guide.docx"},
      {"archive.tar.gz", "archive.tar.gz"},
      {".bashrc", "bashrc"},
      {"?.pdf", "Untitled 9.pdf"},
      {"notes.", "notes"},
      {"slides.P?DF", "slides.PDF"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(safe_file_name(given, 9), expected) << given;
  }
  // 300 + 4 = 304 bytes go in; the result is 120 bytes ending in .pdf, so the stem is cut to 116
  // and the extension is kept whole.
  const std::string long_name = std::string(300, 'x') + ".pdf";
  const std::string cut = safe_file_name(long_name, 9);
  EXPECT_EQ(cut.size(), 120u);
  EXPECT_TRUE(cut.ends_with(".pdf"));
}

TEST(DistinctNames, LaterIdsOfCaseTwinsGetTheirId) {
  // Given out of order: the lowest id keeps the plain name.
  const auto names = distinct_names(
      {{30, "notes.PDF"}, {7, "Notes.pdf"}, {12, "NOTES.pdf"}, {5, "other.pdf"}}, true);
  // 7, the lowest id, keeps its spelling; 12 and 30 get " (id)" before the extension, and each
  // keeps its own case.
  EXPECT_EQ(names.at(7), "Notes.pdf");
  EXPECT_EQ(names.at(12), "NOTES (12).pdf");
  EXPECT_EQ(names.at(30), "notes (30).PDF");
  EXPECT_EQ(names.at(5), "other.pdf");
  // Beyond ASCII too, as a case-insensitive disk folds them.
  const auto accented = distinct_names({{1, "\xC3\x89t\xC3\xA9"}, {2, "\xC3\xA9t\xC3\xA9"}}, false);
  EXPECT_EQ(accented.at(2), "\xC3\xA9t\xC3\xA9 (2)");
}

TEST(CanvasCopyName, GoesBeforeTheExtension) {
  // Only the last dot splits off the extension, and a name with no dot takes the marker at its
  // end.
  EXPECT_EQ(canvas_copy_name("Welcome.md"), "Welcome (Canvas).md");
  EXPECT_EQ(canvas_copy_name("guide.tar.gz"), "guide.tar (Canvas).gz");
  EXPECT_EQ(canvas_copy_name("README"), "README (Canvas)");
}

}  // namespace
}  // namespace tessarine::sync
