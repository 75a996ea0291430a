/*
 * Checks how documents_folder and create_sample_vault set up a sample vault at
 * home/Documents/Tessarine Sample: an empty .obsidian folder plus four notes linked to one
 * another, whose exact text is held in the constants below. Running it again is meant to be
 * harmless: edited notes, folders or symlinks in a note's place, and files inside .obsidian all
 * stay as they are, and only missing notes are written. Failures come back as messages naming the
 * vault or note path. The returned VaultInfo takes registered and open from Obsidian's registry
 * file. FileSizeLimit lowers the file-size limit for one scope so that writing a note fails.
 */
#include <sys/resource.h>

#include <csignal>

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "launcher/vaults.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::write_text;

// The notes link to one another with [[...]] wiki links; the files written must match these
// strings byte for byte, including the final newline.
constexpr std::string_view kCellularRespiration =
    "# Cellular respiration\n\nCells break down glucose to make [[ATP]].\nThree stages: "
    "[[Glycolysis]], the Krebs cycle, then the electron transport chain.\n\n- The last two "
    "stages need oxygen\n- Happens mostly in the [[Mitochondria]]\n- About 30-32 ATP per "
    "glucose\n";
constexpr std::string_view kGlycolysis =
    "# Glycolysis\n\nFirst stage of [[Cellular respiration]]. Happens in the cytoplasm and "
    "needs no oxygen.\n\nGlucose (6 carbons) is split into 2 pyruvate (3 carbons each).\n\n- "
    "Uses 2 [[ATP]] and makes 4, so the net gain is 2\n- Also makes 2 NADH\n";
constexpr std::string_view kAtp =
    "# ATP\n\nAdenosine triphosphate, the cell's energy currency.\n\n- Energy is released when "
    "the last phosphate breaks off (ATP becomes ADP)\n- Made mostly in the [[Mitochondria]]\n- "
    "See [[Cellular respiration]]\n";
constexpr std::string_view kMitochondria =
    "# Mitochondria\n\nThe organelle where most [[ATP]] is made.\n\n- Double membrane; the "
    "inner one is folded into cristae\n- The Krebs cycle runs in the matrix\n- The electron "
    "transport chain sits in the inner membrane\n- Part of [[Cellular respiration]]\n";

class SampleVault : public HomeTest {
 protected:
  fs::path vault() const { return home.path() / "Documents" / "Tessarine Sample"; }
};

TEST_F(SampleVault, DocumentsFolderIsUnderHome) {
  EXPECT_EQ(documents_folder().value(), home.path() / "Documents");
}

TEST_F(SampleVault, FirstRunMakesTheFolderTheEmptyObsidianFolderAndTheFourNotes) {
  ASSERT_FALSE(fs::exists(home.path() / "Documents"));
  const auto info = create_sample_vault();
  ASSERT_TRUE(info) << info.error().message;
  // The compact JSON keeps to_json's key order; a vault that was just made is not open or
  // registered and has no plugin.
  EXPECT_EQ(to_compact_json(to_json(*info)),
            R"({"name":"Tessarine Sample","path":)" + Json(vault().string()).dump() +
                R"(,"open":false,"registered":false,"pluginInstalled":false})");
  EXPECT_TRUE(fs::is_directory(vault() / ".obsidian"));
  EXPECT_TRUE(fs::is_empty(vault() / ".obsidian"));
  EXPECT_EQ(read_text(vault() / "Cellular respiration.md"), kCellularRespiration);
  EXPECT_EQ(read_text(vault() / "Glycolysis.md"), kGlycolysis);
  EXPECT_EQ(read_text(vault() / "ATP.md"), kAtp);
  EXPECT_EQ(read_text(vault() / "Mitochondria.md"), kMitochondria);
  // Exactly 5 entries, .obsidian plus the four notes, shows that nothing else is created.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(vault())) ++entries;
  EXPECT_EQ(entries, 5u);
}

TEST_F(SampleVault, RunningAgainKeepsEditsAndRestoresOnlyMissingNotes) {
  ASSERT_TRUE(create_sample_vault());
  write_text(vault() / "ATP.md", "my own notes");
  fs::remove(vault() / "Glycolysis.md");
  fs::remove(vault() / "Mitochondria.md");
  // A folder standing where a note belongs counts as present and is not replaced.
  make_folder(vault() / "Mitochondria.md");
  // Files already in .obsidian must survive a second run.
  write_text(vault() / ".obsidian" / "app.json", "{}");

  const auto info = create_sample_vault();
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(read_text(vault() / "ATP.md"), "my own notes");
  EXPECT_EQ(read_text(vault() / "Glycolysis.md"), kGlycolysis);
  EXPECT_TRUE(fs::is_directory(vault() / "Mitochondria.md"));
  EXPECT_EQ(read_text(vault() / ".obsidian" / "app.json"), "{}");
}

TEST_F(SampleVault, LinksAreLeftAloneAndNeverWrittenThrough) {
  make_folder(vault());
  const fs::path outside = home.path() / "outside.md";
  write_text(outside, "outside");
  // A link to an existing file counts as present, and nothing is written through it.
  fs::create_symlink(outside, vault() / "ATP.md");
  const fs::path target = home.path() / "elsewhere" / "planted.md";
  make_folder(target.parent_path());
  // A dangling link also counts as present; its target must not be created.
  fs::create_symlink(target, vault() / "Glycolysis.md");

  ASSERT_TRUE(create_sample_vault());
  EXPECT_EQ(read_text(outside), "outside");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(vault() / "Glycolysis.md"));
  EXPECT_EQ(read_text(vault() / "Mitochondria.md"), kMitochondria);
}

TEST_F(SampleVault, ReportsRegisteredWhenObsidianListsIt) {
  // A registry entry with this exact path and "open": true makes the info report both registered
  // and open.
  write_text(home.registry_file(), R"({"vaults": {"s": {"path": )" + Json(vault().string()).dump() +
                                       R"(, "open": true}}})");
  const auto info = create_sample_vault().value();
  EXPECT_TRUE(info.registered);
  EXPECT_TRUE(info.open);
}

TEST_F(SampleVault, DocumentsBeingAFileFailsNamingTheSampleVault) {
  write_text(home.path() / "Documents", "");
  const auto info = create_sample_vault();
  ASSERT_FALSE(info);
  // The error names the vault path rather than Documents, even though Documents is the entry in
  // the way.
  EXPECT_EQ(info.error().message, "Couldn't create " + vault().string() + ": Not a directory");
}

TEST_F(SampleVault, ObsidianFolderBeingAFileFailsNamingTheSampleVault) {
  write_text(vault() / ".obsidian", "");
  const auto info = create_sample_vault();
  ASSERT_FALSE(info);
  // rfind(..., 0) == 0 is a prefix test; only the prefix is checked, so the OS text after ": " may
  // vary.
  EXPECT_EQ(info.error().message.rfind("Couldn't create " + vault().string() + ": ", 0), 0u)
      << info.error().message;
  // No note is written once .obsidian cannot be made, so the folder is dealt with before any note.
  EXPECT_FALSE(fs::exists(vault() / "Cellular respiration.md"));
}

// A file-size limit makes the write itself fail, for the superuser too.
class FileSizeLimit {
 public:
  // Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of ending the
  // process. Only the soft limit (rlim_cur) is lowered, so the old value can still be restored.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Lifts the limit first and then restores the old signal disposition, so that SIGXFSZ stays
  // ignored while the lower limit is in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  // Zero-initialised, and filled by getrlimit in the constructor.
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
};

TEST_F(SampleVault, NoteThatCannotBeWrittenFailsAndKeepsTheNotesBefore) {
  ASSERT_TRUE(create_sample_vault());
  fs::remove(vault() / "Glycolysis.md");
  fs::remove(vault() / "Mitochondria.md");
  write_text(vault() / "ATP.md", "edited");
  Result<VaultInfo> info;
  {
    // 10 bytes is less than any note, so the first missing note to be written fails.
    FileSizeLimit limit(10);
    // The scope ends before the assertions, so the reads and the second run work without the
    // limit.
    info = create_sample_vault();
  }
  ASSERT_FALSE(info);
  // Glycolysis.md is the first missing note; its failure stops the run, so Mitochondria.md is
  // never attempted.
  EXPECT_EQ(info.error().message,
            "Couldn't write " + (vault() / "Glycolysis.md").string() + ": File too large");
  EXPECT_EQ(read_text(vault() / "Cellular respiration.md"), kCellularRespiration);
  EXPECT_EQ(read_text(vault() / "ATP.md"), "edited");
  EXPECT_FALSE(fs::exists(vault() / "Mitochondria.md"));
  // No cut note stays behind to pass for the user's own: a second run
  // writes both notes whole.
  EXPECT_FALSE(fs::exists(vault() / "Glycolysis.md"));
  // With the limit gone, a second run writes both missing notes whole and still keeps the edited
  // ATP.md.
  ASSERT_TRUE(create_sample_vault());
  EXPECT_EQ(read_text(vault() / "Glycolysis.md"), kGlycolysis);
  EXPECT_EQ(read_text(vault() / "Mitochondria.md"), kMitochondria);
  EXPECT_EQ(read_text(vault() / "ATP.md"), "edited");
}

}  // namespace
}  // namespace tessarine
