// The note parser and the link resolver, as tables of cases.
#include "brain/links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarine::brain {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> targets_of(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& link : parse_note(text).links) out.push_back(link.target);
  return out;
}

struct LinkCase {
  const char* what;
  std::string text;
  std::vector<std::string> targets;
};

class ParseLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ParseLinks, FindsTheTargets) {
  EXPECT_THAT(targets_of(GetParam().text), ElementsAreArray(GetParam().targets)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseLinks,
    ::testing::Values(
        LinkCase{"plain", "See [[Note]].", {"Note"}},
        LinkCase{"alias", "[[Note|the note]]", {"Note"}},
        LinkCase{"heading", "[[Note#Heading]]", {"Note"}},
        LinkCase{"block", "[[Note#^block1]]", {"Note"}},
        LinkCase{"heading and alias", "[[Note#Part two|two]]", {"Note"}},
        LinkCase{"folder", "[[folder/Note]]", {"folder/Note"}},
        LinkCase{"extension kept", "[[Note.md]]", {"Note.md"}},
        LinkCase{"embed", "![[pic.png]] and ![[Note#H|x]]", {"pic.png", "Note"}},
        LinkCase{"spaces trimmed", "[[  Spaced Note  ]]", {"Spaced Note"}},
        LinkCase{"escaped pipe in a table", "| a | [[Tab\\|alias]] |\n|---|---|\n", {"Tab"}},
        LinkCase{"long target", "[[" + std::string(150, 'a') + "]]", {std::string(150, 'a')}},
        LinkCase{"empty and heading-only links", "[[]] [[ ]] [[#Heading]] [[|x]]", {}},
        LinkCase{"no line break inside", "[[one\ntwo]]", {}},
        LinkCase{"inner opener wins", "[[a [[b]]", {"b"}},
        LinkCase{"two on a line", "[[A]] and [[B]]", {"A", "B"}},
        LinkCase{"markdown link decoded", "[t](Some%20Note.md)", {"Some Note.md"}},
        LinkCase{"markdown link in angle brackets", "[t](<Some Note.md>)", {"Some Note.md"}},
        LinkCase{"markdown link with heading", "[t](Note.md#Part)", {"Note.md"}},
        LinkCase{"markdown link with title", "[t](Note.md \"Title\")", {"Note.md"}},
        LinkCase{"markdown image", "![alt](pics/a%20b.png)", {"pics/a b.png"}},
        LinkCase{"reference link", "[t][r]\n\n[r]: Ref%20Note.md\n", {"Ref Note.md"}},
        LinkCase{"addresses with a scheme are not links",
                 "[a](https://example.org/x.md) [b](mailto:a@b.c) [c](obsidian://open?x) "
                 "<https://example.org>",
                 {}},
        LinkCase{"heading of the same note", "[t](#Heading)", {}},
        LinkCase{"relative markdown link", "[t](../up/Note.md)", {"../up/Note.md"}}));

INSTANTIATE_TEST_SUITE_P(
    Code, ParseLinks,
    ::testing::Values(
        LinkCase{"code span", "`[[Code]]` [[Real]]", {"Real"}},
        LinkCase{"double-backtick code span", "``a ` [[Code]] ``", {}},
        LinkCase{"markdown link in a code span", "`[t](Code.md)`", {}},
        LinkCase{"fenced block", "```\n[[Fenced]]\n```\n[[After]]", {"After"}},
        LinkCase{"tilde fence closes only with as many",
                 "~~~~\n[[F]]\n~~~\n[[G]]\n~~~~\n[[After]]",
                 {"After"}},
        LinkCase{"unclosed fence runs to the end", "```\n[[F]]\n", {}},
        LinkCase{"indented block", "para\n\n    [[Indented]]\n\n[[After]]", {"After"}},
        LinkCase{"indented line continuing a paragraph is text",
                 "para\n    [[Continued]]",
                 {"Continued"}},
        LinkCase{
            "indented paragraph of a list item is text", "- item\n\n    [[InList]]", {"InList"}},
        LinkCase{
            "fence inside a list item", "- item\n  ```\n  [[F]]\n  ```\n\n[[After]]", {"After"}},
        LinkCase{"prices around a code span", "$5 and `[[x]]` $10 [[Real]]", {"Real"}},
        LinkCase{"fence inside a quote", "> ```\n> [[F]]\n> ```\n\n[[After]]", {"After"}}));

INSTANTIATE_TEST_SUITE_P(
    Comments, ParseLinks,
    ::testing::Values(
        LinkCase{"inline comment", "%%[[Hidden]]%% [[Shown]]", {"Shown"}},
        LinkCase{"comment over blocks", "a %% b\n\n[[Hidden]]\n\nc %% [[Shown]]", {"Shown"}},
        LinkCase{"unclosed comment hides the rest", "[[Shown]] %% [[Hidden]]", {"Shown"}},
        LinkCase{"%% inside code opens nothing", "`%%` [[Shown]] `%%`", {"Shown"}},
        LinkCase{
            "markdown links in comments", "%% [a](Hidden.md) %% [b](Shown.md)", {"Shown.md"}}));

INSTANTIATE_TEST_SUITE_P(
    FrontMatter, ParseLinks,
    ::testing::Values(
        LinkCase{"values and lists",
                 "---\nup: \"[[Parent]]\"\nrelated:\n  - \"[[A|a]]\"\n  - \"[[B]]\"\n---\n[[Body]]",
                 {"Parent", "A", "B", "Body"}},
        LinkCase{
            "after a byte-order mark", "\xEF\xBB\xBF---\nup: \"[[P]]\"\n---\n[[Q]]", {"P", "Q"}},
        LinkCase{"with CRLF line ends", "---\r\nup: \"[[P]]\"\r\n---\r\n[[Q]]\r\n", {"P", "Q"}},
        LinkCase{"unclosed front matter is text", "---\nup: [[P]]\n", {"P"}},
        LinkCase{"invalid bytes carried",
                 "\xFF\xFE [[Bad\xFFName]] [[Next]]",
                 {"Bad\xFFName", "Next"}}));

struct TagCase {
  const char* what;
  std::string text;
  std::vector<std::string> tags;
};

class ParseTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(ParseTags, FindsTheTags) {
  EXPECT_THAT(parse_note(GetParam().text).tags, ElementsAreArray(GetParam().tags))
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Text, ParseTags,
    ::testing::Values(
        TagCase{"line start and after spaces", "#one two #two\n\t#three", {"one", "two", "three"}},
        TagCase{
            "not after a letter or a sign", "x#no (#no) [[Note#Heading]] https://a.org/#frag", {}},
        TagCase{"digits only are not tags", "#123 #2024 #1a", {"1a"}},
        TagCase{"allowed signs, stops at others", "#a-b_c/d. #e,", {"a-b_c/d", "e"}},
        TagCase{"heading markers are not tags", "# Heading\n## Sub #inhead\n###", {"inhead"}},
        TagCase{"letters beyond ASCII", "#café #日本 #tag…", {"café", "日本", "tag"}},
        TagCase{"repeats kept once, first spelling", "#Tag #tag #TAG", {"Tag"}},
        TagCase{"not in code or comments",
                "`#code`\n```\n#fenced\n```\n%% #hidden %% #shown",
                {"shown"}}));

INSTANTIATE_TEST_SUITE_P(
    FrontMatter, ParseTags,
    ::testing::Values(
        TagCase{"flow list", "---\ntags: [a, \"b\", '#c']\n---\n", {"a", "b", "c"}},
        TagCase{"comma-separated text", "---\ntags: a, b/c\n---\n", {"a", "b/c"}},
        TagCase{"block list", "---\ntags:\n  - a\n  - \"#b\"\nother: x\n  - no\n---\n", {"a", "b"}},
        TagCase{"single tag key", "---\ntag: solo\n---\n", {"solo"}},
        TagCase{"other keys ignored", "---\ntitle: #notatag\nkeywords: [x]\n---\n", {}},
        TagCase{"front matter then text", "---\ntags: [a]\n---\n#b #a", {"a", "b"}}));

// --- Resolution ------------------------------------------------------------------

struct ResolveCase {
  const char* what;
  std::string note;
  std::string target;
  LinkForm form;
  std::string file;   // the expected file, or empty
  std::string ghost;  // the expected ghost id when no file
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {
 protected:
  static const VaultIndex& index() {
    static const VaultIndex vault({
        "Home.md",
        "Note.md",
        "Some Note.md",
        "folder/Note.md",
        "folder/Child.md",
        "folder/sub/Deep.md",
        "folder/sub/Other.md",
        "x/Deep.md",
        "b/Tie.md",
        "a/Tie.md",
        "img/Photo.PNG",
        "Case/UPPER.md",
        "near/Twin.md",
        "farther/Twin.md",
        "kid/Twin.md",
    });
    return vault;
  }
};

TEST_P(Resolve, FindsTheFileOrGhost) {
  const auto& c = GetParam();
  const auto resolution = resolve_link(index(), c.note, Link{c.target, c.form});
  if (c.file.empty()) {
    EXPECT_FALSE(resolution.file.has_value()) << c.what;
    EXPECT_EQ(resolution.ghost, c.ghost) << c.what;
  } else {
    ASSERT_TRUE(resolution.file.has_value()) << c.what;
    EXPECT_EQ(index().paths()[*resolution.file], c.file) << c.what;
  }
}

constexpr auto wiki = LinkForm::wiki;
constexpr auto md = LinkForm::markdown;

INSTANTIATE_TEST_SUITE_P(
    Rules, Resolve,
    ::testing::Values(
        ResolveCase{"exact path at the root", "Home.md", "Note", wiki, "Note.md", ""},
        ResolveCase{"exact path beats the note's folder", "folder/Child.md", "Note", wiki,
                    "Note.md", ""},
        ResolveCase{"exact path with folder", "Home.md", "folder/Note", wiki, "folder/Note.md", ""},
        ResolveCase{"extension optional", "Home.md", "Note.md", wiki, "Note.md", ""},
        ResolveCase{"relative to the note's folder", "folder/Child.md", "sub/Deep", wiki,
                    "folder/sub/Deep.md", ""},
        ResolveCase{"suffix: shortest path", "Home.md", "Deep", wiki, "x/Deep.md", ""},
        ResolveCase{"suffix: the one in the note's folder first", "folder/sub/Other.md", "Deep",
                    wiki, "folder/sub/Deep.md", ""},
        ResolveCase{"suffix: same length, byte order", "Home.md", "Tie", wiki, "a/Tie.md", ""},
        ResolveCase{"suffix: in the note's folder beats shorter", "farther/Note2.md", "Twin", wiki,
                    "farther/Twin.md", ""},
        ResolveCase{"suffix with a folder part", "Home.md", "sub/Deep", wiki, "folder/sub/Deep.md",
                    ""},
        ResolveCase{"suffix starts at a folder boundary", "Home.md", "lder/sub/Deep", wiki, "",
                    "lder/sub/Deep"},
        ResolveCase{"ASCII case ignored", "Home.md", "NOTE.MD", wiki, "Note.md", ""},
        ResolveCase{"case ignored in folders", "Home.md", "case/upper", wiki, "Case/UPPER.md", ""},
        ResolveCase{"attachment by name", "Home.md", "photo.png", wiki, "img/Photo.PNG", ""},
        ResolveCase{"leading slash is the vault root", "folder/Child.md", "/Note", wiki, "Note.md",
                    ""},
        ResolveCase{"markdown link with spaces", "Home.md", "Some Note.md", md, "Some Note.md", ""},
        ResolveCase{"./ only from the note's folder", "folder/Child.md", "./Note.md", md,
                    "folder/Note.md", ""},
        ResolveCase{"../ climbs", "folder/sub/Other.md", "../Child.md", md, "folder/Child.md", ""},
        ResolveCase{"./ never searches by suffix", "folder/Child.md", "./Deep.md", md, "",
                    "folder/Deep"},
        ResolveCase{"ghost without extension", "Home.md", "Missing.md", wiki, "", "Missing"},
        ResolveCase{"ghost keeps its folder part", "Home.md", "there/Missing", wiki, "",
                    "there/Missing"},
        ResolveCase{"climbing out of the vault finds nothing", "Home.md", "../Note.md", md, "",
                    "../Note"},
        // A ghost always has a name: nothing is left when ".md" is all there is.
        ResolveCase{"a bare .md keeps its name", "Home.md", ".md", md, "", ".md"},
        ResolveCase{"a bare .md in a folder keeps its name", "Home.md", "there/.md", wiki, "",
                    "there/.md"},
        ResolveCase{"./.md keeps its name", "folder/Child.md", "./.md", md, "", "folder/.md"},
        ResolveCase{"the root alone keeps its text", "Home.md", "/", wiki, "", "/"}));

// A NUL byte (a damaged file, another program's output) is text like any
// other: the links around it still count, code still hides its own.
TEST(ParseNote, NulBytesNeitherStopNorBreakTheReading) {
  const std::string text("a\0[[One]] `[[code]]`\0 [x](Two.md)\n\0\n```\n[[fenced]]\n```\n", 55);
  EXPECT_THAT(targets_of(text), ElementsAreArray({"One", "Two.md"}));
}

TEST(ResolveIndex, CaseTwinsAnswerTheFirstInByteOrder) {
  const VaultIndex vault({"note.md", "Note.md"});
  const auto resolution = resolve_link(vault, "x.md", Link{"NOTE", LinkForm::wiki});
  ASSERT_TRUE(resolution.file.has_value());
  EXPECT_EQ(vault.paths()[*resolution.file], "Note.md");
}

}  // namespace
}  // namespace tessarine::brain
