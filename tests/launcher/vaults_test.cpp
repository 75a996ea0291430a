/*
 * Exercises the launcher's vault layer. parse_vault_registry turns registry JSON text into ordered
 * entries, and read_vault_registry loads that text from the file under HOME. vault_display_name
 * and vault_path_key derive a shown name and a comparison key from path text alone.
 * build_vault_info, vault_info_for_folder, list_vaults and inspect_folder combine those pieces
 * with disk checks into VaultInfo records. The entry and registry helpers assemble registry text
 * so each HomeTest case can write its own file before calling the code, which re-reads the file on
 * every call.
 */
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "launcher/vault_registry.hpp"
#include "launcher/vaults.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::write_text;

// A registry entry's JSON with its "path" as a JSON string.
std::string entry(std::string_view id, const fs::path& path, std::string_view rest = "") {
  // dump() writes the path as a JSON string literal, while the id is inserted raw, so ids must not
  // contain quotes. For id "x" and path /v the text so far is "x": {"path": "/v".
  std::string text = "\"" + std::string(id) + "\": {\"path\": " + Json(path.string()).dump();
  // rest holds extra members already in JSON form and is joined after a comma. For example, rest
  // "open": true closes the entry as ..., "open": true}.
  if (!rest.empty()) text += ", " + std::string(rest);
  return text + "}";
}

std::string registry(const std::vector<std::string>& entries) {
  std::string text = "{\"vaults\": {";
  // The separator is added only before the second and later items, so an empty list gives
  // {"vaults": {}, ...}.
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
  // The sibling "frame" member makes every file-based test also check that members other than
  // vaults are ignored.
  return text + "}, \"frame\": \"hidden\"}";
}

// Reduces a vault list to its path strings so that ordering can be checked with one comparison.
std::vector<std::string> paths_of(const std::vector<VaultInfo>& vaults) {
  std::vector<std::string> paths;
  for (const auto& vault : vaults) paths.push_back(vault.path);
  return paths;
}

void install_main_js(const fs::path& vault) {
  // Only the existence of a regular main.js matters to pluginInstalled; its content is irrelevant,
  // as an empty file also counts.
  write_text(plugin_folder(vault) / "main.js", "module.exports = class {};");
}

// --- reading the registry text ---------------------------------------------

struct ShapeCase {
  // Used by the instantiation lambda as the gtest case-name suffix, so each value must be a unique
  // identifier.
  std::string_view name;
  std::string_view text;
};

class RegistryShape : public ::testing::TestWithParam<ShapeCase> {};

// Every shape must give an empty vector rather than a partial list. The shapes are a top level
// that is not an object, vaults missing or not an object, a syntax error, trailing text, and
// invalid UTF-8 anywhere, even inside a path.
TEST_P(RegistryShape, UnusableRegistryIsEmpty) {
  EXPECT_TRUE(parse_vault_registry(GetParam().text).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryShape,
    ::testing::Values(
        ShapeCase{"Empty", ""}, ShapeCase{"WhiteSpace", " \n"}, ShapeCase{"Null", "null"},
        ShapeCase{"Array", R"([{"path": "/a"}])"},
        ShapeCase{"NoVaults", R"({"other": {"x": {"path": "/a"}}})"},
        ShapeCase{"VaultsArray", R"({"vaults": [{"path": "/a"}]})"},
        ShapeCase{"VaultsString", R"({"vaults": "/a"})"},
        ShapeCase{"Malformed", R"({"vaults": {"x": {"path": "/a"}})"},
        ShapeCase{"TrailingText", R"({"vaults": {"x": {"path": "/a"}}} !)"},
        ShapeCase{"InvalidUtf8", "{\"vaults\": {\"x\": {\"path\": \"/a\"}}}\xFF"},
        ShapeCase{"InvalidUtf8InPath", "{\"vaults\": {\"x\": {\"path\": \"/\xC0\x80\"}}}"},
        // The last "vaults" decides, as in the document.
        ShapeCase{"LaterVaultsNotObject", R"({"vaults": {"x": {"path": "/a"}}, "vaults": 3})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries keep text order, not key order, so ids z, a, m give /b, /a, /c. ts is read as an
// unsigned 64-bit value up to its maximum, and a missing ts or open defaults to 0 or false.
// Unknown members such as extra are ignored even when they hold a path.
TEST(RegistryText, EntriesComeInFileOrderWithTheirFacts) {
  const auto entries = parse_vault_registry(R"({"vaults": {
      "z": {"path": "/b", "ts": 18446744073709551615, "open": true},
      "a": {"path": "/a", "ts": 1700000000000, "open": false, "extra": [1, {"path": "/no"}]},
      "m": {"path": "/c"}}})");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "/b");
  EXPECT_EQ(entries[0].ts, 18446744073709551615u);
  EXPECT_TRUE(entries[0].open);
  EXPECT_EQ(entries[1].path, "/a");
  EXPECT_EQ(entries[1].ts, 1700000000000u);
  EXPECT_FALSE(entries[1].open);
  EXPECT_EQ(entries[2].path, "/c");
  EXPECT_EQ(entries[2].ts, 0u);
  EXPECT_FALSE(entries[2].open);
}

TEST(RegistryText, LeadingMarksAreSkipped) {
  // The same three-byte prefix is skipped whether it appears once or three times in a row.
  for (std::string_view marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF"}) {
    const auto entries =
        parse_vault_registry(std::string(marks) + R"({"vaults": {"x": {"path": "/a"}}})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "/a");
  }
}

// Only entries that are objects with a string path survive. A number, missing, null or object
// path, or an entry that is a string, array or null, is dropped without disturbing entries 1 and
// 9.
TEST(RegistryText, MalformedEntriesAreSkippedAndNeighboursKept) {
  const auto entries = parse_vault_registry(R"({"vaults": {
      "1": {"path": "/first"},
      "2": {"path": 42},
      "3": {"ts": 5, "open": true},
      "4": "not an object",
      "5": [{"path": "/in-array"}],
      "6": {"path": null},
      "7": {"path": {"path": "/nested"}},
      "8": null,
      "9": {"path": "/last"}}})");
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/first", "/last"}));
}

struct FlagCase {
  // Spliced into the entry right after its path member; ts and open hold the expected results.
  std::string_view members;
  std::uint64_t ts;
  bool open;
};

class RegistryFlags : public ::testing::TestWithParam<FlagCase> {};

// ts counts only as a non-negative integer literal that fits in 64 bits, so 7.0, 1e3, -7, "7" and
// 2^64 all give 0. open counts only as the literal true. The two fall back independently: ts [7]
// gives 0 while open true still gives true.
TEST_P(RegistryFlags, OddTsAndOpenValuesCountAsZeroAndFalse) {
  const auto entries = parse_vault_registry(R"({"vaults": {"x": {"path": "/a", )" +
                                            std::string(GetParam().members) + "}}}");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ts, GetParam().ts);
  EXPECT_EQ(entries[0].open, GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryFlags,
                         ::testing::Values(FlagCase{R"("ts": 7, "open": true)", 7, true},
                                           FlagCase{R"("ts": -7, "open": "true")", 0, false},
                                           FlagCase{R"("ts": 7.5, "open": 1)", 0, false},
                                           FlagCase{R"("ts": 7.0, "open": null)", 0, false},
                                           FlagCase{R"("ts": 1e3, "open": [true])", 0, false},
                                           FlagCase{R"("ts": "7", "open": {"v": true})", 0, false},
                                           FlagCase{R"("ts": 18446744073709551616, "open": false)",
                                                    0, false},
                                           FlagCase{R"("ts": [7], "open": true)", 0, true},
                                           FlagCase{R"("ts": -0)", 0, false}));

// Trace: "a" keeps position 0 but takes its later value, /a-new with ts 3. "b" ends with open
// "no", so open is false. The last "c" is 5, not an object, so c is dropped entirely, leaving two
// entries.
TEST(RegistryText, RepeatedMembersBehaveLikeTheDocument) {
  // A repeated vault id keeps its first place and its last value; a repeated
  // field keeps its last value.
  const auto entries = parse_vault_registry(R"({"vaults": {
      "a": {"path": "/a-old"},
      "b": {"path": "/b", "path": "/b-new", "open": true, "open": "no"},
      "a": {"path": "/a-new", "ts": 3},
      "c": {"path": "/c"},
      "c": 5}})");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/a-new");
  EXPECT_EQ(entries[0].ts, 3u);
  EXPECT_EQ(entries[1].path, "/b-new");
  EXPECT_FALSE(entries[1].open);
}

// The earlier vaults object is discarded, not merged, even with another member between the two.
TEST(RegistryText, OnlyTheLastVaultsMemberCounts) {
  const auto entries = parse_vault_registry(
      R"({"vaults": {"x": {"path": "/gone"}}, "other": 1, "vaults": {"y": {"path": "/kept"}}})");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/kept");
}

TEST(RegistryText, PathTextIsKeptExactly) {
  const auto entries =
      parse_vault_registry(R"({"vaults": {"x": {"path": " ~/Notes/../Caf\u00e9\\x/ "}}})");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, " ~/Notes/../Caf\xC3\xA9\\x/ ");
}

// --- the registry file under HOME -------------------------------------------

class Registry : public HomeTest {};

TEST_F(Registry, IsReadFromHome) {
  // home.registry_file() must name the same file that read_vault_registry derives from HOME.
  write_text(home.registry_file(), R"({"vaults": {"x": {"path": "/a", "open": true}}})");
  const auto entries = read_vault_registry();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/a");
}

// Four failure modes run in sequence: no file, a folder in the file's place, HOME unset, and HOME
// empty. Each gives an empty vector. The folder has to be removed before write_text can create the
// file there.
TEST_F(Registry, MissingOrUnreadableFileOrNoHomeGivesNothing) {
  EXPECT_TRUE(read_vault_registry().empty());
  make_folder(home.registry_file());
  EXPECT_TRUE(read_vault_registry().empty());
  fs::remove(home.registry_file());
  write_text(home.registry_file(), R"({"vaults": {"x": {"path": "/a"}}})");
  ::unsetenv("HOME");
  EXPECT_TRUE(read_vault_registry().empty());
  ::setenv("HOME", "", 1);
  EXPECT_TRUE(read_vault_registry().empty());
}

// --- names and keys ---------------------------------------------------------

struct NameCase {
  std::string_view path;
  std::string_view name;
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

// Trailing slashes and trailing "." components are stripped before the last component is taken. If
// nothing named is left (/, //, "", ., ./), or the path ends in .., the input comes back
// unchanged. Backslash is not a separator here, so b\c is one name, and a trailing space stays.
TEST_P(DisplayName, IsTheLastNamedComponentOrTheWholeText) {
  EXPECT_EQ(vault_display_name(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayName,
    ::testing::Values(NameCase{"/Users/a/Notes", "Notes"}, NameCase{"/Users/a/Notes/", "Notes"},
                      NameCase{"/Users/a/Notes//", "Notes"}, NameCase{"/Users/a/Notes/.", "Notes"},
                      NameCase{"/Users/a/Notes/./", "Notes"}, NameCase{"Notes", "Notes"},
                      NameCase{"rel/My Vault", "My Vault"}, NameCase{"/", "/"},
                      NameCase{"//", "//"}, NameCase{"", ""}, NameCase{".", "."},
                      NameCase{"./", "./"}, NameCase{"/a/..", "/a/.."},
                      NameCase{"/a/../", "/a/../"}, NameCase{"/a/b\\c", "b\\c"},
                      NameCase{"/a/.hidden", ".hidden"}, NameCase{"/a/...", "..."},
                      NameCase{"/v/Caf\xC3\xA9 ", "Caf\xC3\xA9 "}));

struct KeyCase {
  std::string_view a;
  std::string_view b;
  bool same;
};

class PathKey : public ::testing::TestWithParam<KeyCase> {};

// Forward and back slashes compare alike, and trailing runs of either drop out. Case, doubled
// inner separators, "." components, ~ and leading spaces all make the keys differ.
TEST_P(PathKey, ComparesSeparatorsLooselyAndAllElseExactly) {
  EXPECT_EQ(vault_path_key(GetParam().a) == vault_path_key(GetParam().b), GetParam().same)
      << GetParam().a << " vs " << GetParam().b;
}

INSTANTIATE_TEST_SUITE_P(Cases, PathKey,
                         ::testing::Values(KeyCase{"/Users/a/Notes", "/Users/a/Notes/", true},
                                           KeyCase{"/Users/a/Notes", "/Users/a\\Notes", true},
                                           KeyCase{"/Users/a/Notes", "/Users/a/Notes\\/\\", true},
                                           KeyCase{"/Users/a/Notes", "/Users/a/notes", false},
                                           KeyCase{"/Users/a/Notes", "/Users/a//Notes", false},
                                           KeyCase{"/Users/a/Notes", "/Users/a/./Notes", false},
                                           KeyCase{"/Users/a/Notes", "~/Notes", false},
                                           KeyCase{"/Users/a/Notes", " /Users/a/Notes", false}));

TEST(PathKey, HasTheDocumentedForm) {
  // The key turns / into a backslash and drops trailing separators, so the root path gives the
  // empty key.
  EXPECT_EQ(vault_path_key("/Users/a/Notes/"), "\\Users\\a\\Notes");
  EXPECT_EQ(vault_path_key("/"), "");
}

// --- VaultInfo ----------------------------------------------------------------

class VaultInfoTest : public HomeTest {};

TEST_F(VaultInfoTest, JsonHasExactlyTheFiveKeysInOrder) {
  const VaultInfo info{
      .name = "N", .path = "/v/N", .open = true, .registered = false, .pluginInstalled = true};
  // to_json emits exactly name, path, open, registered and pluginInstalled, in that order.
  EXPECT_EQ(to_compact_json(to_json(info)),
            R"({"name":"N","path":"/v/N","open":true,"registered":false,"pluginInstalled":true})");
}

// pluginInstalled is true only when main.js in the plugin folder resolves to a regular file. Other
// plugin files, a folder named main.js and a dangling link do not count, while a link to an
// existing file does.
TEST_F(VaultInfoTest, PluginInstalledNeedsARegularMainJs) {
  const fs::path plugin = plugin_folder(home.path() / "v");
  // The plugin folder sits at .obsidian/plugins/tessarine inside the vault.
  EXPECT_EQ(plugin, home.path() / "v" / ".obsidian" / "plugins" / "tessarine");
  const std::string vault = (home.path() / "v").string();
  make_folder(vault);
  EXPECT_FALSE(build_vault_info(vault, false, false).pluginInstalled);

  write_text(plugin / "manifest.json", "{}");
  write_text(plugin / "styles.css", "");
  EXPECT_FALSE(build_vault_info(vault, false, false).pluginInstalled);

  make_folder(plugin / "main.js");
  EXPECT_FALSE(build_vault_info(vault, false, false).pluginInstalled);

  // The main.js folder must be removed before the link can take its name.
  fs::remove(plugin / "main.js");
  fs::create_symlink(home.path() / "nowhere.js", plugin / "main.js");
  EXPECT_FALSE(build_vault_info(vault, false, false).pluginInstalled);

  write_text(home.path() / "nowhere.js", "");  // the link now leads to a file
  EXPECT_TRUE(build_vault_info(vault, false, false).pluginInstalled);
}

TEST_F(VaultInfoTest, BuildCopiesPathAndFlagsWithoutLookingAtTheDisk) {
  // The name comes from the path text alone, the path keeps its trailing slash, and both flags are
  // copied. With no folder on disk, pluginInstalled is false.
  const VaultInfo info = build_vault_info("/no/such/Vault/", true, true);
  EXPECT_EQ(info.name, "Vault");
  EXPECT_EQ(info.path, "/no/such/Vault/");
  EXPECT_TRUE(info.open);
  EXPECT_TRUE(info.registered);
  EXPECT_FALSE(info.pluginInstalled);
}

TEST_F(VaultInfoTest, FolderMatchesItsRegistryEntryByKey) {
  const fs::path notes = make_folder(home.path() / "Notes");
  install_main_js(notes);
  // The "gone" entry points elsewhere and is ignored. "x" matches by key despite its trailing
  // slash, so its open true wins over "y"'s false.
  write_text(home.registry_file(), registry({entry("gone", home.path() / "Elsewhere"),
                                             entry("x", notes.string() + "/", R"("open": true)"),
                                             entry("y", notes, R"("open": false)")}));
  // The first matching entry in file order gives the open flag.
  const auto info = vault_info_for_folder(notes.string());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->name, "Notes");
  EXPECT_EQ(info->path, notes.string());
  EXPECT_TRUE(info->registered);
  EXPECT_TRUE(info->open);
  EXPECT_TRUE(info->pluginInstalled);
  // And the other way round: a trailing slash on the folder still matches.
  EXPECT_TRUE(vault_info_for_folder(notes.string() + "/").value().registered);
  // The result keeps the caller's text, trailing slash included, rather than the registry's
  // spelling.
  EXPECT_EQ(vault_info_for_folder(notes.string() + "/").value().path, notes.string() + "/");
}

TEST_F(VaultInfoTest, EntriesNeedNotExistToMatch) {
  const fs::path notes = make_folder(home.path() / "Notes");
  // The only entry names the folder through a path that is not checked.
  write_text(home.registry_file(),
             registry({entry("x", notes.string() + "///", R"("open": true)")}));
  // Registry paths are compared by key, not resolved, so three trailing slashes still match
  // because trailing separators drop out.
  EXPECT_TRUE(vault_info_for_folder(notes.string()).value().registered);
}

TEST_F(VaultInfoTest, UnlistedOrDifferentlyCasedFolderIsNotRegistered) {
  const fs::path notes = make_folder(home.path() / "Notes");
  // Key comparison is case-sensitive, so an entry for "notes" does not register "Notes", and open
  // then stays false.
  write_text(home.registry_file(),
             registry({entry("x", home.path() / "notes", R"("open": true)")}));
  const auto info = vault_info_for_folder(notes.string()).value();
  EXPECT_FALSE(info.registered);
  EXPECT_FALSE(info.open);
}

TEST_F(VaultInfoTest, NotAFolderFailsWithThePathAsPassed) {
  write_text(home.path() / "notes.txt", "text");
  // A regular file, a missing path, the empty string and a path with an embedded NUL all fail. The
  // message starts with the exact text passed, so an empty path gives a message that begins with a
  // space.
  const std::vector<std::string> bad = {(home.path() / "notes.txt").string(),
                                        (home.path() / "missing").string(), "",
                                        home.path().string() + std::string(1, '\0') + "x"};
  for (const auto& path : bad) {
    const auto info = vault_info_for_folder(path);
    ASSERT_FALSE(info) << path;
    EXPECT_EQ(info.error().message, path + " isn't a folder that exists on this computer.");
  }
}

TEST_F(VaultInfoTest, LinkToAFolderIsAFolder) {
  const fs::path real = make_folder(home.path() / "Real");
  fs::create_symlink(real, home.path() / "Link");
  // Links are followed for the folder check, but the name comes from the link's own path text.
  const auto info = vault_info_for_folder((home.path() / "Link").string());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Link");
}

// --- the vault list -----------------------------------------------------------

class ListVaults : public HomeTest {};

// Open entries come first, then descending ts, then file order for ties. B is open. Of the rest, E
// has the largest ts and C comes next with 20. A and D tie at 10, so A, earlier in the file,
// precedes D.
TEST_F(ListVaults, OpenFirstThenLargerTsThenFileOrder) {
  const fs::path a = make_folder(home.path() / "A");
  const fs::path b = make_folder(home.path() / "B");
  const fs::path c = make_folder(home.path() / "C");
  const fs::path d = make_folder(home.path() / "D");
  const fs::path e = make_folder(home.path() / "E");
  write_text(home.registry_file(),
             registry({entry("1", a, R"("open": false, "ts": 10)"),
                       entry("2", b, R"("open": true, "ts": 1)"),
                       entry("3", c, R"("open": false, "ts": 20)"), entry("4", d, R"("ts": 10)"),
                       entry("5", e, R"("ts": 18446744073709551615)")}));
  EXPECT_EQ(paths_of(list_vaults()),
            (std::vector<std::string>{b.string(), e.string(), c.string(), a.string(), d.string()}));
}

// Only entries whose path is a folder after following links are listed. Deleted, file.md, the
// dangling link and the embedded-NUL path are dropped, while Linked stays. Entry 6 repeats Kept
// with a trailing slash and is listed again, since the list is not de-duplicated by key.
TEST_F(ListVaults, OnlyExistingFoldersAreListedAndDuplicatesStay) {
  const fs::path kept = make_folder(home.path() / "Kept");
  const fs::path real = make_folder(home.path() / "Real");
  fs::create_symlink(real, home.path() / "Linked");
  write_text(home.path() / "file.md", "");
  install_main_js(kept);
  write_text(home.registry_file(),
             registry({entry("1", home.path() / "Deleted"), entry("2", kept, R"("open": true)"),
                       entry("3", home.path() / "file.md"), entry("4", home.path() / "Linked"),
                       entry("5", home.path() / "Dangling"), entry("6", kept.string() + "/"),
                       entry("7", kept.string() + std::string(1, '\0') + "/x")}));
  // The dangling link is made after the registry write; only its presence at listing time matters.
  fs::create_symlink(home.path() / "nothing", home.path() / "Dangling");

  const auto vaults = list_vaults();
  ASSERT_EQ(vaults.size(), 3u);
  // Each listed vault carries registered true and its own entry's open flag.
  EXPECT_EQ(to_compact_json(to_json(vaults[0])),
            R"({"name":"Kept","path":)" + Json(kept.string()).dump() +
                R"(,"open":true,"registered":true,"pluginInstalled":true})");
  EXPECT_EQ(vaults[1].path, (home.path() / "Linked").string());
  EXPECT_FALSE(vaults[1].pluginInstalled);
  EXPECT_TRUE(vaults[1].registered);
  EXPECT_EQ(vaults[2].path, kept.string() + "/");
  EXPECT_EQ(vaults[2].name, "Kept");
}

// A missing file and a registry whose top level is an array both give an empty list, not an error.
TEST_F(ListVaults, ProblemRegistryGivesAnEmptyList) {
  EXPECT_TRUE(list_vaults().empty());
  write_text(home.registry_file(), "[]");
  EXPECT_TRUE(list_vaults().empty());
}

TEST_F(ListVaults, RegistryIsReadAfreshOnEveryCall) {
  const fs::path a = make_folder(home.path() / "A");
  write_text(home.registry_file(), registry({entry("1", a)}));
  EXPECT_EQ(list_vaults().size(), 1u);
  const fs::path b = make_folder(home.path() / "B");
  // Adding B changes the count on the next call, showing that the file is re-read each time.
  write_text(home.registry_file(), registry({entry("1", a), entry("2", b)}));
  EXPECT_EQ(list_vaults().size(), 2u);
  const std::string before = read_text(home.registry_file());
  (void)list_vaults();
  // Listing only reads the registry; its bytes are unchanged after a call.
  EXPECT_EQ(read_text(home.registry_file()), before);
}

// --- inspecting a folder ------------------------------------------------------

class InspectFolder : public HomeTest {};

TEST_F(InspectFolder, TrimsThePathAndReportsTheTrimmedText) {
  const fs::path notes = make_folder(home.path() / "Notes");
  // Surrounding whitespace is trimmed, including the multi-byte sequences in the third case, and
  // the trimmed text becomes the reported path.
  for (const std::string& raw : {notes.string() + "\n", "  " + notes.string() + "\t",
                                 "\xC2\xA0" + notes.string() + "\xE2\x80\x83"}) {
    const auto info = inspect_folder(raw);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->path, notes.string());
    EXPECT_EQ(info->name, "Notes");
  }
}

TEST_F(InspectFolder, EmptyOrBlankTextFailsForTheEmptyPath) {
  for (std::string_view raw : {"", "  \n"}) {
    // Blank text trims to nothing and reaches the folder check as the empty path, so the message
    // matches the one vault_info_for_folder gives for "".
    const auto info = inspect_folder(raw);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message, " isn't a folder that exists on this computer.");
  }
}

// Registry facts come through as they do for vault_info_for_folder. pluginInstalled stays false
// without main.js, and the folder remains empty, so inspecting installs nothing.
TEST_F(InspectFolder, ReportsRegistryFactsAndWritesNothing) {
  const fs::path notes = make_folder(home.path() / "Notes");
  write_text(home.registry_file(), registry({entry("x", notes, R"("open": true)")}));
  const auto info = inspect_folder(notes.string()).value();
  EXPECT_TRUE(info.registered);
  EXPECT_TRUE(info.open);
  EXPECT_FALSE(info.pluginInstalled);
  EXPECT_TRUE(fs::is_empty(notes));
}

}  // namespace
}  // namespace tessarine
