#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/text.hpp"

namespace tessarine {
namespace {

struct TrimCase {
  std::string_view input;
  std::string_view trimmed;
};

class TrimUnicode : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimUnicode, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode(GetParam().input), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimUnicode,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n\v\f", ""},
                      TrimCase{"/Users/a/Notes\n", "/Users/a/Notes"}, TrimCase{"  a  b  ", "a  b"},
                      // NO-BREAK SPACE, NEXT LINE, EM SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR
                      TrimCase{"\xC2\xA0\xC2\x85x\xE2\x80\x83\xE3\x80\x80\xE2\x80\xA8", "x"},
                      TrimCase{"\xE1\x9A\x80"
                               "a"
                               "\xE2\x80\xAF\xE2\x81\x9F",
                               "a"},
                      // ZERO WIDTH SPACE and the byte-order mark are not white space.
                      TrimCase{"\xE2\x80\x8B"
                               "a"
                               "\xEF\xBB\xBF",
                               "\xE2\x80\x8B"
                               "a"
                               "\xEF\xBB\xBF"},
                      // A lone continuation byte or a cut sequence is never trimmed.
                      TrimCase{" a\xA0 ", "a\xA0"}, TrimCase{" \xC2", "\xC2"},
                      TrimCase{"\xE2\x80 x", "\xE2\x80 x"},
                      // Non-white multibyte text at the ends stays whole.
                      TrimCase{" caf\xC3\xA9 ", "caf\xC3\xA9"}));

TEST(TrimUnicodeSides, StartAndEndAreIndependent) {
  EXPECT_EQ(trim_unicode_start("\xC2\xA0 a \xC2\xA0"), "a \xC2\xA0");
  EXPECT_EQ(trim_unicode_end("\xC2\xA0 a \xC2\xA0"), "\xC2\xA0 a");
}

TEST(ByteOrderMarks, EveryLeadingMarkIsSkippedAndNoOther) {
  EXPECT_EQ(skip_byte_order_marks("{}"), "{}");
  EXPECT_EQ(skip_byte_order_marks("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(skip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(skip_byte_order_marks("{\xEF\xBB\xBF}"), "{\xEF\xBB\xBF}");
  // A partial mark is not a mark.
  EXPECT_EQ(skip_byte_order_marks("\xEF\xBB{}"), "\xEF\xBB{}");
}

struct Utf8Case {
  std::string_view bytes;
  bool valid;
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsOnlyWellFormedSequences) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Validation,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true},
                                           Utf8Case{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                                    true},                       // é € 😀
                                           Utf8Case{"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
                                           Utf8Case{"\xC0\x80", false},          // overlong NUL
                                           Utf8Case{"\xE0\x80\xAF", false},      // overlong "/"
                                           Utf8Case{"\xED\xA0\x80", false},      // surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false},  // past U+10FFFF
                                           Utf8Case{"\xFF", false}, Utf8Case{"\x80", false},
                                           Utf8Case{"ab\xE2\x82", false}));  // cut short

struct EncodeCase {
  std::string_view text;
  std::string_view encoded;
};

class PercentEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  EXPECT_EQ(percent_encode(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentEncode,
    ::testing::Values(EncodeCase{"", ""}, EncodeCase{"My Notes", "My%20Notes"},
                      EncodeCase{"caf\xC3\xA9", "caf%C3%A9"},
                      EncodeCase{"AZaz09-._~", "AZaz09-._~"},
                      EncodeCase{"a&b=c?d#e/f%g+h", "a%26b%3Dc%3Fd%23e%2Ff%25g%2Bh"},
                      EncodeCase{std::string_view("\x00\x7F\xFF", 3), "%00%7F%FF"},
                      EncodeCase{"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"}));

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const EncodeCase cases[] = {
      {"", ""},
      {"My%20Notes", "My Notes"},
      {"caf%c3%A9", "caf\xC3\xA9"},
      {"100%", "100%"},      // a sign at the end
      {"%4", "%4"},          // one digit short
      {"%zz%4G", "%zz%4G"},  // not hexadecimal
      {"%%41", "%A"},        // the first sign stays, the escape after it counts
      {"%2541", "%41"},      // decoded once only
      {"a%00b", std::string_view("a\0b", 3)},
  };
  for (const auto& [encoded, text] : cases) EXPECT_EQ(percent_decode(encoded), text) << encoded;
  EXPECT_EQ(percent_decode(percent_encode("a/b c%\xFF")), "a/b c%\xFF");
}

TEST(Utf8Writing, EncodesEachLengthAndRepairsBadBytes) {
  std::string out;
  for (const char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  out.clear();
  append_utf8(out, 0xD800);    // a surrogate is no character
  append_utf8(out, 0x110000);  // nor is anything past U+10FFFF
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");

  EXPECT_EQ(repair_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // Each byte that starts no well-formed sequence becomes one U+FFFD.
  EXPECT_EQ(repair_utf8("a\xFF"
                        "b\xC0\x80"
                        "c\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8(repair_utf8("\xED\xA0\x80\xF4\x90\x80\x80")));
}

TEST(StripTrailing, RemovesEveryTrailingCopyOnly) {
  EXPECT_EQ(strip_trailing("a//", '/'), "a");
  EXPECT_EQ(strip_trailing("//a/b", '/'), "//a/b");
  EXPECT_EQ(strip_trailing("///", '/'), "");
}

TEST(Hex, IsLowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(to_hex(std::string_view("\x00\x0F\xA0\xFF", 4)), "000fa0ff");
}

TEST(AsciiCase, LowersLettersOnly) {
  EXPECT_EQ(lower_ascii("AZaz@[`{ \xC3\x89"), "azaz@[`{ \xC3\x89");
  EXPECT_EQ(lower_ascii('Q'), 'q');
  EXPECT_EQ(lower_ascii('['), '[');
}

TEST(AsciiCase, ComparesLettersOnlyIgnoringCase) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Tessarine", "tESSARINE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("abc", "abcd"));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));  // 0x5B and 0x7B differ by 32 too
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\xA9", "\xC3\x89"));  // é and É are not ASCII
}

}  // namespace
// Names a case-insensitive disk (macOS's) takes for one: compared in NFC
// after full case folding.
TEST(NameKey, MatchesWhatACaseInsensitiveDiskMerges) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Organic Chemistry", "ORGANIC CHEMISTRY", true},
      {"Caf\xC3\xA9", "CAFE\xCC\x81", true},  // é composed, and E + U+0301
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},                                               // ß folds to ss
      {"\xCE\xA3\xCE\xBF\xCF\x86", "\xCF\x83\xCE\xBF\xCF\x86", true},  // Σ and σ
      {"Cafe", "Caf\xC3\xA9", false},
      {"Notes 1", "Notes 2", false},
      {"bad \xFF", "BAD \xEF\xBF\xBD", true},  // a stray byte is U+FFFD
  };
  for (const auto& test : cases) {
    EXPECT_EQ(name_key(test.a) == name_key(test.b), test.same) << test.a << " / " << test.b;
  }
}

}  // namespace tessarine
