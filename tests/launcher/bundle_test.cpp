/*
 * Tests for how the launcher chooses and stores the plugin bundle. A load returns either the
 * carried copy built into the program or the three files in the settings folder's plugin-cache.
 * The cases here expect the cache to be used only when all three files are present, main.js and
 * styles.css are non-empty, the manifest's top-level id is exactly "tessarine", and its string
 * version is newer than the carried one. Writes must report failures with the path and never leave
 * a loadable mix of two releases. The manifest field reader, the version parser and the version
 * order are tested on their own, below.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/bundle.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;

using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::test_context;
using testing::write_text;

// Builds manifest text from raw member strings, adding the comma only when both members are
// non-empty; for example manifest_with("") gives an object holding only the id, and an empty
// id_member gives an object holding only the version.
std::string manifest_with(std::string_view version_member,
                          std::string_view id_member = R"("id": "tessarine")") {
  std::string text = "{\n  ";
  text += id_member;
  if (!id_member.empty() && !version_member.empty()) text += ",\n  ";
  text += version_member;
  text += "\n}";
  return text;
}

// The version is pasted in unescaped, so it must not contain a quote; manifest_for("2.0.0") gives
// an object with id "tessarine" and version "2.0.0".
std::string manifest_for(std::string_view version) {
  return manifest_with("\"version\": \"" + std::string(version) + "\"");
}

// A carried copy with a chosen version; the strings outlive the CarriedData.
struct CarriedCopy {
  std::string main_js = "carried main";
  std::string manifest;
  std::string styles = "carried styles";
  // Starts from the test context's carried data so every other field keeps its default, and
  // replaces only the three plugin fields with this copy's members.
  CarriedData data() const {
    CarriedData carried = test_context().carried;
    carried.plugin_main_js = main_js;
    carried.plugin_manifest_json = manifest;
    carried.plugin_styles_css = styles;
    return carried;
  }
};

// A temporary home for each test; cache() is only a path, and nothing here creates the folder, so
// a test that needs an empty cache folder makes it itself.
class BundleStore : public HomeTest {
 protected:
  fs::path settings() const { return home.settings_folder(); }
  fs::path cache() const { return settings() / "plugin-cache"; }
  void put_cache(std::string_view main_js, std::string_view manifest, std::string_view styles) {
    write_text(cache() / "main.js", main_js);
    write_text(cache() / "manifest.json", manifest);
    write_text(cache() / "styles.css", styles);
  }
};

// The fallback cases later in this file expect "1.0.0", because that is the version in the carried
// manifest.
TEST_F(BundleStore, CarriedBundleIsTheBuiltInRelease) {
  const CarriedData carried = test_context().carried;
  const PluginBundle bundle = carried_bundle(carried);
  EXPECT_EQ(bundle.version, "1.0.0");
  EXPECT_EQ(bundle.main_js, carried.plugin_main_js);
  EXPECT_EQ(bundle.manifest_json, carried.plugin_manifest_json);
  EXPECT_EQ(bundle.styles_css, carried.plugin_styles_css);
  EXPECT_FALSE(bundle.main_js.empty());
  EXPECT_EQ(manifest_string_field(bundle.manifest_json, "id"), "tessarine");
}

// A numeric version, a manifest with no version member, and text that isn't JSON at all each give
// version "0.0.0" rather than an error.
TEST_F(BundleStore, CarriedManifestWithoutStringVersionReadsAsZero) {
  for (const std::string& manifest :
       {manifest_with(R"("version": 1)"), manifest_with(""), std::string("{")}) {
    CarriedCopy copy{.manifest = manifest};
    EXPECT_EQ(carried_bundle(copy.data()).version, "0.0.0") << manifest;
  }
}

// Loading only reads: a missing cache folder is not created.
TEST_F(BundleStore, NoCacheFolderGivesTheCarriedBundleAndCreatesNothing) {
  const PluginBundle bundle = load_plugin_bundle(test_context().carried, settings());
  EXPECT_EQ(bundle.version, "1.0.0");
  EXPECT_EQ(bundle.main_js, test_context().carried.plugin_main_js);
  EXPECT_FALSE(fs::exists(cache()));
}

// One cache layout. The name becomes the test name, cache_wins says whether the cached or the
// carried strings must come back, and expected_version is the version the load must report.
struct CacheCase {
  const char* name;
  std::string carried_version;
  std::optional<std::string> main_js;  // nullopt: the file is missing
  std::optional<std::string> manifest;
  std::optional<std::string> styles;
  bool cache_wins;
  std::string expected_version;
};

class CacheChoice : public BundleStore, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheChoice, PicksTheCacheOnlyWhenCompleteNewerAndOurs) {
  const CacheCase& c = GetParam();
  // The folder always exists, so the Missing cases test a missing file rather than a missing
  // folder.
  make_folder(cache());
  if (c.main_js) write_text(cache() / "main.js", *c.main_js);
  if (c.manifest) write_text(cache() / "manifest.json", *c.manifest);
  if (c.styles) write_text(cache() / "styles.css", *c.styles);
  // The carried main and styles default to "carried ..." texts that differ from kMain and kStyles,
  // so the comparisons below show which source won.
  CarriedCopy copy{.manifest = manifest_for(c.carried_version)};

  const PluginBundle bundle = load_plugin_bundle(copy.data(), settings());

  EXPECT_EQ(bundle.version, c.expected_version);
  if (c.cache_wins) {
    EXPECT_EQ(bundle.main_js, *c.main_js);
    EXPECT_EQ(bundle.manifest_json, *c.manifest);
    EXPECT_EQ(bundle.styles_css, *c.styles);
  } else {
    EXPECT_EQ(bundle.main_js, copy.main_js);
    EXPECT_EQ(bundle.manifest_json, copy.manifest);
    EXPECT_EQ(bundle.styles_css, copy.styles);
  }
  // A cache that isn't used is left as it was.
  if (c.manifest) {
    EXPECT_EQ(read_text(cache() / "manifest.json"), *c.manifest);
  }
}

// Cached contents that are distinct from CarriedCopy's defaults.
const std::string kMain = "cached main";
const std::string kStyles = "cached styles";

// Some worked cases. NumbersNotText: 1.10.0 beats 1.9.0 because 10 > 9, although as text "1.10"
// sorts first. PreReleaseIsNotNewer: "1.2.0-beta" parses to 1.2.0, which is equal to the carried
// version and so not newer. VersionKeepsItsSpaces: " 2.0.0 " wins but is reported untrimmed.
// IdInOtherCase and ForeignId: the id must match exactly. ManifestWithByteOrderMark loses because
// the field reader rejects that prefix (see the ManifestField cases).
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheChoice,
    ::testing::Values(
        CacheCase{"Newer", "1.0.0", kMain, manifest_for("2.0.0"), kStyles, true, "2.0.0"},
        CacheCase{"Equal", "1.0.0", kMain, manifest_for("1.0.0"), kStyles, false, "1.0.0"},
        CacheCase{"Older", "1.0.0", kMain, manifest_for("0.9.9"), kStyles, false, "1.0.0"},
        CacheCase{"NumbersNotText", "1.9.0", kMain, manifest_for("1.10.0"), kStyles, true,
                  "1.10.0"},
        CacheCase{"PreReleaseIsNotNewer", "1.2.0", kMain, manifest_for("1.2.0-beta"), kStyles,
                  false, "1.2.0"},
        CacheCase{"VersionKeepsItsSpaces", "1.0.0", kMain, manifest_for(" 2.0.0 "), kStyles, true,
                  " 2.0.0 "},
        CacheCase{"EmptyStyles", "1.0.0", kMain, manifest_for("2.0.0"), "", false, "1.0.0"},
        CacheCase{"EmptyMain", "1.0.0", "", manifest_for("2.0.0"), kStyles, false, "1.0.0"},
        CacheCase{"MissingMain", "1.0.0", std::nullopt, manifest_for("2.0.0"), kStyles, false,
                  "1.0.0"},
        CacheCase{"MissingStyles", "1.0.0", kMain, manifest_for("2.0.0"), std::nullopt, false,
                  "1.0.0"},
        CacheCase{"MissingManifest", "1.0.0", kMain, std::nullopt, kStyles, false, "1.0.0"},
        CacheCase{"IdInOtherCase", "1.0.0", kMain,
                  manifest_with(R"("version": "2.0.0")", R"("id": "Tessarine")"), kStyles, false,
                  "1.0.0"},
        CacheCase{"NoId", "1.0.0", kMain, manifest_with(R"("version": "2.0.0")", ""), kStyles,
                  false, "1.0.0"},
        CacheCase{"ForeignId", "1.0.0", kMain,
                  manifest_with(R"("version": "2.0.0")", R"("id": "tessarine-extra")"), kStyles,
                  false, "1.0.0"},
        CacheCase{"VersionIsANumber", "1.0.0", kMain, manifest_with(R"("version": 2)"), kStyles,
                  false, "1.0.0"},
        CacheCase{"ManifestWithByteOrderMark", "1.0.0", kMain,
                  "\xEF\xBB\xBF" + manifest_for("2.0.0"), kStyles, false, "1.0.0"},
        CacheCase{"BrokenManifest", "1.0.0", kMain, R"({"id": "tessarine", "version": "2.0.0")",
                  kStyles, false, "1.0.0"},
        CacheCase{"ManifestIsAnArray", "1.0.0", kMain, R"(["tessarine", "2.0.0"])", kStyles, false,
                  "1.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder stands where main.js should be, so reading it fails, and the load must fall back to the
// carried copy instead of throwing.
TEST_F(BundleStore, UnreadableCacheFileGivesTheCarriedBundle) {
  put_cache(kMain, manifest_for("2.0.0"), kStyles);
  fs::remove(cache() / "main.js");
  make_folder(cache() / "main.js");
  EXPECT_EQ(load_plugin_bundle(test_context().carried, settings()).version, "1.0.0");
}

TEST_F(BundleStore, CacheFilesAreHandedOutByteForByte) {
  // The length is given explicitly so the embedded NUL stays in the string; the const char*
  // constructor alone would stop at it.
  const std::string binary_main("a\0b\xFF\r\n", 6);
  // Styles that begin with the bytes that make a manifest unreadable still come back unchanged;
  // only the manifest is parsed.
  put_cache(binary_main, manifest_for("3.1.4"), "\xEF\xBB\xBF styles");
  const PluginBundle bundle = load_plugin_bundle(test_context().carried, settings());
  EXPECT_EQ(bundle.version, "3.1.4");
  EXPECT_EQ(bundle.main_js, binary_main);
  EXPECT_EQ(bundle.styles_css, "\xEF\xBB\xBF styles");
}

TEST_F(BundleStore, WrittenCacheIsWhatTheNextLoadGives) {
  const PluginBundle release{.version = "2.5.0",
                             .main_js = "module.exports = 2;",
                             .manifest_json = manifest_for("2.5.0"),
                             .styles_css = ".x{}"};
  ASSERT_TRUE(write_plugin_cache(settings(), release).has_value());

  EXPECT_EQ(read_text(cache() / "main.js"), release.main_js);
  EXPECT_EQ(read_text(cache() / "manifest.json"), release.manifest_json);
  EXPECT_EQ(read_text(cache() / "styles.css"), release.styles_css);
  // Listing the folder shows that no temporary file is left beside the three cache files.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cache()))
    names.push_back(entry.path().filename());
  // directory_iterator gives no defined order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"main.js", "manifest.json", "styles.css"}));

  const PluginBundle loaded = load_plugin_bundle(test_context().carried, settings());
  EXPECT_EQ(loaded.version, "2.5.0");
  EXPECT_EQ(loaded.main_js, release.main_js);
}

TEST_F(BundleStore, WritingReplacesAnEarlierCachedRelease) {
  put_cache("old main", manifest_for("2.0.0"), "old styles");
  const PluginBundle release{.version = "2.1.0",
                             .main_js = "new main",
                             .manifest_json = manifest_for("2.1.0"),
                             .styles_css = ""};
  // The write itself accepts an empty styles.css; only the later load rejects it.
  ASSERT_TRUE(write_plugin_cache(settings(), release).has_value());
  EXPECT_EQ(read_text(cache() / "main.js"), "new main");
  EXPECT_EQ(read_text(cache() / "styles.css"), "");
  // An empty styles.css makes the cache unusable, so the carried copy answers.
  EXPECT_EQ(load_plugin_bundle(test_context().carried, settings()).version, "1.0.0");
}

TEST_F(BundleStore, CacheFolderThatCannotBeMadeIsReported) {
  // A regular file at the cache path makes creating the folder fail.
  write_text(cache(), "a file where the cache folder goes");
  const auto written =
      write_plugin_cache(settings(), PluginBundle{"2.0.0", "m", manifest_for("2.0.0"), "s"});
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("Couldn't create " + cache().string() + ": "))
      << written.error().message;
}

TEST_F(BundleStore, ManifestThatCannotBeReplacedIsReportedBeforeAnythingIsWritten) {
  put_cache("old main", manifest_for("2.0.0"), "old styles");
  fs::remove(cache() / "manifest.json");
  // A non-empty folder now stands where manifest.json goes, so it can't be replaced by a file.
  make_folder(cache() / "manifest.json" / "inner");
  const auto written = write_plugin_cache(
      settings(), PluginBundle{"2.1.0", "new main", manifest_for("2.1.0"), "new styles"});
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("Couldn't write " +
                                                  (cache() / "manifest.json").string() + ": "))
      << written.error().message;
  // main.js is unchanged and no manifest temporary file is left, so the manifest step fails before
  // main.js is touched.
  EXPECT_EQ(read_text(cache() / "main.js"), "old main");
  EXPECT_FALSE(fs::exists(cache() / "manifest.json.ts-tmp"));
}

// A write that stops part-way must not leave the new main.js beside the old,
// still newer manifest: installs would hand out a mix of two releases.
TEST_F(BundleStore, WriteStoppedPartWayLeavesNoMixedRelease) {
  // Here the blocked file is styles.css, which is written after main.js.
  put_cache("old main", manifest_for("2.0.0"), "old styles");
  fs::remove(cache() / "styles.css");
  make_folder(cache() / "styles.css" / "inner");
  const auto written = write_plugin_cache(
      settings(), PluginBundle{"2.1.0", "new main", manifest_for("2.1.0"), "new styles"});
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("Couldn't write " +
                                                  (cache() / "styles.css").string() + ": "))
      << written.error().message;
  // main.js already holds the new release, yet the load below reports the carried 1.0.0: after the
  // failed write the cache no longer passes as a complete, newer release.
  EXPECT_EQ(read_text(cache() / "main.js"), "new main");
  const PluginBundle loaded = load_plugin_bundle(test_context().carried, settings());
  EXPECT_EQ(loaded.version, "1.0.0");
  EXPECT_EQ(loaded.main_js, test_context().carried.plugin_main_js);
}

// Updates rewrite the cache while installs read it: every load must see the
// three files of one release, never a main.js of one beside a manifest of another.
TEST_F(BundleStore, LoadsNeverMixTwoReleases) {
  // release(n) has version (n+2).0.0, with main and styles tagged by that version. The loop below
  // writes n % 2, so the cache alternates 3.0.0 and 2.0.0, and both are newer than the carried
  // 1.0.0.
  const auto release = [](int n) {
    const std::string version = std::to_string(n + 2) + ".0.0";
    return PluginBundle{version, "main of " + version, manifest_for(version),
                        "styles of " + version};
  };
  ASSERT_TRUE(write_plugin_cache(settings(), release(0)).has_value());

  std::atomic<bool> writing{true};
  std::atomic<int> mixed{0};
  std::atomic<int> loads{0};
  std::vector<std::thread> readers;
  const CarriedData carried = test_context().carried;
  const fs::path folder = settings();
  for (int r = 0; r < 3; ++r) {
    // Captures by reference; every captured local outlives the readers, because they are joined
    // before the test returns.
    readers.emplace_back([&] {
      while (writing.load()) {
        const PluginBundle seen = load_plugin_bundle(carried, folder);
        loads.fetch_add(1);
        // A load counts as mixed when its main or styles doesn't carry the version that the load
        // reports.
        if (seen.main_js != "main of " + seen.version ||
            seen.styles_css != "styles of " + seen.version) {
          mixed.fetch_add(1);
        }
      }
    });
  }
  for (int n = 1; n <= 20; ++n)
    ASSERT_TRUE(write_plugin_cache(settings(), release(n % 2)).has_value());
  writing.store(false);
  for (auto& reader : readers) reader.join();

  // At least one load ran, so the check above saw real reads.
  EXPECT_GT(loads.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
}

// expected is nullopt when the key is absent, isn't a string, or the whole text is rejected.
struct FieldCase {
  const char* name;
  std::string bytes;
  std::string key;
  std::optional<std::string> expected;
};

class ManifestField : public ::testing::TestWithParam<FieldCase> {};

// The tested reader accepts exactly one JSON object, with white space allowed around it, and looks
// only at its direct members.
TEST_P(ManifestField, ReadsTopLevelStringsOnly) {
  EXPECT_EQ(manifest_string_field(GetParam().bytes, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestField,
    ::testing::Values(
        FieldCase{"Plain", R"({"id":"tessarine","version":"1.2.3"})", "version", "1.2.3"},
        FieldCase{"SurroundingWhiteSpace", " \n{\"version\": \"1\"}\r\n\t", "version", "1"},
        FieldCase{"EscapesDecoded", R"({"name":"a\"b\\c\u00e9\n"})", "name", "a\"b\\c\xC3\xA9\n"},
        FieldCase{"MissingKey", R"({"id":"tessarine"})", "version", std::nullopt},
        FieldCase{"NotAString", R"({"version":1.2})", "version", std::nullopt},
        FieldCase{"NullMember", R"({"version":null})", "version", std::nullopt},
        FieldCase{"NestedOnly", R"({"inner":{"version":"1.0.0"}})", "version", std::nullopt},
        FieldCase{"TopLevelArray", R"([{"version":"1.0.0"}])", "version", std::nullopt},
        FieldCase{"TopLevelString", R"("version")", "version", std::nullopt},
        FieldCase{"ByteOrderMark", "\xEF\xBB\xBF{\"version\":\"1\"}", "version", std::nullopt},
        FieldCase{"TextAfterValue", R"({"version":"1"} x)", "version", std::nullopt},
        FieldCase{"TwoValues", R"({"version":"1"}{})", "version", std::nullopt},
        FieldCase{"Empty", "", "version", std::nullopt},
        FieldCase{"KeyIsCaseSensitive", R"({"Version":"1"})", "version", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
  const char* name;
  std::string text;
  PluginVersion expected;
};

class VersionParsing : public ::testing::TestWithParam<VersionCase> {};

// Only the three numbers are compared, field by field.
TEST_P(VersionParsing, ReadsThreeNumbers) {
  const PluginVersion got = parse_plugin_version(GetParam().text);
  const PluginVersion& want = GetParam().expected;
  EXPECT_EQ(got.major, want.major);
  EXPECT_EQ(got.minor, want.minor);
  EXPECT_EQ(got.patch, want.patch);
}

// Each dot-separated piece is read on its own, and a piece that doesn't parse becomes 0 while the
// others are kept. For example, "v1.2.3" gives {0, 2, 3}. One leading plus is accepted, but "++"
// and "-" are not. Pieces after the third are ignored. TooLarge is one past the largest 64-bit
// unsigned value, so its piece reads 0. Outer white space is trimmed, but white space inside a
// piece spoils that piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionParsing,
    ::testing::Values(
        VersionCase{"Full", "1.2.3", {1, 2, 3}}, VersionCase{"TwoPieces", "1.2", {1, 2, 0}},
        VersionCase{"OnePiece", "1", {1, 0, 0}}, VersionCase{"Empty", "", {0, 0, 0}},
        VersionCase{"LeadingLetter", "v1.2.3", {0, 2, 3}},
        VersionCase{"LeadingPlus", "+1.2.3", {1, 2, 3}},
        VersionCase{"TwoPluses", "++1.2.3", {0, 2, 3}}, VersionCase{"LonePlus", "+.2.3", {0, 2, 3}},
        VersionCase{"LeadingMinus", "-1.0.0", {0, 0, 0}},
        VersionCase{"EmptyMiddle", "1..3", {1, 0, 3}},
        VersionCase{"FourPieces", "1.2.3.4", {1, 2, 3}},
        VersionCase{"PreRelease", "1.2.0-beta", {1, 2, 0}},
        VersionCase{"LeadingZeros", "01.002.0003", {1, 2, 3}},
        VersionCase{"OuterWhiteSpace", " \t2.0.0\n", {2, 0, 0}},
        VersionCase{"UnicodeWhiteSpace",
                    "\xC2\xA0"
                    "2.0.1\xE2\x80\x83",
                    {2, 0, 1}},
        VersionCase{"InnerWhiteSpace", "1. 2.3", {1, 0, 3}},
        VersionCase{"LargestNumber", "18446744073709551615.0.1", {18446744073709551615ULL, 0, 1}},
        VersionCase{"TooLarge", "18446744073709551616.5.6", {0, 5, 6}},
        VersionCase{"NonAsciiDigit", "\xD9\xA1.2.3", {0, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// newer says whether a must count as newer than b.
struct NewerCase {
  std::string a;
  std::string b;
  bool newer;
};

TEST(VersionOrder, ComparesNumbersComponentByComponent) {
  const NewerCase cases[] = {
      {"1.0.1", "1.0.0", true},  {"1.0.0", "1.0.1", false},  {"1.0.0", "1.0.0", false},
      {"1.10.0", "1.9.0", true}, {"2.0.0", "1.99.99", true}, {"1.2.0-beta", "1.2.0", false},
      {"1.2", "1.1.9", true},    {" 2.0.0 ", "1.0.0", true}, {"1.0.0.9", "1.0.0", false},
      {"0.0.1", "", true},       {"", "0.0.0", false},       {"v9.0.0", "1.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
}  // namespace tessarine
