/*
 * Turns the hourly sync on or off with whichever scheduler the platform has: a launchd agent where
 * the platform facts say so, otherwise a systemd user timer when the user's manager answers, else
 * one marked line in the student's crontab. Each way runs the engine's own path, quoted for that
 * scheduler, with `canvas --quiet`. Turning on through systemd also clears any crontab line of
 * ours, and turning off clears both the systemd units and the crontab line.
 */
#include "sync/pipeline/hourly_task.hpp"

#include <unistd.h>

#include <cctype>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnitName = "tessarine-canvas-sync";
constexpr std::string_view kAgentLabel = "app.tessarine.canvas-sync";
// Ends the one crontab line that is ours; every other line is the student's.
constexpr std::string_view kCronMarker = "# tessarine-canvas-sync";

constexpr std::string_view kNoScheduler =
    "This computer has no way to run the hourly sync (no systemd user session and no crontab).";
constexpr std::string_view kCantTurnOn = "Couldn't turn on the hourly Canvas sync: ";
constexpr std::string_view kCantTurnOff = "Couldn't turn off the hourly Canvas sync: ";

// Nothing when run_captured gives an error; any exit status, zero or not, is returned otherwise.
std::optional<CapturedRun> run(const std::string& program, const std::vector<std::string>& args,
                               std::string_view input = {}) {
  auto done = run_captured(program, args, input);
  if (!done) return std::nullopt;
  return *done;
}

bool succeeded(const std::optional<CapturedRun>& done) {
  // A status with no exit code counts as failure, as does any code but 0.
  return done && done->status.code && *done->status.code == 0;
}

std::string command_text(const std::string& program, const std::vector<std::string>& args) {
  std::string out = program;
  for (const auto& arg : args) out += " " + arg;
  return out;
}

// ---- systemd --------------------------------------------------------------

// `show-environment` is answered by the user's service manager itself and
// succeeds whenever one is running; `is-system-running` would also fail for
// a running manager whose state is "degraded" by any one failed unit.
bool systemd_answers() {
  return succeeded(run("systemctl", {"--user", "show-environment"}));
}

// A path as one word of ExecStart: quoted, with systemd's escapes, and "%"
// and "$" doubled so that no specifier or variable is expanded.
std::string systemd_word(std::string_view path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // E.g. /home/a$b becomes "/home/a$$b", quotes included, and a tab becomes \x09.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%' || c == '$') {
      out += c;
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string service_text(const fs::path& engine) {
  // The engine's path is the only part of the unit taken from outside, so it alone goes through
  // systemd_word.
  return "[Unit]\n"
         "Description=Tessarine Canvas sync\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=" +
         systemd_word(engine.string()) + " canvas --quiet\n";
}

std::string timer_text() {
  // Persistent=true has systemd start a run it missed, e.g. while the computer was off, once the
  // timer is active again.
  return "[Unit]\n"
         "Description=Hourly Tessarine Canvas sync\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=hourly\n"
         "Persistent=true\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

fs::path systemd_folder(const HourlyTaskPlace& place) {
  return place.home / platform_facts(place.os).hourly_task_folder;
}

std::string timer_file() {
  return std::string(kUnitName) + ".timer";
}
std::string service_file() {
  return std::string(kUnitName) + ".service";
}

Result<void> systemctl(std::string_view failure, std::vector<std::string> args) {
  // Every call goes to the user's own manager, never the system one.
  args.insert(args.begin(), "--user");
  if (succeeded(run("systemctl", args))) return {};
  return fail(std::string(failure) + "`" + command_text("systemctl", args) + "` failed.");
}

Result<void> install_systemd(const HourlyTaskPlace& place) {
  const fs::path folder = systemd_folder(place);
  if (auto made = create_folders_or_fail(folder); !made) return made;
  if (auto written = write_atomic(folder / service_file(), service_text(place.engine)); !written) {
    return written;
  }
  if (auto written = write_atomic(folder / timer_file(), timer_text()); !written) return written;
  // The unit files are written before daemon-reload and the reload runs before enable, so the
  // manager sees the new files when the timer is enabled and started.
  if (auto done = systemctl(kCantTurnOn, {"daemon-reload"}); !done) return done;
  return systemctl(kCantTurnOn, {"enable", "--now", timer_file()});
}

// The link `enable` made, when systemd cannot be asked to remove it.
void remove_enable_link(const fs::path& folder) {
  // Only a link whose target is named like our timer is removed, so a same-named file that isn't
  // enable's link stays.
  const fs::path link = folder / "timers.target.wants" / timer_file();
  std::error_code error;
  if (fs::is_symlink(link, error) && fs::read_symlink(link, error).filename() == timer_file()) {
    fs::remove(link, error);
  }
}

Result<void> remove_file(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
  if (error)
    return fail(std::string(kCantTurnOff) + "couldn't remove " + file.string() + ": " +
                error_text(error));
  return {};
}

Result<void> uninstall_systemd(const HourlyTaskPlace& place, bool manager_answers) {
  const fs::path folder = systemd_folder(place);
  const bool timer = exists_following_links(folder / timer_file());
  const bool service = exists_following_links(folder / service_file());
  // Neither unit file there: nothing to turn off, and systemctl isn't run.
  if (!timer && !service) return {};
  if (timer) {
    // Without an answering manager, disable can't run, so enable's link is removed by hand.
    if (manager_answers) {
      if (auto done = systemctl(kCantTurnOff, {"disable", "--now", timer_file()}); !done)
        return done;
    } else {
      remove_enable_link(folder);
    }
  }
  // The timer goes before the service it starts; the first removal that fails stops the rest.
  for (const fs::path& file : {folder / timer_file(), folder / service_file()}) {
    if (auto removed = remove_file(file); !removed) return removed;
  }
  if (manager_answers) return systemctl(kCantTurnOff, {"daemon-reload"});
  return {};
}

// ---- crontab --------------------------------------------------------------

// The student's crontab, empty when there is none; nothing when no crontab
// program answers. Only a stated "no crontab" counts as empty: taking any
// other failure for an empty table would replace every line in it.
struct CronTable {
  std::string text;
};

Result<std::optional<CronTable>> read_crontab() {
  const auto done = run("crontab", {"-l"});
  // No crontab program: nothing, which callers take as no crontab to use.
  if (!done) return std::optional<CronTable>();
  if (done->status.code && *done->status.code == 0) return std::optional(CronTable{done->output});
  const std::string errors = lower_ascii(done->errors);
  // Only exit 1 with "no crontab" in its errors, in any case, is read as an empty table.
  if (done->status.code && *done->status.code == 1 &&
      errors.find("no crontab") != std::string::npos) {
    return std::optional(CronTable{});
  }
  return fail("Couldn't read your crontab, so it was left as it is.");
}

bool is_our_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A line is ours when it ends with the marker once its line endings are stripped, so a CRLF line
  // still matches.
  return line.ends_with(kCronMarker);
}

// Lines with their own endings, so that each is written back byte for byte.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // E.g. text "a", newline, "b" splits into "a" with its newline and "b" with no ending.
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// A path as one word for the shell cron runs it with; "%" is cron's own
// line break unless escaped.
std::optional<std::string> cron_word(std::string_view path) {
  std::string out = "'";
  for (char c : path) {
    // A line break would end the crontab line in the middle of the path, so such a path gets no
    // word.
    if (c == '\n' || c == '\r') return std::nullopt;
    if (c == '\'') {
      // A quote closes the quoting, adds an escaped quote and reopens it: /a'b becomes '/a'\''b'.
      out += "'\\''";
    } else if (c == '%') {
      out += "\\%";
    } else {
      out += c;
    }
  }
  return out + "'";
}

Result<void> write_crontab(std::string_view failure, const std::string& text) {
  // An empty table is removed with crontab -r; any other is piped whole to crontab -.
  const auto done = text.empty() ? run("crontab", {"-r"}) : run("crontab", {"-"}, text);
  if (succeeded(done)) return {};
  return fail(std::string(failure) + "crontab didn't accept the new table.");
}

Result<void> install_cron(const HourlyTaskPlace& place, const CronTable& table) {
  const auto word = cron_word(place.engine.string());
  if (!word) return fail(std::string(kCantTurnOn) + "the engine's path holds a line break.");
  const std::string ours =
      "0 * * * * " + *word + " canvas --quiet " + std::string(kCronMarker) + "\n";
  std::string text;
  bool present = false;
  // Every line of ours is dropped except the first that equals the line wanted, so duplicates or a
  // line with another engine path are cleared.
  for (std::string_view line : lines_of(table.text)) {
    if (!is_our_line(line)) {
      text += line;
    } else if (!present && line == ours) {
      text += line;
      present = true;
    }
  }
  // Nothing to write when the wanted line was there and no other line of ours was dropped.
  if (present && text == table.text) return {};
  if (!present) {
    // A last line with no ending gets one, so ours doesn't run onto it.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += ours;
  }
  return write_crontab(kCantTurnOn, text);
}

Result<void> uninstall_cron(const CronTable& table) {
  std::string text;
  bool found = false;
  for (std::string_view line : lines_of(table.text)) {
    if (is_our_line(line)) {
      found = true;
    } else {
      text += line;
    }
  }
  // No line of ours: the crontab isn't rewritten.
  if (!found) return {};
  return write_crontab(kCantTurnOff, text);
}

// ---- launchd --------------------------------------------------------------

std::string xml_text(std::string_view text) {
  std::string out;
  append_xml_escaped(out, text, false);
  return out;
}

fs::path agent_file(const HourlyTaskPlace& place) {
  return place.home / platform_facts(place.os).hourly_task_folder /
         (std::string(kAgentLabel) + ".plist");
}

std::string agent_text(const fs::path& engine) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "\t<key>Label</key>\n"
         "\t<string>" +
         std::string(kAgentLabel) +
         "</string>\n"
         "\t<key>ProgramArguments</key>\n"
         "\t<array>\n"
         "\t\t<string>" +
         xml_text(engine.string()) +
         "</string>\n"
         "\t\t<string>canvas</string>\n"
         "\t\t<string>--quiet</string>\n"
         "\t</array>\n"
         "\t<key>StartCalendarInterval</key>\n"
         "\t<dict>\n"
         "\t\t<key>Minute</key>\n"
         "\t\t<integer>0</integer>\n"
         "\t</dict>\n"
         "\t<key>StandardOutPath</key>\n"
         "\t<string>/dev/null</string>\n"
         "\t<key>StandardErrorPath</key>\n"
         "\t<string>/dev/null</string>\n"
         "</dict>\n"
         "</plist>\n";
}

std::string gui_domain(const HourlyTaskPlace& place) {
  // launchctl's per-user GUI domain, named by the uid the place holds.
  return "gui/" + std::to_string(place.uid);
}

Result<std::string> install_agent(const HourlyTaskPlace& place) {
  const fs::path file = agent_file(place);
  TRY(create_folders_or_fail(file.parent_path()));
  TRY(write_atomic(file, agent_text(place.engine)));
  // launchd ignores an agent that others may write.
  std::error_code error;
  // 0644 lets the owner alone write it.
  fs::permissions(file, fs::perms(0644), error);
  if (error)
    return fail(std::string(kCantTurnOn) + "couldn't set the permissions of " + file.string() +
                ": " + error_text(error));
  // A loaded agent must be booted out before it can be bootstrapped again;
  // when it is not loaded, that fails harmlessly.
  (void)run("launchctl", {"bootout", gui_domain(place) + "/" + std::string(kAgentLabel)});
  const std::vector<std::string> args{"bootstrap", gui_domain(place), file.string()};
  if (!succeeded(run("launchctl", args))) {
    return fail(std::string(kCantTurnOn) + "`" + command_text("launchctl", args) + "` failed.");
  }
  return std::string(kHourlySyncOn);
}

Result<std::string> uninstall_agent(const HourlyTaskPlace& place) {
  const fs::path file = agent_file(place);
  // No agent file: already off, and launchctl isn't run.
  if (!exists_following_links(file)) return std::string(kHourlySyncOff);
  // Fails harmlessly when the agent is not loaded.
  (void)run("launchctl", {"bootout", gui_domain(place) + "/" + std::string(kAgentLabel)});
  TRY(remove_file(file));
  return std::string(kHourlySyncOff);
}

}  // namespace

Result<HourlyTaskPlace> hourly_task_place_of_this_process() {
  const auto home = home_folder();
  if (!home)
    return fail("The hourly Canvas sync can't be set up: this account has no home folder.");
  const auto engine = own_executable_path();
  if (!engine)
    return fail("The hourly Canvas sync can't be set up: the engine can't find its own file.");
  // The uid is the real user id of this process.
  return HourlyTaskPlace{current_os(), *home, *engine, static_cast<unsigned>(::getuid())};
}

Result<std::string> install_hourly_task(const HourlyTaskPlace& place) {
  // Where launchd is the scheduler, systemd and cron are never looked at.
  if (platform_facts(place.os).hourly_scheduler == HourlyScheduler::launch_agent) {
    return install_agent(place);
  }
  if (systemd_answers()) {
    TRY(install_systemd(place));
    // A crontab line from a time without systemd would run the sync twice.
    if (auto table = read_crontab(); table && *table) (void)uninstall_cron(**table);
    // A crontab that can't be read or rewritten keeps its line; the systemd timer is on either
    // way.
    return std::string(kHourlySyncOn);
  }
  // Only the crontab is left: a read failure stops the install, and no crontab program means no
  // scheduler at all.
  auto table = TRY(read_crontab());
  if (!table) return fail(std::string(kNoScheduler));
  TRY(install_cron(place, *table));
  return std::string(kHourlySyncOn);
}

Result<std::string> uninstall_hourly_task(const HourlyTaskPlace& place) {
  if (platform_facts(place.os).hourly_scheduler == HourlyScheduler::launch_agent) {
    return uninstall_agent(place);
  }
  // Both the systemd units and the crontab line are cleared, as either may be there;
  // systemd_answers only decides whether systemctl is asked.
  TRY(uninstall_systemd(place, systemd_answers()));
  auto table = TRY(read_crontab());
  // No crontab program: there is no line of ours to clear.
  if (table) {
    TRY(uninstall_cron(*table));
  }
  return std::string(kHourlySyncOff);
}

}  // namespace tessarine
