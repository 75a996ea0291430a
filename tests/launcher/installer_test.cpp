/*
 * Tests how the plugin is written into a vault folder and switched on. apply_plugin_to_vault
 * checks the folder and the bundle, then writes the plugin files and merges apiBase into
 * data.json. It then adds the plugin id to community-plugins.json, reporting each step with a
 * percent and a label through a ProgressSink. switch_plugin_on and write_plugin_settings are also
 * tested alone, with table-driven cases over odd, broken and oversized files. install_plugin ties
 * these to a Context: it picks the carried or cached bundle, sends progress events with a pause
 * after each, and saves the vault to the config only when the install succeeds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "launcher/bundle.hpp"
#include "launcher/installer.hpp"
#include "launcher/service.hpp"
#include "launcher/settings.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::RecordedEvents;
using testing::test_context;
using testing::write_text;

using Step = std::pair<int, std::string>;

// This warning is returned, not an error, when the plugin list exists but holds something other
// than a usable array, or would be too large to rewrite. The file is left as it was and the
// install still succeeds.
const std::string kUnusual =
    "community-plugins.json in this vault looks unusual, so it was left alone. In Obsidian open "
    "Settings, then Community plugins, and switch Tessarine on yourself.";

// The percents rise from 5 to 100 in a fixed order, so the last step recorded by a failed install
// shows where it stopped.
const std::vector<Step> kAllSteps = {
    {5, "Checking the vault folder"},
    {15, "Creating the plugin folder"},
    {30, "Writing main.js"},
    {45, "Writing manifest.json"},
    {60, "Writing styles.css"},
    {90, "Switching the plugin on"},
    {100, "Done"},
};

// A small bundle with every part present; tests clear one field of it to make a damaged or empty
// bundle.
PluginBundle small_bundle() {
  return PluginBundle{.version = "1.0.0",
                      .main_js = "module.exports = class {};",
                      .manifest_json = R"({"id":"tessarine","version":"1.0.0"})",
                      .styles_css = ".tessarine{}"};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // The names are sorted afterwards, since directory_iterator gives no order.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Puts a file's modification time in the past so a rewrite would show.
void age(const fs::path& path) {
  // Any rewrite moves the time to now, three hours later, so an unchanged time shows that the file
  // was left untouched.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(3));
}

class Installer : public HomeTest {
 protected:
  // Each test gets an empty Notes folder in its home; that name later shows up as vaultName in
  // results.
  fs::path vault = make_folder(home.path() / "Notes");
  fs::path obsidian() const { return vault / ".obsidian"; }
  fs::path plugin() const { return obsidian() / "plugins" / "tessarine"; }
  fs::path community() const { return obsidian() / "community-plugins.json"; }

  std::vector<Step> steps;
  // Records every step in order, so tests can compare them with kAllSteps or look at the last one
  // reached.
  ProgressSink sink() {
    return [this](std::uint8_t percent, std::string_view label) {
      steps.emplace_back(percent, std::string(label));
    };
  }
  Result<std::optional<std::string>> apply(const PluginBundle& bundle = small_bundle()) {
    // A fixed base address keeps the contents of data.json predictable.
    return apply_plugin_to_vault(vault.string(), bundle, "https://api.example", sink());
  }
};

TEST_F(Installer, FolderWithoutObsidianBecomesAVault) {
  write_text(vault / "note.md", "# hello");
  const auto applied = apply();
  ASSERT_TRUE(applied.has_value()) << applied.error().message;
  EXPECT_EQ(*applied, std::nullopt);

  const PluginBundle bundle = small_bundle();
  EXPECT_EQ(read_text(plugin() / "main.js"), bundle.main_js);
  EXPECT_EQ(read_text(plugin() / "manifest.json"), bundle.manifest_json);
  EXPECT_EQ(read_text(plugin() / "styles.css"), bundle.styles_css);
  EXPECT_EQ(read_text(plugin() / "data.json"), "{\n  \"apiBase\": \"https://api.example\"\n}");
  // Written with a two-space indent and no final line feed.
  EXPECT_EQ(read_text(community()), "[\n  \"tessarine\"\n]");

  // Nothing outside .obsidian, and no temporary files left behind.
  EXPECT_EQ(names_in(vault), (std::vector<std::string>{".obsidian", "note.md"}));
  EXPECT_EQ(read_text(vault / "note.md"), "# hello");
  EXPECT_EQ(names_in(obsidian()), (std::vector<std::string>{"community-plugins.json", "plugins"}));
  EXPECT_EQ(names_in(plugin()),
            (std::vector<std::string>{"data.json", "main.js", "manifest.json", "styles.css"}));
}

TEST_F(Installer, ReportsEveryStepInOrder) {
  ASSERT_TRUE(apply().has_value());
  EXPECT_EQ(steps, kAllSteps);
}

TEST_F(Installer, EmptyStylesAreWritten) {
  PluginBundle bundle = small_bundle();
  bundle.styles_css.clear();
  ASSERT_TRUE(apply(bundle).has_value());
  EXPECT_TRUE(fs::is_regular_file(plugin() / "styles.css"));
  EXPECT_EQ(read_text(plugin() / "styles.css"), "");
}

TEST_F(Installer, InstallingTwiceGivesTheSameFiles) {
  // These files were there before the install: a file the installer doesn't own, and a data.json
  // with another key. Both survive, and the second install finds the id already listed.
  write_text(plugin() / "extra.txt", "mine");
  write_text(plugin() / "data.json", R"({"theme":"dark"})");
  ASSERT_TRUE(apply().has_value());
  const std::string data = read_text(plugin() / "data.json");
  const std::string list = read_text(community());
  age(community());
  const auto first_time = fs::last_write_time(community());

  ASSERT_TRUE(apply().has_value());
  EXPECT_EQ(read_text(plugin() / "data.json"), data);
  EXPECT_EQ(read_text(community()), list);
  // The unchanged time shows that the list was not rewritten at all, not merely rewritten with
  // equal text.
  EXPECT_EQ(fs::last_write_time(community()), first_time);
  EXPECT_EQ(read_text(plugin() / "extra.txt"), "mine");
}

TEST_F(Installer, VaultThatIsNotAFolderFailsBeforeCreatingAnything) {
  const fs::path file = home.path() / "notes.txt";
  write_text(file, "text");
  const fs::path missing = home.path() / "Gone";
  for (const fs::path& target : {file, missing}) {
    steps.clear();
    // The folder check fails first, so the base address never comes into play.
    const auto applied = apply_plugin_to_vault(target.string(), small_bundle(), "", sink());
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message,
              target.string() + " isn't a folder that exists on this computer.");
    EXPECT_EQ(steps, (std::vector<Step>{{5, "Checking the vault folder"}}));
  }
  // Home holds only what the fixture and the test made, so no folder was created for the missing
  // path.
  EXPECT_EQ(names_in(home.path()), (std::vector<std::string>{"Notes", "notes.txt"}));
  EXPECT_TRUE(fs::is_empty(vault));
}

TEST_F(Installer, DamagedBundleIsRefusedBeforeWriting) {
  PluginBundle no_main = small_bundle();
  no_main.main_js.clear();
  PluginBundle no_manifest = small_bundle();
  no_manifest.manifest_json.clear();
  // An empty main.js or manifest.json is refused right after the folder check, leaving the vault
  // empty; an empty styles.css is accepted, as tested above.
  for (const auto& bundle : {no_main, no_manifest}) {
    steps.clear();
    const auto applied = apply(bundle);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message, "This copy of Tessarine is damaged. Download it again.");
    EXPECT_EQ(steps, (std::vector<Step>{{5, "Checking the vault folder"}}));
  }
  EXPECT_TRUE(fs::is_empty(vault));
}

TEST_F(Installer, PluginFolderThatCannotBeMadeIsReported) {
  // A file named plugins blocks creating the plugin folder, so the install stops at step 15,
  // before the plugin list is touched.
  write_text(obsidian() / "plugins", "a file where a folder goes");
  const auto applied = apply();
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().message.starts_with("Couldn't create " + plugin().string() + ": "))
      << applied.error().message;
  EXPECT_EQ(steps.back(), (Step{15, "Creating the plugin folder"}));
  EXPECT_FALSE(fs::exists(community()));
}

TEST_F(Installer, ManifestWriteFailureLeavesLaterFilesUntouched) {
  // A folder named manifest.json blocks that write. main.js, written at step 30, is new, while the
  // styles, data.json and the list keep their old text, because the steps run in order and stop at
  // the first failure.
  make_folder(plugin() / "manifest.json" / "inner");
  write_text(plugin() / "styles.css", "old styles");
  write_text(plugin() / "data.json", R"({"apiBase":"old"})");
  write_text(community(), R"(["dataview"])");

  const auto applied = apply();
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().message.starts_with("Couldn't write " +
                                                  (plugin() / "manifest.json").string() + ": "))
      << applied.error().message;
  EXPECT_EQ(steps.back(), (Step{45, "Writing manifest.json"}));
  EXPECT_EQ(read_text(plugin() / "main.js"), small_bundle().main_js);
  EXPECT_EQ(read_text(plugin() / "styles.css"), "old styles");
  EXPECT_EQ(read_text(plugin() / "data.json"), R"({"apiBase":"old"})");
  EXPECT_EQ(read_text(community()), R"(["dataview"])");
  // The failed write leaves no .ts-tmp file beside it either.
  EXPECT_FALSE(fs::exists(plugin() / "manifest.json.ts-tmp"));
}

TEST_F(Installer, UnreadablePluginListFailsAfterThePluginFiles) {
  // A folder at the list's path cannot be read. Unlike an unusual list, this is an error, raised
  // at step 90 once the plugin files are all written.
  make_folder(community());
  const auto applied = apply();
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().message.starts_with("Couldn't read " + community().string() + ": "))
      << applied.error().message;
  EXPECT_EQ(steps.back(), (Step{90, "Switching the plugin on"}));
  EXPECT_TRUE(fs::exists(plugin() / "styles.css"));
  EXPECT_TRUE(fs::exists(plugin() / "data.json"));
}

// ---- community-plugins.json ----

class PluginFiles : public HomeTest {};

// warns says whether the unusual-list warning comes back; in every such case after is nullopt,
// since those files are left alone.
struct PluginListCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  std::optional<std::string> after;   // nullopt: left byte for byte as it was, not rewritten
  bool warns;
};

class PluginList : public HomeTest, public ::testing::WithParamInterface<PluginListCase> {};

TEST_P(PluginList, ListsThePluginOrLeavesTheFileAlone) {
  const PluginListCase& c = GetParam();
  const fs::path file = make_folder(home.path() / "Vault" / ".obsidian") / "community-plugins.json";
  if (c.before) {
    write_text(file, *c.before);
    // Aging the file lets a kept one show its old time and a rewritten one a new time.
    age(file);
  }
  // A default time stands in when there is no file; it is only read when after is nullopt, which
  // never happens for a missing file.
  const auto before_time = c.before ? fs::last_write_time(file) : fs::file_time_type{};

  const auto switched = switch_plugin_on(file);
  ASSERT_TRUE(switched.has_value()) << switched.error().message;
  EXPECT_EQ(*switched, c.warns ? std::optional<std::string>(kUnusual) : std::nullopt);
  if (c.after) {
    EXPECT_EQ(read_text(file), *c.after);
  } else {
    EXPECT_EQ(read_text(file), *c.before);
    EXPECT_EQ(fs::last_write_time(file), before_time);
  }
  // No staging file is left in any case, whether the file was rewritten or not.
  EXPECT_FALSE(fs::exists(file.string() + ".ts-tmp"));
}

const std::string kJustUs = "[\n  \"tessarine\"\n]";

// White space, including a multi-byte space, and repeated byte order marks are skipped. A list
// that needs the id is rewritten with it appended and every other element kept in order. The id
// must be an exact top-level string, so an object key, a nested array or different case doesn't
// count. Anything other than a single array warns and stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginList,
    ::testing::Values(
        PluginListCase{"Missing", std::nullopt, kJustUs, false},
        PluginListCase{"Empty", "", kJustUs, false},
        PluginListCase{"WhiteSpaceOnly", " \r\n\t\xC2\xA0 ", kJustUs, false},
        PluginListCase{"ByteOrderMarksOnly", "\xEF\xBB\xBF\xEF\xBB\xBF", kJustUs, false},
        PluginListCase{"EmptyArray", "[]", kJustUs, false},
        PluginListCase{"OtherIds", R"(["dataview","calendar"])",
                       "[\n  \"dataview\",\n  \"calendar\",\n  \"tessarine\"\n]", false},
        PluginListCase{"ByteOrderMarksBeforeArray", "\xEF\xBB\xBF\xEF\xBB\xBF[\"dataview\"]\n",
                       "[\n  \"dataview\",\n  \"tessarine\"\n]", false},
        PluginListCase{
            "NonStringElementsKept", R"([1, null, {"id": "tessarine"}, ["tessarine"]])",
            "[\n  1,\n  null,\n  {\n    \"id\": \"tessarine\"\n  },\n  [\n    \"tessarine\"\n  ],\n"
            "  \"tessarine\"\n]",
            false},
        PluginListCase{"OtherCaseIsNotUs", R"(["Tessarine"])",
                       "[\n  \"Tessarine\",\n  \"tessarine\"\n]", false},
        PluginListCase{"AlreadyListed", "[\"dataview\",\"tessarine\"]", std::nullopt, false},
        PluginListCase{"AlreadyListedOddlyFormatted", "\xEF\xBB\xBF [ \"tessarine\" ,\"x\"]  \n",
                       std::nullopt, false},
        PluginListCase{"Object", R"({"tessarine": true})", std::nullopt, true},
        PluginListCase{"Null", "null", std::nullopt, true},
        PluginListCase{"String", R"("tessarine")", std::nullopt, true},
        PluginListCase{"Broken", R"(["dataview",)", std::nullopt, true},
        PluginListCase{"TextAfterArray", R"(["dataview"] ["x"])", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginFiles, PluginListThatIsNotUtf8CannotBeRead) {
  const fs::path file = home.path() / "community-plugins.json";
  // The lone byte 0xE9 is not valid UTF-8, so this is a read error, not an unusual list, and the
  // file stays as it was.
  write_text(file, "[\"caf\xE9\"]");
  const auto switched = switch_plugin_on(file);
  ASSERT_FALSE(switched.has_value());
  EXPECT_TRUE(switched.error().message.starts_with("Couldn't read " + file.string() + ": "))
      << switched.error().message;
  EXPECT_EQ(read_text(file), "[\"caf\xE9\"]");
}

TEST_F(PluginFiles, PluginListBehindADanglingLinkIsWrittenAfresh) {
  const fs::path file = home.path() / "community-plugins.json";
  // A link to a missing file reads as no list at all; it is replaced by a regular file, not
  // followed to create its target.
  fs::create_symlink(home.path() / "nowhere.json", file);
  ASSERT_TRUE(switch_plugin_on(file).has_value());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_text(file), kJustUs);
}

// ---- data.json ----

struct SettingsCase {
  const char* name;
  // A before of nullopt means there is no file; base is the apiBase to write, and after is the
  // exact text expected.
  std::optional<std::string> before;
  std::string base;
  std::string after;
};

class PluginSettings : public HomeTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PluginSettings, SetsApiBaseAndKeepsTheRest) {
  const SettingsCase& c = GetParam();
  const fs::path file = home.path() / "data.json";
  if (c.before) write_text(file, *c.before);
  ASSERT_TRUE(write_plugin_settings(file, c.base).has_value());
  EXPECT_EQ(read_text(file), c.after);
}

// Any file that isn't a readable JSON object is replaced by one holding only apiBase: broken, an
// array, null, empty or not UTF-8. In an object, the other keys keep their order. apiBase keeps
// its place if present, even with a value of another type, and otherwise goes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginSettings,
    ::testing::Values(
        SettingsCase{"Missing", std::nullopt, "https://a.example",
                     "{\n  \"apiBase\": \"https://a.example\"\n}"},
        SettingsCase{"EmptyBase", std::nullopt, "", "{\n  \"apiBase\": \"\"\n}"},
        SettingsCase{"OthersKeepTheirOrder", R"({"zeta":1,"alpha":{"x":[true]}})",
                     "https://a.example",
                     "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"x\": [\n      true\n    ]\n  },\n"
                     "  \"apiBase\": \"https://a.example\"\n}"},
        SettingsCase{"ExistingApiBaseKeepsItsPlace", R"({"z":"first","apiBase":"old","a":"last"})",
                     "https://new.example",
                     "{\n  \"z\": \"first\",\n  \"apiBase\": \"https://new.example\",\n  \"a\": "
                     "\"last\"\n}"},
        SettingsCase{"ByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"k\":\"v\"}", "b",
                     "{\n  \"k\": \"v\",\n  \"apiBase\": \"b\"\n}"},
        SettingsCase{"Broken", R"({"k":)", "b", "{\n  \"apiBase\": \"b\"\n}"},
        SettingsCase{"Array", R"(["k"])", "b", "{\n  \"apiBase\": \"b\"\n}"},
        SettingsCase{"Null", "null", "b", "{\n  \"apiBase\": \"b\"\n}"},
        SettingsCase{"Empty", "", "b", "{\n  \"apiBase\": \"b\"\n}"},
        SettingsCase{"NotUtf8", "{\"k\":\"\xFF\"}", "b", "{\n  \"apiBase\": \"b\"\n}"},
        SettingsCase{"ApiBaseOfAnotherType", R"({"apiBase":42,"n":null})", "b",
                     "{\n  \"apiBase\": \"b\",\n  \"n\": null\n}"},
        SettingsCase{"UnicodeKept", "{\"name\":\"Zo\xC3\xAB\"}", "b",
                     "{\n  \"name\": \"Zo\xC3\xAB\",\n  \"apiBase\": \"b\"\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginFiles, PluginSettingsThatCannotBeWrittenAreReported) {
  // make_folder returns the inner folder; its parent is a folder named data.json, which cannot be
  // written as a file.
  const fs::path file = make_folder(home.path() / "data.json" / "inner").parent_path();
  const auto written = write_plugin_settings(file, "b");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("Couldn't write " + file.string() + ": "))
      << written.error().message;
}

// Files far larger than any real one of their kind, or that would grow far
// larger when indented, are not built into memory or rewritten: the plugin
// list is unreadable or unusual, the plugin's settings start afresh.
TEST_F(PluginFiles, OversizedSharedFilesAreNeverRewrittenFromMemory) {
  const fs::path list = home.path() / "community-plugins.json";
  // The padding alone is kMaxSettingsFileBytes long, so with the brackets and the entry the file
  // is over the limit. Reading fails with the system's file-too-large text before any parsing.
  const std::string huge_list = "[\"dataview\"" + std::string(kMaxSettingsFileBytes, ' ') + "]";
  write_text(list, huge_list);
  const auto switched = switch_plugin_on(list);
  ASSERT_FALSE(switched.has_value());
  EXPECT_EQ(switched.error().message, "Couldn't read " + list.string() + ": File too large");
  EXPECT_EQ(read_text(list), huge_list);

  // 200 KB of small values 500 levels deep would take 100 MB indented.
  std::string deep_and_wide = std::string(500, '[');
  // 500 + 1 + 2 × 99,999 + 500 gives 200,999 bytes. Each zero sits 500 levels deep, behind 1000
  // spaces of indent once printed.
  for (int i = 0; i < 100'000; ++i) deep_and_wide += i == 0 ? "0" : ",0";
  deep_and_wide += std::string(500, ']');
  write_text(list, deep_and_wide);
  const auto left_alone = switch_plugin_on(list);
  // Small enough to read but far too large once indented, so the list counts as unusual, not
  // unreadable, and is left exactly as it was.
  ASSERT_TRUE(left_alone.has_value());
  EXPECT_EQ(*left_alone, kUnusual);
  EXPECT_EQ(read_text(list), deep_and_wide);

  const fs::path data = home.path() / "data.json";
  // For data.json, both oversized shapes are dropped instead, and the file is rewritten holding
  // only apiBase.
  for (const std::string& before : {"{\"k\": 1" + std::string(kMaxSettingsFileBytes, ' ') + "}",
                                    "{\"k\": " + deep_and_wide + "}"}) {
    write_text(data, before);
    ASSERT_TRUE(write_plugin_settings(data, "b").has_value());
    EXPECT_EQ(read_text(data), "{\n  \"apiBase\": \"b\"\n}");
  }
}

// ---- progress events ----

TEST(InstallProgressJson, IsCompactWithPercentThenLabel) {
  // The compact form has no spaces, with percent first and label second.
  EXPECT_EQ(to_compact_json(to_json(InstallProgress{.percent = 100, .label = "Done"})),
            R"({"percent":100,"label":"Done"})");
}

TEST(InstallResultJson, HasItsMembersInOrder) {
  InstallResult result{.vaultName = "Notes",
                       .pluginDir = "/v/.obsidian/plugins/tessarine",
                       .version = "1.0.0",
                       .registered = true,
                       .warning = std::nullopt};
  // The members come out in declaration order, and a missing warning is written as null, not left
  // out.
  EXPECT_EQ(
      to_compact_json(to_json(result)),
      R"({"vaultName":"Notes","pluginDir":"/v/.obsidian/plugins/tessarine","version":"1.0.0",)"
      R"("registered":true,"warning":null})");
  result.warning = "look";
  result.registered = false;
  EXPECT_EQ(to_json(result)["warning"], "look");
  EXPECT_EQ(to_json(result)["registered"], false);
}

TEST(EmitInstallProgress, SendsOneInstallProgressEvent) {
  auto recorder = std::make_shared<RecordedEvents>();
  const Context context = test_context(recorder);
  // The event goes out through the context's emit, which the recorder captures as a name and a
  // payload.
  emit_install_progress(context, 45, "Writing manifest.json");
  const auto events = recorder->snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "install-progress");
  EXPECT_EQ(to_compact_json(events[0].second), R"({"percent":45,"label":"Writing manifest.json"})");
}

TEST(EmitInstallProgress, PausesEvenWhenTheEventCannotBeSent) {
  using Clock = std::chrono::steady_clock;
  // The pause must happen whether emit returns or throws, and in the throwing case the exception
  // must not leave the call.
  for (const bool throws : {false, true}) {
    Context context = test_context();
    context.progress_pause = std::chrono::milliseconds(20);
    if (throws) {
      context.emit = [](std::string_view, const Json&) { throw std::runtime_error("page gone"); };
    }
    const auto start = Clock::now();
    emit_install_progress(context, 5, "Checking the vault folder");
    EXPECT_GE(Clock::now() - start, context.progress_pause) << "throwing sink: " << throws;
  }
}

TEST_F(Installer, PausesAfterEachProgressEvent) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> sent;
  Context context = test_context();
  context.progress_pause = std::chrono::milliseconds(15);
  context.emit = [&sent](std::string_view, const Json&) { sent.push_back(Clock::now()); };

  const auto start = Clock::now();
  // The sink turns each step into an event, so the install pauses after every one of its seven
  // steps, the last one included.
  const auto applied =
      apply_plugin_to_vault(vault.string(), small_bundle(), "b",
                            [&context](std::uint8_t percent, std::string_view label) {
                              emit_install_progress(context, percent, label);
                            });
  const auto finish = Clock::now();

  ASSERT_TRUE(applied.has_value());
  ASSERT_EQ(sent.size(), 7u);
  for (std::size_t i = 1; i < sent.size(); ++i)
    EXPECT_GE(sent[i] - sent[i - 1], context.progress_pause) << i;
  EXPECT_GE(finish - sent.back(), context.progress_pause);
  // At least 7 × 15 ms, that is 105 ms, must pass for the whole install.
  EXPECT_GE(finish - start, 7 * context.progress_pause);
}

// ---- the install command ----

class InstallCommand : public Installer {
 protected:
  // The context shares this recorder, so the events that install_plugin sends can be read back.
  std::shared_ptr<RecordedEvents> recorder = std::make_shared<RecordedEvents>();
  Context context = test_context(recorder);

  // Every recorded event must be install-progress; each percent and label is rebuilt as a Step for
  // comparison with kAllSteps.
  std::vector<Step> sent_steps() {
    std::vector<Step> out;
    for (const auto& [name, payload] : recorder->snapshot()) {
      EXPECT_EQ(name, "install-progress");
      out.emplace_back(payload["percent"].get<int>(), payload["label"].get<std::string>());
    }
    return out;
  }
  fs::path config_file() const { return home.settings_folder() / "config.json"; }
  void register_vault(const std::string& path) {
    // Writes the registry file in the test home with one vault entry at the given path, encoded
    // with dump so that any special characters stay valid JSON.
    write_text(home.registry_file(),
               R"({"vaults":{"abc":{"path":)" + Json(path).dump() + R"(,"ts":1,"open":true}}})");
  }
};

TEST_F(InstallCommand, InstallsTheCarriedPluginAndRemembersTheVault) {
  const auto result = install_plugin(context, vault.string());
  ASSERT_TRUE(result.has_value()) << result.error().message;

  // registered is false because no registry lists this vault, and vaultName matches the folder
  // name.
  EXPECT_EQ(to_compact_json(to_json(*result)), Json({{"vaultName", "Notes"},
                                                     {"pluginDir", plugin().string()},
                                                     {"version", "1.0.0"},
                                                     {"registered", false},
                                                     {"warning", nullptr}})
                                                   .dump());
  EXPECT_EQ(sent_steps(), kAllSteps);
  EXPECT_EQ(read_text(plugin() / "main.js"), context.carried.plugin_main_js);
  EXPECT_EQ(read_text(plugin() / "manifest.json"), context.carried.plugin_manifest_json);
  // The apiBase in data.json comes from service_base_address over the carried pieces.
  EXPECT_EQ(read_text(plugin() / "data.json"),
            "{\n  \"apiBase\": " + Json(service_base_address(context.carried)).dump() + "\n}");
  // On success, the config is saved with the vault's path and name.
  EXPECT_EQ(read_text(config_file()), "{\n  \"vaultPath\": " + Json(vault.string()).dump() +
                                          ",\n  \"vaultName\": \"Notes\"\n}");
}

TEST_F(InstallCommand, TrimsTheVaultPath) {
  // The registry lists the path with a trailing slash, and the vault still counts as registered.
  register_vault(vault.string() + "/");
  // White space on both sides is trimmed, the multi-byte character at the end included.
  const auto result = install_plugin(context, " \n\t" + vault.string() + "\n \xE2\x80\x83");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->pluginDir, plugin().string());
  EXPECT_EQ(result->vaultName, "Notes");
  EXPECT_TRUE(result->registered);
  const auto config = load_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->vaultPath, vault.string());
  EXPECT_EQ(config->vaultName, "Notes");
}

TEST_F(InstallCommand, InstallsANewerCachedRelease) {
  const PluginBundle release{.version = "2.3.0",
                             .main_js = "cached main",
                             .manifest_json = R"({"id":"tessarine","version":"2.3.0"})",
                             .styles_css = "cached styles"};
  // The cached release takes the carried one's place: the result's version and all the written
  // files come from the cache.
  ASSERT_TRUE(write_plugin_cache(home.settings_folder(), release).has_value());
  const auto result = install_plugin(context, vault.string());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->version, "2.3.0");
  EXPECT_EQ(read_text(plugin() / "main.js"), "cached main");
  EXPECT_EQ(read_text(plugin() / "manifest.json"), release.manifest_json);
  EXPECT_EQ(read_text(plugin() / "styles.css"), "cached styles");
}

TEST_F(InstallCommand, UnusualPluginListStillInstallsWithAWarning) {
  // An empty object is an unusual list. The install completes, the warning reaches both the result
  // and its JSON, the list stays as it was, and the vault is still saved.
  write_text(community(), "{}");
  const auto result = install_plugin(context, vault.string());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->warning, kUnusual);
  EXPECT_EQ(to_json(*result)["warning"], kUnusual);
  EXPECT_EQ(read_text(community()), "{}");
  EXPECT_TRUE(fs::exists(config_file()));
}

TEST_F(InstallCommand, FailedInstallKeepsTheRememberedVault) {
  const std::string saved = "{\n  \"vaultPath\": \"/old\",\n  \"vaultName\": \"old\"\n}";
  write_text(config_file(), saved);
  // The same blocker at manifest.json as before; the config written earlier must survive the
  // failed install.
  make_folder(plugin() / "manifest.json" / "inner");

  const auto result = install_plugin(context, vault.string());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("Couldn't write ")) << result.error().message;
  EXPECT_EQ(read_text(config_file()), saved);
  EXPECT_EQ(sent_steps().back(), (Step{45, "Writing manifest.json"}));
}

TEST_F(InstallCommand, MissingVaultSendsOnlyTheFirstEvent) {
  const std::string missing = (home.path() / "Nowhere").string();
  // The leading spaces are trimmed, so the message names the path without them.
  const auto result = install_plugin(context, "  " + missing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, missing + " isn't a folder that exists on this computer.");
  EXPECT_EQ(sent_steps(), (std::vector<Step>{{5, "Checking the vault folder"}}));
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(InstallCommand, SettingsFolderThatCannotBeMadeStopsBeforeTheVault) {
  // The settings folder is made before any progress event, so a failure there sends none and
  // leaves the vault empty.
  write_text(home.settings_folder(), "a file where the settings folder goes");
  const auto result = install_plugin(context, vault.string());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("Couldn't create " +
                                                 home.settings_folder().string() + ": "))
      << result.error().message;
  EXPECT_TRUE(sent_steps().empty());
  EXPECT_TRUE(fs::is_empty(vault));
}

}  // namespace
}  // namespace tessarine
