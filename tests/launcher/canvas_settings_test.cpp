/*
 * Tests canvas_status, save_canvas and last_sync_line against the files in the engine data folder:
 * the config JSON, the engine's list of classes it saw, and the sync log. Tests write those files
 * directly, call the functions, and read the results back. Status reads the config leniently and
 * never returns the token. Save checks vault, address, token and folder in that order and writes
 * nothing on refusal. It keeps unknown keys in place and stores class switches as leave_out and
 * bring_in lists measured against each class's default. The token goes to an in-memory keyring
 * keyed by address, or into the file with owner-only modes when no keyring takes it.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/json.hpp"
#include "keyring/keyring.hpp"
#include "launcher/canvas.hpp"
#include "launcher/settings.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

constexpr const char* kAddressMessage =
    "The Canvas address should look like https://yourschool.instructure.com";
constexpr const char* kTokenMessage =
    "Paste your Canvas access token. In Canvas: Account, Settings, New Access Token.";
constexpr const char* kFolderMessage =
    "Give the folder for your classes a simple name, like School or School/Fall.";

// A keyring in memory that can be told not to answer or to refuse storing.
class FakeKeyring final : public Keyring {
 public:
  // While answers is false every method returns the fault. Otherwise items is looked up by the
  // address string exactly as passed.
  KeyringResult<bool> has_canvas_token(std::string_view url) override {
    if (!answers) return absent();
    return items.contains(std::string(url));
  }
  KeyringResult<std::string> read_canvas_token(std::string_view url) override {
    if (!answers) return absent();
    const auto found = items.find(std::string(url));
    // A missing entry reads as an empty string, not as a fault.
    return found == items.end() ? std::string() : found->second;
  }
  KeyringResult<void> store_canvas_token(std::string_view url, std::string_view token) override {
    // refuses_to_store blocks only storing; reads and removals still answer, so a test can force
    // the file fallback with a working keyring.
    if (!answers || refuses_to_store) return absent();
    items[std::string(url)] = std::string(token);
    return {};
  }
  KeyringResult<void> remove_canvas_token(std::string_view url) override {
    if (!answers) return absent();
    items.erase(std::string(url));
    return {};
  }

  std::map<std::string, std::string> items;
  bool answers = true;
  bool refuses_to_store = false;

 private:
  // Every refused call returns the same fault, so tests can't tell a refusal from an absent
  // keyring.
  static std::unexpected<KeyringFault> absent() {
    return std::unexpected(KeyringFault{"no keyring in this test"});
  }
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Masking with 07777 drops the file-type bits and keeps permission, setuid, setgid and sticky
  // bits, so the result compares directly with 0600 or 0700.
  return info.st_mode & 07777;
}

class CanvasSettingsTest : public testing::HomeTest {
 protected:
  CanvasSettingsTest() {
    // Without a keyring the token lives in the file, as the file format has it.
    context.keyring = nullptr;
    // A real folder is made so that choose_vault can point the launcher settings at it.
    vault = testing::make_folder(home.path() / "Vault");
  }

  void choose_vault() {
    // Until a vault is saved, every save_canvas call fails with "Choose your vault first.", as
    // ChecksRunInTheirOrder shows.
    ASSERT_TRUE(
        save_config(LauncherConfig{.vaultPath = vault.string(), .vaultName = "Vault"}).has_value());
  }

  fs::path data_folder() const { return home.settings_folder() / "engine-data"; }
  fs::path config_file() const { return data_folder() / "canvas_config.json"; }
  fs::path log_file() const { return data_folder() / "canvas_sync.log"; }

  // JSON that won't parse gives a null Json, so a check on it fails as a mismatch.
  Json stored() const { return parse_json(read_text(config_file())).value_or(Json()); }
  Json status() {
    auto result = canvas_status(context);
    EXPECT_TRUE(result.has_value()) << result.error().message;
    // A failed status is reported by the EXPECT above; the null Json returned then makes every
    // field check fail too.
    return result.value_or(Json());
  }
  Result<void> save(std::string_view url, std::string_view token, std::string_view folder,
                    const Json& classes = Json(nullptr)) {
    return save_canvas(context, url, token, folder, classes);
  }
  fs::path seen_file() const { return data_folder() / "canvas_classes.json"; }
  // The engine's list after a sync: two active classes and two concluded ones.
  void engine_saw_classes() {
    // By the status test below, an active class is on unless listed in leave_out, and a concluded
    // one is off unless listed in bring_in.
    write_text(seen_file(), R"({"classes": [
      {"id": "101", "name": "Biology 101", "term": "Fall 2026", "concluded": false},
      {"id": "202", "name": "History", "term": "", "concluded": false},
      {"id": "10000000000012345", "name": "Physics 090", "term": "Spring 2026", "concluded": true},
      {"id": "606", "name": "Latin I", "term": "Spring 2026", "concluded": true}]})");
  }

  Context context = testing::test_context();
  fs::path vault;
};

TEST_F(CanvasSettingsTest, StatusWithNothingStored) {
  EXPECT_EQ(
      to_compact_json(status()),
      R"({"configured":false,"canvasUrl":"","hasToken":false,"termFolder":"School","lastLine":"",)"
      R"("classes":null})");
  // Status creates the data folder even when nothing is stored, but it writes no config file.
  EXPECT_TRUE(fs::is_directory(data_folder()));
  EXPECT_FALSE(fs::exists(config_file()));
}

struct StatusCase {
  const char* name;
  std::string file;
  bool configured;
  std::string url;
  bool has_token;
  std::string folder;
};

// Configured needs both an https address and a token. Leading byte-order marks are skipped. Values
// of the wrong type are ignored, and a file that is an array, invalid, not UTF-8 or empty reads as
// empty. termFolder then falls back to "School".
TEST_F(CanvasSettingsTest, StatusReadsTheFileLeniently) {
  const StatusCase cases[] = {
      {"complete",
       R"({"canvas_url": "https://s.instructure.com", "token": "t", "term_folder": "Uni"})", true,
       "https://s.instructure.com", true, "Uni"},
      {"byte-order marks first",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       R"({"canvas_url": "https://abcd", "token": "t"})",
       true, "https://abcd", true, "School"},
      {"address without https", R"({"canvas_url": "http://s.instructure.com", "token": "t"})",
       false, "http://s.instructure.com", true, "School"},
      {"no token", R"({"canvas_url": "https://s.instructure.com", "token": ""})", false,
       "https://s.instructure.com", false, "School"},
      {"values of other types", R"({"canvas_url": 5, "token": true, "term_folder": ["x"]})", false,
       "", false, "School"},
      {"an array", R"([{"canvas_url": "https://abcd", "token": "t"}])", false, "", false, "School"},
      {"invalid JSON", R"({"canvas_url": "https://abcd", "token": "t")", false, "", false,
       "School"},
      {"not UTF-8", "{\"canvas_url\": \"https://ab\xff\", \"token\": \"t\"}", false, "", false,
       "School"},
      {"empty", "", false, "", false, "School"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    write_text(config_file(), item.file);
    const Json record = status();
    EXPECT_EQ(record["configured"], item.configured);
    EXPECT_EQ(record["canvasUrl"], item.url);
    EXPECT_EQ(record["hasToken"], item.has_token);
    EXPECT_EQ(record["termFolder"], item.folder);
  }
}

TEST_F(CanvasSettingsTest, StatusNeverCarriesTheToken) {
  write_text(config_file(),
             R"({"canvas_url": "https://s.instructure.com", "token": "secret-7d1f"})");
  // Only hasToken reveals the token; its text appears nowhere in the serialized status.
  EXPECT_EQ(to_compact_json(status()).find("secret-7d1f"), std::string::npos);
}

TEST_F(CanvasSettingsTest, StatusAndSaveReportAnEngineDataFolderThatCannotBeMade) {
  choose_vault();
  // A plain file where the data folder belongs makes both status and save fail before anything
  // else, with the same "Couldn't create" prefix.
  write_text(data_folder(), "a file where the folder belongs");
  const std::string expected = "Couldn't create " + data_folder().string() + ": ";

  const auto reported = canvas_status(context);
  ASSERT_FALSE(reported.has_value());
  EXPECT_TRUE(reported.error().message.starts_with(expected)) << reported.error().message;

  const auto saved = save("https://s.instructure.com", "t", "School");
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().message.starts_with(expected)) << saved.error().message;
  // The failed folder leaves no readable log, so the last line is empty.
  EXPECT_EQ(last_sync_line(), "");
}

TEST_F(CanvasSettingsTest, NewFileHoldsTheFourKeysInOrder) {
  choose_vault();
  // The address loses its outer spaces and trailing slashes, the token its spaces, and the folder
  // its outer slashes.
  ASSERT_TRUE(save("  https://s.instructure.com//  ", "  tok-1  ", "/School/Fall/").has_value());

  // A new file holds canvas_url, token, vault and term_folder in that order, indented by two
  // spaces, with no final newline.
  EXPECT_EQ(read_text(config_file()),
            "{\n"
            "  \"canvas_url\": \"https://s.instructure.com\",\n"
            "  \"token\": \"tok-1\",\n"
            "  \"vault\": " +
                Json(vault.string()).dump() +
                ",\n"
                "  \"term_folder\": \"School/Fall\"\n"
                "}");
  EXPECT_EQ(to_compact_json(status()),
            R"({"configured":true,"canvasUrl":"https://s.instructure.com","hasToken":true,)"
            R"("termFolder":"School/Fall","lastLine":"","classes":null})");
}

TEST_F(CanvasSettingsTest, TokenInTheFileIsReadableByTheUserAlone) {
  choose_vault();
  ASSERT_TRUE(save("https://s.instructure.com", "tok", "School").has_value());

  EXPECT_EQ(mode_of(config_file()), 0600);
  EXPECT_EQ(mode_of(data_folder()), 0700);
}

TEST_F(CanvasSettingsTest, SaveKeepsUnknownKeysInTheirPlaces) {
  choose_vault();
  write_text(
      config_file(),
      R"({"first": 1, "term_folder": "Old", "nested": {"a": [1, 2]}, "token": "kept", "last": null})");

  // An empty token keeps the stored "kept". Existing keys keep their places and new ones are
  // appended after them.
  ASSERT_TRUE(save("https://s.instructure.com", "", "New").has_value());

  const Json saved = stored();
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"first", "term_folder", "nested", "token", "last",
                                            "canvas_url", "vault"}));
  EXPECT_EQ(saved["nested"], Json::parse(R"({"a": [1, 2]})"));
  EXPECT_EQ(saved["token"], "kept");
  EXPECT_EQ(saved["term_folder"], "New");
  EXPECT_FALSE(read_text(config_file()).ends_with("\n"));
}

TEST_F(CanvasSettingsTest, StatusListsTheClassesOfTheLastSyncWithTheirSwitches) {
  engine_saw_classes();
  // bring_in entries that match no listed class, such as "junk" and null, are ignored.
  write_text(config_file(), R"({"canvas_url": "https://s.instructure.com", "token": "t",
    "leave_out": ["202"], "bring_in": ["10000000000012345", "junk", null]})");
  write_text(log_file(), "Synced 3 classes.\n");
  EXPECT_EQ(
      to_compact_json(status()),
      R"({"configured":true,"canvasUrl":"https://s.instructure.com","hasToken":true,)"
      R"("termFolder":"School","lastLine":"Synced 3 classes.","classes":[)"
      R"({"id":"101","name":"Biology 101","term":"Fall 2026","concluded":false,"on":true},)"
      R"({"id":"202","name":"History","term":"","concluded":false,"on":false},)"
      R"({"id":"10000000000012345","name":"Physics 090","term":"Spring 2026","concluded":true,)"
      R"("on":true},)"
      R"({"id":"606","name":"Latin I","term":"Spring 2026","concluded":true,"on":false}]})");
}

TEST_F(CanvasSettingsTest, StatusShowsNoClassesUntilTheEngineListedThem) {
  // classes stays null unless the seen file is a JSON object whose "classes" is an array.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "{\"classes\": ["},
      {"no list", R"({"classes": "101"})"},
      {"an array", R"([{"id": "101"}])"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    write_text(seen_file(), text);
    EXPECT_TRUE(status()["classes"].is_null());
  }
  // A sync that saw no class is a list, empty.
  write_text(seen_file(), R"({"classes": []})");
  EXPECT_EQ(status()["classes"], Json::array());
}

TEST_F(CanvasSettingsTest, SaveWritesTheSwitchesAsTheChoiceAndKeepsEveryOtherKey) {
  choose_vault();
  engine_saw_classes();
  write_text(config_file(),
             R"({"first": 1, "bring_in": ["606"], "term_folder": "Old", "token": "kept"})");
  // 101 false and 10000000000012345 true depart from their defaults. 606 false matches its
  // default, so the old bring_in of 606 goes. 999 and x were never listed, so they add nothing.
  const Json switches = Json::parse(R"({
    "101": false, "202": true, "10000000000012345": true, "606": false,
    "999": false, "x": false, "0202": false, "101 ": true, "303": "off"})");
  ASSERT_TRUE(save("https://s.instructure.com", "", "School", switches).has_value());

  const Json saved = stored();
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  // bring_in keeps its old place even though its contents change, and leave_out, new here, comes
  // last.
  EXPECT_EQ(keys, (std::vector<std::string>{"first", "bring_in", "term_folder", "token",
                                            "canvas_url", "vault", "leave_out"}));
  // Only what departs from each class's default is kept; a class the engine
  // never listed is no switch, and "0202" is 202 written another way.
  EXPECT_EQ(saved["leave_out"], Json::parse(R"(["101", "202"])"));
  EXPECT_EQ(saved["bring_in"], Json::parse(R"(["10000000000012345"])"));
  EXPECT_EQ(saved["token"], "kept");

  // What the launcher saved is what the status, and so the engine, reads.
  const Json record = status();
  Json shown = Json::object();
  for (const auto& entry : record["classes"]) shown[entry["id"].get<std::string>()] = entry["on"];
  EXPECT_EQ(shown, Json::parse(
                       R"({"101": false, "202": false, "10000000000012345": true, "606": false})"));
}

TEST_F(CanvasSettingsTest, SaveWithoutSwitchesKeepsTheStoredChoice) {
  choose_vault();
  engine_saw_classes();
  const std::string choice = R"("leave_out": ["101"], "bring_in": ["606"])";
  write_text(config_file(), "{" + choice + "}");
  // Both null and an empty object mean no switches, and both leave the stored lists as they were.
  for (const Json& none : {Json(nullptr), Json::object()}) {
    ASSERT_TRUE(save("https://s.instructure.com", "tok", "School", none).has_value());
    EXPECT_EQ(stored()["leave_out"], Json::parse(R"(["101"])"));
    EXPECT_EQ(stored()["bring_in"], Json::parse(R"(["606"])"));
  }
}

TEST_F(CanvasSettingsTest, SwitchesBeforeTheFirstSyncAddNothing) {
  choose_vault();
  ASSERT_TRUE(save("https://s.instructure.com", "tok", "School", Json::parse(R"({"101": false})"))
                  .has_value());
  // With no list of seen classes, no switch departs from a known default, so only the four keys
  // are written.
  EXPECT_EQ(stored().size(), 4u);
}

TEST_F(CanvasSettingsTest, SwitchesOfAnotherShapeFailTheSaveAndChangeNothing) {
  choose_vault();
  engine_saw_classes();
  const std::string before = R"({"leave_out": ["101"]})";
  write_text(config_file(), before);
  // An array, a string or a boolean in place of the switches object fails the save and leaves the
  // file byte for byte unchanged.
  for (const Json& odd : {Json::parse(R"(["101"])"), Json("101"), Json(true)}) {
    const auto saved = save("https://s.instructure.com", "tok", "School", odd);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(
        saved.error().message,
        "Couldn't save your choice of classes; open the Canvas screen again and try once more.");
    EXPECT_EQ(read_text(config_file()), before);
  }
  // A save that fails its checks writes no switch either.
  ASSERT_FALSE(save("http://s", "tok", "School", Json::parse(R"({"202": false})")).has_value());
  EXPECT_EQ(read_text(config_file()), before);
}

TEST_F(CanvasSettingsTest, MalformedFileIsReplacedByTheFourKeys) {
  choose_vault();
  write_text(config_file(), "[\"not\", \"an object\"]");
  ASSERT_TRUE(save("https://s.instructure.com", "tok", "School").has_value());
  // A config that is not an object is dropped rather than merged.
  EXPECT_EQ(stored().size(), 4u);
}

struct AddressCase {
  std::string typed;
  std::optional<std::string> stored;  // nothing: refused
};

TEST_F(CanvasSettingsTest, AddressChecks) {
  choose_vault();
  const AddressCase cases[] = {
      {"https://s.instructure.com", "https://s.instructure.com"},
      {" \t https://s.instructure.com/// \n", "https://s.instructure.com"},
      {"https://canvas.school.edu/courses", "https://canvas.school.edu/courses"},
      {"https://abcd", "https://abcd"},
      {"https://abc", std::nullopt},
      {"https://abc/", std::nullopt},
      {"https://", std::nullopt},
      {"https:////////", std::nullopt},
      {"", std::nullopt},
      {"HTTPS://s.instructure.com", std::nullopt},
      {"http://s.instructure.com", std::nullopt},
      {"s.instructure.com", std::nullopt},
      {"https://s.instructure .com", std::nullopt},
      {" https://s instructure.com ", std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.typed);
    // Resetting the file on each case lets a refusal be checked as leaving it exactly as written.
    write_text(config_file(), R"({"canvas_url": "https://before.example"})");
    const auto saved = save(item.typed, "tok", "School");
    if (item.stored) {
      ASSERT_TRUE(saved.has_value()) << saved.error().message;
      EXPECT_EQ(stored()["canvas_url"], *item.stored);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().message, kAddressMessage);
      EXPECT_EQ(read_text(config_file()), R"({"canvas_url": "https://before.example"})");
    }
  }
}

struct TokenCase {
  const char* name;
  std::optional<std::string> before;  // the "token" already in the file
  std::string typed;
  std::optional<std::string> after;  // nothing: refused
};

TEST_F(CanvasSettingsTest, TokenIsTypedOrKept) {
  choose_vault();
  const TokenCase cases[] = {
      {"typed, none stored", std::nullopt, "  abc~123  ", "abc~123"},
      {"typed replaces stored", "old", "new", "new"},
      {"empty keeps stored", "old", "", "old"},
      {"spaces keep stored", "old", " \t ", "old"},
      {"none typed, none stored", std::nullopt, "", std::nullopt},
      {"spaces, none stored", std::nullopt, "   ", std::nullopt},
      {"none typed, empty stored", "", "", std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Writes a file with a token key when the case has a stored token, otherwise an empty object.
    const std::string before = item.before ? R"({"token": ")" + *item.before + R"("})" : "{}";
    write_text(config_file(), before);
    const auto saved = save("https://s.instructure.com", item.typed, "School");
    // A typed token is trimmed and replaces the stored one. A blank one keeps the stored token,
    // and is refused when none is stored or it is empty.
    if (item.after) {
      ASSERT_TRUE(saved.has_value()) << saved.error().message;
      EXPECT_EQ(stored()["token"], *item.after);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().message, kTokenMessage);
      EXPECT_EQ(read_text(config_file()), before);
    }
  }
}

struct FolderCase {
  std::string typed;
  std::optional<std::string> stored;  // nothing: refused
};

TEST_F(CanvasSettingsTest, FolderChecks) {
  choose_vault();
  const FolderCase cases[] = {
      {"School", "School"},
      {"/School/Fall/", "School/Fall"},
      {"School\\Fall", "School/Fall"},
      {" \\/School\\Fall 2024/\\ ", "School/Fall 2024"},
      {"School/./Fall", "School/Fall"},  // what the engine accepts: "." names the same folder
      {".../x", ".../x"},
      {"Ünï/Classes (1)", "Ünï/Classes (1)"},
      {"..x/y..", "..x/y.."},
      {"School//Fall", std::nullopt},
      {"School\\/Fall", std::nullopt},
      {"../School", std::nullopt},
      {"School/..", std::nullopt},
      {"School\\..\\x", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"\\//\\", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.typed);
    // Backslashes count as slashes, and outer slashes and spaces are trimmed. "." segments are
    // dropped. An empty segment inside, a ".." segment or an empty result is refused. Dots inside
    // names are kept.
    write_text(config_file(), "{}");
    const auto saved = save("https://s.instructure.com", "tok", item.typed);
    if (item.stored) {
      ASSERT_TRUE(saved.has_value()) << saved.error().message;
      EXPECT_EQ(stored()["term_folder"], *item.stored);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().message, kFolderMessage);
      EXPECT_EQ(read_text(config_file()), "{}");
    }
  }
}

// Vault comes first, then address, token and folder, so each call shows the first check it fails.
// A refusal writes no config file.
TEST_F(CanvasSettingsTest, ChecksRunInTheirOrder) {
  EXPECT_EQ(save("https://s.instructure.com", "tok", "School").error().message,
            "Choose your vault first.");
  EXPECT_EQ(save("nope", "", "..").error().message, "Choose your vault first.");
  choose_vault();
  EXPECT_EQ(save("nope", "", "..").error().message, kAddressMessage);
  EXPECT_EQ(save("https://s.instructure.com", "", "..").error().message, kTokenMessage);
  EXPECT_EQ(save("https://s.instructure.com", "tok", "..").error().message, kFolderMessage);
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(CanvasSettingsTest, WriteFailureIsReportedAndTheTokenIsNotInIt) {
  choose_vault();
  // A folder at the config file's path makes the write fail. The error names the path but does not
  // include the token.
  write_text(config_file() / "inside", "a folder where the file belongs");

  const auto saved = save("https://s.instructure.com", "secret-7d1f", "School");

  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().message.starts_with("Couldn't write " + config_file().string() + ": "))
      << saved.error().message;
  EXPECT_EQ(saved.error().message.find("secret-7d1f"), std::string::npos);
}

// With a keyring that answers, the token lives there and not in the file.
class CanvasKeyringTest : public CanvasSettingsTest {
 protected:
  // The fixture keeps its own pointer to the shared keyring so tests can read items and flip
  // answers or refuses_to_store.
  CanvasKeyringTest() { context.keyring = keyring; }
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
};

TEST_F(CanvasKeyringTest, TypedTokenGoesToTheKeyringUnderTheAddress) {
  choose_vault();
  ASSERT_TRUE(save("https://s.instructure.com/", " tok-1 ", "School").has_value());

  // The token is stored under the trimmed address, without its trailing slash, and the file gets
  // no token key.
  EXPECT_EQ(keyring->items,
            (std::map<std::string, std::string>{{"https://s.instructure.com", "tok-1"}}));
  EXPECT_EQ(read_text(config_file()),
            "{\n"
            "  \"canvas_url\": \"https://s.instructure.com\",\n"
            "  \"vault\": " +
                Json(vault.string()).dump() +
                ",\n"
                "  \"term_folder\": \"School\"\n"
                "}");
  EXPECT_EQ(read_text(config_file()).find("tok-1"), std::string::npos);
  const Json record = status();
  EXPECT_EQ(record["hasToken"], true);
  EXPECT_EQ(record["configured"], true);
}

TEST_F(CanvasKeyringTest, EmptyTokenFieldKeepsTheKeyringsToken) {
  choose_vault();
  ASSERT_TRUE(save("https://s.instructure.com", "tok-1", "School").has_value());
  // A blank token leaves the keyring entry alone and writes no token into the file.
  ASSERT_TRUE(save("https://s.instructure.com", "  ", "Uni").has_value());

  EXPECT_EQ(keyring->items,
            (std::map<std::string, std::string>{{"https://s.instructure.com", "tok-1"}}));
  EXPECT_EQ(stored()["term_folder"], "Uni");
  EXPECT_FALSE(stored().contains("token"));
}

TEST_F(CanvasKeyringTest, KeptTokenMovesWithANewAddress) {
  choose_vault();
  ASSERT_TRUE(save("https://old.instructure.com", "tok-1", "School").has_value());
  // The kept token is stored under the new address and the old address's entry is removed.
  ASSERT_TRUE(save("https://new.instructure.com", "", "School").has_value());

  EXPECT_EQ(keyring->items,
            (std::map<std::string, std::string>{{"https://new.instructure.com", "tok-1"}}));
  EXPECT_EQ(status()["hasToken"], true);
}

TEST_F(CanvasKeyringTest, TokenFromAnEarlierBuildMovesIntoTheKeyring) {
  choose_vault();
  write_text(config_file(),
             R"({"canvas_url": "https://s.instructure.com", "token": "legacy", "x": 1})");
  // A token left in the file still counts for hasToken; the next save moves it into the keyring
  // and deletes it from the file while keeping other keys.
  EXPECT_EQ(status()["hasToken"], true);

  ASSERT_TRUE(save("https://s.instructure.com", "", "School").has_value());

  EXPECT_EQ(keyring->items,
            (std::map<std::string, std::string>{{"https://s.instructure.com", "legacy"}}));
  EXPECT_EQ(read_text(config_file()).find("legacy"), std::string::npos);
  EXPECT_EQ(stored()["x"], 1);
}

TEST_F(CanvasKeyringTest, StatusLooksForTheTokenOfTheStoredAddressOnly) {
  write_text(config_file(), R"({"canvas_url": "https://s.instructure.com"})");
  keyring->items["https://other.instructure.com"] = "tok";
  // Only the stored address is looked up, so another address's token doesn't count.
  EXPECT_EQ(status()["hasToken"], false);

  keyring->items["https://s.instructure.com"] = "tok";
  EXPECT_EQ(status()["hasToken"], true);
  EXPECT_EQ(status()["configured"], true);

  // A keyring that gives no answer reads as no token, even though an entry exists.
  keyring->answers = false;
  EXPECT_EQ(status()["hasToken"], false);
}

TEST_F(CanvasKeyringTest, NoKeyringAnswerFallsBackToTheClosedFile) {
  keyring->answers = false;
  choose_vault();

  // With no answering keyring and no stored token, a blank field is refused. The typed token then
  // goes to the file with owner-only modes.
  EXPECT_EQ(save("https://s.instructure.com", "", "School").error().message, kTokenMessage);
  ASSERT_TRUE(save("https://s.instructure.com", "tok-1", "School").has_value());

  EXPECT_EQ(stored()["token"], "tok-1");
  EXPECT_EQ(mode_of(config_file()), 0600);
  EXPECT_EQ(mode_of(data_folder()), 0700);
  EXPECT_EQ(status()["hasToken"], true);

  // Once the keyring answers again, the next save moves the token there.
  keyring->answers = true;
  ASSERT_TRUE(save("https://s.instructure.com", "", "School").has_value());
  EXPECT_EQ(keyring->items,
            (std::map<std::string, std::string>{{"https://s.instructure.com", "tok-1"}}));
  EXPECT_FALSE(stored().contains("token"));
}

TEST_F(CanvasKeyringTest, RefusedStoreFallsBackToTheFile) {
  // A refused store falls back to the file with the same closed modes.
  keyring->refuses_to_store = true;
  choose_vault();
  ASSERT_TRUE(save("https://s.instructure.com", "tok-1", "School").has_value());
  EXPECT_TRUE(keyring->items.empty());
  EXPECT_EQ(stored()["token"], "tok-1");
  EXPECT_EQ(mode_of(config_file()), 0600);
}

TEST_F(CanvasKeyringTest, FileTokenIsNewerThanTheKeyrings) {
  // A save while the keyring was away leaves the newer token in the file.
  choose_vault();
  // The file's token is the one moved into the keyring, replacing the older entry there.
  keyring->items["https://s.instructure.com"] = "older";
  write_text(config_file(), R"({"canvas_url": "https://s.instructure.com", "token": "newer"})");

  ASSERT_TRUE(save("https://s.instructure.com", "", "School").has_value());

  EXPECT_EQ(keyring->items["https://s.instructure.com"], "newer");
}

// The sync log's last line.
struct LogCase {
  const char* name;
  std::string log;
  std::string line;
};

TEST_F(CanvasSettingsTest, LastSyncLine) {
  // These lengths exceed the "block" the case names refer to, so lines, history and blank tails
  // span more than one block.
  const std::string long_line(150'000, 'L');
  const LogCase cases[] = {
      {"empty", "", ""},
      {"one line", "Synced 3 classes.\n", "Synced 3 classes."},
      {"last of several", "first\nsecond\nthird\n", "third"},
      {"half-written last line", "first\nsecond, still wri", "second, still wri"},
      {"carriage returns", "first\r\nsecond\r\n", "second"},
      {"blank lines after", "first\nsecond\n\n   \n\t\r\n\r\n", "second"},
      {"white space around", "  \t spaced out \r\n", "spaced out"},
      {"Unicode white space", "kept\n\xE3\x80\x80\xC2\xA0\n", "kept"},
      {"only blank lines", "\n\n \r\n", ""},
      {"lone carriage return inside", "a\rb\n", "a\rb"},
      {"not UTF-8", "fine\nbad \xff line\n", ""},
      {"long history", std::string(300'000, 'x') + "\nlast one\n", "last one"},
      {"long last line", "before\n" + long_line + "\n", long_line},
      {"long last line without its end", long_line, long_line},
      {"blank tail longer than a block", "found\n" + std::string(200'000, '\n'), "found"},
      {"spaces across blocks", "found\n" + std::string(200'000, ' ') + "\n", "found"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    write_text(log_file(), item.log);
    EXPECT_EQ(last_sync_line(), item.line);
  }
}

TEST_F(CanvasSettingsTest, LastSyncLineOfWhatIsNoLog) {
  EXPECT_EQ(last_sync_line(), "");  // missing

  // A folder at the log path reads as no line.
  fs::create_directories(log_file());
  EXPECT_EQ(last_sync_line(), "");  // a folder
  fs::remove(log_file());

  // A pipe where the log belongs must not hold the caller.
  ASSERT_EQ(::mkfifo(log_file().c_str(), 0600), 0);
  EXPECT_EQ(last_sync_line(), "");
}

TEST_F(CanvasSettingsTest, StatusCarriesTheLastLine) {
  write_text(log_file(), "PROBLEM: Your token expired.\n\n");
  // lastLine is the raw last line; the "PROBLEM:" prefix is kept, not stripped as in a run's
  // outcome.
  EXPECT_EQ(status()["lastLine"], "PROBLEM: Your token expired.");
}

}  // namespace
}  // namespace tessarine
