// The scripted folder picker of test builds.
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_home.hpp"
#include "webwindow/test_hooks.hpp"

namespace tessarine {
namespace {

using testing::HomeTest;
using testing::write_text;

class ScriptedPickTest : public HomeTest {};

// scripted_pick returns an answer that may itself be empty. A panel script gives no answer at all,
// a folder script gives its path unchanged with spaces kept, and a cancel script gives an answer
// holding nothing.
TEST_F(ScriptedPickTest, FixedAnswers) {
  EXPECT_FALSE(scripted_pick({PickerScript::Kind::panel, ""}).has_value());
  EXPECT_EQ(scripted_pick({PickerScript::Kind::folder, "/home/a b/Vault"}),
            std::optional<std::string>("/home/a b/Vault"));
  const auto cancel = scripted_pick({PickerScript::Kind::cancel, ""});
  ASSERT_TRUE(cancel.has_value());
  EXPECT_FALSE(cancel->has_value());
}

// A from_file script always gives an answer, and it uses only the first line without its "\n" or
// "\r\n". A missing file, an empty file or an empty first line gives an answer holding nothing.
TEST_F(ScriptedPickTest, TheAnswerFileIsReadAtEachPick) {
  const auto answer_file = home.path() / "answer";
  const PickerScript script{PickerScript::Kind::from_file, answer_file.string()};
  struct Case {
    std::optional<std::string> content;  // nothing: no file
    std::optional<std::string> answer;
  };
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
