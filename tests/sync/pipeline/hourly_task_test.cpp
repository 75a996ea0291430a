// The hourly task against recording fakes of systemctl, crontab and launchctl
// put alone on PATH: what files it writes, what it runs, what it leaves.
#include "sync/pipeline/hourly_task.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_home.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The path holds a space, so every command line written for it must quote it.
constexpr std::string_view kEngine = "/opt/Tessarine Apps/TessarineEngine";
// The exact line an install writes: hourly at minute 0, path single-quoted, ending in a marker
// comment; a line with this marker is treated as ours whatever path it names.
constexpr std::string_view kOurCronLine =
    "0 * * * * '/opt/Tessarine Apps/TessarineEngine' canvas --quiet # tessarine-canvas-sync\n";

// Each fake appends "name args" to calls.log and behaves as its state
// folder says; they print noise that must never reach the engine's streams.
constexpr std::string_view kSystemctl = R"(#!/bin/sh
echo "systemctl $*" >> "$FAKE_LOG"
echo "systemctl says something"; echo "systemctl complains" >&2
[ -e "$FAKE_STATE/no-user-systemd" ] && exit 1
[ -e "$FAKE_STATE/systemctl-fails-$2" ] && exit 1
exit 0
)";
// Keeps the table in a file under FAKE_STATE: -l prints it, or fails with a read error when
// flagged unreadable and with a no-table message when absent; - replaces it from stdin, -r deletes
// it, and any other argument exits 2.
constexpr std::string_view kCrontab = R"(#!/bin/sh
echo "crontab $*" >> "$FAKE_LOG"
table="$FAKE_STATE/crontab"
case "$1" in
  -l) [ -e "$FAKE_STATE/crontab-unreadable" ] && { echo "crontab: can't open your crontab" >&2; exit 1; }
      [ -e "$table" ] && { /bin/cat "$table"; exit 0; }
      echo "no crontab for student" >&2; exit 1;;
  -) /bin/cat > "$table"; exit 0;;
  -r) /bin/rm -f "$table"; exit 0;;
esac
exit 2
)";
// Exits 5 for a subcommand named by a flag file, so bootstrap or bootout can be made to fail on
// its own.
constexpr std::string_view kLaunchctl = R"(#!/bin/sh
echo "launchctl $*" >> "$FAKE_LOG"
echo "launchctl noise" >&2
[ -e "$FAKE_STATE/launchctl-fails-$1" ] && exit 5
exit 0
)";

// The summary line, or the failure as the log would show it.
std::string outcome(const Result<std::string>& done) {
  // Folds success and failure into one string so either can be compared with EXPECT_EQ.
  return done ? *done : "PROBLEM: " + done.error().message;
}

class HourlyTask : public testing::HomeTest {
 protected:
  // Each test gets its own fake-bin and fake-state folders and a calls.log under the temporary
  // home.
  void SetUp() override {
    bin_ = testing::make_folder(home.path() / "fake-bin");
    state_ = testing::make_folder(home.path() / "fake-state");
    log_ = home.path() / "calls.log";
    const char* path = std::getenv("PATH");
    // An unset PATH is saved as empty, so TearDown sets it to an empty string rather than removing
    // it.
    old_path_ = path ? path : "";
    // Only the fakes: a real systemctl or crontab on this machine must not answer.
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("FAKE_LOG", log_.c_str(), 1);
    ::setenv("FAKE_STATE", state_.c_str(), 1);
    for (auto [name, script] : {std::pair{"systemctl", kSystemctl}, std::pair{"crontab", kCrontab},
                                std::pair{"launchctl", kLaunchctl}}) {
      add_fake(name, script);
    }
  }
  // Restores PATH and drops the two variables so later tests reach the real tools again.
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("FAKE_LOG");
    ::unsetenv("FAKE_STATE");
  }

  void add_fake(const char* name, std::string_view script) {
    write_text(bin_ / name, script);
    // Without the execute bits the scripts could not be run from PATH.
    fs::permissions(bin_ / name, fs::perms(0755));
  }
  void remove_fake(const char* name) { fs::remove(bin_ / name); }
  // An empty file serves as a flag the fakes test with [ -e ].
  void set_state(const std::string& flag) { write_text(state_ / flag, ""); }

  // The calls since the last look, one per line.
  std::string calls() {
    std::string text = fs::exists(log_) ? read_text(log_) : "";
    // Deleting the log after reading makes the next look start empty; a missing log reads as no
    // calls.
    fs::remove(log_);
    return text;
  }

  HourlyTaskPlace place(Os os = Os::linux_desktop) const {
    // uid 501 picks the launchd domain, seen as gui/501 in the launchctl calls.
    return HourlyTaskPlace{os, home.path(), fs::path(kEngine), 501};
  }
  fs::path units() const { return home.path() / ".config/systemd/user"; }
  // The fake crontab's table file, read and written directly to set up or check a crontab.
  fs::path crontab_file() const { return state_ / "crontab"; }

  fs::path bin_;
  fs::path state_;
  fs::path log_;
  std::string old_path_;
};

// ExecStart double-quotes the engine path because it holds a space.
constexpr std::string_view kService =
    "[Unit]\n"
    "Description=Tessarine Canvas sync\n"
    "\n"
    "[Service]\n"
    "Type=oneshot\n"
    "ExecStart=\"/opt/Tessarine Apps/TessarineEngine\" canvas --quiet\n";
// Persistent=true lets systemd run a start missed while the timer was inactive.
constexpr std::string_view kTimer =
    "[Unit]\n"
    "Description=Hourly Tessarine Canvas sync\n"
    "\n"
    "[Timer]\n"
    "OnCalendar=hourly\n"
    "Persistent=true\n"
    "\n"
    "[Install]\n"
    "WantedBy=timers.target\n";

// Each install probes systemd with show-environment, writes both units, reloads, enables the
// timer, then reads the crontab to take away any older line of ours; the second round makes the
// same calls and writes the same bytes.
TEST_F(HourlyTask, SystemdTimerInstalledTwiceAndRemovedTwice) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(outcome(install_hourly_task(place())), "Hourly Canvas sync is on.");
    EXPECT_EQ(read_text(units() / "tessarine-canvas-sync.service"), kService);
    EXPECT_EQ(read_text(units() / "tessarine-canvas-sync.timer"), kTimer);
    EXPECT_EQ(calls(),
              "systemctl --user show-environment\n"
              "systemctl --user daemon-reload\n"
              "systemctl --user enable --now tessarine-canvas-sync.timer\n"
              "crontab -l\n")
        << "round " << round;
  }
  // The timer is disabled before the reload, so systemd stops it before forgetting the units.
  EXPECT_EQ(outcome(uninstall_hourly_task(place())), "Hourly Canvas sync is off.");
  EXPECT_FALSE(fs::exists(units() / "tessarine-canvas-sync.service"));
  EXPECT_FALSE(fs::exists(units() / "tessarine-canvas-sync.timer"));
  EXPECT_EQ(calls(),
            "systemctl --user show-environment\n"
            "systemctl --user disable --now tessarine-canvas-sync.timer\n"
            "systemctl --user daemon-reload\n"
            "crontab -l\n");
  EXPECT_EQ(outcome(uninstall_hourly_task(place())), "Hourly Canvas sync is off.");
  // With the units gone, a second uninstall only probes systemd and reads the crontab; there is
  // nothing to disable.
  EXPECT_EQ(calls(), "systemctl --user show-environment\ncrontab -l\n");
  // The engine runs with --quiet: its children's chatter stays out of its streams.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(HourlyTask, ServiceQuotesAnEnginePathForSystemd) {
  HourlyTaskPlace odd = place();
  odd.engine = "/home/a \"b\"/100%/$HOME/back\\slash/TessarineEngine";
  ASSERT_TRUE(install_hourly_task(odd));
  // Inside the double quotes a quote and a backslash get a backslash, while % and $ are doubled
  // because systemd reads them as specifier and variable markers.
  EXPECT_EQ(read_text(units() / "tessarine-canvas-sync.service"),
            "[Unit]\nDescription=Tessarine Canvas sync\n\n[Service]\nType=oneshot\n"
            "ExecStart=\"/home/a \\\"b\\\"/100%%/$$HOME/back\\\\slash/TessarineEngine\" canvas "
            "--quiet\n");
}

TEST_F(HourlyTask, SystemdRefusingTheTimerIsAProblem) {
  // The systemctl fake checks its second argument, after --user, so this flag fails only the
  // enable call.
  set_state("systemctl-fails-enable");
  const auto done = install_hourly_task(place());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "Couldn't turn on the hourly Canvas sync: `systemctl --user enable --now "
            "tessarine-canvas-sync.timer` failed.");
}

TEST_F(HourlyTask, SystemdInstallTakesAwayAnEarlierCrontabLineOnly) {
  write_text(crontab_file(), "MAILTO=me\n" + std::string(kOurCronLine) + "@reboot backup\n");
  ASSERT_TRUE(install_hourly_task(place()));
  // Only the marked line goes; the other lines keep their order and bytes.
  EXPECT_EQ(read_text(crontab_file()), "MAILTO=me\n@reboot backup\n");
}

TEST_F(HourlyTask, UninstallWithoutAUserSystemdStillRemovesTheUnitsAndTheirLink) {
  ASSERT_TRUE(install_hourly_task(place()));
  // What `enable` leaves, which systemd would take away itself.
  fs::create_directories(units() / "timers.target.wants");
  fs::create_symlink(units() / "tessarine-canvas-sync.timer",
                     units() / "timers.target.wants/tessarine-canvas-sync.timer");
  write_text(units() / "timers.target.wants/other.timer", "not ours");
  // From here every systemctl call fails, so uninstall must remove the unit files and their link
  // itself.
  set_state("no-user-systemd");
  (void)calls();
  EXPECT_EQ(outcome(uninstall_hourly_task(place())), "Hourly Canvas sync is off.");
  EXPECT_FALSE(fs::exists(units() / "tessarine-canvas-sync.timer"));
  EXPECT_FALSE(fs::exists(units() / "tessarine-canvas-sync.service"));
  // The wants link of ours is removed, while another entry in the same folder is left.
  EXPECT_FALSE(fs::is_symlink(units() / "timers.target.wants/tessarine-canvas-sync.timer"));
  EXPECT_TRUE(fs::exists(units() / "timers.target.wants/other.timer"));
  // show-environment fails, so no disable or daemon-reload is tried.
  EXPECT_EQ(calls(), "systemctl --user show-environment\ncrontab -l\n");
}

struct CrontabCase {
  const char* name;
  std::optional<std::string> before;  // nothing: no crontab at all
  // The exact table after install, byte-compared in both rounds.
  std::string installed;
  std::optional<std::string> removed;  // nothing: no crontab at all
};

class CrontabFallback : public HourlyTask, public ::testing::WithParamInterface<CrontabCase> {};

// Install twice, then uninstall twice: the second of each must leave the table as the first did.
TEST_P(CrontabFallback, KeepsEveryOtherLineByteForByte) {
  const CrontabCase& c = GetParam();
  set_state("no-user-systemd");
  if (c.before) write_text(crontab_file(), *c.before);
  for (int round = 0; round < 2; ++round) {
    (void)calls();
    EXPECT_EQ(outcome(install_hourly_task(place())), "Hourly Canvas sync is on.");
    EXPECT_EQ(read_text(crontab_file()), c.installed) << "round " << round;
    // The second install finds its line in place and writes nothing.
    if (round == 1) {
      EXPECT_EQ(calls().find("crontab -\n"), std::string::npos);
    }
  }
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(outcome(uninstall_hourly_task(place())), "Hourly Canvas sync is off.");
    // A table left with nothing but our line is removed; one with other lines, even only blank
    // ones, is kept with just those.
    if (c.removed) {
      EXPECT_EQ(read_text(crontab_file()), *c.removed) << "round " << round;
    } else {
      EXPECT_FALSE(fs::exists(crontab_file())) << "round " << round;
    }
  }
}

const std::string kOurs(kOurCronLine);
// A last line without a newline gets one before ours is appended; CR LF lines stay as they are; an
// older marked line is taken out and the current one appended at the end; an exact one already in
// the middle is left in place.
const CrontabCase kCrontabs[] = {
    {"NoCrontabYet", std::nullopt, kOurs, std::nullopt},
    {"LinesAndComments", "MAILTO=me@example.edu\n# nightly\n*/5 * * * * backup --all  \n",
     "MAILTO=me@example.edu\n# nightly\n*/5 * * * * backup --all  \n" + kOurs,
     "MAILTO=me@example.edu\n# nightly\n*/5 * * * * backup --all  \n"},
    {"LastLineWithoutNewline", "a\nb", "a\nb\n" + kOurs, "a\nb\n"},
    {"WindowsLineEnds", "x\r\n\r\ny\r\n", "x\r\n\r\ny\r\n" + kOurs, "x\r\n\r\ny\r\n"},
    {"OlderLineOfOursReplaced",
     "a\n0 * * * * '/old/TessarineEngine' canvas --quiet # tessarine-canvas-sync\nb\n",
     "a\nb\n" + kOurs, "a\nb\n"},
    {"OursAlreadyInTheMiddle", "a\n" + kOurs + "b\n", "a\n" + kOurs + "b\n", "a\nb\n"},
    {"OnlyBlankLines", "\n\n", "\n\n" + kOurs, "\n\n"},
};
INSTANTIATE_TEST_SUITE_P(Crontab, CrontabFallback, ::testing::ValuesIn(kCrontabs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HourlyTask, CrontabInstallRunsCrontabAsItShould) {
  set_state("no-user-systemd");
  ASSERT_TRUE(install_hourly_task(place()));
  // Only a changed table is piped to "crontab -"; the second install finds its line and only
  // reads.
  EXPECT_EQ(calls(), "systemctl --user show-environment\ncrontab -l\ncrontab -\n");
  ASSERT_TRUE(install_hourly_task(place()));
  EXPECT_EQ(calls(), "systemctl --user show-environment\ncrontab -l\n");
}

TEST_F(HourlyTask, CrontabLineQuotesThePathForTheShellAndCron) {
  set_state("no-user-systemd");
  HourlyTaskPlace odd = place();
  odd.engine = "/Users/o'neil/50%/TessarineEngine";
  ASSERT_TRUE(install_hourly_task(odd));
  // For the shell a single quote becomes '\'' (close, escaped quote, reopen), and % gets a
  // backslash because cron turns a bare % into a newline.
  EXPECT_EQ(read_text(crontab_file()),
            "0 * * * * '/Users/o'\\''neil/50\\%/TessarineEngine' canvas --quiet # "
            "tessarine-canvas-sync\n");
}

// Here "crontab -l" fails with a read error, unlike the no-table failure that install treats as an
// empty table, so install stops without piping anything.
TEST_F(HourlyTask, UnreadableCrontabIsNeverReplaced) {
  set_state("no-user-systemd");
  set_state("crontab-unreadable");
  write_text(crontab_file(), "precious\n");
  const auto done = install_hourly_task(place());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Couldn't read your crontab, so it was left as it is.");
  EXPECT_EQ(read_text(crontab_file()), "precious\n");
  EXPECT_EQ(calls(), "systemctl --user show-environment\ncrontab -l\n");
}

// With no crontab command, and then no systemctl either, install fails with the same message;
// uninstall still reports off and creates no units folder.
TEST_F(HourlyTask, NeitherSystemdNorCrontabIsAProblem) {
  constexpr std::string_view kProblem =
      "This computer has no way to run the hourly sync (no systemd user session and no crontab).";
  remove_fake("crontab");
  set_state("no-user-systemd");
  auto done = install_hourly_task(place());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, kProblem);
  remove_fake("systemctl");
  done = install_hourly_task(place());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, kProblem);
  // Nothing was made, so there is nothing to remove.
  EXPECT_EQ(outcome(uninstall_hourly_task(place())), "Hourly Canvas sync is off.");
  EXPECT_FALSE(fs::exists(units()));
}

// The engine path's & < > appear as XML entities; output and errors go to /dev/null, and
// StartCalendarInterval with Minute 0 starts the job at the top of each hour.
constexpr std::string_view kAgent = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>app.tessarine.canvas-sync</string>
	<key>ProgramArguments</key>
	<array>
		<string>/Applications/R&amp;D &lt;x&gt;/TessarineEngine</string>
		<string>canvas</string>
		<string>--quiet</string>
	</array>
	<key>StartCalendarInterval</key>
	<dict>
		<key>Minute</key>
		<integer>0</integer>
	</dict>
	<key>StandardOutPath</key>
	<string>/dev/null</string>
	<key>StandardErrorPath</key>
	<string>/dev/null</string>
</dict>
</plist>
)";

TEST_F(HourlyTask, MacosLaunchAgentInstalledTwiceAndRemovedTwice) {
  HourlyTaskPlace mac = place(Os::macos);
  mac.engine = "/Applications/R&D <x>/TessarineEngine";
  const fs::path plist = home.path() / "Library/LaunchAgents/app.tessarine.canvas-sync.plist";
  // launchd ignores an agent others may write, whatever the umask says.
  const mode_t old_mask = ::umask(0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(outcome(install_hourly_task(mac)), "Hourly Canvas sync is on.");
    EXPECT_EQ(read_text(plist), kAgent);
    EXPECT_EQ(fs::status(plist).permissions(), fs::perms(0644));
    // Each install boots out the agent before bootstrapping the plist, even in the first round
    // when none is loaded.
    EXPECT_EQ(calls(),
              "launchctl bootout gui/501/app.tessarine.canvas-sync\n"
              "launchctl bootstrap gui/501 " +
                  plist.string() + "\n");
  }
  ::umask(old_mask);
  EXPECT_EQ(outcome(uninstall_hourly_task(mac)), "Hourly Canvas sync is off.");
  EXPECT_FALSE(fs::exists(plist));
  EXPECT_EQ(calls(), "launchctl bootout gui/501/app.tessarine.canvas-sync\n");
  EXPECT_EQ(outcome(uninstall_hourly_task(mac)), "Hourly Canvas sync is off.");
  // Once the plist is gone, a second uninstall runs no launchctl at all.
  EXPECT_EQ(calls(), "");
  // No systemd units are written on macOS.
  EXPECT_FALSE(fs::exists(units()));
}

TEST_F(HourlyTask, MacosBootstrapRefusedIsAProblem) {
  // The launchctl fake checks its first argument, so only bootstrap fails here.
  set_state("launchctl-fails-bootstrap");
  const auto done = install_hourly_task(place(Os::macos));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "Couldn't turn on the hourly Canvas sync: `launchctl bootstrap gui/501 " +
                (home.path() / "Library/LaunchAgents/app.tessarine.canvas-sync.plist").string() +
                "` failed.");
}

// The engine path comes from the running test binary itself, so it is absolute and carries the
// test executable's name; uid is the caller's.
TEST(HourlyTaskPlace, ThisProcessNamesItsOwnExecutable) {
  const auto place = hourly_task_place_of_this_process();
  ASSERT_TRUE(place);
  EXPECT_TRUE(place->engine.is_absolute());
  EXPECT_EQ(place->engine.filename(), "hourly_task_test");
  EXPECT_EQ(place->uid, ::getuid());
}

}  // namespace
}  // namespace tessarine
