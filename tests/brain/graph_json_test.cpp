// `brain --graph-json VAULT` through the real engine program, on fixture
// vaults: the document's counts, nodes and edges, and its failures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fixture_vault.hpp"

extern char** environ;

namespace tessarine::brain {
namespace {

using ::testing::ElementsAre;
using testing::FixtureVault;
using ::testing::HasSubstr;

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

Run run_engine(std::vector<std::string> args) {
  args.insert(args.begin(), TESSARINE_ENGINE_EXE);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char err_path[] = "/tmp/brain-stderr-XXXXXX";
  const int err_fd = ::mkstemp(err_path);
  int out_pipe[2];
  if (err_fd < 0 || ::pipe(out_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  pid_t pid = 0;
  Run run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (spawned == 0) {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, got);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out_pipe[0]);
  ::close(err_fd);
  std::ifstream err(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  ::unlink(err_path);
  return run;
}

nlohmann::json parse(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

// Every link form, the things that are not links, and the files that are
// not nodes.
void write_study_vault(const FixtureVault& vault) {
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
  vault.write("Projects/Plan.md", "Back [[Home]], on to [[Ideas.md]] and [[Ghost.md]].\n");
  vault.write("Projects/Ideas.md", "[[Plan#^block1]]\n");
  vault.write("Orphan.md", "Nothing here.\n");
  vault.write("Daily/2024-01-01.md", "\xEF\xBB\xBF[[Home]]\r\n#daily\r\n");
  vault.write("Weird\xFFname.md", "\xFF\xFE\n");
  vault.write("assets/diagram.png", "png");
  vault.write("assets/Paper One.pdf", "pdf");
  vault.write("assets/unused.png", "png");
  vault.write(".obsidian/app.md", "[[Home]] [[Hidden]]");
}

TEST(GraphJson, DescribesEveryNoteAttachmentGhostAndLink) {
  FixtureVault vault;
  write_study_vault(vault);
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto doc = parse(run.out);
  ASSERT_FALSE(doc.is_discarded()) << run.out;

  EXPECT_EQ(doc["notes"], 6);
  EXPECT_EQ(doc["attachments"], 2);
  EXPECT_EQ(doc["ghosts"], 2);
  EXPECT_EQ(doc["links"], 9);

  std::map<std::string, nlohmann::json> nodes;
  for (const auto& node : doc["nodes"]) {
    EXPECT_TRUE(std::isfinite(node["x"].get<double>()) && std::isfinite(node["y"].get<double>()) &&
                std::isfinite(node["z"].get<double>()));
    nodes[node["id"]] = node;
  }
  const std::string weird = "Weird\xEF\xBF\xBDname.md";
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
  expect_node("Home.md", "note", "Home", "", {"start", "inline"});
  expect_node("Projects/Plan.md", "note", "Plan", "Projects", {});
  expect_node("Projects/Ideas.md", "note", "Ideas", "Projects", {});
  expect_node("Orphan.md", "note", "Orphan", "", {});
  expect_node("Daily/2024-01-01.md", "note", "2024-01-01", "Daily", {"daily"});
  expect_node(weird, "note", "Weird\xEF\xBF\xBDname", "", {});
  expect_node("assets/diagram.png", "attachment", "diagram.png", "assets", {});
  expect_node("assets/Paper One.pdf", "attachment", "Paper One.pdf", "assets", {});
  expect_node("Missing Note", "ghost", "Missing Note", "", {});
  expect_node("Ghost", "ghost", "Ghost", "", {});

  std::set<std::pair<std::string, std::string>> edges;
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
  EXPECT_EQ(doc["edges"].size(), edges.size()) << "an edge is repeated";
}

TEST(GraphJson, TheSameVaultGivesTheSameDocument) {
  FixtureVault vault;
  write_study_vault(vault);
  const auto first = run_engine({"brain", "--graph-json", vault.root().string()});
  const auto second = run_engine({"brain", vault.root().string(), "--graph-json"});
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
}

TEST(GraphJson, AnEmptyVaultIsAnEmptyGraph) {
  FixtureVault vault;
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(parse(run.out),
            parse(R"({"notes":0,"attachments":0,"ghosts":0,"links":0,"nodes":[],"edges":[]})"));
}

TEST(GraphJson, AMissingOrNonFolderVaultIsOneSentenceAndExitOne) {
  FixtureVault vault;
  vault.write("note.md", "");
  for (const auto& path : {vault.root() / "gone", vault.root() / "note.md"}) {
    const auto run = run_engine({"brain", "--graph-json", path.string()});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_EQ(run.out, "") << path;
    EXPECT_THAT(run.err, HasSubstr(path.string()));
    EXPECT_TRUE(run.err.ends_with(".\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(GraphJson, AnUnreadableNoteIsNamedOnStandardErrorAndStaysANode) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  FixtureVault vault;
  vault.write("locked.md", "[[x]]");
  std::filesystem::permissions(vault.root() / "locked.md", std::filesystem::perms::none);
  const auto run = run_engine({"brain", "--graph-json", vault.root().string()});
  ASSERT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("locked.md"));
  const auto doc = parse(run.out);
  EXPECT_EQ(doc["notes"], 1);
  EXPECT_EQ(doc["links"], 0);
}

}  // namespace
}  // namespace tessarine::brain
