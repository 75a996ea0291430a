// The brain page's commands on fixture vaults: the address a click hands to
// the opener, what may never be opened, the graph document and its follower.
#include "brain/window/brain_page.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain/graph/graph_json.hpp"
#include "brain/window/view_settings.hpp"
#include "fixture_vault.hpp"

namespace tessarine::brain {
namespace {

using testing::FixtureVault;

// Runs every command on the caller's thread and keeps its one answer.
struct Page {
  // Shared with the commands. The constructor publishes the first load into it, so a fresh page's
  // graph is revision 1.
  std::shared_ptr<GraphHolder> holder = std::make_shared<GraphHolder>();
  // Each address the opener was handed, in order. An empty list after a refused call shows that
  // nothing reached the opener.
  std::vector<std::string> opened;
  // What the opener returns. It defaults to success, and a test sets a failure here to see it
  // passed on unchanged.
  Result<void> opener_answer{};
  Bridge bridge;

  // The opener lambda captures this and fills opened. opened and opener_answer are declared before
  // bridge, so both are built before brain_page_commands can use them. The runner runs each task
  // at once on the caller's thread, so call has its answer before it returns.
  Page(const std::filesystem::path& vault, std::string vault_name,
       std::optional<std::filesystem::path> data_folder = std::nullopt)
      : bridge(brain_page_commands(
                   holder, PageSetup{.vault = vault,
                                     .vault_name = std::move(vault_name),
                                     .opener = [this](const std::string& address) -> Result<void> {
                                       opened.push_back(address);
                                       return opener_answer;
                                     },
                                     .data_folder = std::move(data_folder)}),
               [](std::function<void()> task) { task(); }) {
    // The graph is published after the bridge exists. A missing vault still publishes, as a
    // failure, which the graph command then answers with its sentence.
    holder->publish(load_vault_graph(vault));
  }

  // Sends one command, collects the bridge's single reply, and parses the reply's JSON text. A
  // bridge failure becomes the error, with its message kept.
  Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    std::optional<Result<std::string>> answer;
    bridge.call(name, args, [&](Result<std::string> got) { answer = std::move(got); });
    // Because the runner is synchronous, an empty answer here can only mean the bridge never
    // called back.
    if (!answer) return fail("no answer");
    if (!*answer) return std::unexpected(answer->error());
    return Json::parse(**answer);
  }
};

// A command's value, or its failure as a text no value equals.
Json answer_of(const Result<Json>& answer) {
  // The "failed: " prefix makes a failure compare unequal to any expected JSON value while still
  // showing its message in the test output.
  return answer ? *answer : Json("failed: " + answer.error().message);
}

// A vault whose name needs encoding, with notes whose paths do too; the
// attachment is linked so it is in the graph. "C# notes" stays unlinked: a
// wikilink can't name it, yet every note is a node.
struct LinkedVault {
  FixtureVault fixture;
  // A space and an ampersand in the folder name force the vault part of every address to be
  // encoded.
  std::filesystem::path vault = fixture.root() / "My Vault & Co";
  LinkedVault() {
    // Six links go out from Index: five resolve (four notes and the embedded img.png), and Ghost
    // has no file. With Index, My Note, Ünïcode ñ, C# notes, Q&A and Deep that gives 6 notes, 1
    // attachment, 1 ghost and 8 nodes.
    fixture.write("My Vault & Co/Index.md",
                  "[[My Note]] [[Ünïcode ñ]] [[Q&A]] [[a/b/c/Deep]] ![[img.png]] "
                  "[[Ghost]]\n");
    fixture.write("My Vault & Co/My Note.md", "text\n");
    fixture.write("My Vault & Co/Ünïcode ñ.md", "text\n");
    fixture.write("My Vault & Co/C# notes.md", "text\n");
    fixture.write("My Vault & Co/Q&A.md", "text\n");
    fixture.write("My Vault & Co/a/b/c/Deep.md", "text\n");
    fixture.write("My Vault & Co/pics/img.png", "png");
    // This file lies beside the vault folder rather than in it, so the refusal test can name a
    // real file that is outside.
    fixture.write("outside.md", "not in the vault\n");
  }
};

// Each value is encoded whole, with '/' as %2F, '%' as %25, '#' as %23 and '&', '=', '+' and '?'
// escaped. For example, "Q&A=1+2?.md" gives Q%26A%3D1%2B2%3F.md, so no name can add or end a query
// parameter.
TEST(ObsidianOpenAddress, EncodesVaultAndFileSoNoNameCanBreakTheQuery) {
  struct Case {
    std::string vault, file, expected;
  };
  const std::vector<Case> cases = {
      {"Vault", "Note.md", "obsidian://open?vault=Vault&file=Note.md"},
      {"My Vault", "My Note.md", "obsidian://open?vault=My%20Vault&file=My%20Note.md"},
      {"V", "Ünïcode ñ.md", "obsidian://open?vault=V&file=%C3%9Cn%C3%AFcode%20%C3%B1.md"},
      {"V", "C# notes.md", "obsidian://open?vault=V&file=C%23%20notes.md"},
      {"Q&A vault", "Q&A=1+2?.md", "obsidian://open?vault=Q%26A%20vault&file=Q%26A%3D1%2B2%3F.md"},
      {"V", "a/b/c/Deep.md", "obsidian://open?vault=V&file=a%2Fb%2Fc%2FDeep.md"},
      {"V", "100%.md", "obsidian://open?vault=V&file=100%25.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obsidian_open_address(c.vault, c.file), c.expected) << c.file;
  }
}

// The name comes from the path after normalising. A trailing slash, "x/.." and "./" all drop away,
// so "/home/a/x/../Notes/./" gives Notes.
TEST(VaultFolderName, IsTheFolderItselfWhateverTheSpelling) {
  EXPECT_EQ(vault_folder_name("/home/a/My Vault"), "My Vault");
  EXPECT_EQ(vault_folder_name("/home/a/My Vault/"), "My Vault");
  EXPECT_EQ(vault_folder_name("/home/a/x/../Notes/./"), "Notes");
  // "." becomes the current folder's own name, so the expected value is read at run time.
  EXPECT_EQ(vault_folder_name("."), std::filesystem::current_path().filename().string());
}

TEST(OpenNote, HandsObsidiansAddressForEveryNoteAndAttachment) {
  LinkedVault vault;
  Page page(vault.vault, vault_folder_name(vault.vault));
  // "My Vault & Co" encodes to My%20Vault%20%26%20Co. Every case below shares this prefix and
  // differs only in the file part.
  const std::string prefix = "obsidian://open?vault=My%20Vault%20%26%20Co&file=";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Index.md", "Index.md"},
      {"My Note.md", "My%20Note.md"},
      {"Ünïcode ñ.md", "%C3%9Cn%C3%AFcode%20%C3%B1.md"},
      {"C# notes.md", "C%23%20notes.md"},
      {"Q&A.md", "Q%26A.md"},
      {"a/b/c/Deep.md", "a%2Fb%2Fc%2FDeep.md"},
      {"pics/img.png", "pics%2Fimg.png"},
  };
  // The list is cleared per id, so each successful call must hand exactly one address, and that
  // address must be its own.
  for (const auto& [id, file] : cases) {
    page.opened.clear();
    const auto answer = page.call("open_note", {{"id", id}});
    ASSERT_TRUE(answer.has_value()) << id << ": " << answer.error().message;
    // A successful open answers JSON null rather than any value.
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(page.opened, std::vector<std::string>{prefix + file}) << id;
  }
}

TEST(OpenNote, RefusesWhatIsNotANoteOrAttachmentOfTheGraph) {
  LinkedVault vault;
  Page page(vault.vault, "My Vault & Co");
  // Covered here: an unresolved link, a relative escape, an absolute path outside, a system file,
  // an absent note, a case-changed id, an empty id and a web address. Each one must be refused
  // with the same sentence.
  const std::vector<std::string> refused = {
      "Ghost",          // unresolved: no file to open
      "../outside.md",  // a real file, outside the vault
      (vault.fixture.root() / "outside.md").string(),
      "/etc/passwd",
      "Nothing.md",
      "my note.md",  // ids are exact; the page sends them as the graph gave them
      "",
      "https://example.com/",
  };
  for (const auto& id : refused) {
    const auto answer = page.call("open_note", {{"id", id}});
    ASSERT_FALSE(answer.has_value()) << id;
    EXPECT_NE(answer.error().message.find("nothing to open"), std::string::npos)
        << answer.error().message;
  }
  // No refused id, not even one naming an existing file, may reach the opener.
  EXPECT_TRUE(page.opened.empty());
  // A missing or mistyped id is the bridge's own refusal, also with nothing opened.
  EXPECT_FALSE(page.call("open_note", Json::object()).has_value());
  // An id of the wrong JSON type is refused like a missing one, and its message is not checked
  // here.
  EXPECT_FALSE(page.call("open_note", {{"id", 3}}).has_value());
  EXPECT_TRUE(page.opened.empty());
}

TEST(OpenNote, PassesTheOpenersSentenceOn) {
  LinkedVault vault;
  Page page(vault.vault, "My Vault & Co");
  // The opener's own failure becomes the command's error word for word; the command adds no text
  // of its own.
  page.opener_answer = fail("Couldn't open Obsidian: No such file or directory.");
  const auto answer = page.call("open_note", {{"id", "Index.md"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "Couldn't open Obsidian: No such file or directory.");
}

// The revision is 1 from the constructor's publish. Counts follow LinkedVault: 6 notes, 1
// attachment, 1 ghost. The 6 links include the embed and the link to Ghost, and the 8 nodes are
// notes, attachment and ghost together.
TEST(GraphCommand, AnswersTheDocumentWithItsRevisionAndProblems) {
  LinkedVault vault;
  Page page(vault.vault, "My Vault & Co");
  const auto answer = page.call("graph");
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->at("revision"), 1);
  EXPECT_EQ(answer->at("problems"), Json::array());
  EXPECT_EQ(answer->at("notes"), 6);
  EXPECT_EQ(answer->at("attachments"), 1);
  EXPECT_EQ(answer->at("ghosts"), 1);
  EXPECT_EQ(answer->at("links"), 6);
  EXPECT_EQ(answer->at("nodes").size(), 8u);
}

// An empty folder still loads: zero notes and an empty nodes array, with no failure.
TEST(GraphCommand, AnEmptyVaultIsAnEmptyGraphNotAFailure) {
  FixtureVault fixture;
  Page page(fixture.root(), "empty");
  const auto answer = page.call("graph");
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->at("notes"), 0);
  EXPECT_EQ(answer->at("nodes"), Json::array());
}

// The graph answer is the vault-check sentence with the full path. open_note on the same page is
// refused too, so a failed load leaves nothing openable.
TEST(GraphCommand, AVaultThatIsGoneIsItsSentence) {
  FixtureVault fixture;
  const auto gone = fixture.root() / "Gone";
  Page page(gone, "Gone");
  const auto answer = page.call("graph");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "The vault folder " + gone.string() + " doesn't exist.");
  EXPECT_FALSE(page.call("open_note", {{"id", "Index.md"}}).has_value());
}

// A folder passes. A missing path and a plain file get different sentences, and each sentence
// carries the full path.
TEST(CheckVaultFolder, NamesAVaultThatIsMissingOrNotAFolder) {
  FixtureVault fixture;
  fixture.write("file.md", "x");
  EXPECT_TRUE(check_vault_folder(fixture.root()).has_value());
  const auto missing = check_vault_folder(fixture.root() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "The vault folder " + (fixture.root() / "missing").string() + " doesn't exist.");
  const auto file = check_vault_folder(fixture.root() / "file.md");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "The vault " + (fixture.root() / "file.md").string() + " isn't a folder.");
}

// Each publish takes the next revision, and a failed load counts too: two loads give 1 and 2, and
// the failure is 3. Its payload then holds only the revision and the failure sentence.
TEST(GraphHolder, AnOlderLoadNeverReplacesANewerOne) {
  FixtureVault fixture;
  fixture.write("A.md", "[[B]]");
  GraphHolder holder;
  const auto first = holder.publish(load_vault_graph(fixture.root()));
  const auto second = holder.publish(load_vault_graph(fixture.root()));
  EXPECT_EQ(first->revision, 1u);
  EXPECT_EQ(second->revision, 2u);
  EXPECT_EQ(holder.current()->revision, 2u);
  const auto failed = holder.publish(fail("The vault folder x doesn't exist."));
  // The whole payload is compared, so a failure snapshot must carry no graph keys beside these
  // two.
  EXPECT_EQ(Json::parse(snapshot_payload(*failed)),
            Json({{"revision", 3}, {"failure", "The vault folder x doesn't exist."}}));
}

// Collects the follower's events for a test that waits on them.
struct Events {
  // Guards both lists. The sink writes under it from the follower's thread, and tests lock it
  // before reading.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Json> payloads;  // graph-changed
  std::vector<Json> opened;    // obsidian-active

  // Each event is parsed and stored under the mutex, and waiters are woken. Names other than the
  // two known ones are dropped, but they still wake the waiters, which recheck their counts.
  GraphEventSink sink() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      if (name == "graph-changed") payloads.push_back(Json::parse(payload));
      if (name == "obsidian-active") opened.push_back(Json::parse(payload));
      arrived.notify_all();
    };
  }

  // A guard against a follower that never speaks, not a measure of speed.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Gives false if the count isn't reached within ten seconds, so the ASSERT that calls this
    // fails instead of hanging.
    return arrived.wait_for(lock, std::chrono::seconds(10),
                            [&] { return payloads.size() >= count; });
  }
  bool wait_for_opened(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return opened.size() >= count; });
  }
};

// The holder is read right after follow_vault returns, so the first graph is expected to be
// published by then: one note plus the ghost B.
TEST(FollowVault, ANoteAddedOnDiskIsSentAsTheNextRevision) {
  FixtureVault fixture;
  fixture.write("A.md", "[[B]]\n");
  auto holder = std::make_shared<GraphHolder>();
  Events events;
  auto follower = follow_vault(fixture.root(), holder, events.sink());
  EXPECT_EQ(Json::parse(holder->current()->document).at("notes"), 1);

  // Writing B.md resolves the ghost. The next payload should show 2 notes, 0 ghosts and 2 links (A
  // to B and B to A).
  fixture.write("B.md", "[[A]]\n");
  ASSERT_TRUE(events.wait_for(1));
  std::lock_guard lock(events.mutex);
  const Json& changed = events.payloads.back();
  // Only "at least 2" is checked: revision 1 is the first load, and the test doesn't fix how many
  // publishes follow one write.
  EXPECT_GE(changed.at("revision"), 2);
  EXPECT_EQ(changed.at("notes"), 2);
  EXPECT_EQ(changed.at("ghosts"), 0);
  EXPECT_EQ(changed.at("links"), 2);
}

// Each node's position in a graph document, by id.
std::map<std::string, std::array<double, 3>> places_of(const Json& document) {
  std::map<std::string, std::array<double, 3>> places;
  for (const auto& node : document.at("nodes")) {
    places[node.at("id").get<std::string>()] = {
        node.at("x").get<double>(), node.at("y").get<double>(), node.at("z").get<double>()};
  }
  return places;
}

TEST(FollowVault, AKeptLayoutIsShownAtOnceThenTheNewNotesSettleAndAreKept) {
  FixtureVault fixture;
  const auto vault = fixture.root() / "V";
  // A ring: n0 links n1 and so on, and n11 links back to n0 through (11 + 1) % 12, so every note
  // has neighbours.
  for (int i = 0; i < 12; ++i) {
    fixture.write("V/n" + std::to_string(i) + ".md", "[[n" + std::to_string((i + 1) % 12) + "]]\n");
  }
  // The cache lives outside the vault folder, so writing it makes no change inside the vault.
  const auto cache = fixture.root() / "data" / "brain-layout.bin";
  const auto before = load_vault_graph(vault, cache);
  // Stores the settled positions of the 12-note ring. The kept positions are read from that same
  // load for comparison.
  ASSERT_TRUE(keep_layout(*before, cache).has_value());
  const auto kept = places_of(Json::parse(graph_json(before->graph, before->points)));
  // new.md links n3 and n4, so the next load has 13 nodes and one note without a kept position.
  fixture.write("V/new.md", "[[n3]] [[n4]]\n");

  // The quick picture, as the follower publishes it first: every kept note
  // where it was, the new one placed beside its neighbours and not settled.
  // (Read here rather than from the holder, which may already hold the
  // settled picture by the time the test looks.)
  const auto quick = load_vault_graph(vault, cache);
  ASSERT_TRUE(quick.has_value());
  // Only new.md lacks a cached place, so the set of notes still to settle must not be empty.
  ASSERT_FALSE(quick->unsettled.empty());
  const auto first_places = places_of(Json::parse(graph_json(quick->graph, quick->points)));
  ASSERT_EQ(first_places.size(), 13u);
  // Exact equality: kept positions must be reused as stored, not recomputed or nudged.
  for (const auto& [id, place] : kept) EXPECT_EQ(first_places.at(id), place) << id;

  auto holder = std::make_shared<GraphHolder>();
  Events events;
  // The follower gets the same cache, so it starts from the kept layout and settles only the new
  // note.
  auto follower = follow_vault(vault, holder, events.sink(), FollowOptions{.layout_cache = cache});
  ASSERT_TRUE(events.wait_for(1));
  Json settled;
  {
    std::lock_guard lock(events.mutex);
    // The first payload is taken as the settled picture. Its revision must be above 1, since the
    // quick picture was published first.
    settled = events.payloads.front();
  }
  EXPECT_GT(settled.at("revision").get<std::uint64_t>(), 1u);
  const auto settled_places = places_of(settled);
  for (const auto& [id, place] : kept) EXPECT_EQ(settled_places.at(id), place) << id;
  // new.md has moved from its quick spot beside its neighbours, while every kept note stayed where
  // it was.
  EXPECT_NE(settled_places.at("new.md"), first_places.at("new.md"));

  // Kept once settled (before the follower watches, so by the time it has
  // stopped): the next run shows the settled picture, nothing left to settle.
  follower = {};
  const auto again = load_vault_graph(vault, cache);
  // A load right after shows nothing unsettled, and every position, new.md included, equals the
  // settled payload.
  EXPECT_TRUE(again->unsettled.empty());
  EXPECT_EQ(places_of(Json::parse(graph_json(again->graph, again->points))), settled_places);
}

TEST(FollowVault, AVaultRemovedWhileOpenIsSentAsAFailure) {
  FixtureVault fixture;
  const auto vault = fixture.root() / "V";
  fixture.write("V/A.md", "text\n");
  auto holder = std::make_shared<GraphHolder>();
  Events events;
  auto follower = follow_vault(vault, holder, events.sink());
  ASSERT_TRUE(holder->current()->failure.empty());

  // Removing the whole folder while the follower runs must publish the vault-check sentence as a
  // failure, not stop the events.
  std::filesystem::remove_all(vault);
  ASSERT_TRUE(events.wait_for(1));
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.payloads.back().at("failure"),
            "The vault folder " + vault.string() + " doesn't exist.");
}

// Obsidian's layout with `active` naming the leaf that holds `file`, and
// `recent` as lastOpenFiles.
std::string workspace_json(const std::string& file, const std::string& recent = "Index.md") {
  // The active id "leaf-a" names the only leaf, whose state holds file. lastOpenFiles holds just
  // recent, so each test controls both sources.
  return Json(
             {{"main",
               {{"id", "m1"},
                {"type", "split"},
                {"children",
                 Json::array(
                     {{{"id", "t1"},
                       {"type", "tabs"},
                       {"children",
                        Json::array({{{"id", "leaf-a"},
                                      {"type", "leaf"},
                                      {"state",
                                       {{"type", "markdown"},
                                        {"state", {{"file", file}, {"mode", "source"}}}}}}})}}})}}},
              {"active", "leaf-a"},
              {"lastOpenFiles", Json::array({recent})}})
      .dump();
}

// Nothing is kept for a vault until a save. The data folder starts empty, so the answer is JSON
// null.
TEST(ViewSettings, AreNullUntilSavedThenTheSavedObject) {
  LinkedVault vault;
  const auto data = vault.fixture.root() / "engine-data";
  Page page(vault.vault, "My Vault & Co", data);
  EXPECT_EQ(answer_of(page.call("view_settings")), Json(Json(nullptr)));

  const Json settings = {
      {"groups", Json::array({{{"query", "path:School"}, {"color", "#ff0000"}}})},
      {"depth", 2},
      {"camera", {{"x", 1.5}, {"y", -2}, {"z", 300}}},
      {"labels", "nearby"}};
  // A successful save answers true, and the read after it gives back the same object.
  EXPECT_EQ(answer_of(page.call("save_view_settings", {{"settings", settings}})), Json(Json(true)));
  EXPECT_EQ(answer_of(page.call("view_settings")), Json(settings));
  // A page opened later on the same vault, spelled another way, finds them.
  Page again(vault.vault / "a" / "..", "My Vault & Co", data);
  EXPECT_EQ(answer_of(again.call("view_settings")), Json(settings));
  // Another vault has its own.
  FixtureVault other;
  // Same data folder, different vault: it gets null, so settings are kept per vault.
  Page elsewhere(other.root(), "other", data);
  EXPECT_EQ(answer_of(elsewhere.call("view_settings")), Json(Json(nullptr)));
  // One file, and no temporary left beside it.
  std::vector<std::string> names;
  // Exactly one file must exist after two vaults were touched, because only one was saved, and no
  // leftover from writing may remain.
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("brain-view-") && names[0].ends_with(".json")) << names[0];
}

TEST(ViewSettings, RefuseWhatIsNotAnObjectOrTooLargeAndKeepWhatWasSaved) {
  LinkedVault vault;
  const auto data = vault.fixture.root() / "engine-data";
  Page page(vault.vault, "My Vault & Co", data);
  const Json kept = {{"depth", 1}};
  ASSERT_TRUE(page.call("save_view_settings", {{"settings", kept}}).has_value());

  // A missing key is the bridge's own message. Arrays, strings and null are not objects. The last
  // case holds kMaxViewSettingsBytes characters in one string, plus its key and quotes, so its
  // text is over the limit.
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::object(), "command save_view_settings missing required key settings"},
      {{{"settings", Json::array({1, 2})}}, "The view settings to keep must be a JSON object."},
      {{{"settings", "depth=2"}}, "The view settings to keep must be a JSON object."},
      {{{"settings", nullptr}}, "The view settings to keep must be a JSON object."},
      {{{"settings", {{"notes", std::string(kMaxViewSettingsBytes, 'x')}}}},
       "The view settings are too large to keep (more than 1 MB)."},
  };
  for (const auto& [args, sentence] : refused) {
    const auto answer = page.call("save_view_settings", args);
    ASSERT_FALSE(answer.has_value()) << args.dump().substr(0, 80);
    EXPECT_EQ(answer.error().message, sentence);
  }
  // No refused save, including the oversized one, changed what was saved before.
  EXPECT_EQ(answer_of(page.call("view_settings")), Json(kept));
}

TEST(ViewSettings, ADamagedFileIsNoSettings) {
  LinkedVault vault;
  const auto data = vault.fixture.root() / "engine-data";
  Page page(vault.vault, "My Vault & Co", data);
  ASSERT_TRUE(page.call("save_view_settings", {{"settings", {{"depth", 3}}}}).has_value());
  // The data folder holds only the one saved file, so the first entry is the settings file.
  const auto file = std::filesystem::directory_iterator(data)->path();
  for (const std::string& damaged : {std::string("{\"depth\": 3"), std::string("[1,2]"),
                                     std::string(), std::string("{\"a\":1}\0{}", 10)}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_EQ(answer_of(page.call("view_settings")), Json(Json(nullptr))) << damaged;
  }
}

// With no data folder given, reading gives null, and saving fails with a sentence saying why.
TEST(ViewSettings, WithoutAHomeFolderNothingIsKeptAndSavingSaysWhy) {
  LinkedVault vault;
  Page page(vault.vault, "My Vault & Co");
  EXPECT_EQ(answer_of(page.call("view_settings")), Json(Json(nullptr)));
  const auto answer = page.call("save_view_settings", {{"settings", Json::object()}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message,
            "Couldn't keep the view settings: there is no home folder to keep them in.");
}

TEST(ActiveNote, IsTheNoteOpenInObsidianWhenItIsANoteOfTheGraph) {
  struct Case {
    const char* what;
    const char* file;  // under .obsidian/
    std::string bytes;
    Json expected;
  };
  // The active leaf's file wins over lastOpenFiles, and the older "workspace" file is read too. A
  // leaf without a file falls back to the first recent entry. An attachment, an absent note or
  // damaged JSON give null.
  const std::vector<Case> cases = {
      {"active leaf", "workspace.json", workspace_json("a/b/c/Deep.md", "My Note.md"),
       "a/b/c/Deep.md"},
      {"older Obsidian", "workspace", workspace_json("Q&A.md"), "Q&A.md"},
      {"active leaf without a file: the most recent", "workspace.json",
       R"({"main":{"id":"x","type":"leaf","state":{"type":"graph","state":{}}},"active":"x",
           "lastOpenFiles":["Ünïcode ñ.md","Index.md"]})",
       "Ünïcode ñ.md"},
      {"an attachment is no note", "workspace.json", workspace_json("pics/img.png"), nullptr},
      {"a note that isn't there", "workspace.json", workspace_json("Gone.md"), nullptr},
      {"damaged", "workspace.json", "{\"active\":", nullptr},
  };
  for (const auto& c : cases) {
    LinkedVault vault;
    vault.fixture.write(std::string("My Vault & Co/.obsidian/") + c.file, c.bytes);
    Page page(vault.vault, "My Vault & Co");
    EXPECT_EQ(answer_of(page.call("active_note")), Json(c.expected)) << c.what;
  }
  // A vault with no workspace file also answers null, not a failure.
  LinkedVault without;
  Page page(without.vault, "My Vault & Co");
  EXPECT_EQ(answer_of(page.call("active_note")), Json(Json(nullptr))) << "no workspace";
}

TEST(FollowVault, SendsTheNoteOpenedInObsidianOnceEachTime) {
  FixtureVault fixture;
  fixture.write("A.md", "[[B]]\n");
  fixture.write("B.md", "text\n");
  fixture.write("pic.png", "png");
  fixture.write(".obsidian/workspace.json", workspace_json("A.md"));
  auto holder = std::make_shared<GraphHolder>();
  Events events;
  auto follower = follow_vault(fixture.root(), holder, events.sink());
  ASSERT_TRUE(holder->current()->failure.empty());

  // Obsidian writes a new file and renames it over the old one.
  const auto rewrite = [&](const std::string& bytes) {
    fixture.write(".obsidian/workspace.json.tmp", bytes);
    std::filesystem::rename(fixture.root() / ".obsidian/workspace.json.tmp",
                            fixture.root() / ".obsidian/workspace.json");
  };
  rewrite(workspace_json("B.md"));
  ASSERT_TRUE(events.wait_for_opened(1));
  // The same note again, an attachment, then a note made and opened at once.
  rewrite(workspace_json("B.md", "A.md"));
  rewrite(workspace_json("pic.png"));
  fixture.write("C.md", "new\n");
  fixture.write(".obsidian/workspace.json", workspace_json("C.md"));
  ASSERT_TRUE(events.wait_for_opened(2));
  std::lock_guard lock(events.mutex);
  // Exactly two events, B.md then C.md: repeats and attachments are skipped, and each event
  // carries only the id.
  EXPECT_EQ(events.opened, (std::vector<Json>{{{"id", "B.md"}}, {{"id", "C.md"}}}));
}

}  // namespace
}  // namespace tessarine::brain
