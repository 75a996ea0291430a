// The desktop shell's logic that needs no display: which addresses are the
// page's own, which embedded file each answers with, and the automation
// build's options and scripted folder picker.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/embedded.hpp"
#include "shell/automation_options.hpp"
#include "shell/page_files.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

using testing::HomeTest;
using testing::write_text;

// Only the app scheme with exactly the authority localhost counts, though a query or fragment may
// follow it directly; a longer host, a port, user info, a single slash, another scheme or an empty
// string all fail.
TEST(PageOrigin, OnlyTheAppsOwnOriginCounts) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost?from=start", true},
      {"app://localhost/main.js#top", true},
      {"app://localhost.example.com/index.html", false},
      {"app://localhost:8080/index.html", false},
      {"app://user@localhost/index.html", false},
      {"app://localhost@example.com/", false},
      {"app://example.com/index.html", false},
      {"app:/localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"", false},
  };
  // Streaming the uri makes a failure name its case.
  for (const auto& [uri, own] : cases) {
    EXPECT_EQ(is_app_uri(uri), own) << uri;
  }
}

// Four named files with short bodies, so lookups can be checked against known text; main.js's
// import is only text here and nothing loads it.
constexpr std::array<EmbeddedFile, 4> kPage{{
    {"index.html", "<!doctype html>"},
    {"main.js", "import './bridge.js';"},
    {"style.css", "body {}"},
    {"bridge.js", "export {};"},
}};

// The bare origin, with or without a slash, answers index.html; a query or fragment is dropped
// before the name lookup, and the type follows the extension with a utf-8 charset for text.
TEST(PageFiles, EachAddressAnswersItsFileWithItsType) {
  struct Case {
    const char* uri;
    std::string_view body;
    std::string_view type;
  };
  const Case cases[] = {
      {"app://localhost/index.html", "<!doctype html>", "text/html; charset=utf-8"},
      {"app://localhost/", "<!doctype html>", "text/html; charset=utf-8"},
      {"app://localhost", "<!doctype html>", "text/html; charset=utf-8"},
      {"app://localhost/main.js", "import './bridge.js';", "text/javascript; charset=utf-8"},
      {"app://localhost/bridge.js?v=2", "export {};", "text/javascript; charset=utf-8"},
      {"app://localhost/style.css#x", "body {}", "text/css; charset=utf-8"},
  };
  for (const auto& [uri, body, type] : cases) {
    const auto file = page_file_for(uri, kPage);
    ASSERT_TRUE(file) << uri;
    EXPECT_EQ(file->body, body) << uri;
    EXPECT_EQ(file->content_type, type) << uri;
  }
}

// The path must equal an embedded name exactly: no dot segments, doubled or trailing slashes,
// subfolders, case folding or percent decoding, and only on the page's own origin.
TEST(PageFiles, AnythingElseIsNotServed) {
  const char* const refused[] = {
      "app://localhost/missing.js",
      "app://localhost/../index.html",
      "app://localhost//index.html",
      "app://localhost/ui/index.html",
      "app://localhost/INDEX.HTML",
      "app://localhost/index.html/",
      "app://localhost/%69ndex.html",
      "app://example.com/index.html",
      "app://localhost.example.com/index.html",
      "http://localhost/index.html",
  };
  for (const char* uri : refused) {
    EXPECT_FALSE(page_file_for(uri, kPage)) << uri;
  }
}

// An unknown extension falls back to octet-stream, and a bare name "js" without a dot is not read
// as a script extension; svg has its own type.
TEST(PageFiles, UnknownExtensionsAreNeverSniffedAsScript) {
  EXPECT_EQ(content_type_for("notes.txt"), "application/octet-stream");
  EXPECT_EQ(content_type_for("js"), "application/octet-stream");
  EXPECT_EQ(content_type_for("icon.svg"), "image/svg+xml");
}

// The executables carry every file the page loads; a file left out of the
// build would only show as a blank window.
TEST(PageFiles, TheCarriedPageHasItsFourFiles) {
  // Uses embedded_ui(), the set the executables carry, rather than kPage.
  for (const char* name : {"index.html", "main.js", "style.css", "bridge.js"}) {
    const auto file = page_file_for(std::string("app://localhost/") + name, embedded_ui());
    ASSERT_TRUE(file) << name;
    EXPECT_FALSE(file->body.empty()) << name;
  }
}

// Each valued option takes the next argument, --report-ready is a plain flag, and --automation is
// accepted without a value.
TEST(AutomationOptions, ReadsEachOption) {
  const auto options = parse_automation_options({"--automation", "--api-base", "https://127.0.0.1:4443",
                                                 "--ca-file", "/tmp/ca.pem", "--engine", "/tmp/engine",
                                                 "--pick-from", "/tmp/answer", "--report-ready"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->api_base, "https://127.0.0.1:4443");
  EXPECT_EQ(options->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(options->engine_file, "/tmp/engine");
  EXPECT_EQ(options->picker.kind, PickerScript::Kind::from_file);
  EXPECT_EQ(options->picker.value, "/tmp/answer");
  EXPECT_TRUE(options->report_ready);

  // With no arguments the picker is panel and each optional field stays empty, so their || is
  // false.
  const auto none = parse_automation_options({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->picker.kind, PickerScript::Kind::panel);
  EXPECT_FALSE(none->api_base || none->ca_file || none->engine_file || none->report_ready);
}

// Both picker options write the same picker field, so whichever comes later wins.
TEST(AutomationOptions, TheLastPickerOptionDecides) {
  const auto cancel = parse_automation_options({"--pick-folder", "/v", "--pick-cancel"});
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->picker.kind, PickerScript::Kind::cancel);
  const auto folder = parse_automation_options({"--pick-cancel", "--pick-folder", "/v"});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->picker.kind, PickerScript::Kind::folder);
  EXPECT_EQ(folder->picker.value, "/v");
}

// A valued option that ends the list fails, and any other argument, even a bare word, is unknown
// and is quoted in the sentence.
TEST(AutomationOptions, BadOptionsFailWithASentence) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--api-base"}, "The option --api-base needs a value."},
      {{"--automation", "--engine"}, "The option --engine needs a value."},
      {{"--pick-from"}, "The option --pick-from needs a value."},
      {{"--verbose"}, "Unknown option --verbose."},
      {{"index.html"}, "Unknown option index.html."},
  };
  for (const auto& [args, message] : cases) {
    const auto options = parse_automation_options(args);
    ASSERT_FALSE(options) << args.front();
    EXPECT_EQ(options.error().message, message);
  }
}

// HomeTest supplies the home folder that holds the answer file.
class ScriptedPickTest : public HomeTest {};

// panel gives no scripted answer at all; folder returns its value unchanged, spaces included;
// cancel gives an answer that holds no folder, hence the nested optional.
TEST_F(ScriptedPickTest, FixedAnswers) {
  EXPECT_FALSE(scripted_pick({PickerScript::Kind::panel, ""}).has_value());
  EXPECT_EQ(scripted_pick({PickerScript::Kind::folder, "/home/a b/Vault"}),
            std::optional<std::string>("/home/a b/Vault"));
  const auto cancel = scripted_pick({PickerScript::Kind::cancel, ""});
  ASSERT_TRUE(cancel.has_value());
  EXPECT_FALSE(cancel->has_value());
}

// The file is read at pick time, not when the options are parsed, so one script can give different
// answers.
TEST_F(ScriptedPickTest, TheAnswerFileIsReadAtEachPick) {
  const auto answer_file = home.path() / "answer";
  const PickerScript script{PickerScript::Kind::from_file, answer_file.string()};
  struct Case {
    std::optional<std::string> content;  // nothing: no file
    std::optional<std::string> answer;
  };
  // A missing or empty file means no folder; only the first line counts, with its \n or \r\n
  // removed; a missing final newline is fine; an empty first line gives no folder even when a
  // later line has one.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"/vaults/Work\n", "/vaults/Work"},
      {"", std::nullopt},
      {"/vaults/Notes with spaces\r\nignored\n", "/vaults/Notes with spaces"},
      {"/vaults/No newline", "/vaults/No newline"},
      {"\n/vaults/second line", std::nullopt},
  };
  for (const auto& [content, answer] : cases) {
    // Removing the file first keeps the no-file case from reading the previous case's file.
    std::filesystem::remove(answer_file);
    if (content) write_text(answer_file, *content);
    const auto picked = scripted_pick(script);
    ASSERT_TRUE(picked.has_value()) << content.value_or("(no file)");
    EXPECT_EQ(*picked, answer) << content.value_or("(no file)");
  }
}

}  // namespace
}  // namespace tessarine
