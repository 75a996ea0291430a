// The vault watcher on a real folder: what wakes it and what doesn't.
#include "brain/window/watcher.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "fixture_vault.hpp"

namespace tessarine::brain {
namespace {

using namespace std::chrono_literals;
using testing::FixtureVault;

// Each test starts with a note and an Obsidian workspace written before watch_vault is called, so
// only changes made in the test body should wake the watcher.
class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.write("folder/old.md", "[[a]]");
    vault_.write(".obsidian/workspace.json", "{}");
    auto watcher = watch_vault(vault_.root());
    ASSERT_TRUE(watcher.has_value()) << watcher.error().message;
    watcher_ = std::move(*watcher);
  }

  FixtureVault vault_;
  std::unique_ptr<VaultWatcher> watcher_;
};

TEST_F(Watcher, QuietWhenNothingChanges) {
  // The result of wait_for_change tests false when the timeout passes with nothing seen.
  EXPECT_FALSE(watcher_->wait_for_change(200ms));
}

// Each change is awaited on its own. The closing false shows that every change was consumed by its
// own wait and none is reported again.
TEST_F(Watcher, SeesANoteAddedEditedRenamedOrRemoved) {
  vault_.write("new.md", "[[b]]");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
  vault_.write("folder/old.md", "[[c]]");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
  std::filesystem::rename(vault_.root() / "new.md", vault_.root() / "renamed.md");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
  std::filesystem::remove(vault_.root() / "renamed.md");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
  EXPECT_FALSE(watcher_->wait_for_change(200ms));
}

// Making the folder is itself a change. The note written into it afterwards shows the new folder
// is watched too.
TEST_F(Watcher, SeesNotesInAFolderMadeAfterItStarted) {
  std::filesystem::create_directories(vault_.root() / "later");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
  vault_.write("later/inside.md", "");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
}

// Fifty writes in a row give one true answer, and the following false shows the rest were folded
// into it rather than queued.
TEST_F(Watcher, ABurstIsAnsweredOnce) {
  for (int i = 0; i < 50; ++i) vault_.write("burst" + std::to_string(i) + ".md", "x");
  EXPECT_TRUE(watcher_->wait_for_change(2s));
  EXPECT_FALSE(watcher_->wait_for_change(300ms));
}

TEST_F(Watcher, IgnoresHiddenNames) {
  vault_.write(".obsidian/app.json", "{\"changed\": true}");
  vault_.write(".obsidian/workspace.json", "{\"changed\": true}");
  vault_.write(".new-hidden.md", "");
  vault_.write("folder/.swap", "");
  vault_.write(".trash/gone.md", "");
  // Obsidian's workspace is the one hidden file that counts, and not as a note.
  EXPECT_FALSE(watcher_->wait_for_change(300ms).notes);
  EXPECT_FALSE(watcher_->wait_for_change(300ms));
}

TEST_F(Watcher, SeesObsidiansWorkspaceRewrittenInPlaceOrReplaced) {
  vault_.write(".obsidian/workspace.json", "{\"active\": \"a\"}");
  auto changes = watcher_->wait_for_change(2s);
  EXPECT_TRUE(changes.workspace);
  EXPECT_FALSE(changes.notes);
  // Writing a temporary file and renaming it over the workspace replaces the file rather than
  // rewriting it, and that must report workspace too.
  vault_.write(".obsidian/workspace.json.tmp", "{}");
  std::filesystem::rename(vault_.root() / ".obsidian/workspace.json.tmp",
                          vault_.root() / ".obsidian/workspace.json");
  EXPECT_TRUE(watcher_->wait_for_change(2s).workspace);
  // The older name.
  vault_.write(".obsidian/workspace", "{}");
  EXPECT_TRUE(watcher_->wait_for_change(2s).workspace);
  EXPECT_FALSE(watcher_->wait_for_change(200ms));
}

TEST(WatchVault, SeesTheWorkspaceOfAnObsidianFolderMadeLater) {
  FixtureVault vault;
  vault.write("note.md", "");
  auto watcher = watch_vault(vault.root());
  ASSERT_TRUE(watcher.has_value());
  std::filesystem::create_directories(vault.root() / ".obsidian");
  (void)(*watcher)->wait_for_change(2s);
  vault.write(".obsidian/workspace.json", "{}");
  EXPECT_TRUE((*watcher)->wait_for_change(2s).workspace);
}

TEST(WatchVault, AMissingVaultIsASentence) {
  FixtureVault vault;
  const auto watcher = watch_vault(vault.root() / "gone");
  ASSERT_FALSE(watcher.has_value());
  // The sentence ends with the system's error text followed by a full stop.
  EXPECT_EQ(watcher.error().message, "Couldn't watch " + (vault.root() / "gone").string() +
                                         " for changes: No such file or directory.");
}

}  // namespace
}  // namespace tessarine::brain
