#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::write_text;

// Sets the file-creation mask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

fs::perms permissions_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

class WriteAtomic : public HomeTest {};

TEST_F(WriteAtomic, CreatesAndReplacesWithExactBytesLeavingNoTemporary) {
  const fs::path target = home.path() / "config.json";
  const std::string binary("a\0b\r\n\xFF", 6);
  ASSERT_TRUE(write_atomic(target, binary));
  EXPECT_EQ(read_text(target), binary);
  ASSERT_TRUE(write_atomic(target, "short"));
  EXPECT_EQ(read_text(target), "short");
  ASSERT_TRUE(write_atomic(target, ""));
  EXPECT_EQ(read_text(target), "");
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"config.json"});
}

TEST_F(WriteAtomic, MissingFolderFailsNamingTheTargetAndLeavesNothing) {
  const fs::path target = home.path() / "absent" / "config.json";
  const auto written = write_atomic(target, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "Couldn't write " + target.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(home.path() / "absent"));
}

TEST_F(WriteAtomic, FolderAtTargetFailsWithRenameErrorAndRemovesTemporary) {
  const fs::path target = make_folder(home.path() / "data.json");
  write_text(target / "inside", "kept");
  const auto written = write_atomic(target, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Couldn't write " + target.string() + ": Is a directory");
  EXPECT_FALSE(fs::exists(home.path() / "data.json.ts-tmp"));
  EXPECT_EQ(read_text(target / "inside"), "kept");
}

TEST_F(WriteAtomic, LinkAtTargetIsReplacedNotFollowed) {
  const fs::path elsewhere = home.path() / "elsewhere.txt";
  write_text(elsewhere, "untouched");
  const fs::path target = home.path() / "main.js";
  fs::create_symlink(elsewhere, target);
  ASSERT_TRUE(write_atomic(target, "new"));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(read_text(elsewhere), "untouched");
}

TEST_F(WriteAtomic, LeftoverTemporaryIsOverwritten) {
  const fs::path target = home.path() / "config.json";
  write_text(home.path() / "config.json.ts-tmp", "a much longer leftover from a crash");
  ASSERT_TRUE(write_atomic(target, "{}"));
  EXPECT_EQ(read_text(target), "{}");
  EXPECT_FALSE(fs::exists(home.path() / "config.json.ts-tmp"));
}

TEST_F(WriteAtomic, LinkPlantedAtTemporaryNameIsNotWrittenThrough) {
  const fs::path victim = home.path() / "victim.txt";
  write_text(victim, "precious");
  const fs::path target = make_folder(home.path() / "vault") / "main.js";
  fs::create_symlink(victim, home.path() / "vault" / "main.js.ts-tmp");
  ASSERT_TRUE(write_atomic(target, "plugin"));
  EXPECT_EQ(read_text(victim), "precious");
  EXPECT_EQ(read_text(target), "plugin");
  EXPECT_FALSE(fs::is_symlink(target));
}

TEST_F(WriteAtomic, ResultIsANewFileWithDefaultPermissions) {
  ScopedUmask mask(022);
  const fs::path target = home.path() / "config.json";
  write_text(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_atomic(target, "new"));
  EXPECT_EQ(permissions_of(target), static_cast<fs::perms>(0644));
}

// Many writers of one target: every write succeeds, and readers only ever
// see one whole version, never a mixture or a short file.
TEST_F(WriteAtomic, ConcurrentWritersOfOneTargetNeverMixTheirBytes) {
  const fs::path target = home.path() / "config.json";
  constexpr int kWriters = 6;
  constexpr int kRounds = 25;
  const auto version = [](int writer) { return std::string(40'000 + writer * 997, char('a' + writer)); };
  ASSERT_TRUE(write_atomic(target, version(0)));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    while (!done) {
      const auto bytes = read_file(target);
      if (!bytes) continue;
      bool whole = false;
      for (int w = 0; w < kWriters; ++w) whole = whole || *bytes == version(w);
      if (!whole) ++torn_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        if (!write_atomic(target, version(w))) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn_reads.load(), 0);
  const std::string final_bytes = read_text(target);
  bool whole = false;
  for (int w = 0; w < kWriters; ++w) whole = whole || final_bytes == version(w);
  EXPECT_TRUE(whole);
  EXPECT_FALSE(fs::exists(home.path() / "config.json.ts-tmp"));
}

TEST_F(WriteAtomic, SpellingsOfOnePathShareOneLock) {
  const fs::path folder = make_folder(home.path() / "f");
  const fs::path plain = folder / "x.json";
  const fs::path dotted = home.path() / "f" / "." / "x.json";
  std::atomic<int> failures{0};
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) failures += write_atomic(plain, std::string(5000, 'p')) ? 0 : 1;
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) failures += write_atomic(dotted, std::string(7000, 'd')) ? 0 : 1;
  });
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string bytes = read_text(plain);
  EXPECT_TRUE(bytes == std::string(5000, 'p') || bytes == std::string(7000, 'd'));
}

class CreateFolders : public HomeTest {};

TEST_F(CreateFolders, MakesEveryMissingParentWithUmaskedPermissions) {
  ScopedUmask mask(027);
  const fs::path deep = home.path() / "a" / "b" / "c";
  ASSERT_TRUE(create_folders_or_fail(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(permissions_of(home.path() / "a"), static_cast<fs::perms>(0750));
  EXPECT_EQ(permissions_of(deep), static_cast<fs::perms>(0750));
  // Again: an existing folder is fine.
  EXPECT_TRUE(create_folders_or_fail(deep));
  EXPECT_TRUE(create_folders_or_fail(home.path() / "a" / "b" / "c" / ""));
}

TEST_F(CreateFolders, RegularFileInTheWayFailsNamingTheShownPath) {
  write_text(home.path() / "Documents", "not a folder");
  const fs::path vault = home.path() / "Documents" / "Sample";
  const auto made = create_folders_or_fail(vault / ".obsidian", vault);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Couldn't create " + vault.string() + ": Not a directory");
}

// The error text is mkdir's own: a file at the folder's own place is "File
// exists", a file at a parent's place is "Not a directory".
TEST_F(CreateFolders, FailureCarriesTheSystemsOwnErrorText) {
  struct Case {
    std::string file;    // made as a regular file under HOME
    std::string folder;  // asked for under HOME
    std::string error;
  };
  const std::vector<Case> cases = {
      {"x/file", "x/file", "File exists"},
      {"x/file", "x/file/", "File exists"},
      {"x/file", "x/file/deeper/still", "Not a directory"},
      {"x/file", "x/new/../file", "File exists"},
  };
  for (const Case& c : cases) {
    write_text(home.path() / c.file, "in the way");
    const fs::path folder = home.path() / c.folder;
    const auto made = create_folders_or_fail(folder);
    ASSERT_FALSE(made) << c.folder;
    EXPECT_EQ(made.error().message, "Couldn't create " + folder.string() + ": " + c.error)
        << c.folder;
  }
  // A missing relative parent chain is made too, and a link to a folder counts.
  make_folder(home.path() / "real");
  fs::create_directory_symlink(home.path() / "real", home.path() / "link");
  EXPECT_TRUE(create_folders_or_fail(home.path() / "link" / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(home.path() / "real" / "a" / "b"));
}

class FileFacts : public HomeTest {};

TEST_F(FileFacts, FollowLinksAndTreatFailuresAsFalse) {
  const fs::path folder = make_folder(home.path() / "folder");
  const fs::path file = home.path() / "file";
  write_text(file, "x");
  fs::create_symlink(folder, home.path() / "folder-link");
  fs::create_symlink(file, home.path() / "file-link");
  fs::create_symlink(home.path() / "gone", home.path() / "dangling");

  struct Case {
    fs::path path;
    bool folder, regular, exists;
  };
  const Case cases[] = {
      {folder, true, false, true},
      {file, false, true, true},
      {home.path() / "folder-link", true, false, true},
      {home.path() / "file-link", false, true, true},
      {home.path() / "dangling", false, false, false},
      {home.path() / "missing", false, false, false},
      {file / "below-a-file", false, false, false},
      {"", false, false, false},
      // Only the text before a NUL would reach the system.
      {folder.string() + std::string(1, '\0') + "x", false, false, false},
      {file.string() + std::string(1, '\0'), false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tessarine::is_folder(c.path), c.folder) << c.path;
    EXPECT_EQ(tessarine::is_regular_file(c.path), c.regular) << c.path;
    EXPECT_EQ(exists_following_links(c.path), c.exists) << c.path;
    EXPECT_EQ(is_folder_text(c.path.native()), c.folder) << c.path;
    EXPECT_EQ(is_regular_file_text(c.path.native()), c.regular) << c.path;
  }
}

TEST_F(FileFacts, ReadFileGivesWholeBytesOrTheError) {
  const std::string big(200'000, 'z');
  write_text(home.path() / "big", big);
  EXPECT_EQ(read_file(home.path() / "big").value(), big);
  EXPECT_EQ(read_file(home.path() / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file(home.path()).error(), std::errc::is_a_directory);
  EXPECT_EQ(error_text(read_file(home.path() / "missing").error()), "No such file or directory");
}

}  // namespace
}  // namespace tessarine
