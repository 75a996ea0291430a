// The engine run as a student's computer runs it: its own HOME, the fake
// school's CA through SSL_CERT_FILE, settings in canvas_config.json, and the
// vault and log read back afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/calendar_lines.hpp"
#include "contract/seen_classes.hpp"
#include "keyring/keyring.hpp"
#include "support/fake_canvas.hpp"
#include "support/temp_home.hpp"

// environ is declared by hand for posix_spawn. Each engine child then inherits this process's
// environment, including the HOME, SSL_CERT_FILE, TZ and PATH that the tests set.
extern char** environ;

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeAssignment;
using testing::FakeCanvas;
using testing::FakeCourse;
using testing::read_text;
using testing::write_text;

// exit_code stays -1 when the spawn failed or the child did not exit normally, for example when a
// signal killed it; out and err are then empty.
struct EngineRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the engine with the arguments, standard streams to files, and waits.
EngineRun run_engine(const fs::path& scratch, const std::vector<std::string>& arguments) {
  // The engine's path comes from the build. posix_spawn takes it as given, with no PATH search,
  // and it is also the child's first argument.
  std::vector<std::string> words = {TESSARINE_ENGINE_EXE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings held by words, so words must outlive the spawn; the trailing
  // nullptr ends the list as exec requires.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const fs::path out = scratch / "engine.out";
  const fs::path err = scratch / "engine.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so the engine can't wait on a terminal. Output and error go to
  // files in scratch, truncated each run and read back once the child has ended.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EngineRun run;
  // If the spawn fails, the run keeps exit_code -1 and empty streams, which every caller's check
  // treats as a failure.
  if (spawned != 0) return run;
  int status = 0;
  // waitpid blocks until the child has ended, so the files read next hold everything it wrote.
  waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

// Trailing newlines are dropped first, so "a\nb\n\n" gives "b"; text without a newline comes back
// whole, and empty text gives an empty string.
std::string last_line(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  const auto newline = rest.rfind('\n');
  return std::string(newline == std::string_view::npos ? rest : rest.substr(newline + 1));
}

// Every regular file under the folder, by path relative to it, with its bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives an empty map rather than an error, so tests can compare a folder's
  // files before and after it exists.
  if (!fs::exists(folder)) return files;
  // Keys are paths relative to folder, such as "Biology 101/Pages/Welcome!.md". is_regular_file
  // follows links, so a link to a file is listed with its target's bytes.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
    }
  }
  return files;
}

// Modification times by relative path; unlike tree it throws on a missing folder. Two snapshots
// differ whenever a run rewrote a file, even with the same bytes.
std::map<std::string, fs::file_time_type> times(const fs::path& folder) {
  std::map<std::string, fs::file_time_type> result;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      result[fs::relative(entry.path(), folder).string()] = entry.last_write_time();
  }
  return result;
}

// Each case gets its own HOME and a fake school whose CA the engine trusts through SSL_CERT_FILE.
// It also gets an empty vault and a config naming the school's address, the token, the vault and
// the term folder. HOME is set by the base before this constructor runs.
class CanvasEngineTest : public testing::HomeTest {
 protected:
  CanvasEngineTest() {
    // The course data the assertions below count on comes from small_school().
    canvas.courses = testing::small_school();
    write_text(home.path() / "ca.pem", canvas.root_pem());
    // The previous SSL_CERT_FILE is kept, if any, so the destructor can put it back or unset it.
    const char* old = std::getenv("SSL_CERT_FILE");
    if (old != nullptr) old_cert_file_ = old;
    ::setenv("SSL_CERT_FILE", (home.path() / "ca.pem").c_str(), 1);
    testing::make_folder(vault());
    // The address is written with a trailing slash, so the engine must cope with one.
    configure({{"canvas_url", canvas.base() + "/"},
               {"token", FakeCanvas::kToken},
               {"vault", vault().string()},
               {"term_folder", "School/Fall"}});
  }
  // This runs before the base's TempHome is destroyed, so SSL_CERT_FILE is restored while HOME
  // still points at the test folder.
  ~CanvasEngineTest() override {
    if (old_cert_file_) {
      ::setenv("SSL_CERT_FILE", old_cert_file_->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }

  fs::path vault() const { return home.path() / "Vault"; }
  fs::path classes() const { return vault() / "School" / "Fall"; }
  fs::path biology() const { return classes() / "Biology 101"; }
  fs::path history() const { return classes() / "History Rome & Greece"; }
  // The engine's config, log, state, lock and kept texts live here, under the launcher's settings
  // folder for this HOME.
  fs::path engine_data() const { return home.settings_folder() / "engine-data"; }
  // The log is reread whole on each call, so it shows everything written up to the latest run.
  std::string log() const { return read_text(engine_data() / "canvas_sync.log"); }

  // configure replaces the whole config file; keys left out are absent, not kept from an earlier
  // call.
  void configure(const nlohmann::json& settings) {
    write_text(engine_data() / "canvas_config.json", settings.dump(2));
  }

  // A quiet run must print nothing on either stream. The exit code is left for the caller to
  // check, and the summary is read from the log's last line.
  EngineRun sync() {
    EngineRun run = run_engine(home.path(), {"canvas", "--quiet"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    return run;
  }

  // Finds a course by id in the fake's list. An unknown id throws logic_error, so a wrong id fails
  // the test loudly instead of changing nothing.
  FakeCourse& course(long long id) {
    for (auto& course : canvas.courses) {
      if (course.id == id) return course;
    }
    throw std::logic_error("no such course");
  }

  FakeCanvas canvas;

 private:
  std::optional<std::string> old_cert_file_;
};

// contains is a plain substring check used throughout, including on paths and whole notes.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Counts lines that start with prefix. "- [x] a\n- [ ] b" with "- [" gives 2. A final line without
// a newline is still checked.
std::size_t count_lines_starting(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    // compare clamps its length to the end of text, so a short last line simply fails to match.
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

// Pages and announcements, and a note for each of the 131 assignments.
constexpr const char* kFirstSummary =
    "Synced 2 classes: 138 pages and 6 files new or changed, 131 due dates.";
// Runs a sync and kills it the moment the school is asked for the first
// path `when` picks (after `delay`). True when it was killed.
bool killed_sync(FakeCanvas& canvas, const std::function<bool(const std::string&)>& when,
                 std::chrono::milliseconds delay = 0ms) {
  // The strings own the argument bytes because posix_spawn wants non-const char pointers.
  std::string engine = TESSARINE_ENGINE_EXE;
  std::string verb = "canvas", quiet = "--quiet";
  char* argv[] = {engine.data(), verb.data(), quiet.data(), nullptr};
  pid_t child = 0;
  std::atomic<bool> killed{false};
  // The hook receives the path of each request the school gets. exchange lets only the first
  // matching path go on to sleep for delay and kill the child. The delay lets the engine get
  // further into its work first.
  canvas.on_request = [&](const std::string& path) {
    if (!when(path) || killed.exchange(true)) return;
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
  };
  // No file actions are given, so the child shares this process's standard streams.
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  // The hook is cleared before returning because it captures child and killed, which live in this
  // frame.
  canvas.on_request = nullptr;
  // True only if the hook fired and the child ended by a signal, so a run that finished on its own
  // before the kill is not taken as killed.
  return killed && WIFSIGNALED(status);
}

// The summary of a run that finds nothing new: no pages or files written, yet all 131 due dates
// are still counted.
constexpr const char* kQuietSummary =
    "Synced 2 classes: 0 pages and 0 files new or changed, 131 due dates.";

// The first sync of the small school, checked in whole: page notes with exact front matter and
// rewritten links, and files in Canvas's folder tree. It also covers a course with its Files tab
// hidden, a class not yet open, and announcements named by date.
TEST_F(CanvasEngineTest, FirstSyncLaysOutTheClasses) {
  const EngineRun run = sync();
  ASSERT_EQ(run.exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kFirstSummary);

  const auto files = tree(classes());
  // Pages: one note each, names safe, the later of two case-twins by its id.
  ASSERT_TRUE(files.contains("Biology 101/Pages/Welcome!.md"));
  ASSERT_TRUE(files.contains("Biology 101/Pages/Cell basics.md"));
  ASSERT_TRUE(files.contains("Biology 101/Pages/CELL BASICS (3).md"));
  // The front matter's order is fixed: canvas_id, canvas_type, course, a quoted canvas_url on the
  // school's own address, and a quoted updated_at.
  const std::string welcome = files.at("Biology 101/Pages/Welcome!.md");
  EXPECT_TRUE(
      welcome.starts_with("---\ncanvas_id: 1\ncanvas_type: page\ncourse: Biology 101\n"
                          "canvas_url: \"" +
                          canvas.base() +
                          "/courses/101/pages/welcome\"\n"
                          "updated_at: \"2026-09-01T10:00:00Z\"\n---\n"))
      << welcome;
  // Links to the course's own files and pages lead to the vault's copies.
  EXPECT_TRUE(contains(welcome, "[[School/Fall/Biology 101/Files/Syllabus.pdf|the syllabus]]"))
      << welcome;
  EXPECT_TRUE(contains(welcome, "[[School/Fall/Biology 101/Pages/Cell basics|Cell basics]]"))
      << welcome;
  // Math between dollar signs stays exactly as written in the page.
  EXPECT_TRUE(contains(files.at("Biology 101/Pages/Cell basics.md"), "A cell $E=mc^2$ is small."));
  EXPECT_TRUE(contains(files.at("History Rome & Greece/Pages/Intro.md"),
                       "[[School/Fall/History Rome & Greece/Files/Timeline.pdf|Timeline]]"));
  // A locked page with no earlier version says so.
  EXPECT_TRUE(contains(files.at("Biology 101/Pages/Locked page.md"), "locked on Canvas"));
  // The course note: its module items (Week 2's only through its items address) link home.
  const std::string course_note = files.at("Biology 101/Biology 101.md");
  EXPECT_TRUE(course_note.starts_with("---\ncanvas_id: 101\ncanvas_type: course\n")) << course_note;
  EXPECT_TRUE(contains(course_note, "## Syllabus\n\nWelcome to **Biology**.\n")) << course_note;
  EXPECT_TRUE(contains(
      course_note, "### Week 2\n\n- [[School/Fall/Biology 101/Pages/Cell basics|Cell basics]]\n"))
      << course_note;

  // Files: Canvas's folder tree below "course files", bytes as served.
  EXPECT_EQ(files.at("Biology 101/Files/Syllabus.pdf"), std::string(3000, 'S'));
  EXPECT_EQ(files.at("Biology 101/Files/Week 1/cells.png"), std::string(2048, 'P'));
  EXPECT_EQ(files.at("Biology 101/Files/Labs Cells/Lab guide.docx"), "lab guide v1");
  // A teacher's own HTML file is the file it is; an expired link's login page is refused.
  EXPECT_TRUE(contains(files.at("Biology 101/Files/teacher page.html"), "Teacher's own page"));
  EXPECT_FALSE(files.contains("Biology 101/Files/expired.pdf"));
  EXPECT_TRUE(contains(log(), "Canvas sent a web page instead of Files/expired.pdf"));
  // No temporary download or write file may be left anywhere under the classes after a full run.
  for (const auto& [path, bytes] : files) {
    EXPECT_FALSE(contains(path, ".ts-download") || contains(path, ".ts-tmp")) << path;
  }

  // Files tab hidden: the files its modules and pages link to, and only those.
  EXPECT_EQ(files.at("History Rome & Greece/Files/Map of Rome.pdf"), "rome map");
  EXPECT_EQ(files.at("History Rome & Greece/Files/Timeline.pdf"), "timeline");
  EXPECT_FALSE(files.contains("History Rome & Greece/Files/Unlinked.pdf"));
  EXPECT_TRUE(contains(files.at("History Rome & Greece/History Rome & Greece.md"),
                       "course: \"History: Rome & Greece\"\n"));

  // The class not open yet is skipped, with a line.
  EXPECT_FALSE(fs::exists(classes() / "Chemistry (next term)"));
  EXPECT_TRUE(contains(log(), "Skipped class 303: it isn't open yet."));

  // Announcements by the day they were posted, asked for with both dates.
  EXPECT_TRUE(files.contains("Biology 101/Announcements/2026-09-02 First lab.md"));
  EXPECT_TRUE(contains(files.at("Biology 101/Announcements/2026-09-10 Quiz moved.md"),
                       "canvas_type: announcement\n"));
  for (const auto& request : canvas.requests()) {
    if (request.path == "/api/v1/announcements") {
      EXPECT_TRUE(contains(request.query, "start_date=") && contains(request.query, "end_date="))
          << request.query;
    }
  }
}

TEST_F(CanvasEngineTest, DueDatesAreTaskLinesInTheStudentsCalendar) {
  // Twelve hours ahead of UTC: 15:00Z on the 1st is the 2nd here.
  ::setenv("TZ", "XYZ-12", 1);
  const EngineRun run = sync();
  ::unsetenv("TZ");
  ASSERT_EQ(run.exit_code, 0) << log();
  const std::string note = read_text(biology() / "Due dates.md");
  // Past a first page of 100: all 130 are there.
  EXPECT_EQ(count_lines_starting(note, "- ["), 130u);
  EXPECT_TRUE(note.starts_with("---\ncanvas_id: 101\ncanvas_type: due-dates\n")) << note;
  EXPECT_TRUE(contains(note, "---\n%% ")) << "the comment follows the front matter";
  // Handed in (Reading 0, every seventh) is ticked; the day is the local one.
  EXPECT_TRUE(contains(note,
                       "- [x] [[School/Fall/Biology 101/Assignments/Reading 0|Reading 0]] "
                       "\xF0\x9F\x93\x85 2026-10-02 ^canvas-9000\n"))
      << note;
  EXPECT_TRUE(contains(note,
                       "- [ ] [[School/Fall/Biology 101/Assignments/Reading 1|Reading 1]] "
                       "\xF0\x9F\x93\x85 2026-10-03 ^canvas-9001\n"));
  // Sorted by due date, undated last.
  const auto first_dated = note.find("|Reading 0]] ");
  // first_dated is Reading 0's link; undated is Reading 9's whole line, which has no date, so it
  // must come after and no date marker may follow it.
  const auto undated = note.find("|Reading 9]] ^canvas-9009\n");
  ASSERT_NE(undated, std::string::npos) << note;
  EXPECT_LT(first_dated, undated);
  EXPECT_EQ(note.find("\xF0\x9F\x93\x85", undated), std::string::npos)
      << "no dated line after the first undated one";
  // History's Essay is handed in and has no due date: it is ticked and has no date marker before
  // its block id.
  EXPECT_TRUE(contains(read_text(history() / "Due dates.md"),
                       "- [x] [[School/Fall/History Rome & Greece/Assignments/Essay|Essay]] "
                       "^canvas-7001\n"));
}

// The student ticks Reading 1 and adds a done date before its block id. After a second sync, the
// tick and the date must both remain, Canvas's due date must still be on the line, and Reading 2
// must stay open.
TEST_F(CanvasEngineTest, TheStudentsTicksStay) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path due = biology() / "Due dates.md";
  std::string note = read_text(due);
  const std::string open = "- [ ] [[School/Fall/Biology 101/Assignments/Reading 1|Reading 1]] ";
  const auto at = note.find(open);
  ASSERT_NE(at, std::string::npos);
  // Replaces exactly the five characters "- [ ]" at the start of Reading 1's line.
  note.replace(at, 5, "- [x]");
  const std::string block = " ^canvas-9001\n";
  // Inserts the done marker and date just before the block id. The search starts at the ticked
  // line, so an earlier task's id can't match.
  note.replace(note.find(block, at), block.size(), " \xE2\x9C\x85 2026-12-01" + block);
  write_text(due, note);

  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string after = read_text(due);
  EXPECT_TRUE(contains(after,
                       "- [x] [[School/Fall/Biology 101/Assignments/Reading 1|Reading 1]] "
                       "\xF0\x9F\x93\x85 "));
  EXPECT_TRUE(contains(after, " \xE2\x9C\x85 2026-12-01 ^canvas-9001\n")) << after;
  EXPECT_TRUE(contains(after, "- [ ] [[School/Fall/Biology 101/Assignments/Reading 2|"));
}

// A second sync of an unchanged school must leave every vault file's bytes and time alone. It must
// also leave the state file's bytes and time alone, and request again only the locked page and the
// expired link.
TEST_F(CanvasEngineTest, AnUnchangedSecondSyncDownloadsAndRewritesNothing) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto before = times(vault());
  const auto bytes = tree(vault());
  const fs::path state = engine_data() / "canvas_sync_state.json";
  const std::string state_bytes = read_text(state);
  const auto state_time = fs::last_write_time(state);
  // The recorded requests are cleared so the loop below sees only the second run's.
  canvas.forget_requests();

  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kQuietSummary);
  EXPECT_EQ(times(vault()), before);
  EXPECT_EQ(tree(vault()), bytes);
  // Nothing changed, so the records are not written again either.
  EXPECT_EQ(read_text(state), state_bytes);
  EXPECT_EQ(fs::last_write_time(state), state_time);
  // Only the locked page and the expired link are asked for again.
  for (const auto& request : canvas.requests()) {
    if (request.path.starts_with("/store/")) {
      EXPECT_EQ(request.path, "/store/14");
    }
    if (contains(request.path, "/pages/")) {
      EXPECT_TRUE(request.path.ends_with("/pages/secret")) << request.path;
    }
  }
}

// Requests to localhost are the file store's and must never carry the token; every other request
// must. The log must never contain the token either.
TEST_F(CanvasEngineTest, TheTokenNeverReachesTheFileStore) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  std::size_t stored = 0;
  for (const auto& request : canvas.requests()) {
    if (request.host == "localhost") {
      ++stored;
      EXPECT_FALSE(request.authorized) << request.path;
    } else {
      EXPECT_TRUE(request.authorized) << request.path;
    }
  }
  EXPECT_EQ(stored, 7u);  // six files and the expired link
  EXPECT_FALSE(contains(log(), FakeCanvas::kToken));
}

// The student's edit and Canvas's change fall on the same line of the page, and the document is
// rewritten whole on both sides. Neither can be merged, so the student's copies stay and Canvas's
// versions land beside them with (Canvas) in the name.
TEST_F(CanvasEngineTest, AStudentsEditsSurviveAndCanvassVersionGoesBeside) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  // The student's edit and Canvas's change meet on one line: no merge.
  const fs::path note = biology() / "Pages" / "Welcome!.md";
  std::string edited = read_text(note);
  edited.replace(edited.find("See "), 4, "See (my own note) ");
  write_text(note, edited);
  const fs::path guide = biology() / "Files" / "Labs Cells" / "Lab guide.docx";
  write_text(guide, "my annotated guide");
  {
    // The fake's course data is changed only under its own lock, as the server may be reading it.
    std::scoped_lock guard(canvas.lock());
    course(101).pages[0].body = "<p>Welcome, updated.</p>";
    course(101).pages[0].updated_at = "2026-10-01T10:00:00Z";
    // files[2] is the lab guide the assertions below read, first as "lab guide v1".
    course(101).files[2].content = "lab guide v2";
    course(101).files[2].updated_at = "2026-10-01T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(note), edited);
  EXPECT_TRUE(
      contains(read_text(biology() / "Pages" / "Welcome! (Canvas).md"), "Welcome, updated."));
  EXPECT_EQ(read_text(guide), "my annotated guide");
  EXPECT_EQ(read_text(biology() / "Files" / "Labs Cells" / "Lab guide (Canvas).docx"),
            "lab guide v2");
  // The summary counts the one page and one file as changed and names the two notes whose edits
  // were kept.
  EXPECT_EQ(
      last_line(log()),
      "Synced 2 classes: 1 page and 1 file new or changed, 131 due dates. Kept your edits in 2 "
      "notes; Canvas's versions are beside them.");

  // Nothing new on Canvas: nothing written, nothing counted again.
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kQuietSummary);
  EXPECT_EQ(read_text(note), edited);
}

// A page is removed, and the syllabus is replaced by a new id under the same name. The old page
// and the old syllabus bytes both move to _archive, and the new syllabus takes the name.
TEST_F(CanvasEngineTest, WhatCanvasNoLongerListsMovesToTheArchive) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string page = read_text(biology() / "Pages" / "Cell basics.md");
  {
    std::scoped_lock guard(canvas.lock());
    auto& pages = course(101).pages;
    // pages[1] is Cell basics, whose saved text is compared with the archived copy below.
    pages.erase(pages.begin() + 1);
    // The teacher replaces the syllabus: a new id under the same name.
    auto& files = course(101).files;
    files[0].id = 16;
    files[0].content = "new syllabus";
    // Module items that pointed at file 11 are pointed at 16, so nothing on Canvas still refers to
    // the old syllabus.
    for (auto& module : course(101).modules) {
      for (auto& item : module.items) {
        if (item.content_id == 11) item.content_id = 16;
      }
    }
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_FALSE(fs::exists(biology() / "Pages" / "Cell basics.md"));
  EXPECT_EQ(read_text(biology() / "_archive" / "Pages" / "Cell basics.md"), page);
  EXPECT_EQ(read_text(biology() / "Files" / "Syllabus.pdf"), "new syllabus");
  EXPECT_EQ(read_text(biology() / "_archive" / "Files" / "Syllabus.pdf"), std::string(3000, 'S'));
  // The hidden-Files course lost nothing: its linked files are still its list.
  EXPECT_TRUE(fs::exists(history() / "Files" / "Map of Rome.pdf"));
  EXPECT_FALSE(fs::exists(history() / "_archive"));
}

TEST_F(CanvasEngineTest, MediaOutsideTheFilesListAreFetchedByTheirLinks) {
  {
    std::scoped_lock guard(canvas.lock());
    testing::FakeFile video;
    video.id = 17;
    video.display_name = "Lecture 1.mp4";
    video.content = "video bytes";
    video.content_type = "video/mp4";
    video.unlisted = true;
    course(101).files.push_back(video);
    // A page whose only link to the unlisted video is a media iframe, plus a link to file 999,
    // which Canvas does not have.
    course(101).pages.push_back(
        {5, "lecture", "Lecture",
         "<p><iframe data-media-type=\"video\" "
         "src=\"/media_attachments_iframe/17?type=video&amp;embedded=true\"></iframe></p>"
         "<p>The <a href=\"/courses/101/files/999\">old handout</a> is gone.</p>"});
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(biology() / "Files" / "Lecture 1.mp4"), "video bytes");
  // An embed marker in the note shows the iframe became an embedded link to the downloaded video.
  EXPECT_TRUE(contains(read_text(biology() / "Pages" / "Lecture.md"), "![[")) << log();
  EXPECT_TRUE(contains(log(), "file 999")) << log();

  // The dead link leaves the list whole: a file Canvas dropped still goes to
  // the archive, and the unlisted video stays.
  {
    std::scoped_lock guard(canvas.lock());
    auto& files = course(101).files;
    // File 13 is dropped from Canvas; the archive check below shows it is the lab guide, while the
    // video found only by its link stays.
    std::erase_if(files, [](const testing::FakeFile& file) { return file.id == 13; });
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(biology() / "_archive" / "Files" / "Labs Cells" / "Lab guide.docx"),
            "lab guide v1")
      << log();
  EXPECT_EQ(read_text(biology() / "Files" / "Lecture 1.mp4"), "video bytes");
}

TEST_F(CanvasEngineTest, ARenamedPageTakesItsNoteAndTheStudentsEditsAlong) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path pages = biology() / "Pages";
  // On the title's own line, which the rename changes too: no merge.
  std::string edited = read_text(pages / "Welcome!.md");
  // Replaces the ten characters of "# Welcome!", so the edit sits on the heading line that the
  // rename also changes.
  edited.replace(edited.find("# Welcome!"), 10, "# Welcome! (mine)");
  write_text(pages / "Welcome!.md", edited);
  {
    std::scoped_lock guard(canvas.lock());
    for (auto& page : course(101).pages) {
      // Every page gets a newer updated_at, so both renames are seen as changes.
      page.updated_at = "2026-10-02T10:00:00Z";
      if (page.id == 1) page.title = "Welcome back";
      if (page.id == 2) page.title = "Cells, basically";
    }
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_FALSE(fs::exists(pages / "Welcome!.md"));
  EXPECT_EQ(read_text(pages / "Welcome back.md"), edited);
  EXPECT_TRUE(contains(read_text(pages / "Welcome back (Canvas).md"), "# Welcome back\n"));
  // Unedited: simply the new note under the new name, nothing beside it.
  EXPECT_FALSE(fs::exists(pages / "Cell basics.md"));
  EXPECT_TRUE(contains(read_text(pages / "Cells, basically.md"), "# Cells, basically\n"));
  EXPECT_FALSE(fs::exists(pages / "Cells, basically (Canvas).md"));
  EXPECT_FALSE(fs::exists(biology() / "_archive"));
}

TEST_F(CanvasEngineTest, ListsAreFollowedOnlyWhileTheyStayOnTheSchoolsHost) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  // From here each list's next links point at another host. The engine must stop at that list's
  // first page rather than follow them.
  canvas.next_links_off_host = true;
  ASSERT_EQ(sync().exit_code, 0) << log();
  // The page offered on another host is not asked for, and the list cut
  // short there is not taken as the whole: nothing is dropped from the note.
  for (const auto& request : canvas.requests()) {
    EXPECT_FALSE(request.host == "localhost" && request.path.starts_with("/api/")) << request.path;
  }
  // 130 is the full count from the first sync, so nothing was dropped because the assignments list
  // was cut short.
  EXPECT_EQ(count_lines_starting(read_text(biology() / "Due dates.md"), "- ["), 130u);
  EXPECT_TRUE(contains(log(), "Biology 101: Canvas's list of assignments wasn't readable"))
      << log();
}

TEST_F(CanvasEngineTest, AnErringRequestIsTriedFiveTimesThenTheRunStops) {
  // Every request fails with 502. The course list is asked for exactly five times, then the run
  // ends with exit 1 and a PROBLEM line.
  canvas.failing_status = 502;
  const EngineRun run = sync();
  // Reset right after the run, so later checks and the destructor meet a working server.
  canvas.failing_status = 0;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(canvas.count("/api/v1/courses"), 5u);
  EXPECT_EQ(last_line(log()), "PROBLEM: Canvas answered with an error (502). Try again later.");
}

TEST_F(CanvasEngineTest, ThrottledAnswersAreWaitedOut) {
  // Four answers are throttled. The run must still end with the full first summary, and the log
  // must show both a 429 and a 403 taken as a request to slow down.
  canvas.throttle_next = 4;
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kFirstSummary);
  EXPECT_TRUE(contains(log(), "Canvas asked to slow down (429)")) << log();
  EXPECT_TRUE(contains(log(), "Canvas asked to slow down (403)")) << log();
}

TEST_F(CanvasEngineTest, EachFailureEndsWithItsProblemLine) {
  // Each arrangement breaks one thing, after which a quiet run must exit 1 with its own PROBLEM
  // sentence last and no token in the log.
  const std::string not_set_up =
      "Canvas isn't set up yet. Open Tessarine and save your Canvas address and token.";
  const std::string base = canvas.base();
  const std::string token = FakeCanvas::kToken;
  const std::string vault_path = vault().string();
  const std::vector<std::pair<std::string, std::function<void()>>> arrangements = {
      {not_set_up, [&] { fs::remove(engine_data() / "canvas_config.json"); }},
      {not_set_up, [&] { write_text(engine_data() / "canvas_config.json", "[1, 2"); }},
      {not_set_up,
       [&] {
         // An address over plain HTTP counts as not set up.
         configure({{"canvas_url", "http://127.0.0.1:1"}, {"token", token}, {"vault", vault_path}});
       }},
      {not_set_up,
       [&] {
         // A config without a vault counts as not set up.
         configure({{"canvas_url", base}, {"token", token}});
       }},
      {not_set_up,
       [&] {
         // A term folder that climbs out with ".." is refused as not set up.
         configure({{"canvas_url", base},
                    {"token", token},
                    {"vault", vault_path},
                    {"term_folder", "../Out"}});
       }},
      {"The vault folder isn't there any more. Choose your vault again in Tessarine.",
       [&] {
         // A vault path that doesn't exist gets its own sentence.
         configure({{"canvas_url", base}, {"token", token}, {"vault", vault_path + "/gone"}});
       }},
      {"Tessarine has no Canvas token it can read. Open Tessarine and save your token again.",
       [&] {
         // An empty token, with no keyring item to fall back on, gets the sentence about an
         // unreadable token.
         configure({{"canvas_url", base}, {"token", ""}, {"vault", vault_path}});
       }},
      {"Canvas didn't accept your access token. Make a new one in Canvas (Account, Settings, New "
       "Access Token) and save it in Tessarine.",
       [&] { canvas.token_revoked = true; }},
      {"Can't reach https://127.0.0.1:1. Check the address and your internet connection.",
       [&] {
         // An HTTPS address on port 1 is expected to be unreachable.
         configure(
             {{"canvas_url", "https://127.0.0.1:1"}, {"token", token}, {"vault", vault_path}});
       }},
      {"Can't reach " + base + ". Check the address and your internet connection.",
       [&] {
         // The CA file is replaced by another authority's root, so the school's certificate no
         // longer verifies; this is reported as unreachable.
         write_text(home.path() / "ca.pem", testing::TestAuthority("Another Root").root_pem());
       }},
      {"Canvas answered with an error (503). Try again later.",
       [&] { canvas.failing_status = 503; }},
  };
  for (const auto& [expected, arrange] : arrangements) {
    SCOPED_TRACE(expected);
    // Each round starts from a valid config, the school's CA and the fake's failure switches off,
    // so only arrange() differs between rounds.
    configure({{"canvas_url", base}, {"token", token}, {"vault", vault_path}});
    write_text(home.path() / "ca.pem", canvas.root_pem());
    canvas.token_revoked = false;
    canvas.failing_status = 0;
    arrange();
    // Without a session keyring the engine must not wait for one.
    const EngineRun run = sync();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(log()), "PROBLEM: " + expected);
    EXPECT_FALSE(contains(log(), token));
  }
  // Left at 0 after the loop, so the fixture's destructor meets a working server.
  canvas.failing_status = 0;
}

TEST_F(CanvasEngineTest, ATerminalRunSaysWhatItDoesOnStandardError) {
  // Without --quiet, progress goes to standard error and nothing to standard output, and the last
  // progress line is the same summary the log ends with.
  const EngineRun run = run_engine(home.path(), {"canvas"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(contains(run.err, "Found 2 active classes.")) << run.err;
  EXPECT_TRUE(contains(run.err, "Biology 101: 5 of 5 files")) << run.err;
  EXPECT_EQ(last_line(run.err), kFirstSummary);
}

TEST_F(CanvasEngineTest, CommandLinesOutsideTheUsageAreRefused) {
  // --help prints usage on standard output and exits 0 with nothing on standard error.
  const EngineRun help = run_engine(home.path(), {"canvas", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: TessarineEngine canvas")) << help.out;
  EXPECT_EQ(help.err, "");
  // The refused lines are a misspelled flag, both task flags together, an extra word, an unknown
  // verb and no arguments at all. Each must exit 2 with usage on standard error.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"canvas", "--quite"},
        {"canvas", "--install-task", "--uninstall-task"},
        {"canvas", "now"},
        {"sync"},
        {}}) {
    const EngineRun run = run_engine(home.path(), arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "Usage: TessarineEngine")) << run.err;
  }
  // None of the refused command lines may even start a log.
  EXPECT_FALSE(fs::exists(engine_data() / "canvas_sync.log"));
}

TEST_F(CanvasEngineTest, ASecondRunWaitsForTheFirst) {
  // The test takes the engine's lock file with flock first, as a running sync would. A second
  // engine must then wait instead of syncing.
  testing::make_folder(engine_data());
  // O_CLOEXEC keeps this descriptor out of the child, so closing it here is enough to release the
  // lock.
  const int held =
      ::open((engine_data() / "canvas_sync.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::string engine = TESSARINE_ENGINE_EXE;
  std::string verb = "canvas", quiet = "--quiet";
  char* argv[] = {engine.data(), verb.data(), quiet.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
  // 700 ms gives the engine time to reach the lock and log that it waits; WNOHANG returning 0
  // means the child is still running.
  std::this_thread::sleep_for(700ms);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run didn't wait";
  EXPECT_TRUE(contains(log(), "waiting for it to finish")) << log();
  EXPECT_FALSE(fs::exists(biology()));
  ::close(held);
  // Closing the only descriptor drops the flock, so the waiting engine goes on and must end with
  // the full first summary.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(last_line(log()), kFirstSummary);
}

TEST_F(CanvasEngineTest, TheHeadlessHostsSyncAnswersTheSummary) {
  // The bridge reads one JSON request line from standard input and runs the engine. It must answer
  // with one line carrying the same id and the summary under ok, and leave the notes written.
  const fs::path in = home.path() / "request.jsonl";
  const fs::path out = home.path() / "answer.jsonl";
  write_text(in, "{\"id\": 5, \"cmd\": \"sync_canvas\"}\n");
  // The bridge is told which engine to run through --engine.
  std::vector<std::string> words = {TESSARINE_BRIDGE_EXE, "--engine", TESSARINE_ENGINE_EXE};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(read_text(out), std::string("{\"id\":5,\"ok\":\"") + kFirstSummary + "\"}\n");
  EXPECT_TRUE(fs::exists(biology() / "Biology 101.md"));
}

// The hourly task through the engine's own command line, with a recording
// systemctl first on PATH: the summary is the log's last line.
TEST_F(CanvasEngineTest, TheHourlyTaskIsSwitchedThroughTheEngine) {
  const fs::path bin = testing::make_folder(home.path() / "bin");
  const fs::path calls = home.path() / "systemctl-calls";
  // A fake systemctl that appends its arguments to a file and exits 0. Put first on PATH, it
  // receives the engine's calls in place of the real one.
  write_text(bin / "systemctl", "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\nexit 0\n");
  fs::permissions(bin / "systemctl", fs::perms::owner_all);
  // PATH is saved, with a fallback when unset, and restored after both runs.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  const EngineRun on = run_engine(home.path(), {"canvas", "--install-task", "--quiet"});
  const EngineRun off = run_engine(home.path(), {"canvas", "--uninstall-task", "--quiet"});
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(on.exit_code, 0) << log();
  EXPECT_EQ(on.out + on.err, "");
  // The line for turning the task on need not be last, so it is only searched for; the line for
  // turning it off must end the log.
  EXPECT_NE(log().find("Hourly Canvas sync is on.\n"), std::string::npos) << log();
  EXPECT_EQ(off.exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), "Hourly Canvas sync is off.");
  EXPECT_TRUE(contains(read_text(calls), "enable --now")) << read_text(calls);
}

// Run it through scripts/with-keyring; without a Secret Service it skips.
TEST_F(CanvasEngineTest, WithNoTokenInTheFileTheKeyringsItemIsUsed) {
  const auto keyring = system_keyring();
  if (!keyring->store_canvas_token(canvas.base(), FakeCanvas::kToken)) {
    GTEST_SKIP() << "No Secret Service that keeps items in this session.";
  }
  // The config has no token key, so the token can only come from the keyring item stored just
  // above.
  configure({{"canvas_url", canvas.base()}, {"vault", vault().string()}});
  const EngineRun run = sync();
  (void)keyring->remove_canvas_token(canvas.base());
  // The item is removed before the checks, whatever the run's result, so the session's keyring
  // keeps nothing from the test.
  EXPECT_EQ(run.exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kFirstSummary);
}

// A school with everything a grades page holds, in the student's zone (UTC).
class WholeClassTest : public CanvasEngineTest {
 protected:
  // The whole-class school replaces the small one, and TZ is set to UTC so local times in notes
  // equal the UTC times served. The earlier zone is kept for the destructor.
  WholeClassTest() {
    canvas.courses = testing::whole_class_school();
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) old_zone_ = zone;
    ::setenv("TZ", "UTC", 1);
  }
  ~WholeClassTest() override {
    if (old_zone_) {
      ::setenv("TZ", old_zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

  fs::path chemistry() const { return classes() / "Chemistry 201"; }
  fs::path ethics() const { return classes() / "Ethics 110"; }
  fs::path whats_new() const { return classes() / "What's new.md"; }

  // Finds an assignment by course and id, throwing logic_error on an unknown pair.
  FakeAssignment& assignment(long long course_id, long long id) {
    for (auto& assignment : course(course_id).assignments) {
      if (assignment.id == id) return assignment;
    }
    throw std::logic_error("no such assignment");
  }

 private:
  std::optional<std::string> old_zone_;
};

constexpr const char* kClassNotes = "School/Fall/Chemistry 201/";

// The next class is read while one is written; what its reading logged
// comes in its own turn, after the class before it is done.
TEST_F(WholeClassTest, EachClassLogsInItsTurn) {
  // Ethics' refusal, logged while that class is read ahead, must come after Chemistry's summary
  // line and before Ethics' own. The last check makes sure that second summary line belongs to
  // Ethics.
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string text = log();
  const auto chemistry_done = text.find("Chemistry 201: ");
  const auto ethics_refused = text.find("Ethics 110: Canvas didn't give its quizzes (403)");
  // The search for Ethics' summary starts at the end of the refusal's line, so it finds the next
  // summary after the refusal.
  const auto ethics_done = text.find(" new or changed, ", text.find("\n", ethics_refused));
  ASSERT_NE(ethics_refused, std::string::npos) << text;
  ASSERT_NE(ethics_done, std::string::npos) << text;
  EXPECT_LT(text.find(" new or changed, ", chemistry_done), ethics_refused) << text;
  EXPECT_LT(ethics_refused, ethics_done) << text;
  EXPECT_TRUE(contains(text.substr(text.rfind("\n", ethics_done)), "Ethics 110: ")) << text;
}

TEST_F(WholeClassTest, FirstSyncWritesEveryNoteOfTheClass) {
  // The first sync of the whole-class school: assignment, quiz and discussion notes, grades, due
  // dates, the course notes and What's new.
  ASSERT_EQ(sync().exit_code, 0) << log();
  // 7 assignment notes, 2 discussions, 2 quizzes; the linked template; 9 task lines.
  EXPECT_EQ(last_line(log()), "Synced 2 classes: 11 pages and 1 file new or changed, 9 due dates.");
  const auto files = tree(classes());

  // An assignment: its facts, its description converted like a page, its rubric.
  const std::string lab = files.at("Chemistry 201/Assignments/Lab report.md");
  EXPECT_TRUE(lab.starts_with("---\ncanvas_id: 4001\ncanvas_type: assignment\n")) << lab;
  // The assignment's facts come in a fixed order: due time, availability, points and submission
  // types.
  EXPECT_TRUE(contains(lab,
                       "\ndue: 2026-12-07\npoints: 20\n---\n# Lab report\n\n"
                       "- Due: 2026-12-07 22:00\n- Available: from 2026-11-30 08:00\n"
                       "- Points: 20\n- Submission: online text entry, file upload\n"))
      << lab;
  EXPECT_TRUE(contains(lab, "[[School/Fall/Chemistry 201/Files/Lab template.docx|the template]]"))
      << lab;
  EXPECT_EQ(files.at("Chemistry 201/Files/Lab template.docx"), "template v1");
  EXPECT_TRUE(contains(lab,
                       "| Method<br>Steps can be followed | Clear (10 pts)<br>Unclear (4 pts) "
                       "| 10 |\n"))
      << lab;
  // The student's work on it, last.
  EXPECT_TRUE(
      lab.ends_with("\n## Feedback\n\n- Score: 18 / 20\n- Submitted: 2026-12-08 "
                    "09:00 (attempt 1)\n- Late\n"))
      << lab;

  // A quiz or discussion is written once, as itself; an unpublished draft not at all.
  EXPECT_FALSE(files.contains("Chemistry 201/Assignments/Midterm.md"));
  EXPECT_FALSE(files.contains("Chemistry 201/Assignments/Debate green chemistry.md"));
  EXPECT_FALSE(files.contains("Chemistry 201/Assignments/Final project (draft).md"));
  const std::string quiz = files.at("Chemistry 201/Quizzes/Midterm.md");
  EXPECT_TRUE(contains(quiz, "canvas_type: quiz\n")) << quiz;
  EXPECT_TRUE(contains(quiz, "- Time limit: 60 minutes\n- Allowed attempts: 1\n- Points: 50\n"))
      << quiz;
  EXPECT_TRUE(contains(quiz,
                       "Covers chapters 1\xE2\x80\x93"
                       "5."))
      << quiz;
  EXPECT_TRUE(contains(files.at("Chemistry 201/Quizzes/Practice moles.md"),
                       "- Allowed attempts: unlimited\n"));
  const std::string debate = files.at("Chemistry 201/Discussions/Debate green chemistry.md");
  EXPECT_TRUE(contains(debate, "\ndue: 2026-09-20\npoints: 5\n")) << debate;
  EXPECT_TRUE(contains(debate, "- Posted: 2026-09-10 15:00 by Dr. Curie\n")) << debate;
  EXPECT_TRUE(contains(debate, "Argue *for* or against.")) << debate;
  const std::string hello = files.at("Chemistry 201/Discussions/Introduce yourself.md");
  EXPECT_FALSE(contains(hello, "due:")) << hello;

  // Grades as the student sees them, weights beside the groups.
  const std::string grades = files.at("Chemistry 201/Grades.md");
  EXPECT_TRUE(contains(grades, "canvas_type: grades\n")) << grades;
  // Only a course that shows its totals gets a Current grade line.
  EXPECT_TRUE(contains(grades, "\nCurrent grade: 87.5% (B+)\n")) << grades;
  // Inside a table cell, each wikilink's bar is escaped with a backslash so it doesn't split the
  // cell.
  const std::string labs =
      "## Labs (40% of the grade)\n\n| Assignment | Due | Score |\n| --- | --- | --- |\n"
      "| [[School/Fall/Chemistry 201/Assignments/Lab report\\|Lab report]] | 2026-12-07 | "
      "[[School/Fall/Chemistry 201/Assignments/Lab report#Feedback\\|18 / 20 (late)]] |\n"
      "| [[School/Fall/Chemistry 201/Assignments/Lab safety sign-off\\|Lab safety sign-off]] | "
      "2026-12-14 | \xE2\x80\x94 |\n"
      "| [[School/Fall/Chemistry 201/Assignments/Field notes\\|Field notes]] |  | "
      "[[School/Fall/Chemistry 201/Assignments/Field notes#Feedback\\|\xE2\x80\x94]] |\n"
      "| [[School/Fall/Chemistry 201/Assignments/Titration\\|Titration]] | 2026-10-10 | "
      "[[School/Fall/Chemistry 201/Assignments/Titration#Feedback\\|missing]] |\n"
      "| [[School/Fall/Chemistry 201/Assignments/Makeup lab\\|Makeup lab]] | 2026-10-20 | "
      "[[School/Fall/Chemistry 201/Assignments/Makeup lab#Feedback\\|excused]] |\n";
  EXPECT_TRUE(contains(grades, labs)) << grades;
  EXPECT_TRUE(contains(grades,
                       "| [[School/Fall/Chemistry 201/Quizzes/Midterm\\|Midterm]] | "
                       "2026-10-15 | [[School/Fall/Chemistry 201/Quizzes/Midterm#Feedback\\|45 / "
                       "50]] |\n"))
      << grades;
  EXPECT_TRUE(contains(grades, "## Participation (10% of the grade)")) << grades;
  EXPECT_TRUE(contains(grades, "Discussions/Debate green chemistry\\|Debate: green chemistry]]"))
      << grades;
  // A course that hides its totals shows none; unweighted groups show no weight.
  const std::string hidden = files.at("Ethics 110/Grades.md");
  EXPECT_FALSE(contains(hidden, "Current")) << hidden;
  // (Not "93" alone: the school's address holds a random port.)
  EXPECT_FALSE(contains(hidden, "93%")) << hidden;
  EXPECT_FALSE(contains(hidden, "(A)")) << hidden;
  EXPECT_TRUE(contains(hidden, "\n## Essays\n")) << hidden;
  EXPECT_TRUE(contains(hidden, "#Feedback\\|17 / 20 (B)]] |")) << hidden;

  // Due dates link their notes.
  const std::string due = files.at("Chemistry 201/Due dates.md");
  EXPECT_TRUE(contains(due,
                       "- [x] [[School/Fall/Chemistry 201/Assignments/Lab report|Lab report]] "
                       "\xF0\x9F\x93\x85 2026-12-07 ^canvas-4001\n"))
      << due;
  EXPECT_TRUE(contains(due,
                       "- [x] [[School/Fall/Chemistry 201/Quizzes/Midterm|Midterm]] "
                       "\xF0\x9F\x93\x85 2026-10-15 ^canvas-4006\n"))
      << due;

  // The course note links what exists, and only that.
  const std::string chem_note = files.at("Chemistry 201/Chemistry 201.md");
  EXPECT_TRUE(contains(chem_note, "- [[School/Fall/Chemistry 201/Grades|Grades]]\n")) << chem_note;
  EXPECT_TRUE(contains(chem_note, "\n## Assignments\n\n")) << chem_note;
  EXPECT_TRUE(contains(chem_note, "\n## Discussions\n\n")) << chem_note;
  EXPECT_TRUE(contains(chem_note, "\n## Quizzes\n\n- [[School/Fall/Chemistry 201/Quizzes/Midterm|"))
      << chem_note;
  const std::string ethics_note = files.at("Ethics 110/Ethics 110.md");
  EXPECT_FALSE(contains(ethics_note, "## Quizzes")) << ethics_note;
  EXPECT_FALSE(contains(ethics_note, "## Discussions")) << ethics_note;
  EXPECT_TRUE(contains(log(), "Ethics 110: Canvas didn't give its quizzes (403)")) << log();
  EXPECT_TRUE(contains(log(), "Ethics 110: Canvas didn't give its discussions (404)")) << log();

  // What's new: one section, by course, everything new.
  const std::string news = files.at("What's new.md");
  EXPECT_TRUE(contains(news, "%% Tessarine writes this note")) << news;
  // One level-two section per run that had news; the first run makes exactly one, with a
  // level-three heading per course.
  EXPECT_EQ(count_lines_starting(news, "## "), 1u) << news;
  EXPECT_TRUE(contains(news, "\n### Chemistry 201\n")) << news;
  EXPECT_TRUE(contains(news,
                       "- New assignment: [[School/Fall/Chemistry 201/Assignments/Lab report|"
                       "Lab report]]\n"))
      << news;
  EXPECT_TRUE(contains(news, "- New quiz: [[School/Fall/Chemistry 201/Quizzes/Midterm|Midterm]]\n"))
      << news;
  EXPECT_TRUE(contains(news, "- New file: [[School/Fall/Chemistry 201/Files/Lab template.docx|"))
      << news;
}

// The teacher's feedback as Canvas shows it to the student: comments oldest
// first with their files downloaded and embedded, the rubric assessment, and
// no grade Canvas hasn't posted.
void give_feedback(FakeAssignment& lab) {
  // Puts a student comment and a teacher comment with a file on the lab report, in reverse time
  // order, and two rubric marks. The note is expected to list comments oldest first and to embed
  // the downloaded file.
  testing::FakeComment student{"Sam Student", "2026-12-08T09:05:00Z", "Uploaded my report.", {}};
  testing::FakeComment teacher{"Dr. Curie",
                               "2026-12-09T10:00:00Z",
                               "Good method.\nThe table needs units.",
                               {{9901, "marked report.pdf", "%PDF marked"}}};
  lab.comments = {teacher, student};  // Canvas's order need not be the time's
  // In the expected note the first mark shows the rating Clear and the second, given -1, shows no
  // rating.
  lab.marks = {{0, {10, 0, "Easy to follow"}}, {1, {8, -1, "Units missing"}}};
}

TEST_F(WholeClassTest, FeedbackIsInTheNoteAsCanvasShowsIt) {
  {
    // Chemistry's lab gets feedback, 4002 is graded but not posted, and Ethics' essay gets an
    // audio media comment; the notes must match what Canvas shows the student.
    std::scoped_lock guard(canvas.lock());
    give_feedback(assignment(404, 4001));
    // Graded, not posted: the answer still carries the score.
    assignment(404, 4002).workflow_state = "graded";
    assignment(404, 4002).score = 3;
    assignment(404, 4002).grade = "3";
    assignment(404, 4002).posted = false;
    assignment(404, 4002).marks = {};
    // A media comment with no files but an address and a kind; the note is expected to show it as
    // a link labelled as an audio comment.
    assignment(505, 5501).comments = {{"Prof. Kant",
                                       "2026-10-06T08:00:00Z",
                                       "See me.",
                                       {},
                                       "https://school.test/media/m-7",
                                       "audio"}};
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto files = tree(classes());
  const std::string lab = files.at("Chemistry 201/Assignments/Lab report.md");
  // The Feedback section ends the note with the score, the submission line, the comments oldest
  // first with (you) for the student, and then the rubric table.
  EXPECT_TRUE(lab.ends_with(
      "## Feedback\n\n- Score: 18 / 20\n- Submitted: 2026-12-08 09:00 (attempt 1)\n- Late\n\n### "
      "Comments\n\n> **Sam Student** (you) \xC2\xB7 2026-12-08\n> Uploaded my report.\n\n> **Dr. "
      "Curie** \xC2\xB7 2026-12-09\n> Good method.\n> The table needs units.\n> "
      "![[School/Fall/Chemistry 201/Feedback/marked report.pdf]]\n\n### Rubric assessment\n\n| "
      "Criterion | Rating | Points | Comment |\n| --- | --- | --- | --- |\n| Method | Clear | 10 "
      "/ 10 | Easy to follow |\n| Results |  | 8 / 10 | Units missing |\n"))
      << lab;
  EXPECT_EQ(files.at("Chemistry 201/Feedback/marked report.pdf"), "%PDF marked");
  // Not posted: no score anywhere, in the note or the grades.
  const std::string safety = files.at("Chemistry 201/Assignments/Lab safety sign-off.md");
  EXPECT_FALSE(contains(safety, "Score")) << safety;
  EXPECT_TRUE(contains(files.at("Chemistry 201/Grades.md"),
                       "Lab safety sign-off]] | 2026-12-14 | \xE2\x80\x94 |\n"))
      << files.at("Chemistry 201/Grades.md");
  // A media comment is a link; a course hiding its totals still shows none.
  const std::string essay = files.at("Ethics 110/Assignments/Essay 1.md");
  EXPECT_TRUE(contains(essay,
                       "> **Prof. Kant** \xC2\xB7 2026-10-06\n> See me.\n> [Audio "
                       "comment](<https://school.test/media/m-7>)\n"))
      << essay;
  // No file of the course that hides its totals may show its 93% total anywhere.
  for (const auto& [path, bytes] : files) {
    if (path.starts_with("Ethics 110/")) {
      EXPECT_FALSE(contains(bytes, "93%")) << path;
    }
  }
}

// An unchanged sync asks for the feedback in one list per class, and so
// sees a grade posted later (its graded time unchanged) and a new comment.
TEST_F(WholeClassTest, OneListPerClassSeesAGradePostedLaterAndANewComment) {
  {
    // 4002 is graded with score 9 but not posted, so the first sync must show no score for it.
    std::scoped_lock guard(canvas.lock());
    assignment(404, 4002).workflow_state = "graded";
    assignment(404, 4002).score = 9;
    assignment(404, 4002).grade = "9";
    assignment(404, 4002).posted = false;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto before = times(vault());
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  // A grade not yet posted changes nothing in the vault on an unchanged sync.
  EXPECT_EQ(times(vault()), before);
  // An unchanged sync asks each course's submissions once, as one list.
  EXPECT_EQ(canvas.count("/api/v1/courses/404/students/submissions"), 1u);
  EXPECT_EQ(canvas.count("/api/v1/courses/505/students/submissions"), 1u);
  {
    std::scoped_lock guard(canvas.lock());
    assignment(404, 4002).posted = true;
    give_feedback(assignment(404, 4001));
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(chemistry() / "Assignments" / "Lab safety sign-off.md"),
                       "## Feedback\n\n- Score: 9 / 10\n"));
  EXPECT_TRUE(contains(read_text(chemistry() / "Grades.md"), "#Feedback\\|9 / 10]]"));
  EXPECT_TRUE(contains(read_text(chemistry() / "Assignments" / "Lab report.md"),
                       "> The table needs units.\n"));
  EXPECT_EQ(read_text(chemistry() / "Feedback" / "marked report.pdf"), "%PDF marked");
  // What's new tells of both.
  const std::string news = read_text(whats_new());
  EXPECT_TRUE(contains(news,
                       "Graded: [[School/Fall/Chemistry 201/Assignments/Lab safety "
                       "sign-off|Lab safety sign-off]]: 9 / 10"))
      << news;
  EXPECT_TRUE(contains(news,
                       "New comment on [[School/Fall/Chemistry 201/Assignments/Lab "
                       "report|Lab report]] from Dr. Curie"))
      << news;
  EXPECT_TRUE(contains(news, "New file: [[School/Fall/Chemistry 201/Feedback/marked report.pdf"))
      << news;
}

// A busy answer for the submissions keeps the feedback the notes show, and
// the next sync brings what changed.
// On a first sync, a busy submissions list holds back no note of the work.
TEST_F(WholeClassTest, ABusySubmissionsListOnTheFirstSyncStillWritesTheWork) {
  {
    // The submissions list answers 503 on the first sync while the lab has feedback on Canvas.
    std::scoped_lock guard(canvas.lock());
    course(404).submissions_status = 503;
    give_feedback(assignment(404, 4001));
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string lab = read_text(chemistry() / "Assignments" / "Lab report.md");
  // The note is still written, only without its Feedback section, and the other notes are written
  // too.
  EXPECT_FALSE(contains(lab, "## Feedback")) << lab;
  EXPECT_TRUE(fs::exists(chemistry() / "Quizzes" / "Midterm.md"));
  {
    std::scoped_lock guard(canvas.lock());
    course(404).submissions_status = 0;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(chemistry() / "Assignments" / "Lab report.md"),
                       "> The table needs units.\n"));
  EXPECT_FALSE(fs::exists(chemistry() / "Assignments" / "Lab report (Canvas).md"));
}

// Feedback already shows in the lab note when the submissions list turns busy and the description
// changes. The note must stay as shown rather than be rewritten without its feedback, and nothing
// is archived. The run says something couldn't be read, and the next sync brings both changes.
TEST_F(WholeClassTest, ABusySubmissionsListKeepsTheFeedbackShown) {
  {
    std::scoped_lock guard(canvas.lock());
    give_feedback(assignment(404, 4001));
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path lab = chemistry() / "Assignments" / "Lab report.md";
  const std::string shown = read_text(lab);
  {
    std::scoped_lock guard(canvas.lock());
    course(404).submissions_status = 503;
    assignment(404, 4001).description = "<p>Now with <em>error bars</em>.</p>";
    assignment(404, 4001).updated_at = "2026-12-01T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  // The note keeps its old description and feedback; the feedback file stays too.
  EXPECT_EQ(read_text(lab), shown);
  EXPECT_TRUE(fs::exists(chemistry() / "Feedback" / "marked report.pdf"));
  EXPECT_FALSE(fs::exists(chemistry() / "_archive"));
  EXPECT_TRUE(contains(last_line(log()), "couldn't be read")) << last_line(log());
  {
    std::scoped_lock guard(canvas.lock());
    course(404).submissions_status = 0;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string now = read_text(lab);
  EXPECT_TRUE(contains(now, "Now with *error bars*.")) << now;
  EXPECT_TRUE(contains(now, "> The table needs units.\n")) << now;
}

// An unchanged second sync writes nothing. Then Canvas and the student change things at once, and
// the third sync must report each change once in a new What's new section.
TEST_F(WholeClassTest, UnchangedSecondSyncWritesNothingThenChangesAreReported) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto before = times(vault());
  const auto bytes = tree(vault());

  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), "Synced 2 classes: 0 pages and 0 files new or changed, 9 due dates.");
  EXPECT_EQ(times(vault()), before);
  EXPECT_EQ(tree(vault()), bytes);

  // The teacher moves a due date, grades a piece of work and edits a
  // description, while the student writes in that assignment's note and
  // ticks a task.
  const fs::path lab = chemistry() / "Assignments" / "Lab report.md";
  // On the description's own line, which the teacher changes too: no merge.
  std::string edited = read_text(lab);
  // Replaces the five characters "step." with the student's plan on the line the new description
  // also changes, so the two edits meet.
  edited.replace(edited.find("step."), 5, "step. My plan: start early.");
  write_text(lab, edited);
  const fs::path due = chemistry() / "Due dates.md";
  std::string tasks = read_text(due);
  const std::string open = "- [ ] [[School/Fall/Chemistry 201/Assignments/Lab safety sign-off|";
  ASSERT_NE(tasks.find(open), std::string::npos) << tasks;
  // Ticks Lab safety sign-off by replacing its first five characters.
  tasks.replace(tasks.find(open), 5, "- [x]");
  write_text(due, tasks);
  {
    std::scoped_lock guard(canvas.lock());
    // A moved due date, a new grade on 4003 and a new description on 4001, each with a newer
    // updated_at where the note's text depends on it.
    assignment(404, 4002).due_at = "2026-12-16T22:00:00Z";
    assignment(404, 4002).updated_at = "2026-12-01T10:00:00Z";
    assignment(404, 4003).workflow_state = "graded";
    assignment(404, 4003).score = 4;
    assignment(404, 4003).grade = "4";
    assignment(404, 4001).description = "<p>Now with <em>error bars</em>.</p>";
    assignment(404, 4001).updated_at = "2026-12-01T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  // The expected summary counts three changed notes and one note whose edits were kept with
  // Canvas's version beside it.
  EXPECT_EQ(last_line(log()),
            "Synced 2 classes: 3 pages and 0 files new or changed, 9 due dates. Kept your edits "
            "in 1 note; Canvas's versions are beside them.");
  EXPECT_EQ(read_text(lab), edited);
  EXPECT_TRUE(contains(read_text(chemistry() / "Assignments" / "Lab report (Canvas).md"),
                       "Now with *error bars*."));
  EXPECT_TRUE(contains(read_text(chemistry() / "Assignments" / "Lab safety sign-off.md"),
                       "- Due: 2026-12-16 22:00\n"));
  EXPECT_TRUE(
      contains(read_text(chemistry() / "Grades.md"),
               "| [[School/Fall/Chemistry 201/Assignments/Field notes\\|Field notes]] |  | "
               "[[School/Fall/Chemistry 201/Assignments/Field notes#Feedback\\|4 / 5]] |\n"));
  // The grade is in the graded work's own note too.
  EXPECT_TRUE(contains(read_text(chemistry() / "Assignments" / "Field notes.md"),
                       "## Feedback\n\n- Score: 4 / 5\n"));
  const std::string after = read_text(due);
  EXPECT_TRUE(contains(after,
                       "- [x] [[School/Fall/Chemistry 201/Assignments/Lab safety sign-off|"
                       "Lab safety sign-off]] \xF0\x9F\x93\x85 2026-12-16 ^canvas-4002\n"))
      << after;

  const std::string news = read_text(whats_new());
  EXPECT_EQ(count_lines_starting(news, "## "), 2u) << news;
  // Cuts out the first level-two section, from the first "\n## " to the next one; the newest run's
  // section is expected first.
  const std::string newest = news.substr(
      news.find("\n## "), news.find("\n## ", news.find("\n## ") + 1) - news.find("\n## "));
  EXPECT_TRUE(contains(newest, "\n### Chemistry 201\n\n")) << newest;
  EXPECT_FALSE(contains(newest, "Ethics")) << newest;
  EXPECT_TRUE(contains(newest,
                       "- Due date moved: [[School/Fall/Chemistry 201/Assignments/Lab "
                       "safety sign-off|Lab safety sign-off]] from 2026-12-14 to "
                       "2026-12-16\n"))
      << newest;
  EXPECT_TRUE(contains(newest,
                       "- Graded: [[School/Fall/Chemistry 201/Assignments/Field notes|"
                       "Field notes]]: 4 / 5\n"))
      << newest;
  // The changed-assignment line links the (Canvas) copy, since the student's note kept their edit.
  EXPECT_TRUE(contains(newest,
                       "- Changed assignment: [[School/Fall/Chemistry 201/Assignments/Lab "
                       "report (Canvas)|Lab report]]\n"))
      << newest;
  EXPECT_FALSE(contains(newest, "New ")) << newest;
}

// Chemistry's "Introduce yourself" with a thread: a classmate's post with the
// student's answer and a deleted reply whose own reply stays; and the graded
// debate with one post.
class RepliesTest : public WholeClassTest {
 protected:
  // Topic 6002 gets a thread: Ana's post with two replies, the student's answer and Ben's deleted
  // reply, which still has a reply from Ana. Topic 6001 gets one post from Ben. Participants map
  // author ids to names.
  RepliesTest() {
    auto& hello = topic(6002);
    hello.participants = {
        {21, "Ana Lima"}, {22, "Ben Ode"}, {FakeCanvas::kStudentId, "Sam Student"}};
    testing::FakeEntry answer{102, FakeCanvas::kStudentId, "<p>Welcome, Ana!</p>",
                              "2026-09-04T12:00:00Z"};
    // The trailing true marks the entry deleted; its text must never show in the note.
    testing::FakeEntry gone{103, 22, "<p>oops</p>", "2026-09-04T13:00:00Z", true};
    gone.replies = {{104, 21, "<p>What did you say?</p>", "2026-09-04T14:00:00Z"}};
    testing::FakeEntry post{101, 21,
                            "<p>Hi, I'm Ana.</p><ul><li>Chemistry</li><li>Hiking</li></ul>",
                            "2026-09-04T10:00:00Z"};
    post.replies = {answer, gone};
    hello.entries = {post};
    auto& debate = topic(6001);
    debate.participants = {{22, "Ben Ode"}};
    debate.entries = {{201, 22, "<p>For: fewer solvents.</p>", "2026-09-12T08:00:00Z"}};
  }

  testing::FakeDiscussion& topic(long long id) {
    for (auto& topic : course(404).discussions) {
      if (topic.id == id) return topic;
    }
    throw std::logic_error("no such discussion");
  }
  // Counts requests for one topic's full view, the request that brings a whole thread.
  std::size_t views(long long id) const {
    return canvas.count("/api/v1/courses/404/discussion_topics/" + std::to_string(id) + "/view");
  }
  std::size_t all_views() const { return views(6001) + views(6002); }
  fs::path hello_note() const { return chemistry() / "Discussions" / "Introduce yourself.md"; }
  fs::path debate_note() const { return chemistry() / "Discussions" / "Debate green chemistry.md"; }
};

// Each reply is quoted one level deeper than its parent and the student's is marked (you). The
// deleted reply becomes a placeholder line with its own reply kept beneath it.
constexpr const char* kHelloReplies =
    "\n## Replies\n\n"
    "> **Ana Lima** \xC2\xB7 2026-09-04 10:00\n>\n> Hi, I'm Ana.\n>\n> - Chemistry\n> - Hiking\n>\n"
    "> > **Sam Student** (you) \xC2\xB7 2026-09-04 12:00\n> >\n> > Welcome, Ana!\n>\n"
    "> > *This reply was deleted.*\n> >\n"
    "> > > **Ana Lima** \xC2\xB7 2026-09-04 14:00\n> > >\n> > > What did you say?\n";

TEST_F(RepliesTest, EachDiscussionNoteEndsWithItsThread) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string hello = read_text(hello_note());
  EXPECT_TRUE(hello.ends_with(std::string("\nSay hello.\n") + kHelloReplies)) << hello;
  EXPECT_FALSE(contains(hello, "oops")) << hello;
  // Graded ones too, their thread before the student's own feedback.
  EXPECT_TRUE(contains(read_text(debate_note()),
                       "\n## Replies\n\n> **Ben Ode** \xC2\xB7 2026-09-12 08:00\n>\n"
                       "> For: fewer solvents.\n\n## Feedback\n\n- Score: 5 / 5\n"))
      << read_text(debate_note());
  // The first sync asks each topic's view once, and none for a course that lists no discussions.
  EXPECT_EQ(views(6001), 1u);
  EXPECT_EQ(views(6002), 1u);
  // No discussion list, no views.
  EXPECT_EQ(canvas.count("/api/v1/courses/505/discussion_topics/"), 0u);
}

TEST_F(RepliesTest, AnUnchangedSyncAsksForNoViewAndANewReplyIsFetched) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto before = times(vault());
  const auto bytes = tree(vault());
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  // An unchanged sync asks only for the topics list, once, and for no view.
  EXPECT_EQ(all_views(), 0u);
  EXPECT_EQ(canvas.count("/api/v1/courses/404/discussion_topics"), 1u);
  EXPECT_EQ(times(vault()), before);
  EXPECT_EQ(tree(vault()), bytes);

  // A classmate answers the student, posted since Canvas made the view.
  {
    std::scoped_lock guard(canvas.lock());
    // The new reply is keyed by 102, the student's answer, and the note is expected to show it
    // nested under that answer.
    topic(6002).new_entries = {
        {102, {105, 22, "<p>Thanks <strong>both</strong>.</p>", "2026-09-05T09:00:00Z"}}};
  }
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(views(6002), 1u);
  EXPECT_EQ(views(6001), 0u);
  const std::string hello = read_text(hello_note());
  EXPECT_TRUE(contains(hello,
                       "> > Welcome, Ana!\n> >\n"
                       "> > > **Ben Ode** \xC2\xB7 2026-09-05 09:00\n> > >\n"
                       "> > > Thanks **both**.\n>\n> > *This reply was deleted.*\n"))
      << hello;
  // The other discussion's note must stay byte for byte as it was.
  EXPECT_EQ(read_text(debate_note()),
            bytes.at("School/Fall/Chemistry 201/Discussions/Debate green chemistry.md"));
  EXPECT_TRUE(contains(read_text(whats_new()),
                       "- Changed discussion: [[School/Fall/Chemistry 201/Discussions/"
                       "Introduce yourself|Introduce yourself]]\n"))
      << read_text(whats_new());

  // And unchanged again: nothing asked.
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(all_views(), 0u);
}

// Deleting the note makes the next sync ask 6002's view again and write the same note. Deleting
// the kept texts makes it ask both views, but since the notes come out the same, no file's time
// changes.
TEST_F(RepliesTest, ANoteGoneOrAStateLostAsksAgain) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string hello = read_text(hello_note());
  fs::remove(hello_note());
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(views(6002), 1u);
  EXPECT_EQ(views(6001), 0u);
  EXPECT_EQ(read_text(hello_note()), hello);

  // The kept replies lost with the engine's data: asked for again, same note.
  fs::remove_all(engine_data() / "canvas_sync_bases");
  // The recorded requests are cleared so only the views of the next run are counted.
  canvas.forget_requests();
  const auto before = times(vault());
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(all_views(), 2u);
  EXPECT_EQ(times(vault()), before);
}

// Where posting comes first, the note says so and links the topic; the view
// is asked only when the list can't tell, and then not again until the
// thread moves.
TEST_F(RepliesTest, RepliesShownOnlyAfterPostingAreASentenceAndALink) {
  // With posting required first, the engine either learns from the list that the student can't see
  // replies and asks no view, or asks the view once and is refused. Either way the note gets a
  // sentence and a link, and no reply text.
  for (const bool list_tells : {true, false}) {
    SCOPED_TRACE(list_tells ? "the list tells" : "the view refuses");
    {
      std::scoped_lock guard(canvas.lock());
      auto& hello = topic(6002);
      hello.require_initial_post = true;
      hello.lists_who_can_see = list_tells;
      hello.entries[0].replies.erase(hello.entries[0].replies.begin());  // not yet posted
    }
    canvas.forget_requests();
    ASSERT_EQ(sync().exit_code, 0) << log();
    // The list that tells costs no view, while the refused view costs one; neither is asked again
    // on the next sync until the thread changes.
    EXPECT_EQ(views(6002), list_tells ? 0u : 1u);
    const std::string note = read_text(hello_note());
    const std::string address = canvas.base() + "/courses/404/discussion_topics/6002";
    EXPECT_TRUE(
        note.ends_with("\nSay hello.\n\n## Replies\n\nCanvas shows the replies to this "
                       "discussion only after you post your own; [reply on Canvas](<" +
                       address + ">) to see them.\n"))
        << note;
    EXPECT_FALSE(contains(note, "Ana")) << note;
    // The refused thread counts as no unread item: the summary is the plain first one.
    EXPECT_EQ(last_line(log()),
              "Synced 2 classes: 11 pages and 1 file new or changed, 9 due dates.");
    canvas.forget_requests();
    ASSERT_EQ(sync().exit_code, 0) << log();
    EXPECT_EQ(views(6002), 0u);

    // The student posts: the thread shows.
    {
      std::scoped_lock guard(canvas.lock());
      topic(6002).entries.push_back(
          {106, FakeCanvas::kStudentId, "<p>Hello all.</p>", "2026-09-06T10:00:00Z"});
    }
    ASSERT_EQ(sync().exit_code, 0) << log();
    const std::string after = read_text(hello_note());
    EXPECT_TRUE(
        contains(after, "> **Sam Student** (you) \xC2\xB7 2026-09-06 10:00\n>\n> Hello all.\n"))
        << after;
    EXPECT_FALSE(contains(after, "only after you post")) << after;

    // Afresh for the next round.
    fs::remove_all(classes());
    fs::remove_all(engine_data() / "canvas_sync_state.json");
    // This guard lasts to the end of the loop body, so it is released before the next round takes
    // the lock again.
    std::scoped_lock guard(canvas.lock());
    canvas.courses = testing::whole_class_school();
    topic(6002).participants = {{21, "Ana Lima"}, {FakeCanvas::kStudentId, "Sam Student"}};
    // A smaller thread for the next round: Ana's post with one reply from the student. That reply
    // is removed at the next round's start as not yet posted.
    topic(6002).entries = {{101,
                            21,
                            "<p>Hi, I'm Ana.</p>",
                            "2026-09-04T10:00:00Z",
                            false,
                            {{102, FakeCanvas::kStudentId, "<p>Welcome!</p>"}}}};
  }
}

// A busy Canvas (503) leaves the last replies in the note, counts the topic
// unread rather than gone, and the next sync fills them in.
TEST_F(RepliesTest, ABusyViewKeepsTheLastRepliesUntilTheNextSync) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string hello = read_text(hello_note());
  {
    std::scoped_lock guard(canvas.lock());
    topic(6002).entries.push_back({107, 21, "<p>Anyone for the lab?</p>", "2026-09-07T10:00:00Z"});
    // A new reply arrives while the view answers 503.
    topic(6002).view_status = 503;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(hello_note()), hello);
  EXPECT_TRUE(contains(log(),
                       "Chemistry 201: couldn't read the replies of discussion \"Introduce "
                       "yourself\" (Canvas answered 503); skipped it."))
      << log();
  // The busy view counts as one unread item, not as a topic gone, so nothing is archived and
  // What's new reports nothing archived.
  EXPECT_EQ(last_line(log()),
            "Synced 2 classes: 0 pages and 0 files new or changed, 9 due dates. 1 item couldn't be "
            "read from Canvas; the log names them.");
  EXPECT_FALSE(fs::exists(chemistry() / "_archive"));
  EXPECT_FALSE(contains(read_text(whats_new()), "Archived")) << read_text(whats_new());

  {
    std::scoped_lock guard(canvas.lock());
    topic(6002).view_status = 0;
  }
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(views(6002), 1u);
  const std::string after = read_text(hello_note());
  EXPECT_TRUE(
      after.ends_with("\n\n> **Ana Lima** \xC2\xB7 2026-09-07 10:00\n>\n"
                      "> Anyone for the lab?\n"))
      << after;
  EXPECT_TRUE(contains(after, "Welcome, Ana!")) << after;
}

// A topic new to the vault whose view is busy still gets its note, without
// its replies, which the next sync brings.
TEST_F(RepliesTest, ABusyViewOnTheFirstSyncWritesTheNoteWithoutReplies) {
  {
    // The view answers 503 on the first sync, so the note is written without its Replies section.
    std::scoped_lock guard(canvas.lock());
    topic(6002).view_status = 503;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string first = read_text(hello_note());
  // The note ends right after the topic's own text.
  EXPECT_TRUE(first.ends_with("\nSay hello.\n")) << first;
  EXPECT_TRUE(contains(log(), "wrote the note without them.")) << log();
  EXPECT_TRUE(contains(last_line(log()), "1 item couldn't be read from Canvas")) << log();
  {
    std::scoped_lock guard(canvas.lock());
    topic(6002).view_status = 0;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(read_text(hello_note()).ends_with(std::string("\nSay hello.\n") + kHelloReplies))
      << read_text(hello_note());
  EXPECT_FALSE(fs::exists(chemistry() / "Discussions" / "Introduce yourself (Canvas).md"));
}

// The replies are part of the note's text like any other: a student's lines
// and a new reply are merged into one note.
TEST_F(RepliesTest, ANewReplyIsMergedIntoTheStudentsEditedNote) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  std::string edited = read_text(hello_note());
  const std::string mine = "\nMy plan: answer Ben too.\n";
  // Twelve is the length of "\nSay hello.\n", so the student's lines go right after it and before
  // the Replies heading.
  edited.insert(edited.find("\nSay hello.\n") + 12, mine);
  write_text(hello_note(), edited);
  {
    std::scoped_lock guard(canvas.lock());
    topic(6002).entries.push_back({108, 22, "<p>Late to the party.</p>", "2026-09-08T10:00:00Z"});
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string merged = read_text(hello_note());
  // The student's lines and the new reply end up in one note, logged as a merge, with no (Canvas)
  // copy.
  EXPECT_TRUE(contains(merged, "\nSay hello.\n" + mine + "\n## Replies\n")) << merged;
  EXPECT_TRUE(
      merged.ends_with("\n\n> **Ben Ode** \xC2\xB7 2026-09-08 10:00\n>\n"
                       "> Late to the party.\n"))
      << merged;
  EXPECT_FALSE(fs::exists(chemistry() / "Discussions" / "Introduce yourself (Canvas).md"));
  EXPECT_TRUE(contains(log(), "Merged Canvas's changes into your edited note")) << log();

  // Unchanged since: no view, the merged note stands.
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(all_views(), 0u);
  EXPECT_EQ(read_text(hello_note()), merged);
}

// A reply is text: no HTML, no wikilink, no front matter or heading of its own.
TEST_F(RepliesTest, HostileRepliesStayText) {
  {
    std::scoped_lock guard(canvas.lock());
    auto& hello = topic(6002);
    // A participant name full of markup must come out escaped inside the bold author marker.
    hello.participants[21] = "**Boss** [[Grades]] <img src=x onerror=alert(1)>";
    hello.entries[0].message =
        "<p>[[Secret note]] and [x](javascript:alert(1))</p><p>---</p><p>title: fake</p>"
        "<p>---</p><p># Not a heading</p><script>alert(1)</script>"
        "<p><a href=\"javascript:alert(2)\">click</a></p>";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string note = read_text(hello_note());
  const std::string replies = note.substr(note.find("\n## Replies\n"));
  EXPECT_TRUE(contains(replies,
                       "> **\\*\\*Boss\\*\\* \\[\\[Grades\\]\\] \\<img src=x "
                       "onerror=alert(1)>** \xC2\xB7 2026-09-04 10:00\n"))
      << replies;
  // Every line of the thread is quoted: none can close front matter or start a heading.
  std::istringstream lines(replies.substr(replies.find("> ")));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with(">")) << line;
  }
  // Only the front matter's two lines may start with ---; the reply's --- paragraphs are quoted
  // like every other line.
  EXPECT_EQ(count_lines_starting(note, "---"), 2u) << note;
  EXPECT_FALSE(contains(replies, "[[Secret")) << replies;
  EXPECT_FALSE(contains(replies, "[[Grades")) << replies;
  EXPECT_FALSE(contains(replies, "<script")) << replies;
  EXPECT_FALSE(contains(replies, "alert(2)")) << replies;
  // Every "](javascript" must follow a backslash, so it can't close link text and open a link.
  for (auto at = replies.find("](javascript"); at != std::string::npos;
       at = replies.find("](javascript", at + 1)) {
    EXPECT_TRUE(at > 0 && replies[at - 1] == '\\') << replies;
  }
}

// The vault is the student's folder: when it goes away during a run, the run
// stops and never makes it again.
TEST_F(CanvasEngineTest, AVaultThatGoesAwayIsNeverMadeAgain) {
  const fs::path moved = home.path() / "Vault moved";
  // When History's first download is asked for, the hook moves the whole vault away. The run must
  // then stop with the vault PROBLEM and not make the vault again.
  canvas.on_request = [&](const std::string& path) {
    // History's first download: Biology is written by then (the class after
    // it is only read ahead meanwhile), History's notes are not.
    if (path.starts_with("/files/2") && fs::exists(vault())) fs::rename(vault(), moved);
  };
  const EngineRun run = sync();
  canvas.on_request = nullptr;
  // Exit 1 with the vault sentence last; the moved folder keeps Biology's notes but none of
  // History's.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(last_line(log()),
            "PROBLEM: The vault folder isn't there any more. Choose your vault again in "
            "Tessarine.");
  EXPECT_FALSE(fs::exists(vault()));
  EXPECT_TRUE(fs::exists(moved / "School" / "Fall" / "Biology 101" / "Biology 101.md"));
  EXPECT_FALSE(
      fs::exists(moved / "School" / "Fall" / "History Rome & Greece" / "History Rome & Greece.md"));
}

TEST_F(CanvasEngineTest, AWriteThatFailedIsNotRecordedAndTheNextRunDoesIt) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  // A file where the announcements' folder belongs: nothing can be saved there.
  const fs::path announcements = biology() / "Announcements";
  // The real folder is moved aside and a file takes its name, so every save into it fails with
  // File exists.
  fs::rename(announcements, home.path() / "kept announcements");
  write_text(announcements, "not a folder");
  {
    std::scoped_lock guard(canvas.lock());
    course(101).announcements[0].message = "<p>Bring goggles and gloves.</p>";
    course(101).pages[1].body = "<p>Cells, revised.</p>";
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
  }
  // Exit 1 with a PROBLEM line counting the failed saves, while the page change in another folder
  // still lands.
  EXPECT_EQ(sync().exit_code, 1);
  EXPECT_EQ(last_line(log()),
            "PROBLEM: Couldn't save 2 notes or files in your vault (File exists). The rest is "
            "synced; the next sync tries again.");
  // The rest went on.
  EXPECT_TRUE(contains(read_text(biology() / "Pages" / "Cell basics.md"), "Cells, revised."));
  // With the obstacle gone, the next run writes both announcement notes, so the failed saves were
  // not recorded as done.
  fs::remove(announcements);
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(announcements / "2026-09-02 First lab.md"), "and gloves"));
  EXPECT_TRUE(fs::exists(announcements / "2026-09-10 Quiz moved.md"));
}

TEST_F(CanvasEngineTest, OneUnreadableAnswerSkipsOneItem) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path note = biology() / "Pages" / "Cell basics.md";
  const std::string before = read_text(note);
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
    course(101).pages[1].body = "<p>New cells.</p>";
    // The page is changed and marked unreadable at once.
    course(101).pages[1].unreadable = true;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), std::string(kQuietSummary) +
                                  " 1 item couldn't be read from Canvas; the log names them.");
  // The run still exits 0: the note keeps its old text, nothing is archived, and the summary and
  // log count one unread item. Once readable, the next run brings the change.
  EXPECT_TRUE(contains(log(), "Biology 101: couldn't read page \"Cell basics\"")) << log();
  EXPECT_EQ(read_text(note), before);
  EXPECT_FALSE(fs::exists(biology() / "_archive"));
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].unreadable = false;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(note), "New cells."));
}

TEST_F(CanvasEngineTest, ADownloadShorterThanCanvasSaysIsRefused) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path guide = biology() / "Files" / "Labs Cells" / "Lab guide.docx";
  {
    std::scoped_lock guard(canvas.lock());
    course(101).files[2].content = "lab guide v2";
    // Canvas lists 4096 bytes while the content is 12, so the download is refused: the old guide
    // stays and no temporary file is left.
    course(101).files[2].listed_size = 4096;
    course(101).files[2].updated_at = "2026-10-01T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(guide), "lab guide v1");
  EXPECT_TRUE(contains(log(), "Files/Labs Cells/Lab guide.docx incomplete or changed")) << log();
  for (const auto& [path, bytes] : tree(biology())) {
    EXPECT_FALSE(contains(path, ".ts-")) << path;
  }
  {
    std::scoped_lock guard(canvas.lock());
    // With listed_size -1 the same content downloads and replaces the guide.
    course(101).files[2].listed_size = -1;
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(guide), "lab guide v2");
}

// Renaming a course moves its folder, rewrites every link inside it to the new name and renames
// its course note. It makes no (Canvas) copies, and a further sync is quiet.
TEST_F(CanvasEngineTest, ARenamedCourseTakesItsRecordsAndRewritesItsLinks) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  {
    std::scoped_lock guard(canvas.lock());
    course(101).name = "Biology 102";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path renamed = classes() / "Biology 102";
  EXPECT_FALSE(fs::exists(biology()));
  // A rename is not an edit the student made, so no notes are counted as kept edits.
  EXPECT_FALSE(contains(last_line(log()), "Kept your edits")) << last_line(log());
  const auto files = tree(renamed);
  for (const auto& [path, bytes] : files) {
    EXPECT_FALSE(contains(path, "(Canvas)")) << path;
    EXPECT_FALSE(contains(bytes, "Fall/Biology 101/")) << path;
  }
  EXPECT_TRUE(contains(files.at("Biology 102.md"), "# Biology 102\n"));
  EXPECT_TRUE(contains(files.at("Pages/Welcome!.md"),
                       "[[School/Fall/Biology 102/Pages/Cell basics|Cell basics]]"));
  // Unchanged since: nothing more to write.
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kQuietSummary);
}

// Killed right after the folder moved, before the course was synced or its
// records saved: the next run finishes the work with no copy beside any note.
TEST_F(CanvasEngineTest, ARenameStoppedHalfwayIsFinishedByTheNextRun) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  {
    std::scoped_lock guard(canvas.lock());
    course(101).name = "Biology 102";
  }
  std::string engine = TESSARINE_ENGINE_EXE;
  std::string verb = "canvas", quiet = "--quiet";
  char* argv[] = {engine.data(), verb.data(), quiet.data(), nullptr};
  pid_t child = 0;
  std::atomic<bool> killed{false};
  // The hook kills the engine once, on the next class's first request, after Biology's folder has
  // moved.
  canvas.on_request = [&](const std::string& path) {
    // The next class's first request: it is read while this one is written,
    // after this one's folder moved.
    if (path == "/api/v1/courses/202" && !killed.exchange(true)) ::kill(child, SIGKILL);
  };
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  canvas.on_request = nullptr;
  ASSERT_TRUE(killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  const fs::path renamed = classes() / "Biology 102";
  // The folder has the new name while its course note still has the old one, which shows the kill
  // came between the move and the sync.
  ASSERT_TRUE(fs::exists(renamed / "Biology 101.md")) << "killed after the move";

  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_FALSE(contains(last_line(log()), "Kept your edits")) << last_line(log());
  for (const auto& [path, bytes] : tree(classes())) {
    // The next run takes the moved folder as the course's own. It leaves no copy, no folder
    // suffixed with the id, and no link to the old name.
    EXPECT_FALSE(contains(path, "(Canvas)") || contains(path, "(101)")) << path;
    EXPECT_FALSE(contains(bytes, "Fall/Biology 101/")) << path;
  }
  EXPECT_FALSE(fs::exists(biology()));
  EXPECT_TRUE(contains(read_text(renamed / "Biology 102.md"), "# Biology 102\n"));
}

// When one of two courses whose names differ only in case concludes, the
// other's folder stays where it is, and the concluded one is left alone.
TEST_F(CanvasEngineTest, FolderNamesStayWhenACaseTwinConcludes) {
  {
    std::scoped_lock guard(canvas.lock());
    FakeCourse twin;
    // A second course, 404, whose name differs from Biology 101 only in case; its folder gets its
    // id because the plain name is taken.
    twin.id = 404;
    twin.name = "BIOLOGY 101";
    twin.term_name = "Fall 2026";
    twin.pages = {{41, "twin", "Twin page", "<p>twin</p>"}};
    canvas.courses.push_back(twin);
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path twin = classes() / "BIOLOGY 101 (404)";
  ASSERT_TRUE(fs::exists(twin / "Pages" / "Twin page.md"));
  const auto concluded = tree(biology());
  {
    std::scoped_lock guard(canvas.lock());
    canvas.courses.erase(canvas.courses.begin());  // Biology 101 concludes
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(fs::exists(twin / "Pages" / "Twin page.md"));
  EXPECT_TRUE(fs::exists(twin / "BIOLOGY 101 (404).md"));
  // The concluded course's folder stays byte for byte, and the twin does not take its name.
  EXPECT_EQ(tree(biology()), concluded);
}

TEST_F(CanvasEngineTest, NoItemIsDroppedWithoutALogLine) {
  {
    std::scoped_lock guard(canvas.lock());
    auto& pages = course(101).pages;
    // A page with id 0 is still written and keyed by its address.
    pages.push_back({0, "no-id", "No id", "<p>Keyed by its address.</p>"});
    testing::FakePage draft{5, "draft", "Draft", "<p>not yet</p>"};
    draft.published = false;
    pages.push_back(draft);
    // A second page with id 1 is skipped as listed twice, leaving the first page's note in place.
    pages.push_back({1, "welcome-again", "Welcome again", "<p>same id</p>"});
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(biology() / "Pages" / "No id.md"), "Keyed by its address."));
  EXPECT_TRUE(contains(log(), "skipped page \"Draft\": it isn't published")) << log();
  EXPECT_TRUE(contains(log(), "skipped page \"Welcome again\": Canvas listed it twice")) << log();
  EXPECT_FALSE(fs::exists(biology() / "Pages" / "Welcome again.md"));
  // Unchanged, the note keyed by its address isn't written again.
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kQuietSummary);
}

TEST_F(CanvasEngineTest, HostileTitlesStayText) {
  {
    std::scoped_lock guard(canvas.lock());
    // A title with a markdown link, a wikilink and a trailing special character that must not
    // survive into any path or file.
    course(101).pages[0].title = "[x](javascript:alert(1)) [[Injected]]\xE2\x80\xA8";
    course(101).assignments[0].name = "<img src=x onerror=alert(1)>";
    // A module item linking to a javascript address; the course note must show it as plain text.
    course(101).modules[0].items.push_back(
        {"ExternalUrl", "Run me", "", 0, "javascript:alert(document.cookie)"});
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto files = tree(biology());
  for (const auto& [path, bytes] : files) {
    EXPECT_FALSE(contains(path, "\xE2\x80\xA8")) << path;
    // "](" unescaped would end a link text and open a link to the script.
    for (auto at = bytes.find("](javascript"); at != std::string::npos;
         at = bytes.find("](javascript", at + 1)) {
      EXPECT_TRUE(at > 0 && bytes[at - 1] == '\\') << path << "\n" << bytes;
    }
    EXPECT_FALSE(contains(bytes, "\xE2\x80\xA8")) << path;
  }
  // The task line links the assignment's note; no tag forms in it or in the note.
  const std::string due = files.at("Due dates.md");
  // The task line links the note by a name with the angle brackets dropped. The link text has the
  // brackets replaced, so no tag form appears.
  EXPECT_TRUE(contains(due,
                       "- [x] [[School/Fall/Biology 101/Assignments/img src=x onerror=alert(1)|"
                       "\xE2\x80\xB9img src=x onerror=alert(1)\xE2\x80\xBA]]"))
      << due;
  EXPECT_FALSE(contains(due, "<img")) << due;
  EXPECT_TRUE(contains(files.at("Assignments/img src=x onerror=alert(1).md"),
                       "\n# \\<img src=x onerror=alert(1)>\n"));
  EXPECT_TRUE(contains(files.at("Biology 101.md"), "- Run me\n"));
}

// Runs the engine, killing it (and failing) if it hasn't ended in two minutes:
// a run that hangs on something in the vault must show as a failure, not a
// test that never ends.
EngineRun run_engine_bounded(const fs::path& scratch) {
  // Same argument setup as killed_sync, but standard error goes to a file and the run is polled
  // rather than waited on.
  std::string engine = TESSARINE_ENGINE_EXE;
  std::string verb = "canvas", quiet = "--quiet";
  char* argv[] = {engine.data(), verb.data(), quiet.data(), nullptr};
  pid_t child = 0;
  EngineRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null; standard output is inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const fs::path err = scratch / "engine.err";
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  // 1200 polls of 100 ms make the two minutes.
  for (int waited = 0; waited < 1200; ++waited) {
    if (waitpid(child, &status, WNOHANG) == child) {
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return run;
    }
    std::this_thread::sleep_for(100ms);
  }
  ::kill(child, SIGKILL);
  waitpid(child, &status, 0);
  // exit_code stays -1, so the caller's own check on it fails too.
  ADD_FAILURE() << "the run hung and was killed";
  return run;
}

// Every regular file under the folder with its bytes, links not followed.
std::map<std::string, std::string> outside_tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // symlink_status does not follow links, so a link inside is skipped rather than read as its
    // target's file.
    if (entry.symlink_status().type() == fs::file_type::regular) {
      files[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
    }
  }
  return files;
}

TEST_F(CanvasEngineTest, LinksAndFifosInTheClassesFolderAreNeverWrittenThroughNorWaitedOn) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path outside = testing::make_folder(home.path() / "outside");
  write_text(outside / "keep.md", "mine");
  write_text(outside / "grades.md", "my grades");
  write_text(outside / "news.md", "my news");
  const auto before = outside_tree(outside);
  // A class's Pages folder, its Grades note and What's new, each a link out
  // of the vault; a FIFO where a file Canvas changed belongs.
  fs::remove_all(biology() / "Pages");
  // The Pages folder, the Grades note and What's new are each turned into a link out of the vault.
  fs::create_directory_symlink(outside, biology() / "Pages");
  fs::remove(biology() / "Grades.md");
  fs::create_symlink(outside / "grades.md", biology() / "Grades.md");
  fs::remove(classes() / "What's new.md");
  fs::create_symlink(outside / "news.md", classes() / "What's new.md");
  const fs::path guide = biology() / "Files" / "Labs Cells" / "Lab guide.docx";
  fs::remove(guide);
  // A FIFO where the changed lab guide goes: opening it to write would block with no reader, which
  // is why the run is bounded.
  ASSERT_EQ(::mkfifo(guide.c_str(), 0600), 0);
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].body = "<p>Cells, revised.</p>";
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
    course(101).files[2].content = "lab guide v2";
    course(101).files[2].updated_at = "2026-10-01T10:00:00Z";
    // Grading Reading 3 makes the Grades note change, so the engine has a reason to write through
    // its link.
    course(101).assignments[3].score = 7;
    course(101).assignments[3].grade = "7";
    course(101).assignments[3].points_possible = 10;
    course(101).assignments[3].workflow_state = "graded";
  }
  const EngineRun run = run_engine_bounded(home.path());
  EXPECT_EQ(run.exit_code, 0) << log();
  // Nothing outside the vault changed through any link.
  EXPECT_EQ(outside_tree(outside), before);
  // The FIFO and the Grades link are still in place, not replaced, and each is logged as skipped.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(guide)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(biology() / "Grades.md")));
  EXPECT_TRUE(contains(log(), "Skipped School/Fall/Biology 101/Grades.md")) << log();
  EXPECT_TRUE(contains(log(), "Skipped School/Fall/Biology 101/Files/Labs Cells/Lab guide.docx"))
      << log();
  EXPECT_TRUE(contains(last_line(log()), "couldn't be read from Canvas")) << last_line(log());
  // Nothing new was made for them elsewhere either.
  for (const auto& [path, bytes] : tree(classes())) {
    EXPECT_FALSE(contains(path, "(Canvas)") || contains(path, ".ts-")) << path;
  }
}

// The feedback's folder a link out of the vault, then a FIFO where a
// comment's file belongs: nothing outside is written, nothing waits.
TEST_F(WholeClassTest, FeedbackFilesNeverGoThroughALinkNorWaitOnAFifo) {
  const fs::path outside = testing::make_folder(home.path() / "outside");
  write_text(outside / "keep.md", "mine");
  testing::make_folder(chemistry());
  // The Feedback folder is a link out of the vault before the first sync, and the teacher's file
  // must not land there.
  fs::create_directory_symlink(outside, chemistry() / "Feedback");
  {
    std::scoped_lock guard(canvas.lock());
    give_feedback(assignment(404, 4001));
  }
  EngineRun run = run_engine_bounded(home.path());
  EXPECT_EQ(run.exit_code, 0) << log();
  EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"keep.md", "mine"}}));
  EXPECT_TRUE(contains(log(), "Skipped School/Fall/Chemistry 201/Feedback")) << log();

  fs::remove(chemistry() / "Feedback");
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path marked = chemistry() / "Feedback" / "marked report.pdf";
  ASSERT_EQ(read_text(marked), "%PDF marked");
  fs::remove(marked);
  // A FIFO takes the feedback file's place, and the content on Canvas changes so the engine tries
  // to write it again.
  ASSERT_EQ(::mkfifo(marked.c_str(), 0600), 0);
  {
    std::scoped_lock guard(canvas.lock());
    assignment(404, 4001).comments.front().files.front().content = "%PDF marked again";
  }
  run = run_engine_bounded(home.path());
  EXPECT_EQ(run.exit_code, 0) << log();
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(marked)));
}

TEST_F(CanvasEngineTest, AClassFolderThatIsALinkIsSkippedWithItsRecordsKept) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path outside = testing::make_folder(home.path() / "outside");
  // Biology's real folder is moved aside and a link to an empty outside folder takes its place.
  fs::rename(biology(), home.path() / "kept biology");
  fs::create_directory_symlink(outside, biology());
  const EngineRun run = run_engine_bounded(home.path());
  EXPECT_EQ(run.exit_code, 0) << log();
  // Nothing is written into the outside folder. Once the folder is put back, the sync is quiet, so
  // the records were kept.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(contains(log(), "Skipped Biology 101: School/Fall/Biology 101 is a link")) << log();
  // Put back, the class is synced where it was, nothing archived or copied.
  fs::remove(biology());
  fs::rename(home.path() / "kept biology", biology());
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kQuietSummary);
}

TEST_F(CanvasEngineTest, ALockThatIsNotAFileStopsTheRunWithASentence) {
  // A directory where the lock file goes makes locking fail. The run must stop before any class
  // folder is made.
  fs::create_directories(engine_data() / "canvas_sync.lock");
  EXPECT_EQ(sync().exit_code, 1);
  EXPECT_TRUE(last_line(log()).starts_with("PROBLEM: Tessarine couldn't lock its Canvas sync: "))
      << log();
  EXPECT_FALSE(fs::exists(classes()));
}

// A grade shows in the note's Feedback section, merged with what the
// student wrote: nothing copied beside it.
TEST_F(CanvasEngineTest, AGradeOnAnEditedNoteIsMergedIntoItsFeedback) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path note = biology() / "Assignments" / "Reading 3.md";
  const std::string edited = read_text(note) + "\nMy plan: read it twice.\n";
  write_text(note, edited);
  {
    std::scoped_lock guard(canvas.lock());
    // Reading 3 is graded and Reading 4 submitted. The grade merges into the edited note's
    // Feedback section with no copy beside it.
    course(101).assignments[3].score = 9;
    course(101).assignments[3].grade = "9";
    course(101).assignments[3].workflow_state = "graded";
    course(101).assignments[4].workflow_state = "submitted";
    course(101).assignments[4].submitted_at = "2026-10-02T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string merged = read_text(note);
  EXPECT_TRUE(merged.starts_with(edited.substr(0, edited.find("My plan")))) << merged;
  EXPECT_TRUE(contains(merged, "My plan: read it twice.")) << merged;
  EXPECT_TRUE(contains(merged, "## Feedback\n\n- Score: 9")) << merged;
  EXPECT_FALSE(fs::exists(biology() / "Assignments" / "Reading 3 (Canvas).md"));
  EXPECT_FALSE(contains(last_line(log()), "Kept your edits")) << last_line(log());
  // The grades cell is expected to end at the bare score 9.
  EXPECT_TRUE(contains(read_text(biology() / "Grades.md"), "#Feedback\\|9]]"))
      << read_text(biology() / "Grades.md");
}

TEST_F(CanvasEngineTest, AScoreNoScoreCanBeIsAnUnreadableItemWhoseNoteStands) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path note = biology() / "Assignments" / "Reading 3.md";
  const std::string before = read_text(note);
  {
    std::scoped_lock guard(canvas.lock());
    // A score of 1e308 out of 10 is an impossible score; the item is expected to be counted
    // unreadable and its note left as it was.
    course(101).assignments[3].score = 1e308;
    course(101).assignments[3].points_possible = 10;
    course(101).assignments[3].workflow_state = "graded";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), std::string(kQuietSummary) +
                                  " 1 item couldn't be read from Canvas; the log names them.");
  EXPECT_EQ(read_text(note), before);
  EXPECT_FALSE(fs::exists(biology() / "_archive"));
  for (const auto& [path, bytes] : tree(classes())) {
    // A run of zeros would mean the score had been printed out in full somewhere.
    EXPECT_FALSE(contains(bytes, "0000000000000")) << path;
  }
}

// A list that couldn't be read proves nothing gone: nothing is archived
// because of it, and the summary counts it.
struct BrokenList {
  // One broken list: a name for the instance, whether it is the files list or the pages list, and
  // the status and body Canvas answers with.
  const char* name;
  bool files;
  int status;
  const char* body;
};

class BrokenListTest : public CanvasEngineTest, public ::testing::WithParamInterface<BrokenList> {};

TEST_P(BrokenListTest, ArchivesNothingAndIsCounted) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto notes = tree(biology());
  {
    std::scoped_lock guard(canvas.lock());
    // files selects which list answers wrongly: Biology's files list or its pages list.
    auto& answer = GetParam().files ? course(101).files_answer : course(101).pages_answer;
    answer = std::pair<int, std::string>(GetParam().status, GetParam().body);
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_FALSE(fs::exists(biology() / "_archive")) << log();
  // Every note from the first sync still exists where it was.
  for (const auto& [path, bytes] : notes) EXPECT_TRUE(fs::exists(biology() / path)) << path;
  EXPECT_TRUE(contains(last_line(log()), "couldn't be read from Canvas")) << last_line(log());
  EXPECT_FALSE(contains(read_text(classes() / "What's new.md"), "Archived")) << log();
}

// For each list: a server error, invalid UTF-8, a body cut short, and a body that isn't an array.
const BrokenList kBrokenLists[] = {
    {"PagesServerError", false, 500, "{}"},
    {"PagesInvalidUtf8", false, 200,
     "[{\"page_id\": 1, \"url\": \"welcome\", \"title\": \"\xff\"}]"},
    {"PagesCutOff", false, 200, "[{\"page_id\": 1, \"url\": \"wel"},
    {"PagesNotAList", false, 200, "{\"pages\": []}"},
    {"FilesServerError", true, 500, "{}"},
    {"FilesCutOff", true, 200, "[{\"id\": 11, \"display_name\": "},
    {"FilesNotAList", true, 200, "\"files\""},
};
// The param's name gives each instance its test name.
INSTANTIATE_TEST_SUITE_P(Lists, BrokenListTest, ::testing::ValuesIn(kBrokenLists),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CanvasEngineTest, WhatsNewKeepsARunsChangesUntilItCanShowThem) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path news = classes() / "What's new.md";
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].body = "<p>Cells, revised.</p>";
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
  }
  // What's new can't be written this time (a folder in its place).
  fs::remove(news);
  // What's new can't be written while a folder holds its name. The page change must still be shown
  // once by the next run, and not again.
  fs::create_directory(news);
  ASSERT_EQ(sync().exit_code, 0) << log();
  fs::remove(news);
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string shown = read_text(news);
  EXPECT_EQ(
      count_lines_starting(shown, "- Changed page: [[School/Fall/Biology 101/Pages/Cell basics|"),
      1u)
      << shown;
  // Told once: the next run adds nothing.
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(news), shown);
}

TEST_F(CanvasEngineTest, WhatsNewTellsWhatARunKilledBeforeRecordingWrote) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].body = "<p>Cells, revised.</p>";
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
    course(101).files[0].content = std::string(3000, 'T');
    course(101).files[0].updated_at = "2026-10-01T10:00:00Z";
  }
  // Killed once the second class is being read: Biology's notes are written,
  // and its record may or may not be.
  ASSERT_TRUE(killed_sync(
      canvas, [](const std::string& path) { return path.starts_with("/api/v1/courses/202/"); },
      300ms));
  // Biology's record may or may not have been saved before the kill. Either way the next run must
  // show the changed page in What's new exactly once.
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string shown = read_text(classes() / "What's new.md");
  EXPECT_EQ(
      count_lines_starting(shown, "- Changed page: [[School/Fall/Biology 101/Pages/Cell basics|"),
      1u)
      << shown;
}

TEST_F(CanvasEngineTest, ARenamedClassIsOneLineInWhatsNew) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  {
    std::scoped_lock guard(canvas.lock());
    course(101).name = "Biology 102";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string shown = read_text(classes() / "What's new.md");
  // The rename is one line naming both the old and new class names, with no Changed lines for the
  // notes it moved.
  EXPECT_TRUE(contains(shown, "- Renamed: Biology 101 \u2192 Biology 102\n")) << shown;
  EXPECT_FALSE(contains(shown, "Changed ")) << shown;
}

// A student's own folder whose name differs only in case keeps priority. The course goes to a
// folder with its id, and the student's folder is untouched.
TEST_F(CanvasEngineTest, ANewClassNeverTakesACaseTwinOfTheStudentsFolder) {
  const fs::path mine = testing::make_folder(classes() / "biology 101");
  write_text(mine / "mine.md", "my own notes");
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(tree(mine), (std::map<std::string, std::string>{{"mine.md", "my own notes"}}));
  EXPECT_TRUE(fs::exists(classes() / "Biology 101 (101)" / "Pages" / "Cell basics.md"));
}

TEST_F(CanvasEngineTest, AClassKilledWhileItsFolderFillsIsFinishedInThatFolder) {
  // Biology's first download: its folder is made, its notes not yet.
  ASSERT_TRUE(
      killed_sync(canvas, [](const std::string& path) { return path.starts_with("/store/"); }));
  // The class's folder exists though its notes were not yet written when the engine was killed.
  ASSERT_TRUE(fs::exists(biology()));
  ASSERT_EQ(sync().exit_code, 0) << log();
  for (const auto& entry : fs::directory_iterator(classes())) {
    EXPECT_FALSE(contains(entry.path().filename().string(), "(101)")) << entry.path();
  }
  EXPECT_TRUE(fs::exists(biology() / "Biology 101.md"));
}

// The class calendar: each event a line the brain reads, in local time, by
// time; deleted and hidden ones left out; hostile text kept text.
TEST_F(CanvasEngineTest, TheClassCalendarIsANoteOfEventLinesInLocalTime) {
  ::setenv("TZ", "XYZ+5", 1);  // five hours behind UTC
  // Builds a UTC time days from now at a fixed clock time, such as in_days(3, "15:00:00"). Because
  // the dates are relative, the events stay upcoming whenever the test runs.
  const auto in_days = [](int days, const char* time) {
    const std::time_t when = std::time(nullptr) + days * 24L * 3600;
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
    return std::string(day) + "T" + time + "Z";
  };
  {
    std::scoped_lock guard(canvas.lock());
    // Three events to show, one with markup and a newline in its title, plus one deleted and one
    // hidden event to leave out.
    course(101).events = {
        {7001, "Midterm exam", in_days(3, "15:00:00"), in_days(3, "16:30:00"), false, "",
         "Science Hall", "Room 101", "<p>Bring a <b>pencil</b>.</p>"},
        {7002, "Field trip", in_days(5, "05:00:00"), in_days(5, "05:00:00"), true,
         in_days(5, "05:00:00").substr(0, 10), "", "", ""},
        {7003, "Review [[Grades]] <script>x</script>\nsecond line", in_days(1, "02:00:00"),
         in_days(1, "03:00:00"), false, "", "", "", ""},
        {7004, "Cancelled", in_days(2, "15:00:00"), "", false, "", "", "", "", "deleted"},
        {7005, "Hidden", in_days(2, "15:00:00"), "", false, "", "", "", "", "active", true},
    };
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string note = read_text(biology() / "Calendar.md");
  std::vector<contract::EventLine> events;
  std::istringstream lines(note);
  for (std::string line; std::getline(lines, line);) {
    if (auto event = contract::parse_event_line(line)) events.push_back(*event);
  }
  // Three event lines, in time order: 7003 tomorrow at 02:00Z, then the midterm in three days,
  // then the all-day trip in five.
  ASSERT_EQ(events.size(), 3u) << note;
  // 02:00 UTC is 21:00 the day before, five hours behind.
  EXPECT_EQ(events[0].day, in_days(0, "00:00:00").substr(0, 10)) << note;
  EXPECT_EQ(events[0].when, "21:00\u201322:00");
  EXPECT_FALSE(contains(events[0].title, "[[")) << events[0].title;
  EXPECT_TRUE(contains(events[0].title, "\\<script>")) << events[0].title;
  EXPECT_EQ(events[1].title, "Midterm exam");
  EXPECT_EQ(events[1].when, "10:00\u201311:30");
  EXPECT_TRUE(contains(events[1].rest, "Science Hall, Room 101")) << events[1].rest;
  EXPECT_TRUE(contains(events[1].rest, "[on Canvas](<" + canvas.base() + "/calendar?event_id=7001"))
      << events[1].rest;
  EXPECT_EQ(events[2].title, "Field trip");
  EXPECT_EQ(events[2].when, "all day");
  EXPECT_TRUE(contains(note, "  Bring a **pencil**.\n")) << note;
  EXPECT_FALSE(contains(note, "Cancelled") || contains(note, "Hidden")) << note;
  EXPECT_TRUE(contains(read_text(biology() / "Biology 101.md"),
                       "[[School/Fall/Biology 101/Calendar|Calendar]]"));
  // Unchanged, it is not written again.
  const auto written = fs::last_write_time(biology() / "Calendar.md");
  ASSERT_EQ(sync().exit_code, 0) << log();
  ::unsetenv("TZ");
  // Unchanged events leave the file's modification time alone.
  EXPECT_EQ(fs::last_write_time(biology() / "Calendar.md"), written);
}

TEST_F(CanvasEngineTest, ACalendarCanvasWontGiveKeepsItsLastNote) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const std::string before = read_text(biology() / "Calendar.md");
  {
    std::scoped_lock guard(canvas.lock());
    // A calendar answer of 500 keeps the previous note as it was and its link in the course note.
    course(101).events_status = 500;
    course(101).events = {{7001, "Exam", "2030-01-01T10:00:00Z"}};
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(biology() / "Calendar.md"), before);
  EXPECT_TRUE(contains(read_text(biology() / "Biology 101.md"), "|Calendar]]"));
}

// A student's lines and Canvas's changes that don't meet end up in one note,
// sync after sync; What's new and the log say so.
TEST_F(CanvasEngineTest, AnEditedNoteTakesCanvassChangesMergedInto) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path note = biology() / "Pages" / "Cell basics.md";
  const std::string mine = "\n> My own summary: cells are small.\n";
  // The student adds a quoted summary at the end, away from the page text Canvas changes, so the
  // two edits don't meet.
  write_text(note, read_text(note) + mine);
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].body = "<p>A cell is the unit of life.</p>";
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(note), "A cell is the unit of life.")) << read_text(note);
  EXPECT_TRUE(contains(read_text(note), mine)) << read_text(note);
  EXPECT_FALSE(fs::exists(biology() / "Pages" / "Cell basics (Canvas).md"));
  EXPECT_TRUE(contains(log(),
                       "Merged Canvas's changes into your edited note "
                       "School/Fall/Biology 101/Pages/Cell basics.md."))
      << log();
  EXPECT_TRUE(contains(read_text(classes() / "What's new.md"),
                       "- Merged Canvas's changes into your edited note "
                       "[[School/Fall/Biology 101/Pages/Cell basics|Cell basics]]\n"));
  // A merge is not a kept edit, so the summary does not mention one.
  EXPECT_FALSE(contains(last_line(log()), "Kept your edits")) << last_line(log());

  // Nothing new: the merged note stands.
  const std::string merged = read_text(note);
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(note), merged);
  EXPECT_EQ(last_line(log()), kQuietSummary);

  // A later change is merged again, the student's lines still there.
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].body = "<p>A cell is the unit of all life.</p>";
    course(101).pages[1].updated_at = "2026-10-08T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(note), "A cell is the unit of all life.")) << read_text(note);
  EXPECT_TRUE(contains(read_text(note), mine)) << read_text(note);
  EXPECT_FALSE(fs::exists(biology() / "Pages" / "Cell basics (Canvas).md"));
}

// Without the text last written (lost, or from before it was kept), nothing
// is merged and nothing is lost: Canvas's version goes beside, as before.
TEST_F(CanvasEngineTest, WithoutItsBaseAnEditedNoteKeepsCanvassVersionBeside) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path bases = engine_data() / "canvas_sync_bases";
  ASSERT_TRUE(fs::is_directory(bases));
  const fs::path note = biology() / "Pages" / "Cell basics.md";
  const std::string edited = read_text(note) + "\nmine\n";
  write_text(note, edited);
  // Dropping the kept texts leaves nothing to merge against, so the edited note stays and Canvas's
  // version goes beside it.
  fs::remove_all(bases);
  {
    std::scoped_lock guard(canvas.lock());
    course(101).pages[1].body = "<p>A cell is the unit of life.</p>";
    course(101).pages[1].updated_at = "2026-10-01T10:00:00Z";
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(read_text(note), edited);
  EXPECT_TRUE(contains(read_text(biology() / "Pages" / "Cell basics (Canvas).md"),
                       "A cell is the unit of life."));
}

// A note's kept text goes with its record: archived, it is dropped.
TEST_F(CanvasEngineTest, ANotesKeptTextGoesWithItsRecord) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path bases = engine_data() / "canvas_sync_bases";
  // Counts the kept texts, one per note the engine keeps a record of.
  const auto count = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(bases)) ++n;
    return n;
  };
  const std::size_t before = count();
  {
    std::scoped_lock guard(canvas.lock());
    // Removing a page from Canvas archives its note and drops exactly one kept text.
    course(101).pages.erase(course(101).pages.begin() + 2);  // "CELL BASICS"
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(count(), before - 1);
}

// A full disk is a failed save, downloads too: never "Synced". Needs a
// small file system of its own (a tmpfs, which root can mount).
TEST_F(CanvasEngineTest, AFullDiskIsAFailedSaveNeverSynced) {
  const fs::path small = home.path() / "small";
  fs::create_directories(small);
  // A 1 MB tmpfs; mounting needs privileges the test may lack, in which case it skips.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "No small file system to fill here (mounting needs root).";
  }
  // Unmounts on every exit from the test. MNT_DETACH detaches the mount even if a file in it is
  // still open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const fs::path vault = testing::make_folder(small / "Vault");
  configure({{"canvas_url", canvas.base() + "/"},
             {"token", FakeCanvas::kToken},
             {"vault", vault.string()},
             {"term_folder", "School"}});
  {
    std::scoped_lock guard(canvas.lock());
    // A 2 MB syllabus can't fit in 1 MB, while the notes can.
    course(101).files[0].content = std::string(2 * 1024 * 1024, 'S');
  }
  EXPECT_EQ(sync().exit_code, 1);
  const std::string last = last_line(log());
  EXPECT_TRUE(last.starts_with("PROBLEM: Couldn't save ")) << last;
  EXPECT_TRUE(contains(last, "No space left on device")) << last;
  // The run ends with a PROBLEM line naming the full disk, and the log names the download that
  // failed.
  EXPECT_TRUE(contains(log(), "couldn't download Files/Syllabus.pdf")) << log();
  // The notes fit: the download alone is what couldn't be saved.
  EXPECT_TRUE(fs::exists(vault / "School" / "Biology 101" / "Biology 101.md"));
}

// The classes a student chooses: what the engine lists for the launcher's
// switches, and which classes a run then takes.
class ClassChoiceTest : public CanvasEngineTest {
 protected:
  // Adds two concluded classes: 505, whose term ended, and 606, whose teacher concluded it.
  ClassChoiceTest() {
    std::scoped_lock guard(canvas.lock());
    FakeCourse physics;  // its term ended
    physics.id = 505;
    physics.name = "Physics 090";
    physics.term_name = "Spring 2026";
    physics.enrollment_state = "completed";
    physics.pages = {{51, "forces", "Forces", "<p>F = ma</p>"}};
    FakeCourse latin;  // its teacher concluded it
    latin.id = 606;
    latin.name = "Latin I";
    latin.term_name = "Spring 2026";
    latin.enrollment_state = "completed";
    latin.concluded_by_teacher = true;
    latin.pages = {{61, "verbs", "Verbs", "<p>amo, amas</p>"}};
    canvas.courses.push_back(physics);
    canvas.courses.push_back(latin);
  }

  // A null argument leaves its key out. Arrays name the classes, by string or number ids, to leave
  // out or to bring in.
  void choose(const nlohmann::json& leave_out, const nlohmann::json& bring_in) {
    nlohmann::json settings = {{"canvas_url", canvas.base()},
                               {"token", FakeCanvas::kToken},
                               {"vault", vault().string()},
                               {"term_folder", "School/Fall"}};
    if (!leave_out.is_null()) settings["leave_out"] = leave_out;
    if (!bring_in.is_null()) settings["bring_in"] = bring_in;
    configure(settings);
  }

  // Reads the classes the engine has seen; when read_seen_classes gives nothing, the list is
  // empty.
  std::vector<contract::SeenClass> seen() const {
    return contract::read_seen_classes(read_text(engine_data() / "canvas_classes.json"))
        .value_or(std::vector<contract::SeenClass>{});
  }

  // One line per class, as "id name | term", with " concluded" appended when it applies.
  static std::string described(const std::vector<contract::SeenClass>& classes) {
    std::string text;
    for (const auto& seen : classes) {
      text += seen.id + " " + seen.name + " | " + seen.term + (seen.concluded ? " concluded" : "") +
              "\n";
    }
    return text;
  }

  // Whether any request of the run was about the class: its own addresses,
  // or a list of several classes' items naming it.
  bool asked_for_class(long long id) const {
    // The path must equal the course address or continue with a slash, so course 101 does not
    // match course 1010.
    const std::string own = "/api/v1/courses/" + std::to_string(id);
    const std::string context = "course_" + std::to_string(id);
    for (const auto& request : canvas.requests()) {
      if (request.path == own || request.path.starts_with(own + "/") ||
          contains(request.query, context)) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(ClassChoiceTest, EveryClassSeenIsListedAndOnlyActiveOnesComeIn) {
  EXPECT_FALSE(fs::exists(engine_data() / "canvas_classes.json"));
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(last_line(log()), kFirstSummary);
  // Not open yet (303) is no class to choose; both kinds of concluded are.
  EXPECT_EQ(described(seen()),
            "101 Biology 101 | Fall 2026\n"
            "202 History: Rome & Greece | Spring 2027\n"
            "505 Physics 090 | Spring 2026 concluded\n"
            "606 Latin I | Spring 2026 concluded\n");
  EXPECT_FALSE(fs::exists(classes() / "Physics 090"));
  EXPECT_FALSE(fs::exists(classes() / "Latin I"));
  EXPECT_FALSE(asked_for_class(505));
  // Concluded classes are listed and counted but not synced, and none of their addresses is asked.
  EXPECT_TRUE(contains(log(), "Found 2 concluded classes.")) << log();
  // Two lists, the second for the classes whose enrollment ended, in every
  // state a student's class can end in.
  std::vector<std::string> lists;
  for (const auto& request : canvas.requests()) {
    if (request.path == "/api/v1/courses") lists.push_back(request.query);
  }
  // Exactly two course lists are asked, active first and completed second.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(contains(lists[0], "enrollment_state=active")) << lists[0];
  EXPECT_TRUE(contains(lists[1], "enrollment_state=completed")) << lists[1];

  // Unchanged, the list isn't written again.
  const auto written = fs::last_write_time(engine_data() / "canvas_classes.json");
  // The pause makes a rewrite show as a later time even where file times are coarse.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(fs::last_write_time(engine_data() / "canvas_classes.json"), written);
}

TEST_F(ClassChoiceTest, AClassSwitchedOffKeepsItsFolderAndComesBackWithoutDuplicates) {
  ASSERT_EQ(sync().exit_code, 0) << log();
  const fs::path intro = history() / "Pages" / "Intro.md";
  const std::string mine = "\n> My own summary of the intro.\n";
  write_text(intro, read_text(intro) + mine);
  write_text(history() / "My notes.md", "the student's own note");
  // A snapshot of History's folder with the student's own note and edit, to check that leaving it
  // out changes nothing.
  const auto kept = tree(history());

  // Switched off (and a bad entry beside it, which costs nothing), while
  // Canvas adds a page and changes the one the student edited.
  choose({"202", nullptr, "x"}, nullptr);
  {
    std::scoped_lock guard(canvas.lock());
    course(202).pages.push_back({32, "legions", "Legions", "<p>Many soldiers.</p>"});
    course(202).pages[0].body =
        "<p><a href=\"/courses/202/files/22/download\" "
        "data-api-endpoint=\"https://x/api/v1/courses/202/files/22\">Timeline</a> of Rome.</p>";
    course(202).pages[0].updated_at = "2026-10-01T10:00:00Z";
  }
  canvas.forget_requests();
  ASSERT_EQ(sync().exit_code, 0) << log();
  // 130 due dates: Biology's alone, since History is left out.
  EXPECT_EQ(last_line(log()), "Synced 1 class: 0 pages and 0 files new or changed, 130 due dates.");
  EXPECT_TRUE(contains(log(), "Left out 1 class you switched off: History: Rome & Greece."))
      << log();
  // No request mentions History while it is switched off.
  EXPECT_FALSE(asked_for_class(202));
  EXPECT_EQ(tree(history()), kept) << "not archived, moved, updated or deleted";
  // Still listed, shown switched off by the launcher.
  EXPECT_TRUE(contains(described(seen()), "202 History: Rome & Greece | Spring 2027\n"));

  // Switched on again it goes on from its records: the edited note takes
  // Canvas's change merged in (its kept text was there all along), and no
  // note or folder is made twice.
  choose(nlohmann::json::array(), nullptr);
  // With the list empty, History comes back; its edited page takes Canvas's change merged in.
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto after = tree(history());
  EXPECT_TRUE(contains(after.at("Pages/Intro.md"), "of Rome.")) << after.at("Pages/Intro.md");
  EXPECT_TRUE(contains(after.at("Pages/Intro.md"), mine)) << after.at("Pages/Intro.md");
  EXPECT_EQ(after.at("My notes.md"), "the student's own note");
  EXPECT_TRUE(contains(after.at("Pages/Legions.md"), "Many soldiers."));
  for (const auto& [path, bytes] : kept) EXPECT_TRUE(after.contains(path)) << path;
  std::size_t notes = 0;
  for (const auto& [path, bytes] : after) {
    EXPECT_FALSE(contains(path, "(Canvas)") || contains(path, " (2)") || contains(path, "(202)"))
        << path;
    if (path.starts_with("Pages/")) ++notes;
  }
  // Only Intro and Legions are under Pages: no note was made twice.
  EXPECT_EQ(notes, 2u);
  // No second folder for History with its id was made.
  EXPECT_FALSE(fs::exists(classes() / "History Rome & Greece (202)"));
  EXPECT_TRUE(last_line(log()).starts_with("Synced 2 classes: 2 pages and 0 files")) << log();
}

TEST_F(ClassChoiceTest, ConcludedClassesBroughtInAreSynced) {
  // 505 as a string and 606 as a number both bring a concluded class in.
  choose(nullptr, {"505", 606});
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(classes() / "Physics 090" / "Pages" / "Forces.md"), "F = ma"));
  EXPECT_TRUE(contains(read_text(classes() / "Latin I" / "Pages" / "Verbs.md"), "amo, amas"));
  EXPECT_TRUE(contains(log(), "Brought in 2 concluded classes: Physics 090, Latin I.")) << log();
  EXPECT_TRUE(last_line(log()).starts_with("Synced 4 classes: ")) << log();

  // Switched off again, the concluded class stops coming in; its folder stays.
  const auto physics = tree(classes() / "Physics 090");
  {
    std::scoped_lock guard(canvas.lock());
    course(505).pages.clear();
  }
  // 505 is switched off again; its folder stays exactly as it was, even though its page is gone on
  // Canvas.
  choose(nullptr, {"606"});
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_EQ(tree(classes() / "Physics 090"), physics);
  EXPECT_TRUE(last_line(log()).starts_with("Synced 3 classes: ")) << log();
}

TEST_F(ClassChoiceTest, AClassInBothListsIsActive) {
  {
    std::scoped_lock guard(canvas.lock());
    // Another section's enrollment of Biology ended; Canvas lists it twice.
    FakeCourse ended = course(101);
    // A copy of Biology with a completed enrollment, so Canvas lists it in both lists.
    ended.enrollment_state = "completed";
    canvas.courses.push_back(ended);
  }
  ASSERT_EQ(sync().exit_code, 0) << log();
  const auto classes_seen = seen();
  ASSERT_FALSE(classes_seen.empty());
  EXPECT_EQ(classes_seen.front().id, "101");
  EXPECT_FALSE(classes_seen.front().concluded);
  // Biology appears once, first, and not concluded.
  EXPECT_EQ(std::count_if(classes_seen.begin(), classes_seen.end(),
                          [](const auto& seen) { return seen.id == "101"; }),
            1);
}

TEST_F(ClassChoiceTest, ConcludedClassesCanvasWontListWaitAndStayListed) {
  choose(nullptr, {"505"});
  ASSERT_EQ(sync().exit_code, 0) << log();
  ASSERT_TRUE(fs::exists(classes() / "Physics 090"));
  const auto physics = tree(classes() / "Physics 090");
  {
    std::scoped_lock guard(canvas.lock());
    course(505).pages[0].body = "<p>F = ma, revised</p>";
    course(505).pages[0].updated_at = "2026-10-01T10:00:00Z";
  }
  // The completed list answers 403: the brought-in class waits with its folder unchanged, and the
  // seen list keeps both concluded classes.
  canvas.concluded_list_status = 403;
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(log(),
                       "Couldn't read your concluded classes from Canvas (Canvas answered "
                       "403); the ones you brought in wait for the next sync."))
      << log();
  EXPECT_EQ(tree(classes() / "Physics 090"), physics);
  EXPECT_TRUE(contains(described(seen()), "505 Physics 090 | Spring 2026 concluded\n"));
  EXPECT_TRUE(contains(described(seen()), "606 Latin I | Spring 2026 concluded\n"));

  // The list comes back: so does the class, with what changed meanwhile.
  canvas.concluded_list_status = 0;
  // With the list readable again, the class comes back with the change made meanwhile.
  ASSERT_EQ(sync().exit_code, 0) << log();
  EXPECT_TRUE(contains(read_text(classes() / "Physics 090" / "Pages" / "Forces.md"), "revised"));
}

}  // namespace
}  // namespace tessarine
