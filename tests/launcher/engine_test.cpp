/*
 * Tests how the carried engine executable is placed under the settings folder and started.
 * ensure_engine writes the executable and a digest marker beside it. The EngineTest fixture swaps
 * in a small shell script that records its arguments, so each run can be seen. Files are
 * back-dated so that a kept file can be told apart from a rewritten one. Only the marker decides
 * whether the executable is rewritten; missing execute bits are fixed on their own, and failures
 * come back as messages. open_brain checks the saved vault, installs the engine and starts it
 * without waiting, so tests poll for the files the script leaves.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.hpp"
#include "base/process.hpp"
#include "launcher/carried.hpp"
#include "launcher/engine.hpp"
#include "launcher/settings.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Records its arguments, one per line, in a file named after its process id.
constexpr std::string_view kRecordingEngine =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$HOME/engine-run-$$.tmp\"\n"
    "mv \"$HOME/engine-run-$$.tmp\" \"$HOME/engine-run-$$\"\n";

// Masking with 07777 keeps only the permission, setuid, setgid and sticky bits and drops the
// file-type bits, so the result compares directly with 0755.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Back-dates a file, so that any later write shows in its modification time.
void age(const fs::path& path) {
  // Both the access and the modification time are set to the same fixed second with zero
  // nanoseconds; is_aged looks for exactly that second.
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool is_aged(const fs::path& path) {
  struct stat info {};
  // A failed stat counts as not aged, so a deleted file never passes.
  return ::stat(path.c_str(), &info) == 0 && info.st_mtim.tv_sec == 1'000'000'000;
}

// Runs the program with the launcher's standard output sent to a file for the
// length of the run, and gives what the program wrote there. The headless
// host answers on its standard output, which the engine inherits.
std::string standard_output_of(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& capture) {
  // Flushing before the swap keeps text buffered for the real output out of the capture file; the
  // flush after the run does the same the other way round.
  std::fflush(stdout);
  // The original descriptor is duplicated first so that it can be put back after the run.
  const int saved = ::dup(STDOUT_FILENO);
  // O_CLOEXEC keeps this extra descriptor out of the child, which still inherits the capture file
  // through descriptor 1 after dup2.
  const int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  // The run is waited for, so the capture is complete by the time it is read back.
  const auto ended = run_and_wait(program.string(), args);
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(ended.has_value());
  return read_text(capture);
}

class EngineTest : public testing::HomeTest {
 protected:
  // Every test starts with the recording script unless it calls use_engine again before
  // installing.
  EngineTest() { use_engine(std::string(kRecordingEngine)); }

  // Keeps the bytes in the fixture and sets the context's carried engine from them, with a digest
  // computed from the same bytes so that the two agree unless a test overwrites the digest.
  void use_engine(std::string bytes) {
    engine_bytes = std::move(bytes);
    context.carried.engine = engine_bytes;
    context.carried.engine_sha256 = sha256_hex(engine_bytes);
  }

  fs::path settings() const { return home.settings_folder(); }
  fs::path executable() const { return settings() / "engine" / "TessarineEngine"; }
  fs::path marker() const { return settings() / "engine" / "engine.sha256"; }

  // The engine as a first call leaves it, with both files back-dated.
  void install_and_age() {
    ASSERT_TRUE(ensure_engine(context, settings()).has_value());
    age(executable());
    age(marker());
  }

  void save_vault(const std::string& path) {
    ASSERT_TRUE(save_config(LauncherConfig{.vaultPath = path, .vaultName = "Notes"}).has_value());
  }

  // The argument lists of the engine runs recorded so far, waiting up to a
  // few seconds for `count` of them (the launcher doesn't wait for Cerebrine).
  std::vector<std::string> wait_for_runs(std::size_t count) {
    std::vector<std::string> runs;
    // Polls up to 500 times at 10 ms, about five seconds in all. The list is rebuilt from scratch
    // on each pass, so no run is counted twice.
    for (int attempt = 0; attempt < 500; ++attempt) {
      runs.clear();
      for (const auto& entry : fs::directory_iterator(home.path())) {
        const auto name = entry.path().filename().string();
        // The script writes under a .tmp name and then renames the file, so a name without that
        // suffix is a complete record.
        if (name.starts_with("engine-run-") && !name.ends_with(".tmp")) {
          runs.push_back(read_text(entry.path()));
        }
      }
      // Returns as soon as enough runs exist; a shorter list after the last attempt is left for
      // the caller's size check.
      if (runs.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return runs;
  }

  std::string engine_bytes;
  Context context = testing::test_context();
};

TEST_F(EngineTest, FirstCallInstallsTheCarriedEngineAndItsMarker) {
  const auto path = ensure_engine(context, settings());

  ASSERT_TRUE(path.has_value()) << path.error().message;
  EXPECT_EQ(*path, executable());
  EXPECT_EQ(read_text(executable()), engine_bytes);
  EXPECT_EQ(read_text(marker()), sha256_hex(engine_bytes));  // no line end
  EXPECT_EQ(mode_of(executable()), 0755);
  EXPECT_FALSE(fs::exists(executable().string() + ".ts-tmp"));
  EXPECT_FALSE(fs::exists(marker().string() + ".ts-tmp"));
}

TEST_F(EngineTest, SecondCallChangesNothing) {
  // Each of these modes already has execute bits for owner, group and others, so none of them
  // needs fixing, and each must survive the second call unchanged, 0777 included.
  for (const mode_t mode : {0755, 0775, 0777, 0757}) {
    SCOPED_TRACE(mode);
    install_and_age();
    ASSERT_EQ(::chmod(executable().c_str(), mode), 0);

    ASSERT_TRUE(ensure_engine(context, settings()).has_value());

    // Both times still sitting at the back-dated second show that neither file was written again.
    EXPECT_TRUE(is_aged(executable()));
    EXPECT_TRUE(is_aged(marker()));
    EXPECT_EQ(mode_of(executable()), mode);
  }
}

TEST_F(EngineTest, TheCarriedDigestIsTrustedAndTheExecutableNeverHashed) {
  // A digest the carried bytes don't have: only the marker is compared with
  // it, so a matching marker means no rewrite.
  context.carried.engine_sha256 = std::string(64, 'a');
  // Installing writes the context's digest text into the marker as it stands, not a hash of the
  // bytes, as the next check shows.
  install_and_age();
  EXPECT_EQ(read_text(marker()), std::string(64, 'a'));
  // Aging the replaced executable again lets the check below tell whether it was rewritten.
  write_text(executable(), "something else entirely");
  age(executable());

  ASSERT_TRUE(ensure_engine(context, settings()).has_value());

  EXPECT_EQ(read_text(executable()), "something else entirely");
  EXPECT_TRUE(is_aged(executable()));
}

// One marker content to try, built from the expected digest; rewrites says whether ensure_engine
// must then replace both the stale executable and the marker.
struct MarkerCase {
  const char* name;
  std::string (*marker)(const std::string& digest);  // nullptr: no marker file
  bool rewrites;
};

TEST_F(EngineTest, MarkerDecidesWhetherTheExecutableIsRewritten) {
  // Matching ignores white space around the digest, tabs and carriage returns included, but it is
  // case-sensitive and exact. A digest of 63 characters, another engine's digest, an empty file,
  // an extra byte at the end or no file at all each count as a mismatch.
  const MarkerCase cases[] = {
      {"exact", [](const std::string& d) { return d; }, false},
      {"line feed after", [](const std::string& d) { return d + "\n"; }, false},
      {"white space around", [](const std::string& d) { return " \t" + d + " \r\n"; }, false},
      {"upper case",
       [](const std::string& d) {
         std::string upper = d;
         for (char& ch : upper)
           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return upper;
       },
       true},
      {"another digest", [](const std::string&) { return sha256_hex("old engine"); }, true},
      {"digest cut short", [](const std::string& d) { return d.substr(0, 63); }, true},
      {"empty", [](const std::string&) { return std::string(); }, true},
      {"not UTF-8", [](const std::string& d) { return d + "\xff"; }, true},
      {"missing", nullptr, true},
  };
  const std::string digest = sha256_hex(engine_bytes);
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    install_and_age();
    // The executable is made stale first, so the outcome shows whether a matching marker spares
    // it.
    write_text(executable(), "stale engine");
    if (item.marker != nullptr) {
      write_text(marker(), item.marker(digest));
    } else {
      fs::remove(marker());
    }

    ASSERT_TRUE(ensure_engine(context, settings()).has_value());

    if (item.rewrites) {
      EXPECT_EQ(read_text(executable()), engine_bytes);
      EXPECT_EQ(read_text(marker()), digest);
    } else {
      EXPECT_EQ(read_text(executable()), "stale engine");
      // A matching marker is kept exactly as it was, white space included, and is not normalised.
      EXPECT_EQ(read_text(marker()), item.marker(digest));
    }
    EXPECT_EQ(mode_of(executable()), 0755);
  }
}

TEST_F(EngineTest, DeletedExecutableIsWrittenAgain) {
  install_and_age();
  // With the marker still matching, a missing executable is still noticed and written again.
  fs::remove(executable());

  ASSERT_TRUE(ensure_engine(context, settings()).has_value());

  EXPECT_EQ(read_text(executable()), engine_bytes);
  EXPECT_EQ(mode_of(executable()), 0755);
}

TEST_F(EngineTest, LinksAreFollowedToWhatTheyName) {
  install_and_age();
  const fs::path elsewhere = home.path() / "elsewhere";
  write_text(elsewhere, "linked engine");
  ::chmod(elsewhere.c_str(), 0644);
  fs::remove(executable());
  fs::create_symlink(elsewhere, executable());

  // A link to a regular file counts as one; the bits are set on its target.
  ASSERT_TRUE(ensure_engine(context, settings()).has_value());
  // The link itself stays in place; only the content and mode of its target are looked at and
  // changed.
  EXPECT_TRUE(fs::is_symlink(executable()));
  EXPECT_EQ(read_text(elsewhere), "linked engine");
  EXPECT_EQ(mode_of(elsewhere), 0755);

  // A dangling link is no regular file: replaced by the engine itself.
  fs::remove(elsewhere);
  ASSERT_TRUE(ensure_engine(context, settings()).has_value());
  EXPECT_FALSE(fs::is_symlink(executable()));
  EXPECT_EQ(read_text(executable()), engine_bytes);
}

TEST_F(EngineTest, MissingExecuteBitsAreSetToExactly0755) {
  // Each of these modes lacks execute for group or others, or both. Even 0700 and 0711 end at
  // exactly 0755, so the result is not just the old mode with the missing bits added.
  for (const mode_t mode : {0644, 0700, 0600, 0000, 0711, 0744}) {
    SCOPED_TRACE(mode);
    install_and_age();
    ASSERT_EQ(::chmod(executable().c_str(), mode), 0);

    ASSERT_TRUE(ensure_engine(context, settings()).has_value());

    EXPECT_EQ(mode_of(executable()), 0755);
    EXPECT_TRUE(is_aged(executable()));  // made runnable, not rewritten
  }
}

TEST_F(EngineTest, EngineFolderThatCannotBeMadeIsReported) {
  // A plain file named engine blocks creating the folder; the message gives the folder and a
  // colon, followed by the system's text.
  write_text(settings() / "engine", "a file where the folder belongs");

  const auto path = ensure_engine(context, settings());

  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().message.starts_with("Couldn't create " +
                                               (settings() / "engine").string() + ": "))
      << path.error().message;
}

TEST_F(EngineTest, ExecutableThatCannotBeReplacedAsksToCloseCerebrine) {
  install_and_age();
  write_text(marker(), "old marker");
  fs::remove(executable());
  // A folder with something inside cannot be replaced by a file. That is reported as the program
  // being open, and the old marker is left, so a later call still sees a mismatch and tries again.
  write_text(executable() / "inside", "a folder where the engine belongs");

  const auto path = ensure_engine(context, settings());

  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().message,
            "Couldn't update Cerebrine because it is still open. Close its window and try again.");
  EXPECT_EQ(read_text(marker()), "old marker");
}

TEST_F(EngineTest, MarkerThatCannotBeWrittenIsReportedAfterTheExecutable) {
  fs::create_directories(settings() / "engine");
  // The executable is written first and the marker after it, so the engine bytes are already in
  // place when the marker error comes back.
  write_text(marker() / "inside", "a folder where the marker belongs");

  const auto path = ensure_engine(context, settings());

  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().message.starts_with("Couldn't write " + marker().string() + ": "))
      << path.error().message;
  EXPECT_EQ(read_text(executable()), engine_bytes);
}

TEST_F(EngineTest, ConcurrentCallsAllSucceedWithOneWholeEngine) {
  // 4 << 20 adds 4,194,304 filler bytes behind a shell comment, making each write long enough for
  // the six callers to overlap. The script still runs, because the shell skips the comment.
  use_engine(std::string(kRecordingEngine) + "# " + std::string(4 << 20, 'x') + "\n");
  std::vector<std::thread> callers;
  // This holds int, not bool, so that each thread writes an element of its own; vector<bool> packs
  // its elements into shared bits.
  std::vector<int> succeeded(6, 0);
  for (std::size_t at = 0; at < succeeded.size(); ++at) {
    callers.emplace_back(
        [&, at] { succeeded[at] = ensure_engine(context, settings()).has_value(); });
  }
  for (auto& caller : callers) caller.join();

  for (const int ok : succeeded) EXPECT_TRUE(ok);
  EXPECT_EQ(read_text(executable()), engine_bytes);
  EXPECT_EQ(read_text(marker()), sha256_hex(engine_bytes));
  EXPECT_EQ(mode_of(executable()), 0755);
  // After the writers race, what remains is one complete engine and no staging file, whichever
  // caller finished last.
  EXPECT_FALSE(fs::exists(executable().string() + ".ts-tmp"));
}

TEST_F(EngineTest, OpenBrainStartsTheEngineOnTheSavedVaultEachTime) {
  const fs::path vault = testing::make_folder(home.path() / "My Vault");
  save_vault(vault.string());

  ASSERT_TRUE(open_brain(context).has_value());
  // Two calls give two runs: the engine is started on every call, not once per process.
  ASSERT_TRUE(open_brain(context).has_value());

  const auto runs = wait_for_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  // The recording script prints each argument on its own line, so a run reads as brain followed by
  // the vault path.
  for (const auto& run : runs) EXPECT_EQ(run, "brain\n" + vault.string() + "\n");
  EXPECT_EQ(mode_of(executable()), 0755);
}

TEST_F(EngineTest, OpenBrainRefusesWithoutAUsableVault) {
  // No config has been saved yet, so this first call fails before any other check.
  EXPECT_EQ(open_brain(context).error().message, "Choose your vault first.");

  const fs::path file = home.path() / "notes.md";
  write_text(file, "not a folder");
  const fs::path gone = home.path() / "gone";
  const fs::path dangling = home.path() / "dangling";
  fs::create_symlink(gone, dangling);
  // A regular file, a missing path and a dangling link all fail the same way, since none of them
  // is a folder once links are followed.
  for (const auto& path : {file, gone, dangling}) {
    SCOPED_TRACE(path);
    save_vault(path.string());
    EXPECT_EQ(open_brain(context).error().message,
              "The vault folder isn't there any more. Choose your vault again.");
  }
  // The vault is refused before anything is installed, so no engine folder was ever made.
  EXPECT_FALSE(fs::exists(settings() / "engine"));
}

TEST_F(EngineTest, OpenBrainFollowsALinkToTheVault) {
  const fs::path vault = testing::make_folder(home.path() / "real");
  const fs::path link = home.path() / "link";
  fs::create_directory_symlink(vault, link);
  save_vault(link.string());

  ASSERT_TRUE(open_brain(context).has_value());
  const auto runs = wait_for_runs(1);
  ASSERT_EQ(runs.size(), 1u);
  // The engine receives the saved link path as it stands, not the folder the link resolves to.
  EXPECT_EQ(runs[0], "brain\n" + link.string() + "\n");
}

TEST_F(EngineTest, OpenBrainReportsAnEngineThatCannotStart) {
  // Bytes with neither an interpreter line nor an executable format make the start fail with
  // ENOEXEC, and the system's message for that code ends the error.
  use_engine("no interpreter line, no machine code");
  save_vault(testing::make_folder(home.path() / "vault").string());

  const auto opened = open_brain(context);

  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(
      opened.error().message,
      "Couldn't start Cerebrine: " + std::error_code(ENOEXEC, std::generic_category()).message());
  EXPECT_EQ(read_text(executable()), engine_bytes);  // installed all the same
}

TEST_F(EngineTest, OpenBrainPassesOnTheEngineInstallFailure) {
  save_vault(testing::make_folder(home.path() / "vault").string());
  write_text(settings() / "engine", "a file where the folder belongs");

  const auto opened = open_brain(context);

  ASSERT_FALSE(opened.has_value());
  // The install failure from ensure_engine comes back through open_brain unchanged.
  EXPECT_TRUE(opened.error().message.starts_with("Couldn't create ")) << opened.error().message;
}

// The engine the launcher carries answers every command line honestly.
// The real carried engine: what the launcher starts must never write on the
// standard output it inherits, and a failed run ends its log with one
// PROBLEM line of its own, after whatever an earlier run left unfinished.
TEST_F(EngineTest, CarriedEngineKeepsOffStandardOutputAndEndsItsLogWithItsVerdict) {
  // Uses the product's own carried engine, whose stated digest must equal a fresh hash of its
  // bytes.
  const Context product = product_context(nullptr);
  ASSERT_FALSE(product.carried.engine.empty());
  EXPECT_EQ(product.carried.engine_sha256, sha256_hex(product.carried.engine));
  const auto path = ensure_engine(product, settings());
  ASSERT_TRUE(path.has_value()) << path.error().message;

  const std::string no_vault = (home.path() / "no vault").string();
  const auto brain = run_and_wait(path->string(), {"brain", no_vault});
  ASSERT_TRUE(brain.has_value());
  // Given a vault path that does not exist, the engine exits with code 1.
  EXPECT_EQ(brain->code, std::optional<int>(1));

  // Whoever started it may be answering on that same standard output.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"brain", no_vault},
                                               {"canvas", "--quiet"},
                                               {"canvas"},
                                               {"unknown"}}) {
    // Each command line, an unknown one included, runs with its standard output sent to a file
    // that must stay empty.
    EXPECT_EQ(standard_output_of(*path, args, home.path() / "stdout"), "") << args.front();
  }

  const fs::path log = settings() / "engine-data" / "canvas_sync.log";
  // The log has no final line feed, so the engine must end that line before adding its own.
  write_text(log, "an earlier line without its end");
  const auto canvas = run_and_wait(path->string(), {"canvas", "--quiet"});
  ASSERT_TRUE(canvas.has_value());
  EXPECT_EQ(canvas->code, std::optional<int>(1));
  const std::string text = read_text(log);
  EXPECT_TRUE(text.starts_with("an earlier line without its end\n")) << text;
  EXPECT_TRUE(
      text.ends_with("\nPROBLEM: Canvas isn't set up yet. Open Tessarine and save your "
                     "Canvas address and token.\n"))
      << text;
}

}  // namespace
}  // namespace tessarine
