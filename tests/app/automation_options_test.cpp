// The launcher's automation build: its options, and the page files every
// launcher executable carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/automation_options.hpp"
#include "app/launcher_page.hpp"
#include "webwindow/page_files.hpp"

namespace tessarine {
namespace {

// The executables carry every file the page loads; a file left out of the
// build would only show as a blank window.
TEST(PageFiles, TheCarriedPageHasItsFourFiles) {
  // Each name is looked up through the same whole-name match the page's scheme handler uses, and
  // each must give a non-empty body.
  for (const char* name : {"index.html", "main.js", "style.css", "bridge.js"}) {
    const auto file =
        page_file_for(std::string("app://localhost/") + name, embedded_launcher_page());
    ASSERT_TRUE(file) << name;
    EXPECT_FALSE(file->body.empty()) << name;
  }
}

// Every value option is expected to keep its value, and --pick-from to give a from_file picker.
// With no arguments the picker stays the panel and each optional field is unset or false.
TEST(AutomationOptions, ReadsEachOption) {
  const auto options = parse_automation_options(
      {"--automation", "--api-base", "https://127.0.0.1:4443", "--ca-file", "/tmp/ca.pem",
       "--engine", "/tmp/engine", "--pick-from", "/tmp/answer", "--report-ready"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->api_base, "https://127.0.0.1:4443");
  EXPECT_EQ(options->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(options->engine_file, "/tmp/engine");
  EXPECT_EQ(options->picker.kind, PickerScript::Kind::from_file);
  EXPECT_EQ(options->picker.value, "/tmp/answer");
  EXPECT_TRUE(options->report_ready);

  const auto none = parse_automation_options({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->picker.kind, PickerScript::Kind::panel);
  EXPECT_FALSE(none->api_base || none->ca_file || none->engine_file || none->report_ready);
}

// Either order is tried, so the test shows that the picker option given last wins, not a fixed
// precedence between the kinds.
TEST(AutomationOptions, TheLastPickerOptionDecides) {
  const auto cancel = parse_automation_options({"--pick-folder", "/v", "--pick-cancel"});
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->picker.kind, PickerScript::Kind::cancel);
  const auto folder = parse_automation_options({"--pick-cancel", "--pick-folder", "/v"});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->picker.kind, PickerScript::Kind::folder);
  EXPECT_EQ(folder->picker.value, "/v");
}

TEST(AutomationOptions, BadOptionsFailWithASentence) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases cover a value option at the end of the list, including after a valid option, an
  // unknown flag, and a bare word. Each must fail with exactly this sentence.
  const Case cases[] = {
      {{"--api-base"}, "The option --api-base needs a value."},
      {{"--automation", "--engine"}, "The option --engine needs a value."},
      {{"--pick-from"}, "The option --pick-from needs a value."},
      {{"--verbose"}, "Unknown option --verbose."},
      {{"index.html"}, "Unknown option index.html."},
  };
  for (const auto& [args, message] : cases) {
    const auto options = parse_automation_options(args);
    // The case's first argument names the failing case in the assertion message.
    ASSERT_FALSE(options) << args.front();
    EXPECT_EQ(options.error().message, message);
  }
}

}  // namespace
}  // namespace tessarine
