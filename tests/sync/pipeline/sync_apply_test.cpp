// Carrying out a plan on a real folder: only what was written is recorded,
// one failed write doesn't stop the rest, and a vault that is gone is never
// made again.
#include "sync/pipeline/sync_apply.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "support/temp_home.hpp"

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::make_folder;
using testing::read_text;

Action write_action(const std::string& key, const std::string& path, const std::string& content,
                    std::optional<ItemRecord> before) {
  Action action;
  action.kind = ActionKind::write;
  action.key = key;
  action.path = path;
  action.content = content;
  action.counts_as_page = true;
  action.record = ItemRecord{"new", 0, path, sha256_hex(content), {}};
  action.fallback = std::move(before);
  return action;
}

class SyncApply : public HomeTest {
 protected:
  SyncApply() : log(fs::path{}, false) {}

  ApplyJob job_for(const fs::path& vault) {
    ApplyJob job;
    job.log = &log;
    job.vault = vault;
    job.classes = vault / "School";
    job.folder = vault / "School" / "Bio";
    job.shown = "Bio";
    job.in_vault = "School/Bio";
    return job;
  }

  SyncLog log;
};

TEST_F(SyncApply, AFailedWriteKeepsTheLastRecordAndTheRestGoesOn) {
  const fs::path vault = make_folder(home.path() / "Vault");
  make_folder(vault / "School");
  const ItemRecord before{"old", 0, "Pages/A.md", "old digest", {}};
  CoursePlan plan;
  plan.actions = {write_action("page:1", "Pages/A.md", "# A\n", before),
                  write_action("page:2", "Pages/B.md", "# B\n", std::nullopt),
                  write_action("page:3", "Pages/C.md", "# C\n", std::nullopt)};
  ApplyJob job = job_for(vault);
  // A full disk, as the writer reports it, for two of the three.
  job.write = [](const fs::path& path, std::string_view bytes) -> Result<void> {
    if (path.filename() == "B.md") return write_atomic(path, bytes);
    return fail("Couldn't write " + path.string() + ": No space left on device");
  };
  const ApplyOutcome outcome = apply_plan(plan, job);
  EXPECT_EQ(outcome.failed, 2u);
  EXPECT_EQ(outcome.first_failure, "No space left on device");
  EXPECT_FALSE(outcome.vault_gone);
  EXPECT_EQ(outcome.notes, 1u);
  // Written: recorded. Failed with an earlier record: that record, unchanged,
  // so the next run writes Canvas's version. Failed and new: nothing.
  EXPECT_EQ(read_text(job.folder / "Pages" / "B.md"), "# B\n");
  EXPECT_EQ(outcome.items.at("page:2").sha256, sha256_hex("# B\n"));
  EXPECT_EQ(outcome.items.at("page:1").updated_at, "old");
  EXPECT_EQ(outcome.items.at("page:1").sha256, "old digest");
  EXPECT_FALSE(outcome.items.contains("page:3"));
}

TEST_F(SyncApply, AVaultThatIsGoneStopsTheWorkAndIsNotMadeAgain) {
  const fs::path vault = home.path() / "Vault";
  CoursePlan plan;
  plan.actions = {write_action("page:1", "Pages/A.md", "# A\n", std::nullopt),
                  write_action("page:2", "Pages/B.md", "# B\n", std::nullopt)};
  const ApplyOutcome outcome = apply_plan(plan, job_for(vault));
  EXPECT_TRUE(outcome.vault_gone);
  EXPECT_EQ(outcome.failed, 1u) << "stopped at the first";
  EXPECT_FALSE(fs::exists(vault));
  EXPECT_TRUE(outcome.items.empty());
}

}  // namespace
}  // namespace tessarine::sync
