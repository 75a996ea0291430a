// `brain --graph-json VAULT` through the real engine program, on fixture
// vaults: the document's counts, nodes and edges, and its failures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "fixture_vault.hpp"

// The engine is spawned with the test process's own environment, passed through unchanged.
extern char** environ;

namespace tessarine::brain {
namespace {

using ::testing::ElementsAre;
using testing::FixtureVault;
using ::testing::HasSubstr;

// The status stays -1 when the engine could not be spawned or did not exit normally. `out` holds
// all of standard output and `err` all of standard error.
struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Puts the engine path in front of `args` as argv[0]. `args` is taken by value, so the `data()`
// pointers stored in `argv` stay valid for the whole call. Standard output comes back through a
// pipe that is read to its end. Standard error goes to a temporary file rather than a second pipe,
// so the child never stalls on a full error pipe while the parent is still draining standard
// output.
Run run_engine(std::vector<std::string> args) {
  args.insert(args.begin(), TESSARINE_ENGINE_EXE);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // `mkstemp` fills in the X's in place, so afterwards `err_path` names the file that is read back
  // and unlinked below.
  char err_path[] = "/tmp/brain-stderr-XXXXXX";
  const int err_fd = ::mkstemp(err_path);
  int out_pipe[2];
  // If either descriptor cannot be made, the result is a default Run: status -1 and no output.
  if (err_fd < 0 || ::pipe(out_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These two dup2 actions run in the child only, after the fork. The child's standard output
  // becomes the pipe's write end and its standard error the temporary file.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  // Closing the read end in the child leaves the parent as its only reader.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  pid_t pid = 0;
  Run run;
  // `posix_spawn` does not search PATH, so TESSARINE_ENGINE_EXE must be a usable path to the
  // engine program.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  // The parent closes its own write end just before this point, so `read` returns 0 once the
  // child's standard output closes. Waiting only after the pipe is drained keeps a child that
  // writes more than the pipe holds from blocking forever.
  if (spawned == 0) {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, got);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal is reported as -1, just like a failed spawn.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out_pipe[0]);
  ::close(err_fd);
  // Standard error is read back from the file only after the child has exited and the parent's
  // descriptor is closed.
  std::ifstream err(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  ::unlink(err_path);
  return run;
}

// With exceptions turned off, malformed JSON comes back as a discarded value rather than a throw,
// so tests check `is_discarded()`.
nlohmann::json parse(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

// Every link form, the things that are not links, and the files that are
// not nodes.
void write_study_vault(const FixtureVault& vault) {
  // Home.md carries a tag in its front matter, an inline tag, and a front-matter link. It links
  // Plan three ways: by a lower-case alias, by full path and by a heading. It also has self-links,
  // an embed, a percent-encoded Markdown link, and two spellings of one missing note. The text in
  // code spans, comment markers, the web link and the fenced block must yield no edges and no
  // ghosts.
  vault.write("Home.md",
              "---\n"
              "tags: [start]\n"
              "related: \"[[Projects/Plan]]\"\n"
              "---\n"
              "# Home #inline\n"
              "Plan: [[Plan]] and again [[plan|the plan]], [[Projects/Plan#Goals]].\n"
              "Self: [[Home]] [[#Top]].\n"
              "Figure: ![[diagram.png]]\n"
              "Paper: [the paper](assets/Paper%20One.pdf)\n"
              "Gone: [[Missing Note#h]] [[missing note]]\n"
              "Not links: `[[Code]]` %%[[Secret]]%% [web](https://example.org/Plan.md)\n"
              "\n"
              "```\n[[Fenced]]\n```\n");
  // `Ideas.md` resolves to the note next to Plan. `Ghost.md` names no file, so it becomes the
  // ghost "Ghost", with its extension dropped.
  vault.write("Projects/Plan.md", "Back [[Home]], on to [[Ideas.md]] and [[Ghost.md]].\n");
  // A block reference still resolves to the note it names.
  vault.write("Projects/Ideas.md", "[[Plan#^block1]]\n");
  // A note that nothing links and that links nothing stays a node.
  vault.write("Orphan.md", "Nothing here.\n");
  // Leading bytes before the link and CRLF line ends must not stop the link to Home or the `daily`
  // tag from being read.
  vault.write("Daily/2024-01-01.md", "\xEF\xBB\xBF[[Home]]\r\n#daily\r\n");
  // Both the name and the content are invalid UTF-8, yet the file must still be a note.
  vault.write("Weird\xFFname.md", "\xFF\xFE\n");
  // Only the attachments that a note links become nodes. That is why `unused.png` is absent and
  // the attachment count is 2.
  vault.write("assets/diagram.png", "png");
  vault.write("assets/Paper One.pdf", "pdf");
  vault.write("assets/unused.png", "png");
  // Files under the hidden settings folder are not scanned. There is no node for them, and neither
  // the edge to Home nor the ghost "Hidden" appears.
  vault.write(".obsidian/app.md", "[[Home]] [[Hidden]]");
}

// Runs the study vault through `--graph-json` and checks every count, node field and edge.
TEST(GraphJson, DescribesEveryNoteAttachmentGhostAndLink) {
  FixtureVault vault;
  write_study_vault(vault);
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto doc = parse(run.out);
  ASSERT_FALSE(doc.is_discarded()) << run.out;

  // There are 6 notes (Home, Plan, Ideas, Orphan, the daily note and the odd-named one), 2 linked
  // attachments and 2 ghosts. There are 9 links, the same as the distinct edges listed below.
  EXPECT_EQ(doc["notes"], 6);
  EXPECT_EQ(doc["attachments"], 2);
  EXPECT_EQ(doc["ghosts"], 2);
  EXPECT_EQ(doc["links"], 9);

  std::map<std::string, nlohmann::json> nodes;
  // Each node, including each ghost, must come with three finite coordinates.
  for (const auto& node : doc["nodes"]) {
    EXPECT_TRUE(std::isfinite(node["x"].get<double>()) && std::isfinite(node["y"].get<double>()) &&
                std::isfinite(node["z"].get<double>()));
    nodes[node["id"]] = node;
  }
  // The byte 0xFF, which no UTF-8 name holds, is written as U+10FFFF.
  const std::string weird = "Weird\xF4\x8F\xBF\xBFname.md";
  // The 10 nodes are 6 notes plus 2 attachments plus 2 ghosts.
  EXPECT_THAT(nodes, ::testing::SizeIs(10));
  const auto expect_node = [&](const std::string& id, const char* kind, const char* name,
                               const char* folder, std::vector<std::string> tags) {
    ASSERT_TRUE(nodes.contains(id)) << id;
    const auto& node = nodes[id];
    EXPECT_EQ(node["kind"], kind) << id;
    EXPECT_EQ(node["name"], name) << id;
    EXPECT_EQ(node["folder"], folder) << id;
    EXPECT_EQ(node["tags"].get<std::vector<std::string>>(), tags) << id;
  };
  // Tags are listed with the front-matter tag first and the inline tag after it.
  expect_node("Home.md", "note", "Home", "", {"start", "inline"});
  expect_node("Projects/Plan.md", "note", "Plan", "Projects", {});
  expect_node("Projects/Ideas.md", "note", "Ideas", "Projects", {});
  expect_node("Orphan.md", "note", "Orphan", "", {});
  // The name is the file name without `.md`, and the folder is the parent path relative to the
  // vault.
  expect_node("Daily/2024-01-01.md", "note", "2024-01-01", "Daily", {"daily"});
  expect_node(weird, "note", "Weird\xF4\x8F\xBF\xBFname", "", {});
  expect_node("assets/diagram.png", "attachment", "diagram.png", "assets", {});
  expect_node("assets/Paper One.pdf", "attachment", "Paper One.pdf", "assets", {});
  // A ghost's id is its name, and it takes the spelling of its first mention. "Missing Note#h" and
  // "missing note" collapse into this one ghost.
  expect_node("Missing Note", "ghost", "Missing Note", "", {});
  expect_node("Ghost", "ghost", "Ghost", "", {});

  std::set<std::pair<std::string, std::string>> edges;
  // Each edge is a two-element array holding the source id and then the target id.
  for (const auto& edge : doc["edges"]) edges.emplace(edge[0], edge[1]);
  EXPECT_EQ(edges, (std::set<std::pair<std::string, std::string>>{
                       {"Home.md", "Projects/Plan.md"},
                       {"Home.md", "assets/diagram.png"},
                       {"Home.md", "assets/Paper One.pdf"},
                       {"Home.md", "Missing Note"},
                       {"Projects/Plan.md", "Home.md"},
                       {"Projects/Plan.md", "Projects/Ideas.md"},
                       {"Projects/Plan.md", "Ghost"},
                       {"Projects/Ideas.md", "Projects/Plan.md"},
                       {"Daily/2024-01-01.md", "Home.md"},
                   }));
  // The set drops duplicates, so equal sizes show the document lists each edge once. For example,
  // Home's three links to Plan must yield a single edge.
  EXPECT_EQ(doc["edges"].size(), edges.size()) << "an edge is repeated";
}

// The second run puts the flag after the vault path. The document must not depend on argument
// order, and the output must be byte-identical across runs.
TEST(GraphJson, TheSameVaultGivesTheSameDocument) {
  FixtureVault vault;
  write_study_vault(vault);
  const auto first = run_engine({"brain", "--graph-json", vault.root().string()});
  const auto second = run_engine({"brain", vault.root().string(), "--graph-json"});
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
}

// A fresh FixtureVault is an empty folder.
TEST(GraphJson, AnEmptyVaultIsAnEmptyGraph) {
  FixtureVault vault;
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(parse(run.out),
            parse(R"({"notes":0,"attachments":0,"ghosts":0,"links":0,"nodes":[],"edges":[]})"));
}

// The window says the same before it opens; it is loaded from inside the
// engine only then, so this also runs the carried window.
TEST(GraphJson, AMissingOrNonFolderVaultIsOneSentenceAndExitOne) {
  // The regular file `note.md` supplies the path that exists but is not a folder.
  FixtureVault vault;
  vault.write("note.md", "");
  // The first path does not exist and the second is a file.
  for (const auto& path : {vault.root() / "gone", vault.root() / "note.md"}) {
#if defined(TESSARINE_ENGINE_HAS_WINDOW)
    // When the engine is built with a window, the same check also runs without `--graph-json`.
    const std::vector<bool> windows = {false, true};
#else
    const std::vector<bool> windows = {false};
#endif
    for (const bool window : windows) {
      // Only the path is passed in the window case; the graph case adds the flag in front of it.
      const auto run = window ? run_engine({"brain", path.string()})
                              : run_engine({"brain", "--graph-json", path.string()});
      EXPECT_EQ(run.status, 1) << path;
      EXPECT_EQ(run.out, "") << path;
      EXPECT_THAT(run.err, HasSubstr(path.string()));
      EXPECT_TRUE(run.err.ends_with(".\n")) << run.err;
      // Standard error must be exactly one line: it names the path and ends with a full stop.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

TEST(GraphJson, AnUnreadableNoteIsNamedOnStandardErrorAndStaysANode) {
  // A root user ignores permission bits, so the note would be read and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  FixtureVault vault;
  vault.write("locked.md", "[[x]]");
  // Removing every permission makes the note unreadable to its owner.
  std::filesystem::permissions(vault.root() / "locked.md", std::filesystem::perms::none);
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("locked.md"));
  const auto doc = parse(run.out);
  // The note still counts, but its link is never read, so there are no links at all.
  EXPECT_EQ(doc["notes"], 1);
  EXPECT_EQ(doc["links"], 0);
}

// Two names are invalid single bytes and the third is a valid U+FFFD. If invalid bytes were
// replaced by U+FFFD, all three ids would collide; the test expects three distinct ones.
TEST(GraphJson, NamesThatAreNotUtf8KeepIdsOfTheirOwn) {
  FixtureVault vault;
  vault.write("\xFF.md", "[[\xFE]]");
  vault.write("\xFE.md", "[[\xFF]]");
  vault.write("\xEF\xBF\xBD.md", "[[\xFF]]");  // a real U+FFFD
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = parse(run.out);
  ASSERT_FALSE(doc.is_discarded()) << run.out;
  std::set<std::string> ids;
  for (const auto& node : doc["nodes"]) ids.insert(node["id"]);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(doc["notes"], 3);
  EXPECT_EQ(doc["ghosts"], 0);
  // Each of the three links resolves to a note and no ghost is made. This shows that link text
  // with invalid bytes matches names with the same bytes.
  EXPECT_EQ(doc["links"], 3);
}

// The local day of a moment, as the document writes days.
std::string local_day(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  char day[16];
  // The `%Y-%m-%d` form is ten characters plus the terminator, which fits in 16.
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return day;
}

// In this vault, done (`[x]`) and dropped (`[-]`) tasks, a task with no day, a plain line with a
// day, and a fenced task give no due day. Quiz is linked by both a Markdown link and a nested
// retake with an earlier day; the earlier day wins.
TEST(GraphJson, NotesAreDueOnTheirOpenTasksAndOnTaskLinesThatLinkThem) {
  FixtureVault vault;
  vault.write("School/Due dates.md",
              "# Due\n"
              "- [ ] Essay draft [[Essay]] \xF0\x9F\x93\x85 2030-05-01\n"
              "- [x] Old quiz [[Done]] \xF0\x9F\x93\x85 2020-01-01\n"
              "- [-] Dropped [[Dropped]] \xF0\x9F\x93\x85 2020-01-02\n"
              "- [ ] Quiz [Quiz](Quiz.md) \xF0\x9F\x93\x85 2030-06-01\n"
              "  - [ ] Quiz retake [[Quiz]] \xF0\x9F\x93\x85 2030-04-20\n"
              "- [ ] No day [[Undated]]\n"
              "See [[Essay]] and [[Later]] \xF0\x9F\x93\x85 2030-01-01, which is no task.\n"
              "```\n- [ ] [[Fenced]] \xF0\x9F\x93\x85 2030-01-01\n```\n");
  // Essay's own open task is later than the task line linking it. The expected due day is the
  // earlier of the two, so the earliest of a note's own tasks and its linking task lines is taken.
  vault.write("School/Essay.md", "- [ ] outline \xF0\x9F\x93\x85 2030-05-03\n");
  vault.write("School/Quiz.md", "text\n");
  vault.write("School/Done.md", "text\n");
  vault.write("School/Dropped.md", "text\n");
  vault.write("School/Undated.md", "text\n");
  vault.write("School/Later.md", "text\n");
  vault.write("School/Fenced.md", "text\n");
  vault.write("School/pic.png", "png");
  // The task inside a quote uses a different marker sequence and still counts. It is earlier than
  // the numbered-list task, so it gives Own.md its due day.
  vault.write(
      "Own.md",
      "> - [ ] read \xF0\x9F\x93\x86 2031-02-28\n1. [ ] later \xF0\x9F\x93\x85 2031-03-01\n");
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = parse(run.out);
  // Only nodes that carry a `due` field are gathered. Done, Dropped, Undated, Later, Fenced and
  // the picture must have none.
  std::map<std::string, std::string> due;
  for (const auto& node : doc["nodes"]) {
    if (node.contains("due")) due[node["id"]] = node["due"];
  }
  EXPECT_EQ(due, (std::map<std::string, std::string>{{"School/Due dates.md", "2030-04-20"},
                                                     {"School/Essay.md", "2030-05-01"},
                                                     {"School/Quiz.md", "2030-04-20"},
                                                     {"Own.md", "2031-02-28"}}));
}

// A note that lists others' deadlines ("Due dates") is due through them,
// not on its own: only an open task of its own that links nowhere makes it
// a deadline itself. Those it links are deadlines on their task's day.
TEST(GraphJson, ADeadlineIsANotesOwnOrATaskLineLinkingIt) {
  // Due dates.md gets no deadline, because each of its open tasks links another note. Other
  // dates.md has one open task that links nowhere, so it gets that task's day. Essay takes the
  // earlier of its two linking tasks. Quiz's own unlinked task is later than the task linking it,
  // so the linking day stands. The done task gives Done.md nothing.
  FixtureVault vault;
  vault.write("School/Due dates.md",
              "- [ ] [[Essay]] \xF0\x9F\x93\x85 2030-05-01 ^canvas-1\n"
              "- [ ] [Quiz](Quiz.md) \xF0\x9F\x93\x85 2030-05-02 ^canvas-2\n"
              "- [x] [[Done]] \xF0\x9F\x93\x85 2030-05-03 ^canvas-3\n");
  vault.write("School/Other dates.md",
              "- [ ] [[Essay]] \xF0\x9F\x93\x85 2030-04-30\n"
              "- [ ] Reading week, no note \xF0\x9F\x93\x85 2030-06-01 ^canvas-4\n");
  vault.write("School/Essay.md", "text\n");
  vault.write("School/Quiz.md", "- [ ] revise \xF0\x9F\x93\x85 2030-05-09\n");
  vault.write("School/Done.md", "text\n");
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = parse(run.out);
  std::map<std::string, std::string> deadline;
  for (const auto& node : doc["nodes"]) {
    if (node.contains("deadline")) deadline[node["id"]] = node["deadline"];
  }
  EXPECT_EQ(deadline, (std::map<std::string, std::string>{{"School/Other dates.md", "2030-06-01"},
                                                          {"School/Essay.md", "2030-04-30"},
                                                          {"School/Quiz.md", "2030-05-02"}}));
}

// Notes in folders nested past the walk's depth are left out, and standard
// error says how many and why.
TEST(GraphJson, NotesLeftOutForTheirDepthAreSaidOnStandardError) {
  FixtureVault vault;
  std::string path;
  // This builds 202 nested `d/` folders, two more than the 200 named in the expected message.
  for (int depth = 1; depth <= 202; ++depth) path += "d/";
  vault.write(path + "Deep.md", "[[Top]]");
  vault.write(path + "Deeper.md", "");
  vault.write("Top.md", "");
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Both deep notes are counted in one exact sentence.
  EXPECT_EQ(run.err, "Left out 2 notes in folders nested more than 200 deep.\n");
  // Only Top.md is a note. Deep.md's link is never read, so no edge is added.
  EXPECT_EQ(parse(run.out)["notes"], 1);
}

// A vault of several languages gives the same graph whether its names are
// stored composed or decomposed (as macOS stores many), and the shortest of
// same-named files is the shortest in characters.
TEST(GraphJson, AVaultComposedOrDecomposedIsTheSameGraph) {
  // Each name is given in its composed and decomposed forms.
  struct Name {
    const char* composed;
    const char* decomposed;
  };
  const std::vector<Name> names = {
      {"Caf\xC3\xA9", "Cafe\xCC\x81"},  // Café
      {"\xC3\x9C"
       "ber",
       "U\xCC\x88"
       "ber"},  // Über
      {"Za\xC5\x82\xC4\x85"
       "czniki",
       "Za\xC5\x82"
       "a\xCC\xA8"
       "czniki"},                   // Załączniki
      {"R\xC3\xA9", "Re\xCC\x81"},  // Ré
  };
  // Replaces every composed name in `text` with the chosen form. Each search resumes one byte past
  // the last match. `Café` is handled before `Ré`, and neither appears inside the other, so no
  // name is rewritten twice.
  const auto in = [&](std::string text, bool decomposed) {
    for (const auto& name : names) {
      for (std::size_t at = text.find(name.composed); at != std::string::npos;
           at = text.find(name.composed, at + 1)) {
        text.replace(at, std::strlen(name.composed), decomposed ? name.decomposed : name.composed);
      }
    }
    return text;
  };
  // Links are typed composed in both; only the stored names differ.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Caf\xC3\xA9.md",
       "![[grid.svg]] [[\xC3\xBC"
       "ber]] ![[pic.png]] [[\xE6\x97\xA5\xE6\x9C\xAC]]"},
      {"de/\xC3\x9C"
       "ber.md",
       "[[caf\xC3\xA9]]"},
      {"ja/\xE6\x97\xA5\xE6\x9C\xAC.md", "[[CAF\xC3\x89]]"},
      {"ar/Attachments/grid.svg", "svg"},
      {"pl/Za\xC5\x82\xC4\x85"
       "czniki/grid.svg",
       "svg"},
      {"abc/pic.png", "png"},
      {"R\xC3\xA9/pic.png", "png"},
  };
  // The edges of each run, keyed by whether the names were stored decomposed.
  std::map<bool, std::set<std::pair<std::string, std::string>>> edges;
  for (const bool decomposed : {false, true}) {
    FixtureVault vault;
    // Only the stored paths change form; the link text inside each note stays composed.
    for (const auto& [path, text] : files) vault.write(in(path, decomposed), text);
    const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto doc = parse(run.out);
    for (const auto& edge : doc["edges"]) {
      // Ids are normalised to NFC so the decomposed run can be compared with the composed one.
      edges[decomposed].emplace(to_nfc(edge[0].get<std::string>()),
                                to_nfc(edge[1].get<std::string>()));
    }
  }
  EXPECT_EQ(edges[false], edges[true]);
  // `grid.svg` resolves to the Załączniki copy. It is 22 characters against 23 for the other, even
  // though it is longer in bytes. Likewise `pic.png` picks `Ré/pic.png` (10 characters) over
  // `abc/pic.png` (11). The links `über` and `CAFÉ` match their notes regardless of case.
  EXPECT_EQ(edges[false], (std::set<std::pair<std::string, std::string>>{
                              {"Caf\xC3\xA9.md",
                               "pl/Za\xC5\x82\xC4\x85"
                               "czniki/grid.svg"},
                              {"Caf\xC3\xA9.md",
                               "de/\xC3\x9C"
                               "ber.md"},
                              {"Caf\xC3\xA9.md", "R\xC3\xA9/pic.png"},
                              {"Caf\xC3\xA9.md", "ja/\xE6\x97\xA5\xE6\x9C\xAC.md"},
                              {"de/\xC3\x9C"
                               "ber.md",
                               "Caf\xC3\xA9.md"},
                              {"ja/\xE6\x97\xA5\xE6\x9C\xAC.md", "Caf\xC3\xA9.md"},
                          }));
}

// `created` wins over `date`. A quoted date with a time keeps only its day. An impossible day
// falls back to the file's own day.
TEST(GraphJson, EveryNoteHasTheDayItWasMade) {
  FixtureVault vault;
  vault.write("Created.md", "---\ndate: 2021-01-01\ncreated: 2023-09-01T10:00\n---\ntext\n");
  vault.write("Dated.md", "---\ndate: \"2022-02-03 08:00\"\n---\ntext\n");
  vault.write("Nonsense.md", "---\ncreated: 2023-02-30\n---\ntext\n");
  vault.write("Plain.md", "text\n");
  vault.write("pic.png", "png");
  vault.write("Links.md", "![[pic.png]] [[Ghost]]");
  // Last changed at noon on 3 February 2001, local time.
  std::tm noon{};
  // `tm_year` counts from 1900 and `tm_mon` from zero. `tm_isdst` = -1 lets `mktime` decide on
  // daylight saving.
  noon.tm_year = 101, noon.tm_mon = 1, noon.tm_mday = 3, noon.tm_hour = 12, noon.tm_isdst = -1;
  const std::time_t changed = std::mktime(&noon);
  for (const char* name : {"Plain.md", "Nonsense.md"}) {
    // Both the access time and the modification time are set to `changed`.
    const timespec times[2] = {{changed, 0}, {changed, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault.root() / name).c_str(), times, 0), 0);
  }
  // Where the file system records a file's birth, that is the day it was made.
  struct statx info {};
  // Asks for the birth time. A file system that cannot report it leaves STATX_BTIME out of
  // `stx_mask`.
  ASSERT_EQ(::statx(AT_FDCWD, (vault.root() / "Plain.md").c_str(), 0, STATX_BTIME, &info), 0);
  const std::string file_day =
      (info.stx_mask & STATX_BTIME) ? local_day(info.stx_btime.tv_sec) : std::string("2001-02-03");

  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = parse(run.out);
  std::map<std::string, std::string> created;
  for (const auto& node : doc["nodes"]) {
    if (node.contains("created")) {
      // Only notes carry `created`; the picture and the ghost must not.
      EXPECT_EQ(node["kind"], "note") << node["id"];
      created[node["id"]] = node["created"];
    }
  }
  EXPECT_EQ(created, (std::map<std::string, std::string>{{"Created.md", "2023-09-01"},
                                                         {"Dated.md", "2022-02-03"},
                                                         {"Nonsense.md", file_day},
                                                         {"Plain.md", file_day},
                                                         {"Links.md", created["Links.md"]}}));
  // Links.md's day depends on when the file was written, so only its length is checked: ten
  // characters, the length of a YYYY-MM-DD day.
  EXPECT_EQ(created["Links.md"].size(), 10u);
}

}  // namespace
}  // namespace tessarine::brain
