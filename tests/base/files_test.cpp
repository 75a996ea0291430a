#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "support/temp_home.hpp"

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
class CreateFoldersWithin : public HomeTest {};

TEST_F(CreateFoldersWithin, MakesWhatIsMissingBelowTheRootOnly) {
  const fs::path root = make_folder(home.path() / "Vault");
  ASSERT_TRUE(create_folders_within(root, root / "School" / "Fall" / "Bio"));
  EXPECT_TRUE(fs::is_directory(root / "School" / "Fall" / "Bio"));
  EXPECT_TRUE(create_folders_within(root, root / "School")) << "an existing folder is fine";
}

TEST_F(CreateFoldersWithin, NeverMakesTheRootAgain) {
  const fs::path root = home.path() / "Vault";
  const auto made = create_folders_within(root, root / "School" / "Fall");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(fs::exists(root));
  // Nor anything outside it.
  make_folder(root);
  EXPECT_FALSE(create_folders_within(root, home.path() / "Elsewhere"));
  EXPECT_FALSE(create_folders_within(root, root / ".." / "Elsewhere"));
  EXPECT_FALSE(fs::exists(home.path() / "Elsewhere"));
  // A file where a folder belongs stops it.
  write_text(root / "School", "a file");
  EXPECT_FALSE(create_folders_within(root, root / "School" / "Fall"));
}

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
  const auto version = [](int writer) {
    return std::string(40'000 + writer * 997, char('a' + writer));
  };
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

// Runs `work` in a child process and gives its exit status; the child ends
// with the number of failed writes.
int in_child(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(work());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two launchers writing one file: each write has its own temporary, so none
// fails, none is left, and the file is always one whole version.
TEST_F(WriteAtomic, ProcessesWritingOneTargetNeverCollide) {
  const fs::path target = home.path() / "main.js";
  const auto version = [](int writer) {
    return std::string(30'000 + writer * 101, char('a' + writer));
  };
  constexpr int kProcesses = 3;
  constexpr int kRounds = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      int failures = 0;
      for (int round = 0; round < kRounds; ++round)
        failures += write_atomic(target, version(p)) ? 0 : 1;
      std::_Exit(failures);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in one process";
  }
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"main.js"});
  const std::string bytes = read_text(target);
  bool whole = false;
  for (int p = 0; p < kProcesses; ++p) whole = whole || bytes == version(p);
  EXPECT_TRUE(whole);
}

// A writer that died leaves its temporary unlocked; the next write of the
// same target removes it. A live writer's (locked) temporary, other targets'
// temporaries and names that only look alike stay.
TEST_F(WriteAtomic, NextWriteRemovesTemporariesLeftByADeadWriter) {
  const fs::path folder = make_folder(home.path() / "plugin");
  const fs::path target = folder / "main.js";
  const std::vector<std::string> stale = {"main.js.ts-tmp", "main.js.ts-tmp.0123456789abcdef",
                                          "main.js.ts-tmp.ffffffffffffffff"};
  const std::vector<std::string> kept = {
      "main.js.ts-tmp.0123456789abcdeg",  // not a suffix of ours
      "main.js.ts-tmp.0123",              // too short
      "styles.css.ts-tmp.0123456789abcdef",
      "xmain.js.ts-tmp.0123456789abcdef",
      "main.js.ts-tmp.aaaaaaaaaaaaaaaa",  // held by a live writer below
  };
  for (const auto& name : stale) write_text(folder / name, "partial");
  for (const auto& name : kept) write_text(folder / name, "someone's");

  // A live writer in another process holds its temporary locked.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open((folder / "main.js.ts-tmp.aaaaaaaaaaaaaaaa").c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) std::_Exit(1);
    char byte = 'r';
    (void)::write(ready[1], &byte, 1);
    (void)::read(release[0], &byte, 1);
    std::_Exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  ASSERT_TRUE(write_atomic(target, "new"));
  (void)::write(release[1], &byte, 1);
  int status = 0;
  ::waitpid(writer, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

  EXPECT_EQ(read_text(target), "new");
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_text(folder / name), "someone's") << name;
}

// A write that fails part-way (here: the file-size limit of the process, as a
// full disk would) removes its temporary and leaves the target as it was.
TEST_F(WriteAtomic, AFailedWriteRemovesItsTemporary) {
  const fs::path target = home.path() / "data.json";
  write_text(target, "old");
  const int failed = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 100;
    const auto written = write_atomic(target, std::string(100'000, 'x'));
    if (written) return 101;
    return written.error().message == "Couldn't write " + target.string() + ": File too large"
               ? 0
               : 102;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"data.json"});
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

// Gives what `read` answered, or stops the whole test process when it hasn't
// answered in time: a read that blocks for ever would otherwise hang the suite.
std::expected<std::string, std::error_code> answered(
    const std::function<std::expected<std::string, std::error_code>()>& read) {
  auto answer = std::async(std::launch::async, read);
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fputs("read_file did not answer: it blocked on a file that isn't regular\n", stderr);
    std::_Exit(1);
  }
  return answer.get();
}

// Only regular files are read, without blocking and within the size limit;
// anything else where a file belongs answers at once with an error.
TEST_F(FileFacts, ReadFileTakesOnlyRegularFilesWithinTheLimit) {
  const fs::path fifo = home.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = home.path() / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/zero", home.path() / "zero");
  fs::create_symlink(fifo, home.path() / "fifo-link");
  write_text(home.path() / "regular", "x");
  fs::create_symlink(home.path() / "regular", home.path() / "regular-link");
  // Sparse: the size is what counts, nothing is read.
  write_text(home.path() / "huge", "");
  fs::resize_file(home.path() / "huge", kMaxReadBytes + 1);
  write_text(home.path() / "at-limit", std::string(100, 'a'));
  write_text(home.path() / "past-limit", std::string(101, 'a'));

  struct Case {
    std::string name;
    std::size_t limit;
    std::optional<std::errc> error;
  };
  const Case cases[] = {
      {"fifo", kMaxReadBytes, std::errc::not_supported},
      {"fifo-link", kMaxReadBytes, std::errc::not_supported},
      {"socket", kMaxReadBytes, std::errc::not_supported},
      {"zero", kMaxReadBytes, std::errc::not_supported},
      {"huge", kMaxReadBytes, std::errc::file_too_large},
      {"past-limit", 100, std::errc::file_too_large},
      {"at-limit", 100, std::nullopt},
      {"regular-link", kMaxReadBytes, std::nullopt},
      {".", kMaxReadBytes, std::errc::is_a_directory},
  };
  for (const Case& c : cases) {
    const fs::path path = home.path() / c.name;
    const auto bytes = answered([&] { return read_file(path, c.limit); });
    if (c.error) {
      ASSERT_FALSE(bytes) << c.name;
      EXPECT_EQ(bytes.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(bytes) << c.name;
    }
  }
  EXPECT_EQ(error_text(std::make_error_code(std::errc::not_supported)), "Operation not supported");
  ::close(listener);
}

TEST_F(FileFacts, ReadFileKeepsEveryByteAfterANul) {
  const std::string bytes("[\"tessarine\"]\0trailing", 22);
  write_text(home.path() / "file", bytes);
  EXPECT_EQ(read_file(home.path() / "file").value(), bytes);
}

}  // namespace
}  // namespace tessarine
