/*
 * Tests how the launcher finds and creates its settings folder under the test home, how it reads
 * and writes config.json there, and what get_state reports from both. Each fixture derives from
 * HomeTest, and the expectations compare against its home paths. Tests that write into the folder
 * call find_settings_folder first, so the folder exists beforehand. The parametrised ConfigReading
 * table fixes which file texts give a record and which leave both members absent. The Config tests
 * fix the exact bytes save_config writes, and the State tests tie the settings and the plugin
 * cache to the reported state.
 */
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/platform.hpp"
#include "launcher/bundle.hpp"
#include "launcher/service.hpp"
#include "launcher/settings.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::test_context;
using testing::write_text;

class SettingsFolder : public HomeTest {};

TEST_F(SettingsFolder, IsCreatedUnderHomeWithEveryParent) {
  // The folder is created on demand together with every missing parent, so a fresh home still
  // succeeds here.
  const auto folder = find_settings_folder();
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, home.settings_folder());
  EXPECT_EQ(*folder, home.path() / ".local/share/app.tessarine.launcher");
  EXPECT_TRUE(fs::is_directory(*folder));
  // An existing folder is fine, and its contents stay.
  write_text(*folder / "keep", "x");
  // A second call on the existing folder must succeed and return the same path rather than fail
  // because the folder is already there.
  EXPECT_EQ(find_settings_folder().value(), *folder);
  EXPECT_EQ(read_text(*folder / "keep"), "x");
}

TEST_F(SettingsFolder, RegularFileInTheWayFailsEveryUser) {
  // Making .local/share a regular file blocks every folder beneath it. The expected text still
  // names the settings folder itself, not the blocking parent, followed by the system's error
  // text.
  write_text(home.path() / ".local" / "share", "a file where a folder belongs");
  const std::string expected =
      "Couldn't create " + home.settings_folder().string() + ": Not a directory";
  EXPECT_EQ(find_settings_folder().error().message, expected);
  // Each entry point that needs the folder passes the same message through unchanged, including
  // save_config with an empty record and get_state.
  EXPECT_EQ(load_config().error().message, expected);
  EXPECT_EQ(save_config({}).error().message, expected);
  EXPECT_EQ(get_state(test_context()).error().message, expected);
}

TEST_F(SettingsFolder, RegularFileAtItsOwnPlaceFailsWithTheSystemsText) {
  // Here the settings path itself is a file. The failure must leave that file's bytes untouched,
  // as the last check shows.
  write_text(home.settings_folder(), "a file where the settings folder belongs");
  const std::string expected =
      "Couldn't create " + home.settings_folder().string() + ": File exists";
  EXPECT_EQ(load_config().error().message, expected);
  EXPECT_EQ(get_state(test_context()).error().message, expected);
  EXPECT_EQ(read_text(home.settings_folder()), "a file where the settings folder belongs");
}

// One row of the reading table: the test's name, the exact file text, and the two members
// load_config must produce, where an empty optional means the member is absent.
struct ConfigCase {
  std::string_view name;
  std::string_view text;
  std::optional<std::string> vaultPath;
  std::optional<std::string> vaultName;
};

class ConfigReading : public HomeTest, public ::testing::WithParamInterface<ConfigCase> {};

// Every row loads successfully. A file that can't be used gives a record with both members absent,
// not an error.
TEST_P(ConfigReading, GivesTheRecordOrBothAbsent) {
  const fs::path folder = find_settings_folder().value();
  write_text(folder / "config.json", GetParam().text);
  const auto config = load_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->vaultPath, GetParam().vaultPath);
  EXPECT_EQ(config->vaultName, GetParam().vaultName);
  // Reading never repairs the file.
  EXPECT_EQ(read_text(folder / "config.json"), GetParam().text);
}

// An empty optional shared by the rows where a member must read as absent.
const std::optional<std::string> kNone;

// Accepted rows: null or missing members read as absent, unknown members are skipped, and repeated
// leading marker bytes and trailing white space are tolerated. Rejected rows drop both members
// even when one is valid, as NumberPath shows: a wrong type, a repeat of the record's own member
// (even after null), extra text or a second value, broken syntax, or invalid UTF-8 inside or
// outside strings. The final lambda turns each row's name into the test's suffix, so names must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReading,
    ::testing::Values(
        ConfigCase{"Both", R"({"vaultPath": "/v/My Notes", "vaultName": "My Notes"})",
                   "/v/My Notes", "My Notes"},
        ConfigCase{"NullMember", R"({"vaultPath": "/v", "vaultName": null})", "/v", kNone},
        ConfigCase{"MissingMember", R"({"vaultName": "N"})", kNone, "N"},
        ConfigCase{"OtherMember", R"({"theme": 3, "vaultPath": "/v", "vaultName": "v"})", "/v",
                   "v"},
        ConfigCase{"TwoMarks",
                   "\xEF\xBB\xBF\xEF\xBB\xBF{\"vaultPath\": \"/v\", \"vaultName\": \"v\"}", "/v",
                   "v"},
        ConfigCase{"TrailingWhiteSpace", "{\"vaultPath\": \"/v\"}\n\n  ", "/v", kNone},
        ConfigCase{"EmptyObject", "{}", kNone, kNone}, ConfigCase{"EmptyFile", "", kNone, kNone},
        ConfigCase{"JsonNull", "null", kNone, kNone},
        ConfigCase{"Array", R"(["/v", "v"])", kNone, kNone},
        ConfigCase{"String", R"("/v")", kNone, kNone},
        ConfigCase{"NumberPath", R"({"vaultPath": 5, "vaultName": "Kept?"})", kNone, kNone},
        ConfigCase{"ObjectName", R"({"vaultPath": "/v", "vaultName": {}})", kNone, kNone},
        ConfigCase{"RepeatedMember", R"({"vaultPath": "/a", "vaultPath": "/b"})", kNone, kNone},
        ConfigCase{"RepeatedNameAfterNull",
                   R"({"vaultName": null, "vaultPath": "/v", "vaultName": "v"})", kNone, kNone},
        // Members the record doesn't read are ignored, even when they repeat.
        ConfigCase{"RepeatedOtherMember",
                   R"({"theme": 1, "vaultPath": "/v", "theme": 2, "vaultName": "v"})", "/v", "v"},
        ConfigCase{"RepeatInsideOtherMember",
                   R"({"vaultPath": "/v", "window": {"w": 1, "w": 2}, "vaultName": "v"})", "/v",
                   "v"},
        ConfigCase{"TextAfterObject", R"({"vaultPath": "/v"} x)", kNone, kNone},
        ConfigCase{"TwoObjects", R"({"vaultPath": "/v"}{})", kNone, kNone},
        ConfigCase{"Malformed", R"({"vaultPath": "/v",)", kNone, kNone},
        ConfigCase{"InvalidUtf8", "{\"vaultPath\": \"/v\xFF\"}", kNone, kNone},
        ConfigCase{"InvalidUtf8OutsideStrings", "{\"vaultPath\": \"/v\"}\xC3", kNone, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

class Config : public HomeTest {};

// Reading on a fresh home creates the folder but leaves no config.json behind, so first use writes
// nothing but the folder.
TEST_F(Config, FirstUseCreatesTheFolderButNoFile) {
  const auto config = load_config();
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->vaultPath);
  EXPECT_FALSE(config->vaultName);
  EXPECT_TRUE(fs::is_directory(home.settings_folder()));
  EXPECT_FALSE(fs::exists(home.settings_folder() / "config.json"));
}

// A directory at the file's path reads like a missing file, while saving onto it fails, as
// SaveOntoAFolderFailsNamingTheFile shows.
TEST_F(Config, FolderNamedLikeTheFileReadsAsEmpty) {
  make_folder(home.settings_folder() / "config.json");
  const auto config = load_config();
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->vaultPath);
}

// The written format is fixed: two-space indent, vaultPath before vaultName, absent members as
// null, and no final line feed.
TEST_F(Config, SavedFileMatchesByteForByte) {
  ASSERT_TRUE(save_config({}));
  EXPECT_EQ(read_text(home.settings_folder() / "config.json"),
            "{\n  \"vaultPath\": null,\n  \"vaultName\": null\n}");

  // The path holds a quote, a backslash and a tab, which must come out escaped. The name's high
  // bytes pass through unescaped.
  ASSERT_TRUE(save_config({.vaultPath = "/Users/a/\"Q\\\"\t", .vaultName = "Caf\xC3\xA9"}));
  EXPECT_EQ(read_text(home.settings_folder() / "config.json"),
            "{\n"
            "  \"vaultPath\": \"/Users/a/\\\"Q\\\\\\\"\\t\",\n"
            "  \"vaultName\": \"Caf\xC3\xA9\"\n"
            "}");

  ASSERT_TRUE(save_config({.vaultPath = std::nullopt, .vaultName = "N"}));
  EXPECT_EQ(read_text(home.settings_folder() / "config.json"),
            "{\n  \"vaultPath\": null,\n  \"vaultName\": \"N\"\n}");
  // After the saves, no temporary file with the .ts-tmp suffix remains beside config.json.
  EXPECT_FALSE(fs::exists(home.settings_folder() / "config.json.ts-tmp"));
}

TEST_F(Config, SaveThenLoadGivesTheSameRecord) {
  // A leading space, a line feed, multibyte text and an empty name must all survive the round
  // trip. The empty name stays present and does not turn absent.
  const LauncherConfig saved{.vaultPath = " /v/\xE2\x80\x83odd\n", .vaultName = ""};
  ASSERT_TRUE(save_config(saved));
  const auto loaded = load_config().value();
  EXPECT_EQ(loaded.vaultPath, saved.vaultPath);
  EXPECT_EQ(loaded.vaultName, saved.vaultName);
}

// Unknown members such as theme are dropped by the next save, because only the record's two
// members are written.
TEST_F(Config, SaveWritesOnlyItsOwnMembers) {
  write_text(home.settings_folder() / "config.json",
             R"({"theme": "dark", "vaultPath": "/old", "vaultName": "old"})");
  auto config = load_config().value();
  ASSERT_EQ(config.vaultPath, "/old");
  config.vaultName = "new";
  ASSERT_TRUE(save_config(config));
  EXPECT_EQ(read_text(home.settings_folder() / "config.json"),
            "{\n  \"vaultPath\": \"/old\",\n  \"vaultName\": \"new\"\n}");
}

// A file that read as absent is overwritten entirely, with nothing merged from its old members.
TEST_F(Config, BadFileIsReplacedWholeByTheNextSave) {
  write_text(home.settings_folder() / "config.json", R"({"vaultPath": 5, "vaultName": "x"})");
  ASSERT_TRUE(save_config({.vaultPath = "/v", .vaultName = "v"}));
  EXPECT_EQ(read_text(home.settings_folder() / "config.json"),
            "{\n  \"vaultPath\": \"/v\",\n  \"vaultName\": \"v\"\n}");
}

// The error names config.json rather than the folder, and carries the system's text for writing
// onto a directory.
TEST_F(Config, SaveOntoAFolderFailsNamingTheFile) {
  make_folder(home.settings_folder() / "config.json");
  const auto saved = save_config({});
  ASSERT_FALSE(saved);
  EXPECT_EQ(
      saved.error().message,
      "Couldn't write " + (home.settings_folder() / "config.json").string() + ": Is a directory");
}

// config_file_text and parse_config_text give the same text and record as saving and loading. The
// last check shows that parsing drops a member of the wrong type.
TEST_F(Config, TextHelpersAgreeWithTheFile) {
  const LauncherConfig config{.vaultPath = "/v", .vaultName = std::nullopt};
  EXPECT_EQ(config_file_text(config), "{\n  \"vaultPath\": \"/v\",\n  \"vaultName\": null\n}");
  EXPECT_EQ(parse_config_text(config_file_text(config)).vaultPath, "/v");
  EXPECT_FALSE(parse_config_text("{\"vaultPath\": 1}").vaultPath);
}

class State : public HomeTest {};

// A fresh start reports null vault members, the carried bundle's version and the address derived
// from the carried defaults, in that member order.
TEST_F(State, FirstStartReportsNullsCarriedVersionAndServiceAddress) {
  const Context context = test_context();
  const auto state = get_state(context);
  ASSERT_TRUE(state) << state.error().message;
  // The expected address is computed the same way instead of being written out. It must not be
  // empty, or the comparison would prove little; Json(...).dump() quotes and escapes it.
  const std::string api_base = service_base_address(context.carried);
  ASSERT_FALSE(api_base.empty());
  EXPECT_EQ(to_compact_json(*state),
            R"({"vaultPath":null,"vaultName":null,"pluginVersion":"1.0.0","apiBase":)" +
                Json(api_base).dump() + "}");
  EXPECT_TRUE(fs::is_directory(home.settings_folder()));
  EXPECT_FALSE(fs::exists(home.settings_folder() / "config.json"));
}

TEST_F(State, ReportsTheSavedVault) {
  ASSERT_TRUE(save_config({.vaultPath = "/v/Notes", .vaultName = "Notes"}));
  const auto state = get_state(test_context()).value();
  EXPECT_EQ(state["vaultPath"], "/v/Notes");
  EXPECT_EQ(state["vaultName"], "Notes");
}

// One bad member makes the whole record absent, so state reports null for the valid name too.
TEST_F(State, WrongTypeInConfigGivesBothNull) {
  write_text(home.settings_folder() / "config.json", R"({"vaultPath": [], "vaultName": "N"})");
  const auto state = get_state(test_context()).value();
  EXPECT_TRUE(state["vaultPath"].is_null());
  EXPECT_TRUE(state["vaultName"].is_null());
}

// A newer bundle written into the plugin cache under the settings folder decides pluginVersion
// over the carried one. Both the version field and the manifest are changed, so the cached bundle
// agrees with itself.
TEST_F(State, NewerCachedReleaseIsTheVersionAnInstallWouldWrite) {
  const Context context = test_context();
  PluginBundle newer = carried_bundle(context.carried);
  auto manifest = parse_json(newer.manifest_json).value();
  manifest["version"] = "1.4.2";
  newer.version = "1.4.2";
  newer.manifest_json = to_pretty_json(manifest);
  ASSERT_TRUE(write_plugin_cache(find_settings_folder().value(), newer));
  EXPECT_EQ(get_state(context).value()["pluginVersion"], "1.4.2");
}

}  // namespace
}  // namespace tessarine
