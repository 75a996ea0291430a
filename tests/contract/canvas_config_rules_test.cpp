// The rules both programs apply to canvas_config.json: whatever the launcher
// stores, the engine reads back unchanged.
#include "contract/canvas_config_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessarine::contract {
namespace {

struct RuleCase {
  std::string_view typed;
  std::optional<std::string> cleaned;  // nothing: refused
};

TEST(CleanCanvasUrl, TrimsAndRefusesWhatIsNoPlainHttpsAddress) {
  const RuleCase cases[] = {
      {"https://s.instructure.com", "https://s.instructure.com"},
      {" \t https://s.instructure.com/// \n", "https://s.instructure.com"},
      {"\xC2\xA0https://s.instructure.com\xE3\x80\x80", "https://s.instructure.com"},
      {"https://canvas.school.edu/courses", "https://canvas.school.edu/courses"},
      {"https://canvas.school.edu:8443", "https://canvas.school.edu:8443"},
      {"https://abcd", "https://abcd"},
      {"https://\xC3\xA9"
       "cole.example",
       "https://\xC3\xA9"
       "cole.example"},
      {"https://abc", std::nullopt},  // too short to be a school's address
      {"https://", std::nullopt},
      {"https:////////", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"http://s.instructure.com", std::nullopt},
      {"HTTPS://s.instructure.com", std::nullopt},
      {"s.instructure.com", std::nullopt},
      {"ftp://s.instructure.com", std::nullopt},
      // White space or a control character inside, of any kind.
      {"https://s.instructure .com", std::nullopt},
      {"https://s.instructure\t.com", std::nullopt},
      {"https://s.instructure.com/a\nb", std::nullopt},
      {"https://s.instructure.com/a\rb", std::nullopt},
      {"https://s.instructure\xC2\xA0.com", std::nullopt},
      {"https://s.instructure.com/\xE2\x80\xA8x", std::nullopt},
      {"https://s.instructure.com/\x7F", std::nullopt},
      {"https://s.instructure.com/\xC2\x85x", std::nullopt},
      {"https://s.instructure.com/\xFF", std::nullopt},
      // Credentials, a query or a fragment are no school address.
      {"https://user:pass@s.instructure.com", std::nullopt},
      {"https://user@s.instructure.com", std::nullopt},
      {"https://s.instructure.com/?x=1", std::nullopt},
      {"https://s.instructure.com/#x", std::nullopt},
      // Hosts two parsers could read differently.
      {"https://evil.example\\@s.instructure.com", std::nullopt},
      {"https://s.instructure.com:99999", std::nullopt},
      {"https://s%2Einstructure.com", std::nullopt},
  };
  for (const auto& [typed, cleaned] : cases) {
    EXPECT_EQ(clean_canvas_url(typed), cleaned) << typed;
    // What was stored is stored again unchanged.
    if (cleaned) {
      EXPECT_EQ(clean_canvas_url(*cleaned), cleaned) << typed;
    }
  }
}

TEST(CleanTermFolder, KeepsTheFolderInsideTheVault) {
  const RuleCase cases[] = {
      {"School", "School"},
      {"/School/Fall/", "School/Fall"},
      {"School\\Fall", "School/Fall"},
      {" \\/School\\Fall 2024/\\ ", "School/Fall 2024"},
      {"School/./Fall", "School/Fall"},
      {"./School", "School"},
      {"School/.", "School"},
      {".../x", ".../x"},
      {"..x/y..", "..x/y.."},
      {"\xC3\x9Cn\xC3\xAF/Classes (1)", "\xC3\x9Cn\xC3\xAF/Classes (1)"},
      {"School//Fall", std::nullopt},
      {"School\\/Fall", std::nullopt},
      {"../School", std::nullopt},
      {"School/..", std::nullopt},
      {"School/./../..", std::nullopt},
      {"School\\..\\x", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},  // the vault itself is no folder for classes
      {"./.", std::nullopt},
      {"/", std::nullopt},
      {"\\//\\", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"School/Fa\tll", std::nullopt},
      {"School\nFall", std::nullopt},
      {"School/\x1B[31m", std::nullopt},
      {"School/\xC2\x9B", std::nullopt},
      {"School/\xE2\x80\xA9x", std::nullopt},
      {"School/\xFF", std::nullopt},
  };
  for (const auto& [typed, cleaned] : cases) {
    EXPECT_EQ(clean_term_folder(typed), cleaned) << typed;
    if (cleaned) {
      EXPECT_EQ(clean_term_folder(*cleaned), cleaned) << typed;
    }
  }
}

}  // namespace
}  // namespace tessarine::contract
