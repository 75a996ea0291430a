// The note parser and the link resolver, as tables of cases.
#include "brain/vault/links.hpp"
#include "brain/vault/note_syntax.hpp"
#include "brain/vault/resolve.hpp"

#include "brain/graph/graph.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tessarine::brain {
namespace {

using ::testing::ElementsAreArray;

// Keeps only each parsed link's target, in the order parse_note returns them. Form and due day are
// dropped, so a case states its expectation as a plain list of strings. The order is kept because
// ElementsAreArray checks sequence as well as content.
std::vector<std::string> targets_of(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& link : parse_note(text).links) out.push_back(link.target);
  return out;
}

// One parser case: what labels the failure message, text is the whole note, and targets lists the
// expected targets in the exact order parse_note yields them, an empty list meaning no link at
// all.
struct LinkCase {
  const char* what;
  std::string text;
  std::vector<std::string> targets;
};

// Shared by the Forms, Code, Math, Comments and FrontMatter groups below; gtest prefixes each
// case's name with its group, so the same label can appear in two groups.
class ParseLinks : public ::testing::TestWithParam<LinkCase> {};

// Both count and order must match, so a missing link, an extra link or a swapped pair all fail;
// the case's label is streamed after the matcher so the failing row can be found.
TEST_P(ParseLinks, FindsTheTargets) {
  EXPECT_THAT(targets_of(GetParam().text), ElementsAreArray(GetParam().targets)) << GetParam().what;
}

// Wikilinks keep only the part before '#' or '|', trimmed of spaces, while markdown links are
// percent-decoded and lose their heading and title. In the dedup row "[[B]] [[A]] [[B|again]]
// [[a]] [x](A) ![[B]]" gives B, A, a, A: the second wikilink to B is dropped, "a" stays because
// case makes it another target, the markdown A stays because its form differs, and the embed of B
// is dropped as a repeat of the wikilink B.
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
        LinkCase{"each target and form once, in the order first met",
                 "[[B]] [[A]] [[B|again]] [[a]] [x](A) ![[B]]",
                 {"B", "A", "a", "A"}},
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
        LinkCase{"relative markdown link", "[t](../up/Note.md)", {"../up/Note.md"}},
        LinkCase{"a footnote is no link", "Text[^1] more.\n\n[^1]: Glossary\n", {}},
        LinkCase{"an indented footnote is no link either", "a[^n]\n\n   [^n]: Glossary.md\n", {}},
        LinkCase{"links inside a footnote count",
                 "a[^1]\n\n[^1]: See [[Real]] and [x](Also.md)\n",
                 {"Real", "Also.md"}},
        LinkCase{"code in a wikilink's display text keeps the link",
                 "[[Functions#hasTag|`hasTag`]] `[[Code]]` [[A|``b``]]",
                 {"Functions", "A"}},
        LinkCase{"a wikilink in a markdown link's text",
                 "[see [[Inner]]](Outer.md)",
                 {"Inner", "Outer.md"}}));

// Code hides links: backtick spans of any run length, fences that close only with at least as many
// of the same sign, and indented blocks. A four-space indent is code only after a blank line
// outside a list, so lazy paragraph lines and list paragraphs still give links. Fences also count
// inside list items and quotes.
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

// Obsidian reads a formula as a formula: nothing in it is a link.
INSTANTIATE_TEST_SUITE_P(
    Math, ParseLinks,
    ::testing::Values(
        LinkCase{"inline formula", "$[[A]]$ [[B]]", {"B"}},
        LinkCase{"display formula on a line", "$$[[A]]$$ [[B]]", {"B"}},
        LinkCase{"display formula over lines", "$$\n[[A]]\n\n[x](M.md)\n$$\n[[B]]", {"B"}},
        LinkCase{"a markdown link in a formula", "$[(T)R](u)$ and $x ![a](b.png)$", {}},
        LinkCase{"tags in a formula", "$x #notag$ #tag", {}},
        LinkCase{"prices keep their links", "$5 and [[A]] for $10", {"A"}},
        LinkCase{"a closing sign before a digit closes nothing", "$a [[A]] b$5", {"A"}},
        LinkCase{"a blank after the opening sign opens nothing", "$ [[A]] b$", {"A"}},
        LinkCase{"a blank before the closing sign closes nothing", "$a [[A]] $ [[B]]", {"A", "B"}},
        LinkCase{"an inline formula ends with its paragraph", "$a [[A]]\n\nb$ [[B]]", {"A", "B"}},
        LinkCase{"an inline formula runs over a line break", "$a\n[[A]] b$ [[B]]", {"B"}},
        LinkCase{"an escaped sign opens nothing", "\\$[[A]]$ [[B]]", {"A", "B"}},
        LinkCase{"an unclosed display formula is text", "$$ [[A]]", {"A"}},
        LinkCase{"a sign in code opens nothing", "`$` [[A]] `$`", {"A"}},
        LinkCase{"many prices stay text",
                 [] {
                   // Builds "$0 [[A0]] $1 [[A1]] ..." for 2000 values. A dollar sign followed by a
                   // digit neither opens nor closes a formula, so no pair of signs here encloses a
                   // link and every one of the 2000 links must survive in one paragraph full of
                   // unpaired signs.
                   std::string text;
                   for (int i = 0; i < 2000; ++i) {
                     text += "$" + std::to_string(i) + " [[A" + std::to_string(i) + "]] ";
                   }
                   return text;
                 }(),
                 [] {
                   // The expected targets A0 through A1999, in the same order the text was
                   // written, since each target is distinct and nothing is hidden.
                   std::vector<std::string> targets;
                   for (int i = 0; i < 2000; ++i) targets.push_back("A" + std::to_string(i));
                   return targets;
                 }()}));

// A pair of %% hides everything between, across blank lines too; an opening %% with no partner
// hides the rest of the note, and %% inside a code span opens nothing, so the links between two
// such spans remain.
INSTANTIATE_TEST_SUITE_P(
    Comments, ParseLinks,
    ::testing::Values(
        LinkCase{"inline comment", "%%[[Hidden]]%% [[Shown]]", {"Shown"}},
        LinkCase{"comment over blocks", "a %% b\n\n[[Hidden]]\n\nc %% [[Shown]]", {"Shown"}},
        LinkCase{"unclosed comment hides the rest", "[[Shown]] %% [[Hidden]]", {"Shown"}},
        LinkCase{"%% inside code opens nothing", "`%%` [[Shown]] `%%`", {"Shown"}},
        LinkCase{
            "markdown links in comments", "%% [a](Hidden.md) %% [b](Shown.md)", {"Shown.md"}}));

// Links in front-matter values and block lists come first, ahead of the body's links, in reading
// order. A leading byte-order mark and CRLF line ends still open the block; an unclosed block is
// read as body text. Bytes that are not valid UTF-8 are carried into the target unchanged rather
// than rejected.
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

// One tag case: the label, the note text and the expected tags, written without their leading '#',
// in the order first met.
struct TagCase {
  const char* what;
  std::string text;
  std::vector<std::string> tags;
};

// Shared by the Text and FrontMatter tag groups; each case runs parse_note once and looks only at
// the tags member.
class ParseTags : public ::testing::TestWithParam<TagCase> {};

// Order matters: repeats are kept once under their first spelling, so "#Tag #tag #TAG" must give
// just "Tag".
TEST_P(ParseTags, FindsTheTags) {
  EXPECT_THAT(parse_note(GetParam().text).tags, ElementsAreArray(GetParam().tags))
      << GetParam().what;
}

// A '#' opens a tag only at line start or after white space, never after a letter, a bracket or
// inside a link or address. All-digit words are rejected but "1a" is kept. Letters, digits, '-',
// '_' and '/' continue a tag; other signs end it, so "#a-b_c/d." yields "a-b_c/d". Headings' own
// '#' runs are not tags.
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

// Only the "tags" and "tag" keys give tags, in flow lists, comma-separated text or block lists;
// quotes and a leading '#' are stripped. A "- no" line after another key belongs to that key and
// is ignored. Body tags follow the front matter's, and a repeat like "#a" is kept once.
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
  // One resolution case. note is the linking note's path, whose folder is used for relative
  // lookups; target and form are the link as parsed. file holds the expected vault path; when it
  // is empty the case instead expects no file and checks ghost against the resolver's ghost id.
  const char* what;
  std::string note;
  std::string target;
  LinkForm form;
  std::string file;   // the expected file, or empty
  std::string ghost;  // the expected ghost id when no file
};

// All Resolve cases share one fixed index, so a case can depend on any of its paths, including
// deliberate near-misses like the three Twin notes and the two Tie notes.
class Resolve : public ::testing::TestWithParam<ResolveCase> {
 protected:
  // A function-local static, built once on the first call and then reused by every case.
  // "b/Tie.md" is listed before "a/Tie.md", so a tie won by "a/Tie.md" shows byte order decides
  // it, not listing order. The script-mixed pairs at the end differ only in how their path length
  // is counted.
  static const VaultIndex& index() {
    static const VaultIndex vault({
        "Home.md", "Note.md", "Some Note.md", "folder/Note.md", "folder/Child.md",
        "folder/sub/Deep.md", "folder/sub/Other.md", "x/Deep.md", "b/Tie.md", "a/Tie.md",
        "img/Photo.PNG", "Case/UPPER.md", "near/Twin.md", "farther/Twin.md", "kid/Twin.md",
        "Вложения.md",
        "\xC3\x9C"
        "ber.md",                                       // Über, composed
        "Cafe\xCC\x81.md",                              // Café, decomposed as macOS stores it
        "\xCE\x9B\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82.md",  // Λόγος
        "x.md", "\xFF.md", "\xFE.md",
        // Same names in several scripts: the shortest path is counted in
        // UTF-16 code units of its NFC form, as Obsidian counts it.
        "ar/Attachments/grid.svg",
        "pl/Za\xC5\x82\xC4\x85"
        "czniki/grid.svg",  // 22 code units, 24 bytes
        "abc/pic.png",
        "Re\xCC\x81/pic.png",  // "Ré" decomposed: 10 code units once composed
        "ab/y.bin",
        "\xF0\x9F\x98\x80/y.bin",  // one emoji, two code units: a tie, then byte order
    });
    // The same const index is returned every time; cases only read it.
    return vault;
  }
};

TEST_P(Resolve, FindsTheFileOrGhost) {
  const auto& c = GetParam();
  const auto resolution = resolve_link(index(), c.note, Link{c.target, c.form});
  // An empty expected file means the link must stay unresolved and produce exactly the given ghost
  // id.
  if (c.file.empty()) {
    EXPECT_FALSE(resolution.file.has_value()) << c.what;
    EXPECT_EQ(resolution.ghost, c.ghost) << c.what;
  } else {
    ASSERT_TRUE(resolution.file.has_value()) << c.what;
    // resolution.file is an index into paths(), so the stored path text is compared; the ASSERT
    // above stops the case before an empty optional would be dereferenced.
    EXPECT_EQ(index().paths()[*resolution.file], c.file) << c.what;
  }
}

// Short names for the two link forms, only to keep the case rows on a readable width.
constexpr auto wiki = LinkForm::wiki;
constexpr auto md = LinkForm::markdown;

// Order of the rules as the rows pin it: an exact vault path, then a path relative to the note's
// folder, then a match on a whole-folder suffix. For "Deep" from Home.md the candidates are
// "folder/sub/Deep.md" and "x/Deep.md"; the shorter "x/Deep.md" wins, but from
// "folder/sub/Other.md" the one in the note's own folder wins. "lder/sub/Deep" is not cut at a
// folder boundary, so it becomes a ghost. Markdown "./" and "../" paths never fall back to suffix
// search.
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

// Case is folded beyond ASCII and composed and decomposed forms match. Shortest means fewest
// UTF-16 code units of the composed form: "ar/Attachments/grid.svg" is 23 units, the Polish path
// 22 units though 24 bytes, so the Polish path wins. For "pic.png", "abc/pic.png" is 11 units
// while the composed accented folder gives 10. For "y.bin" both paths are 8 units, so the byte
// order of 'a' against the emoji's lead byte picks "ab/y.bin".
INSTANTIATE_TEST_SUITE_P(
    Names, Resolve,
    ::testing::Values(
        ResolveCase{"Cyrillic case", "Home.md", "вложения", wiki, "Вложения.md", ""},
        ResolveCase{"Cyrillic case, upper", "Home.md", "ВЛОЖЕНИЯ.MD", wiki, "Вложения.md", ""},
        ResolveCase{"Latin beyond ASCII", "Home.md",
                    "\xC3\xBC"
                    "ber",
                    wiki,
                    "\xC3\x9C"
                    "ber.md",
                    ""},
        ResolveCase{"a decomposed target finds a composed name", "Home.md",
                    "u\xCC\x88"
                    "ber",
                    wiki,
                    "\xC3\x9C"
                    "ber.md",
                    ""},
        ResolveCase{"a composed target finds a decomposed name", "Home.md", "CAF\xC3\x89", wiki,
                    "Cafe\xCC\x81.md", ""},
        ResolveCase{"Greek final sigma", "Home.md", "\xCE\x9B\xCE\x8C\xCE\x93\xCE\x9F\xCE\xA3",
                    wiki, "\xCE\x9B\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82.md", ""},
        ResolveCase{"a markdown link beyond ASCII", "Home.md",
                    "\xD0\x92\xD0\x9B\xD0\x9E"
                    "\xD0\x96\xD0\x95\xD0\x9D\xD0\x98\xD0\xAF.md",
                    md, "Вложения.md", ""},
        ResolveCase{"a ghost never takes a note's id", "Home.md", "x.md.md", wiki, "", "x.md.md"},
        ResolveCase{"nor a file's of another case", "Home.md", "X.md.md", wiki, "", "X.md.md"},
        ResolveCase{"a ghost beside no such file loses .md", "Home.md", "y.md.md", wiki, "",
                    "y.md"},
        ResolveCase{"bytes that are not UTF-8, one", "Home.md", "\xFF", wiki, "\xFF.md", ""},
        ResolveCase{"bytes that are not UTF-8, another", "Home.md", "\xFE", wiki, "\xFE.md", ""},
        ResolveCase{"a stray byte finds no lookalike", "Home.md", "\xFD", wiki, "", "\xFD"},
        ResolveCase{"shortest counts characters, not bytes", "Home.md", "grid.svg", wiki,
                    "pl/Za\xC5\x82\xC4\x85"
                    "czniki/grid.svg",
                    ""},
        ResolveCase{"shortest is measured after composing", "Home.md", "pic.png", wiki,
                    "Re\xCC\x81/pic.png", ""},
        ResolveCase{"shortest counts UTF-16 code units", "Home.md", "y.bin", wiki, "ab/y.bin",
                    ""}));

// Ghosts are one node per target, whatever its case or composition; notes
// and ghosts never share an id.
TEST(BuildGraph, GhostsMergeByTheNameRuleAndNeverTakeAFilesId) {
  // Both files are notes and A.md holds all six links; contents is sized to match files so each
  // note index has an entry. The targets are three spellings of one word, "x.md.md", and two
  // spellings of another word, which the name rule must collapse into three ghosts.
  VaultScan scan;
  scan.files = {"A.md", "x.md"};
  scan.notes = {0, 1};
  scan.contents.resize(2);
  for (const char* target :
       {"\xC3\x84pfel", "\xC3\xA4PFEL", "A\xCC\x88pfel", "x.md.md",
        "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0"}) {
    // The first spelling pushed for each name is the one expected to become its ghost id.
    scan.contents[0].links.push_back(Link{target, LinkForm::wiki, {}});
  }
  // build_graph resolves every link against the scanned files; none of these targets names an
  // existing note, so each becomes a ghost.
  const Graph graph = build_graph(scan);
  std::vector<std::string> ghosts;
  for (const auto& node : graph.nodes) {
    if (node.kind == NodeKind::ghost) ghosts.push_back(node.id);
  }
  // Three ghosts from six links, each under its first spelling; "x.md.md" keeps its full text
  // because dropping ".md" would give "x.md", which is a file here. The expected list is in
  // ascending byte order of the ids, not the order the links were pushed.
  EXPECT_THAT(ghosts,
              ElementsAreArray({"x.md.md", "\xC3\x84pfel", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0"}));
  // One edge per distinct ghost: the repeated spellings add no further edges from A.md.
  EXPECT_EQ(graph.edges.size(), 3u);
}

// A NUL byte (a damaged file, another program's output) is text like any
// other: the links around it still count, code still hides its own.
TEST(ParseNote, NulBytesNeitherStopNorBreakTheReading) {
  // The length is given explicitly because the const char* constructor stops at the first NUL; 55
  // is exactly the literal's length without its terminator, so all three embedded NULs and the
  // closing fence are kept. The code span and the fenced block must still hide their links.
  const std::string text("a\0[[One]] `[[code]]`\0 [x](Two.md)\n\0\n```\n[[fenced]]\n```\n", 55);
  EXPECT_THAT(targets_of(text), ElementsAreArray({"One", "Two.md"}));
}

// "note.md" is listed first, but "NOTE" matches both ignoring case and "Note.md" wins because 'N'
// sorts before 'n' in byte order.
TEST(ResolveIndex, CaseTwinsAnswerTheFirstInByteOrder) {
  const VaultIndex vault({"note.md", "Note.md"});
  const auto resolution = resolve_link(vault, "x.md", Link{"NOTE", LinkForm::wiki});
  ASSERT_TRUE(resolution.file.has_value());
  EXPECT_EQ(vault.paths()[*resolution.file], "Note.md");
}

// --- Notes read in pieces ------------------------------------------------------

std::string lines(int count, const std::function<std::string(int)>& line) {
  // Concatenates line(i) for i from 0 up to count; the callers' lambdas supply their own line
  // ends, so a returned piece may hold several lines or none.
  std::string text;
  for (int i = 0; i < count; ++i) text += line(i);
  return text;
}

// A run of spaces used as indentation; the cast turns the int column count into the size type the
// string constructor takes.
std::string padded(int columns) {
  return std::string(static_cast<std::size_t>(columns), ' ');
}

// A set so repeated targets count once; the big-note cases then state how many different targets
// must survive, whatever the parser does with repeats.
std::set<std::string> distinct_targets(const NoteContent& content) {
  std::set<std::string> out;
  for (const auto& link : content.links) out.insert(link.target);
  return out;
}

// The shapes that lost links when a huge note was cut into blocks: each
// found whole, in the sizes reported from real vaults.
struct BigNoteCase {
  // text is a function so the large note is built only when its case runs rather than when the
  // suite is instantiated; links is the expected number of distinct targets.
  const char* what;
  std::function<std::string()> text;
  std::size_t links;
};

class BigNotes : public ::testing::TestWithParam<BigNoteCase> {};

// Only the count of distinct targets is compared; for notes of this size a count shows any link
// lost without listing tens of thousands of strings.
TEST_P(BigNotes, KeepEveryLink) {
  EXPECT_EQ(distinct_targets(parse_note(GetParam().text())).size(), GetParam().links)
      << GetParam().what;
}

// 30,000 indented lines continue the opening paragraph, so they are text: their 30,000 targets
// plus "L" make 30,001. Each of the 8,000 list items gives two targets, making 16,000. In the
// nested list each item is indented two columns deeper than the one before, reaching 1,998 spaces,
// yet every line stays a list item rather than code, so all 1,000 count.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BigNotes,
    ::testing::Values(BigNoteCase{"a paragraph whose lines are indented 4 spaces",
                                  [] {
                                    return "para [[L]]\n" + lines(30'000, [](int i) {
                                             return "    [[L" + std::to_string(i) + "]] text\n";
                                           });
                                  },
                                  30'001},
                      BigNoteCase{"a list of 8,000 items with continuation lines",
                                  [] {
                                    return lines(8'000, [](int i) {
                                      const auto n = std::to_string(i);
                                      return "- [[I" + n + "]] item\n    continued [[C" + n +
                                             "]]\n";
                                    });
                                  },
                                  16'000},
                      BigNoteCase{"a list nested 1,000 deep",
                                  [] {
                                    return lines(1'000, [](int i) {
                                      return padded(2 * i) + "- [[N" + std::to_string(i) + "]]\n";
                                    });
                                  },
                                  1'000}));

// A note cut into small pieces reads as the same note read whole: the same
// links with the same days, whatever its shape.
struct PieceCase {
  // A note whose parse must not change when it is read in pieces; the expectation is the
  // whole-note parse itself, so no target list is written out.
  const char* what;
  std::string text;
};

class Pieces : public ::testing::TestWithParam<PieceCase> {};

// The whole reading passes the largest sizes so the note is one piece; an empty result fails at
// once, since two empty lists would otherwise agree trivially.
TEST_P(Pieces, ReadAsTheWholeNote) {
  const auto whole = parse_note(GetParam().text, PieceSizes{SIZE_MAX, SIZE_MAX});
  ASSERT_FALSE(whole.links.empty()) << GetParam().what;
  // Three piece sizes, so boundaries fall at different places inside lines, links, lists and
  // fences.
  for (const std::size_t piece : {std::size_t{200}, std::size_t{700}, std::size_t{3000}}) {
    // The first size is 0 and the second is the piece length; each target and due pair must match
    // the whole reading in order, and so must the note's own due day.
    const auto cut = parse_note(GetParam().text, PieceSizes{0, piece});
    std::vector<std::pair<std::string, std::string>> got, want;
    for (const auto& link : cut.links) got.emplace_back(link.target, link.due);
    for (const auto& link : whole.links) want.emplace_back(link.target, link.due);
    EXPECT_EQ(got, want) << GetParam().what << ", pieces of " << piece;
    EXPECT_EQ(cut.due, whole.due) << GetParam().what;
  }
}

// Each shape spans constructs that a piece boundary can split: lazy continuation lines, list
// continuations, deep nesting, indented and fenced code, markdown links broken over a line end,
// and quotes. In the single long line the targets W0 to W499 repeat four times, so the cut reading
// must drop the same repeats the whole reading drops.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Pieces,
    ::testing::Values(
        PieceCase{"indented lazy lines", "para\n" + lines(400,
                                                          [](int i) {
                                                            return "    [[L" + std::to_string(i) +
                                                                   "]] and [m](M" +
                                                                   std::to_string(i) + ".md)\n";
                                                          })},
        PieceCase{"list items with continuation lines", lines(300,
                                                              [](int i) {
                                                                return "- [[I" + std::to_string(i) +
                                                                       "]]\n    more [[C" +
                                                                       std::to_string(i) + "]]\n";
                                                              })},
        PieceCase{
            "a nested list",
            lines(150, [](int i) { return padded(2 * i) + "- [[N" + std::to_string(i) + "]]\n"; })},
        PieceCase{"indented code among paragraphs",
                  lines(60,
                        [](int i) {
                          const auto n = std::to_string(i);
                          return "para [[P" + n + "]]\n\n" +
                                 lines(20, [&](int) { return "    code [[Code" + n + "]]\n"; }) +
                                 "\n";
                        })},
        PieceCase{"fenced code among paragraphs",
                  lines(80,
                        [](int i) {
                          const auto n = std::to_string(i);
                          return "[[P" + n + "]]\n```\n" +
                                 lines(10, [&](int) { return "[[F" + n + "]]\n"; }) + "```\n";
                        })},
        PieceCase{"markdown links over line ends", lines(400,
                                                         [](int i) {
                                                           return "see [the\nnote](N" +
                                                                  std::to_string(i) + ".md) then\n";
                                                         })},
        PieceCase{"quotes with lazy lines", lines(300,
                                                  [](int i) {
                                                    return "> [[Q" + std::to_string(i) +
                                                           "]]\n    lazy [[Z" + std::to_string(i) +
                                                           "]]\n";
                                                  })},
        PieceCase{"one long line", lines(2000,
                                         [](int i) {
                                           // i % 500 makes the wikilink targets repeat, while
                                           // every markdown target Y<i> stays distinct.
                                           return "[[W" + std::to_string(i % 500) + "]] [x](Y" +
                                                  std::to_string(i) + ".md)    ";
                                         })},
        PieceCase{"task lines", lines(300, [](int i) {
                    // The day of the month is i % 28 + 1, padded to two digits: i = 8 gives "09"
                    // and i = 9 gives "10", so every line carries a valid day and the note's due
                    // day is the earliest of them.
                    return "- [ ] [[T" + std::to_string(i) + "]] \xF0\x9F\x93\x85 2030-01-" +
                           (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\n";
                  })}));

// --- Tasks and the day a note was made -------------------------------------------

struct TaskCase {
  // One task case: due is the note's expected due day, empty for none, and links lists each target
  // with the due day it should carry, empty when its line gives none.
  const char* what;
  std::string text;
  std::string due;                                         // the note's
  std::vector<std::pair<std::string, std::string>> links;  // target, due
};

class ParseTasks : public ::testing::TestWithParam<TaskCase> {};

// Checks the note's due day and then every link's target and day in order; links off task lines
// must carry an empty day.
TEST_P(ParseTasks, FindsTheDueDays) {
  const auto content = parse_note(GetParam().text);
  EXPECT_EQ(content.due, GetParam().due) << GetParam().what;
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& link : content.links) links.emplace_back(link.target, link.due);
  EXPECT_THAT(links, ElementsAreArray(GetParam().links)) << GetParam().what;
}

// The sign bytes and a trailing space, spliced into the case strings by adjacent literal
// concatenation.
#define DUE "\xF0\x9F\x93\x85 "

// A due day counts only on an open task in a list item: "[x]", "[X]" and "[-]" are ignored while
// "[/]" still counts. The note's due day is the earliest valid one, and invalid days such as month
// 13 or a one-digit month give none. Text after the day cancels it, yet tags, block ids and other
// task fields may follow. With two signs on one line the leftmost day is kept. A link on the task
// line takes the day; other links take none.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTasks,
    ::testing::Values(
        TaskCase{"open task with a link",
                 "- [ ] Essay [[Essay]] " DUE "2030-05-01\n[[Other]]",
                 "2030-05-01",
                 {{"Essay", "2030-05-01"}, {"Other", ""}}},
        TaskCase{"a markdown link on the line",
                 "- [ ] [Quiz](Quiz%201.md) " DUE "2030-01-02",
                 "2030-01-02",
                 {{"Quiz 1.md", "2030-01-02"}}},
        TaskCase{"the earliest open day",
                 "- [ ] a " DUE "2030-05-01\n- [ ] b " DUE "2030-04-30\n",
                 "2030-04-30",
                 {}},
        TaskCase{"done and cancelled don't count",
                 "- [x] a [[A]] " DUE "2020-01-01\n- [X] b " DUE "2020-01-02\n- [-] c " DUE
                 "2020-01-03\n- [/] d " DUE "2030-01-04\n",
                 "2030-01-04",
                 {{"A", ""}}},
        TaskCase{"every list marker, quotes, nesting",
                 "* [ ] a " DUE "2031-01-01\n+ [ ] b " DUE "2031-01-02\n1. [ ] c " DUE
                 "2031-01-03\n> 2) [ ] d " DUE "2030-12-31\n- x\n  - [ ] e " DUE "2031-01-05",
                 "2030-12-31",
                 {}},
        TaskCase{
            "the other signs",
            "- [ ] a \xF0\x9F\x93\x86 2031-01-01\n- [ ] b \xF0\x9F\x97\x93\xEF\xB8\x8F 2030-11-11",
            "2030-11-11",
            {}},
        TaskCase{"no list item, no task",
                 "[ ] a [[A]] " DUE "2030-01-01\n-[ ] b " DUE "2030-01-01",
                 "",
                 {{"A", ""}}},
        TaskCase{"not a day",
                 "- [ ] a " DUE "2030-02-30\n- [ ] b " DUE "2030-13-01\n- [ ] c " DUE
                 "2030-1-01\n- [ ] d " DUE "2030-01-011",
                 "",
                 {}},
        TaskCase{"a leap day", "- [ ] a " DUE "2028-02-29", "2028-02-29", {}},
        TaskCase{"a day without its sign", "- [ ] a [[A]] 2030-01-01", "", {{"A", ""}}},
        TaskCase{"in code or comments",
                 "```\n- [ ] a [[A]] " DUE "2030-01-01\n```\n%% - [ ] b " DUE
                 "2030-01-02 %%\n\n    - [ ] c " DUE "2030-01-03\n",
                 "",
                 {}},
        TaskCase{"text after the day: no due day",
                 "- [ ] Read " DUE "2026-07-08 then more text [[A]]",
                 "",
                 {{"A", ""}}},
        TaskCase{"a link after the day is text after it",
                 "- [ ] Read " DUE "2026-07-08 [[A]]",
                 "",
                 {{"A", ""}}},
        TaskCase{"a tag, a block id or another field after the day",
                 "- [ ] a " DUE "2030-01-01 #school\n- [ ] b " DUE "2030-01-02 ^abc-1\n- [ ] c " DUE
                 "2030-01-03 \xE2\x8F\xB3 2029-12-01 \xF0\x9F\x94\xBC \xF0\x9F\x86\x94 x_1 "
                 "#a/b ^z\n",
                 "2030-01-01",
                 {}},
        TaskCase{"fields in any order, recurrence and dependencies too",
                 "- [ ] [[A]] \xF0\x9F\x94\x81 every week on Monday " DUE
                 "2030-02-01 \xE2\x9B\x94 a1, b2 \xE2\x9E\x95 2029-01-01",
                 "2030-02-01",
                 {{"A", "2030-02-01"}}},
        TaskCase{"the day of the field read last: the leftmost",
                 "- [ ] a " DUE "2030-03-02 " DUE "2030-03-01",
                 "2030-03-02",
                 {}},
        TaskCase{"a day written straight after the sign",
                 "- [ ] a \xF0\x9F\x93\x85"
                 "2030-04-01",
                 "2030-04-01",
                 {}},
        TaskCase{"CRLF line ends",
                 "- [ ] a [[A]] " DUE "2030-01-01\r\n[[B]]\r\n",
                 "2030-01-01",
                 {{"A", "2030-01-01"}, {"B", ""}}}));

#undef DUE
// The same sign bytes under a new name, defined after DUE is undefined so the two macros never
// overlap.
#define DUE_SIGN "\xF0\x9F\x93\x85 "

// "created" wins over "date" in either order; a "created" that is no valid day falls back to
// "date", and a time is cut off. Nested keys and text outside front matter are ignored. A wikilink
// whose whole target is a valid day counts, with or without an alias; other text in the target
// makes it no day.
TEST(ParseNote, CreatedIsTheFrontMattersDay) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"---\ncreated: 2023-09-01\n---\n", "2023-09-01"},
      {"---\ndate: 2022-02-03T10:00:00\n---\n", "2022-02-03"},
      {"---\ndate: 2021-01-01\ncreated: '2023-09-01 10:00'\n---\n", "2023-09-01"},
      {"---\ncreated: 2023-09-01\ndate: 2021-01-01\n---\n", "2023-09-01"},
      {"---\ncreated: soon\ndate: 2021-01-01\n---\n", "2021-01-01"},
      {"---\ncreated: 2023-02-29\n---\n", ""},
      {"---\nmeta:\n  created: 2023-01-01\n---\n", ""},
      {"created: 2023-01-01\n", ""},
      {"---\ncreated: \"[[2023-01-05]]\"\n---\n", "2023-01-05"},
      {"---\ncreated: [[2023-01-05|Thursday]]\n---\n", "2023-01-05"},
      {"---\ncreated: \"[[Daily 2023-01-05]]\"\ndate: 2021-01-01\n---\n", "2021-01-01"},
      {"---\ncreated: \"[[2023-02-30]]\"\n---\n", ""},
  };
  // The text itself is streamed on failure, since these cases have no separate label.
  for (const auto& [text, day] : cases) EXPECT_EQ(parse_note(text).created, day) << text;
}

// A note's own deadlines are its open tasks that link nowhere; a task line
// with a link is the deadline of what it links.
TEST(ParseNote, ADeadlineIsAnOpenTaskOfItsOwn) {
  // due is the note's earliest open day over all tasks; deadline is the earliest day among open
  // tasks whose line links no note.
  struct Case {
    std::string text;
    std::string due;
    std::string deadline;
  };
  // A task line linking a note, by wikilink or markdown, gives due but no deadline. A link with a
  // scheme, or one hidden in a comment or formula, is no link, so those tasks stay the note's own.
  // In the third case due is the linked task's earlier day while deadline keeps the other task's
  // day.
  const std::vector<Case> cases = {
      {"- [ ] [[Essay]] " DUE_SIGN "2030-05-01\n", "2030-05-01", ""},
      {"- [ ] [Quiz](Quiz.md) " DUE_SIGN "2030-05-01\n", "2030-05-01", ""},
      {"- [ ] read " DUE_SIGN "2030-05-02\n- [ ] [[Essay]] " DUE_SIGN "2030-05-01\n", "2030-05-01",
       "2030-05-02"},
      {"- [ ] read [the page](https://example.org) " DUE_SIGN "2030-05-03\n", "2030-05-03",
       "2030-05-03"},
      {"- [ ] %% [[Hidden]] %% read " DUE_SIGN "2030-05-04\n", "2030-05-04", "2030-05-04"},
      {"- [ ] $[[x]]$ read " DUE_SIGN "2030-05-05\n", "2030-05-05", "2030-05-05"},
      {"- [ ] read " DUE_SIGN "2030-05-06\n[[Essay]]\n", "2030-05-06", "2030-05-06"},
  };
  // Both days are checked for each case so a task cannot feed due without also being judged as a
  // deadline or not.
  for (const auto& c : cases) {
    const auto content = parse_note(c.text);
    EXPECT_EQ(content.due, c.due) << c.text;
    EXPECT_EQ(content.deadline, c.deadline) << c.text;
  }
}

}  // namespace
}  // namespace tessarine::brain

namespace tessarine::brain {
namespace {

// A class calendar's lines, as the sync writes them, are its events; the
// same text in code, indented under an item, or in a comment is not.
TEST(ParseNote, CalendarLinesAreItsEvents) {
  // Only top-level items reading sign, day, then a time range or "all day", then a title, are
  // events. The title ends at the first " · ", so "Midterm exam" drops the place and link. The
  // indented item, the fenced one, the one between %% marks and the one with "soon" instead of a
  // time are all excluded.
  const std::string note =
      "# Calendar\n\n"
      "- 📆 2026-10-05 14:00\u201315:30 Midterm exam · Science Hall · [on "
      "Canvas](<https://x.test/1>)\n"
      "  Bring a pencil.\n"
      "  - 📆 2026-10-06 all day Not an event, indented\n"
      "- 📆 2026-10-09 all day Field trip\n"
      "```\n- 📆 2026-10-10 all day In code\n```\n"
      "%%\n- 📆 2026-10-11 all day In a comment\n%%\n"
      "- 📆 2026-10-12 soon Not a time\n";
  // events holds ComingEvent values of a day and a title, compared whole and in note order.
  const auto events = parse_note(note).events;
  EXPECT_EQ(events, (std::vector<ComingEvent>{{"2026-10-05", "Midterm exam"},
                                              {"2026-10-09", "Field trip"}}));
}

}  // namespace
}  // namespace tessarine::brain
