// The vault walk on small fixture vaults: what it lists, what it skips, and
// notes it can't read.
#include "brain/vault/scanner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture_vault.hpp"

namespace tessarine::brain {
namespace {

using ::testing::ElementsAre;
using testing::FixtureVault;
using ::testing::HasSubstr;

// Gathers the link targets of one note in their stored order, so a test can match them with
// ElementsAre.
std::vector<std::string> targets_of(const NoteContent& content) {
  std::vector<std::string> out;
  for (const auto& link : content.links) out.push_back(link.target);
  return out;
}

// Names starting with a dot are skipped at every depth, both folders such as .obsidian, .trash and
// .git and a file like folder/.hidden.md. Files that are not notes, such as the PNG, stay in
// files. "A.md" precedes "b.md" because uppercase letters sort below lowercase in byte order.
TEST(ScanVault, ListsFilesInByteOrderAndSkipsDotNames) {
  FixtureVault vault;
  vault.write("b.md", "");
  vault.write("A.md", "");
  vault.write("folder/c.md", "");
  vault.write("folder/pic.png", "");
  vault.write(".obsidian/workspace.md", "");
  vault.write(".trash/old.md", "");
  vault.write("folder/.hidden.md", "");
  vault.write(".git/HEAD", "");
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value()) << scan.error().message;
  EXPECT_THAT(scan->files, ElementsAre("A.md", "b.md", "folder/c.md", "folder/pic.png"));
  ASSERT_EQ(scan->notes.size(), 3u);
  // notes holds indexes into files for the Markdown entries only: here 0, 1 and 2, skipping the
  // PNG at 3. So notes[2] names "folder/c.md".
  EXPECT_EQ(scan->files[scan->notes[2]], "folder/c.md");
  EXPECT_TRUE(scan->problems.empty());
}

// Links are followed only when they land inside the vault. The file and folder pointing into the
// other fixture, the two links back to an enclosing folder and the dangling link leave nothing in
// files. A file link inside the vault is listed under its own name as well as under its target's
// path.
TEST(ScanVault, FollowsLinksInsideAndSkipsLinksOutOrInALoop) {
  FixtureVault vault;
  FixtureVault outside;
  outside.write("secret.md", "[[x]]");
  vault.write("real/note.md", "");
  vault.link("inside-file.md", vault.root() / "real" / "note.md");
  vault.link("out-file.md", outside.root() / "secret.md");
  vault.link("out-folder", outside.root());
  vault.link("real/loop", vault.root());
  vault.link("real/self", vault.root() / "real");
  vault.link("dangling.md", vault.root() / "nowhere.md");
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value()) << scan.error().message;
  EXPECT_THAT(scan->files, ElementsAre("inside-file.md", "real/note.md"));
}

// "a-link" sorts first, yet no "a-link/note.md" appears: the linked folder's note is listed only
// under its real path.
TEST(ScanVault, AFolderReachedByALinkIsListedUnderItsOwnPath) {
  FixtureVault vault;
  vault.write("z-real/note.md", "");
  vault.link("a-link", vault.root() / "z-real");
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value());
  EXPECT_THAT(scan->files, ElementsAre("z-real/note.md"));
}

// Paths are relative to the folder the link points at, so the note is "n.md" and not "real/n.md".
TEST(ScanVault, AVaultGivenThroughALinkIsWalked) {
  FixtureVault vault;
  FixtureVault elsewhere;
  vault.write("real/n.md", "[[x]]");
  elsewhere.link("vault", vault.root() / "real");
  const auto scan = scan_vault(elsewhere.root() / "vault");
  ASSERT_TRUE(scan.has_value()) << scan.error().message;
  EXPECT_THAT(scan->files, ElementsAre("n.md"));
}

// contents follows the byte order of files. "bad.md" comes before the name holding 0xFF because
// '.' is the smaller byte, and both come before "bom.md". Invalid bytes don't stop link finding,
// the leading mark doesn't hide the first link, and the CRLF end stays out of the tag.
TEST(ScanVault, ReadsNotesWithBomCrlfAndInvalidBytes) {
  FixtureVault vault;
  vault.write("bom.md", "\xEF\xBB\xBF[[One]]\r\n#tag\r\n");
  vault.write("bad.md", "\xC3\x28 \xFF [[Two]] \xE2\x82");
  vault.write("bad\xFFname.md", "[[Three]]");
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->contents.size(), 3u);
  EXPECT_THAT(targets_of(scan->contents[0]), ElementsAre("Two"));
  EXPECT_THAT(targets_of(scan->contents[1]), ElementsAre("Three"));
  EXPECT_THAT(targets_of(scan->contents[2]), ElementsAre("One"));
  EXPECT_THAT(scan->contents[2].tags, ElementsAre("tag"));
}

TEST(ScanVault, ManyNotesKeepTheirOwnContent) {
  // Enough notes for the reading to be shared between threads.
  FixtureVault vault;
  for (int i = 0; i < 500; ++i) {
    // The numbers 1000 to 1499 all have four digits, so the byte order of the names matches i, and
    // contents[i] must hold the link t{i}.
    vault.write("n" + std::to_string(1000 + i) + ".md", "[[t" + std::to_string(i) + "]]");
  }
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->contents.size(), 500u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_THAT(targets_of(scan->contents[i]), ElementsAre("t" + std::to_string(i)));
  }
}

// A FIFO isn't a regular file, so it is left out of files. Opening it for reading would wait for a
// writer that never comes.
TEST(ScanVault, AFifoNamedLikeANoteDoesNotStopTheScan) {
  FixtureVault vault;
  vault.write("a.md", "[[b]]");
  ASSERT_EQ(::mkfifo((vault.root() / "pipe.md").c_str(), 0644), 0);
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value());
  EXPECT_THAT(scan->files, ElementsAre("a.md"));
}

TEST(ScanVault, AnUnreadableNoteIsAProblemAndStaysANote) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  FixtureVault vault;
  vault.write("locked.md", "[[x]]");
  vault.write("open.md", "[[y]]");
  std::filesystem::permissions(vault.root() / "locked.md", std::filesystem::perms::none);
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value());
  EXPECT_THAT(scan->files, ElementsAre("locked.md", "open.md"));
  // The locked note keeps its place in files and contents, with no links. Its read failure becomes
  // one problem naming the file instead of failing the scan.
  EXPECT_TRUE(scan->contents[0].links.empty());
  ASSERT_EQ(scan->problems.size(), 1u);
  EXPECT_THAT(scan->problems[0], HasSubstr("Couldn't read "));
  EXPECT_THAT(scan->problems[0], HasSubstr("locked.md"));
}

// A missing path and a path to a plain file each fail the whole scan, with a sentence naming the
// path as given.
TEST(ScanVault, FailsWithASentenceNamingAMissingOrNonFolderVault) {
  FixtureVault vault;
  vault.write("file.md", "");
  const auto missing = scan_vault(vault.root() / "gone");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "The vault folder " + (vault.root() / "gone").string() + " doesn't exist.");
  const auto file = scan_vault(vault.root() / "file.md");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "The vault " + (vault.root() / "file.md").string() + " isn't a folder.");
}

TEST(ScanVault, AnEmptyVaultHasNoFiles) {
  FixtureVault vault;
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value());
  EXPECT_TRUE(scan->files.empty());
  EXPECT_TRUE(scan->notes.empty());
}

// Folders nested past 200 are left out, and the notes in them are counted
// and said, branches and all.
TEST(ScanVault, NotesInFoldersTooDeepAreCountedAndSaid) {
  FixtureVault vault;
  std::string path;
  for (int depth = 1; depth <= 205; ++depth) {
    path += "d/";
    vault.write(path + "n.md", "");
    // The branches at depth 203 check that counting goes into the subfolders of a left-out folder.
    // The PNG there is not a note, so it adds nothing to the eight.
    if (depth == 203) {
      vault.write(path + "x/y/one.md", "");
      vault.write(path + "x/two.md", "");
      vault.write(path + "x/pic.png", "");
      vault.write(path + "z/three.md", "");
    }
  }
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value()) << scan.error().message;
  // Depths 1 to 200 hold a note each; 201 to 205 five more, and 203 three.
  EXPECT_EQ(scan->notes.size(), 200u);
  EXPECT_THAT(scan->problems,
              ElementsAre("Left out 8 notes in folders nested more than 200 deep."));
}

TEST(ScanVault, AVaultWithinTheDepthSaysNothingOfIt) {
  FixtureVault vault;
  std::string path;
  // The note sits in a folder exactly 200 deep, the deepest still included, so it is scanned and
  // no problem is reported.
  for (int depth = 1; depth <= 200; ++depth) path += "d/";
  vault.write(path + "n.md", "");
  const auto scan = scan_vault(vault.root());
  ASSERT_TRUE(scan.has_value()) << scan.error().message;
  EXPECT_EQ(scan->notes.size(), 1u);
  EXPECT_TRUE(scan->problems.empty());
}

}  // namespace
}  // namespace tessarine::brain
