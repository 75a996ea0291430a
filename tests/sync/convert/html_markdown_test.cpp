// The HTML-to-Markdown converter as a table of cases: each construct Canvas's
// editor writes, links into and out of the course, and broken or hostile input.
#include "sync/convert/html_markdown.hpp"
#include "sync/convert/html_file_links.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sync/convert/html_input.hpp"

namespace tessarine {
namespace {

// Resolvers for course 7 on one Canvas host, backed by fixed tables. Some ids the cases use are
// absent here, such as 99, 41 and 43. For those, file_path returns nullopt, which is how the cases
// see a course file the vault lacks. Entries whose paths hold '#' (66, 67 and "odd") cover paths
// that cannot sit inside a wikilink.
LinkTargets school_targets() {
  // Function-local statics have static storage duration, so the captureless lambdas below can read
  // them without capturing anything. They are built once, on the first call.
  static const std::map<long long, std::string> files{
      {12, "School/Bio/Files/Week 1/notes.pdf"},
      {5, "School/Bio/Files/cell.png"},
      {66, "School/Bio/Files/odd#name.pdf"},
      {40, "School/Bio/Files/Uploaded Media/lecture.mp4"},
      {67, "School/Bio/Files/odd#clip.mp4"},
  };
  // std::less<> is transparent, so find takes the std::string_view without building a std::string.
  // The key "café" is stored as UTF-8, which is what the slug caf%C3%A9 must decode to for
  // CoursePagePercentEncoded to resolve.
  static const std::map<std::string, std::string, std::less<>> pages{
      {"intro", "School/Bio/Pages/Intro"},
      {"café", "School/Bio/Pages/Café"},
      {"odd", "School/Bio/Pages/odd#page"},
  };
  LinkTargets targets;
  targets.canvas_base = "https://school.example/";
  // Only file and page addresses under /courses/7 count as course links. The same addresses under
  // /courses/8 stay plain links and report no id.
  targets.course_id = 7;
  // A nullopt here does not drop the id. The converter still reports it and links to the Canvas
  // address instead of a vault path.
  targets.file_path = [](long long id) -> std::optional<std::string> {
    const auto found = files.find(id);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  // Receives the slug already percent-decoded and without its trailing slash, per
  // CoursePagePercentEncoded. A nullopt keeps the link on Canvas.
  targets.page_path = [](std::string_view url) -> std::optional<std::string> {
    const auto found = pages.find(url);
    if (found == pages.end()) return std::nullopt;
    return found->second;
  };
  return targets;
}

// One conversion case. name becomes the generated test name, so it must be unique within its suite
// and hold only letters, digits and underscores. files is the expected linked_file_ids: each
// course file once, in order of first appearance, including files the vault lacks.
struct Case {
  const char* name;
  std::string html;
  std::string markdown;
  std::vector<long long> files = {};
};

class Converts : public ::testing::TestWithParam<Case> {};

// Both the text and the id list must match exactly. The input HTML is printed on failure because
// the generated name alone does not show it.
TEST_P(Converts, ToExactMarkdown) {
  const Case& c = GetParam();
  const Converted out = html_to_markdown(c.html, school_targets());
  EXPECT_EQ(out.markdown, c.markdown) << c.html;
  EXPECT_EQ(out.linked_file_ids, c.files) << c.html;
}

// The fetch's link reader finds the same files without converting.
TEST_P(Converts, TheLinkReaderFindsTheSameFiles) {
  // Runs on every case of every suite with only the base address and course id, and no resolvers.
  // So each case's files list must follow from the HTML alone. That holds because the converter
  // also reports ids it cannot resolve, such as 99.
  const Case& c = GetParam();
  EXPECT_EQ(html_links::linked_file_ids(c.html, "https://school.example/", 7), c.files) << c.html;
}

// Text cases. Output ends in one newline unless it is empty. "\xfe" is split from "b" because a
// hex escape swallows every following hex digit, and 'b' is one; the expected string is split the
// same way. NulDropped gives its input an explicit length of 3, since a plain literal would stop
// at the NUL. Each invalid byte becomes its own U+FFFD, so two bad bytes give two.
const Case kText[] = {
    {"Empty", "", ""},
    {"OnlyWhiteSpace", " \n\t <p> </p><p>&nbsp;</p>", ""},
    {"PlainTextWithoutTags", "plain text", "plain text\n"},
    {"WhiteSpaceCollapsesAsInABrowser", "<p>  a \n\t b  </p>", "a b\n"},
    {"Paragraphs", "<p>a</p><p>b</p>", "a\n\nb\n"},
    {"NestedDivsEachStartABlock", "<div>a<div>b</div>c</div>", "a\n\nb\n\nc\n"},
    {"LineBreak", "<p>one<br>two</p>", "one  \ntwo\n"},
    {"TwoLineBreaksStartANewParagraph", "<p>one<br><br>two</p>", "one\n\ntwo\n"},
    {"TrailingLineBreakShowsNothing", "<p>one<br></p>", "one\n"},
    {"EntitiesDecoded", "<p>caf&eacute; &mdash; &#x1F600; &lt;3 &quot;q&quot;</p>",
     "café — 😀 <3 \"q\"\n"},
    {"NoBreakSpacesAreSpaces", "<p>&nbsp;x&nbsp;&nbsp;y&nbsp;</p>", "x y\n"},
    {"UnicodeKept", "<p>日本語 Ελληνικά עברית</p>", "日本語 Ελληνικά עברית\n"},
    {"ScriptStyleCommentsDropped",
     "<p>a<script>document.write('x')</script><style>p{color:red}</style><!-- note -->b</p>",
     "ab\n"},
    {"HiddenElementsDropped",
     "<p>a<span style=\"DISPLAY: none\">b</span><span hidden>c</span>d</p>", "ad\n"},
    {"InvalidUtf8Replaced",
     "a\xff\xfe"
     "b",
     "a\xEF\xBF\xBD\xEF\xBF\xBD"
     "b\n"},
    {"NulDropped", std::string("a\0b", 3), "ab\n"},
};
// The generator names each test after its case, for example
// Text/Converts.ToExactMarkdown/Paragraphs, so a failure points at one row.
INSTANTIATE_TEST_SUITE_P(Text, Converts, ::testing::ValuesIn(kText),
                         [](const auto& info) { return std::string(info.param.name); });

// Inline cases. Markers must hug their text, so spaces at a run's edges move outside: "<b> y </b>"
// gives " **y** ". Where a marker could not open or close, the run is written as HTML (<strong>,
// <em>). Code spans collapse white space and use a fence one backtick longer than any run inside,
// padded with spaces when the content starts with a backtick. Code of two or more lines becomes a
// fenced block. In a heading its lines join with a space, and in a table cell each line becomes
// its own span, joined by <br>.
const Case kInline[] = {
    {"Bold", "<p>Hello <b>world</b></p>", "Hello **world**\n"},
    {"SpacesMoveOutsideMarkers", "<p>x<b> y </b>z</p>", "x **y** z\n"},
    {"ItalicStrikeAndBoth",
     "<p><strong><em>both</em></strong> <del>old</del> <s>s</s> <i>i</i></p>",
     "***both*** ~~old~~ ~~s~~ *i*\n"},
    // A marker next to punctuation opens or closes only with space or
    // punctuation on its other side; where neither is, HTML says the same.
    {"PunctuationInsideStyleBeforeSpace", "<p><b>Note:</b> read</p>", "**Note:** read\n"},
    {"PunctuationInsideStyleBeforeWord", "<p><b>Bold.</b>After <i>x</i>y</p>",
     "<strong>Bold.</strong>After *x*y\n"},
    {"PunctuationInsideStyleBeforeStyle", "<p><b>a.</b><i>b</i></p>", "<strong>a.</strong>*b*\n"},
    {"StyleStartingWithPunctuationAfterWord", "<p>x<i>.net</i> y</p>", "x<em>.net</em> y\n"},
    {"UnicodePunctuationInsideStyle", "<p><b>\xE2\x80\x9Cq\xE2\x80\x9D</b>s</p>",
     "<strong>\xE2\x80\x9Cq\xE2\x80\x9D</strong>s\n"},
    {"RepeatedStyleOnce", "<p><b><strong>x</strong></b></p>", "**x**\n"},
    {"EmptyStyleLeavesItsSpace", "<p>a<b> </b>b</p>", "a b\n"},
    {"SupSubHighlight", "<p>H<sub>2</sub>O x<sup>2</sup> <mark>key</mark></p>",
     "H<sub>2</sub>O x<sup>2</sup> ==key==\n"},
    {"UnderlineHasNoMarkdown", "<p><u>u</u></p>", "u\n"},
    {"StyleAcrossParagraphs", "<b><p>a</p><p>b</p></b>", "**a**\n\n**b**\n"},
    {"StyleAroundLineBreaks", "<p><b>a<br>b<br></b>c</p>", "**a  \nb**  \nc\n"},
    {"CodeSpan", "<p>Run <code>ls  -l</code> and <code>a`b</code></p>",
     "Run `ls -l` and ``a`b``\n"},
    {"CodeSpanStartingWithBacktick", "<p><code>`x</code></p>", "`` `x ``\n"},
    {"CodeSpanKeepsMarkdownCharacters", "<p><kbd>*a* | [b]</kbd></p>", "`*a* | [b]`\n"},
    // Side by side, two runs of one emphasis are one run: "**a****.**" would
    // show its asterisks.
    {"AdjacentBoldRunsMerge",
     "<p>Late work: <strong>no exceptions</strong><strong>.</strong> Really.</p>",
     "Late work: **no exceptions.** Really.\n"},
    {"AdjacentItalicRunsMerge", "<p><em>a</em><i>b</i><em></em><em>c</em></p>", "*abc*\n"},
    {"SpaceInsideTheFirstRunKept", "<p><b>Due:</b><b> Friday</b> <b>x </b><b>y</b></p>",
     "**Due: Friday** **x** **y**\n"},
    {"SpaceBeforeTheFirstRunNotDoubled", "<p>x<b> a</b><b>b</b></p>", "x **ab**\n"},
    {"MergedRunAfterAWordStaysHtml", "<p>word<strong>.</strong><strong>x</strong></p>",
     "word<strong>.x</strong>\n"},
    {"OtherEmphasisBetweenKeepsBothRuns", "<p><b>a</b><i>m</i><b>b</b></p>", "**a***m***b**\n"},
    {"MergedRunHoldsItsInnerStyle", "<p><b>one</b><b><i>two</i></b></p>", "**one*two***\n"},
    // Inline code whose lines end in <br> keeps its lines.
    {"CodeLinesBecomeACodeBlock",
     "<p>Run:<code>cd src<br>&nbsp;&nbsp;make  all<br>ls</code> then go</p>",
     "Run:\n\n```\ncd src\n  make all\nls\n```\n\nthen go\n"},
    {"CodeWithOneLineStaysInline", "<p><code><br>one line<br></code> x</p>", "`one line` x\n"},
    {"CodeLinesInsideItem", "<ul><li><code>a<br>b</code></li></ul>", "- ```\n  a\n  b\n  ```\n"},
    {"CodeLinesInCellOneSpanEach", "<table><tr><td><code>a<br><br>b | c</code></td></tr></table>",
     "|  |\n| --- |\n| `a`<br><br>`b \\| c` |\n"},
    {"CodeLinesInHeadingOnOneLine", "<h2><code>a<br>b</code></h2>", "## `a b`\n"},
};
INSTANTIATE_TEST_SUITE_P(Inline, Converts, ::testing::ValuesIn(kInline),
                         [](const auto& info) { return std::string(info.param.name); });

// Escaping cases. Characters that Markdown or its common extensions would read get a backslash:
// emphasis, code, links, tags, $, |, ~, ==, %% and a leading ^. Inside a word, x^2 and snake_case
// stay as they are. Escaping "<div>" and "&amp;" keeps them from being read again as markup or
// entities. At a line's start, list, quote and heading markers and lone setext underlines are
// escaped, but mid-line numbers such as "10)" and "1.2" are not. In a would-be table the pipes are
// escaped, so no delimiter row forms.
const Case kEscaping[] = {
    {"MarkdownCharactersReadTheSame",
     "<p>*a* _b_ `c` [d](e) #tag $5 a|b ~x~ \\ ==h== %%c%% x^2 snake_case</p>",
     "\\*a\\* \\_b\\_ \\`c\\` \\[d\\](e) \\#tag \\$5 a\\|b \\~x\\~ \\\\ \\=\\=h\\=\\= "
     "\\%\\%c\\%\\% "
     "x^2 snake_case\n"},
    {"HtmlAndEntitiesInTextStayText", "<p>1 &lt; 2 &lt;div&gt; &amp;amp; Q&amp;A</p>",
     "1 < 2 \\<div> \\&amp; Q&A\n"},
    {"BlockReferenceCaret", "<p>see ^abc</p>", "see \\^abc\n"},
    {"NoListStarts", "<p>- a</p><p>+ b</p><p>1. c</p><p>2) d</p><p>* e</p>",
     "\\- a\n\n\\+ b\n\n1\\. c\n\n2\\) d\n\n\\* e\n"},
    {"NoQuoteOrHeadingStarts", "<p>&gt; e</p><p># h</p>", "\\> e\n\n\\# h\n"},
    {"NoRulesOrUnderlines", "<p>a<br>---</p><p>b<br>=</p><p>===</p>",
     "a  \n\\---\n\nb  \n\\=\n\n\\=\\=\\=\n"},
    {"NoListStartAfterLineBreak", "<p>a<br>- b<br>3. c</p>", "a  \n\\- b  \n3\\. c\n"},
    {"NumbersInsideTextUntouched", "<p>Version 1.2 is out. 10) is fine mid-line</p>",
     "Version 1.2 is out. 10) is fine mid-line\n"},
    {"NoTableStarts", "<p>a | b<br>--- | ---</p>", "a \\| b  \n--- \\| ---\n"},
};
INSTANTIATE_TEST_SUITE_P(Escaping, Converts, ::testing::ValuesIn(kEscaping),
                         [](const auto& info) { return std::string(info.param.name); });

// Block cases. A <br> in a heading becomes a space, since a heading is one line, and rules are
// written "___". A quote separates its paragraphs with a bare ">" line. A code block's fence is
// longer than any backtick run inside, so a "```" in the text gives a "````" fence. CRLF becomes
// LF, <br> becomes a newline, and a language- class supplies the info string.
const Case kBlocks[] = {
    {"Headings", "<h1>T</h1><h3>Sub <i>x</i></h3><h6>six</h6>",
     "# T\n\n### Sub *x*\n\n###### six\n"},
    {"HeadingLineBreakIsASpace", "<h2>a<br>b</h2>", "## a b\n"},
    {"HeadingHashEscaped", "<h1>C# basics</h1>", "# C\\# basics\n"},
    {"Rule", "<p>a</p><hr><p>b</p>", "a\n\n___\n\nb\n"},
    {"Blockquote", "<blockquote><p>a</p><p>b</p></blockquote><p>c</p>", "> a\n>\n> b\n\nc\n"},
    {"NestedBlockquote", "<blockquote>a<blockquote>b</blockquote></blockquote>", "> a\n>\n> > b\n"},
    {"QuoteHoldingList", "<blockquote><ul><li>a</li><li>b</li></ul></blockquote>",
     "> - a\n> - b\n"},
    {"CodeBlockWithLanguage",
     "<pre><code class=\"language-cpp\">int x;\n\nreturn `x`;\n</code></pre>",
     "```cpp\nint x;\n\nreturn `x`;\n```\n"},
    {"CodeBlockKeepsIndentationAndMarkdown", "<pre>  *a*\n\t[b]</pre>", "```\n  *a*\n\t[b]\n```\n"},
    {"CodeBlockFenceLongerThanItsBackticks", "<pre>a\n```\nb</pre>", "````\na\n```\nb\n````\n"},
    {"CodeBlockLineBreakElement", "<pre>a<br>b</pre>", "```\na\nb\n```\n"},
    {"CodeBlockCarriageReturns", "<pre>a\r\nb</pre>", "```\na\nb\n```\n"},
    {"DefinitionList", "<dl><dt>Term</dt><dd>Def</dd></dl>", "Term\n\nDef\n"},
};
INSTANTIATE_TEST_SUITE_P(Blocks, Converts, ::testing::ValuesIn(kBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

// List cases. Children indent by the width of their parent's marker: "10. " is four wide, so the
// nested item gets four spaces. Lists that touch switch marker character ("-" then "*", "." then
// ")"), which keeps them two lists. Ordered lists count up from start, and empty items are
// dropped.
const Case kLists[] = {
    {"BulletsNested", "<ul><li>one</li><li>two<ul><li>deep</li></ul></li><li>three</li></ul>",
     "- one\n- two\n  - deep\n- three\n"},
    {"OrderedFromStart", "<ol start=\"3\"><li>c</li><li>d</li></ol>", "3. c\n4. d\n"},
    {"OrderedWideMarkersIndentTheirContent",
     "<ol start=\"9\"><li>i</li><li>j<ul><li>k</li></ul></li></ol>", "9. i\n10. j\n    - k\n"},
    {"OrderedInsideBullet", "<ul><li>a<ol><li>x</li><li>y</li></ol></li></ul>",
     "- a\n  1. x\n  2. y\n"},
    // Only a list starting at 1 may interrupt a paragraph.
    {"OrderedNotFromOneAfterText", "<ul><li>a<ol start=\"5\"><li>x</li><li>y</li></ol></li></ul>",
     "- a\n\n  5. x\n  6. y\n"},
    {"ListStraightInsideList", "<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>",
     "- a\n  - b\n- c\n"},
    {"ItemWithParagraphs", "<ul><li><p>a</p><p>b</p></li><li><p>c</p></li></ul>",
     "- a\n\n  b\n- c\n"},
    {"AdjacentListsStayApart",
     "<ul><li>a</li></ul><ul><li>b</li></ul><ol><li>c</li></ol><ol><li>d</li></ol>",
     "- a\n\n* b\n\n1. c\n\n1) d\n"},
    {"ParagraphsAroundList", "<p>x</p><ul><li>a</li></ul><p>y</p>", "x\n\n- a\n\ny\n"},
    {"QuoteInsideItem", "<ol><li>a<blockquote>q</blockquote></li></ol>", "1. a\n\n   > q\n"},
    {"CodeBlockInsideItem", "<ul><li>a<pre>x\n\ny</pre></li></ul>",
     "- a\n\n  ```\n  x\n\n  y\n  ```\n"},
    {"LineBreakInsideItem", "<ul><li>a<br>b</li></ul>", "- a  \n  b\n"},
    {"RuleAsFirstBlockOfItem", "<ul><li><hr></li></ul>", "- ___\n"},
    {"EmptyItemsLeftOut", "<ul><li></li><li>a</li><li> </li></ul>", "- a\n"},
    {"UnclosedItems", "<ul><li>a<li>b", "- a\n- b\n"},
    // The editor indents an item by wrapping it in a list of its own, straight
    // inside the outer list; four spaces before a line would make it code.
    {"IndentedSeveralLevelsNestsUnderTheItemBefore",
     "<ul><li>a</li><ul><ul><ul><li><a href=\"https://x.example\">deep</a></li></ul></ul></ul>"
     "<li>b</li></ul>",
     "- a\n  - [deep](https://x.example)\n- b\n"},
    {"IndentedBeforeAnyItemJoinsTheOuterLevel",
     "<ul><ul><ul><li>a</li></ul></ul><li>b</li><ul><li>c</li></ul></ul>", "- a\n- b\n  - c\n"},
    {"IndentedInsideAnItem", "<ol><li>a<ul><ul><li>b</li></ul></ul></li></ol>", "1. a\n   - b\n"},
    {"IndentedOrderedUnderWideMarker",
     "<ol start=\"10\"><li>j</li><ol><li>x</li><li>y</li></ol><li>k</li></ol>",
     "10. j\n    1. x\n    2. y\n11. k\n"},
    {"IndentedInsideQuote", "<blockquote><ul><li>a</li><ul><li>b</li></ul></ul></blockquote>",
     "> - a\n>   - b\n"},
    // The editor's other form: an item without a visible marker around the
    // indented list.
    {"MarkerlessWrapperItemAddsNoMarker",
     "<ul><li>a</li><li style=\"list-style-type: none;\"><ul><li>b</li></ul></li><li>c</li></ul>",
     "- a\n  - b\n- c\n"},
    {"MarkerlessWrapperUpperCaseShorthand",
     "<OL><LI>a</LI><LI STYLE=\"LIST-STYLE: NONE\"><OL><LI>x</LI></OL></LI><LI>b</LI></OL>",
     "1. a\n   1. x\n2. b\n"},
    {"MarkerlessWrapperFirst",
     "<ul><li style=\"list-style-type:none\"><ul><li>b</li></ul></li><li>c</li></ul>",
     "- b\n- c\n"},
    // Text under the item before must not run on into that item's line.
    {"MarkerlessItemWithText",
     "<ul><li>a</li><li style=\"list-style-type: none\">more</li><li>c</li></ul>",
     "- a\n\n  more\n- c\n"},
};
INSTANTIATE_TEST_SUITE_P(Lists, Converts, ::testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

// Math cases. An equation image takes its TeX from data-equation-content, else from alt with any
// "LaTeX:" label removed, else from title. With none of these, it stays an image. Line breaks in
// the TeX collapse, and a bare $ becomes \$, while an already escaped \$ is kept. A lone image in
// a paragraph is display math ($$); two together stay inline. MathML uses its x-tex annotation or
// its alttext, with display="block" giving $$, or otherwise its text. Screen-reader spans are
// dropped.
const Case kMath[] = {
    {"InlineAndDisplay",
     "<p>Area <img class=\"equation_image\" data-equation-content=\"\\pi r^2\"> here</p>"
     "<p><img class=\"x equation_image\" data-equation-content=\"E = mc^2\" alt=\"LaTeX: E = "
     "mc^2\"></p>",
     "Area $\\pi r^2$ here\n\n$$E = mc^2$$\n"},
    {"FromAltWhenContentMissing",
     "<p><img class=\"equation_image\" alt=\"LaTeX: a_1\" src=\"/equation_images/a\"> x</p>",
     "$a_1$ x\n"},
    {"BareDollarEscaped",
     "<p>x <img class=\"equation_image\" data-equation-content=\"a$b \\$\"></p>",
     "x $a\\$b \\$$\n"},
    {"LineBreaksInLatexCollapse",
     "<p><img class=\"equation_image\" data-equation-content=\"a\n\n+ b\"> y</p>", "$a + b$ y\n"},
    {"TwoInOneParagraphStayInline",
     "<p><img class=\"equation_image\" data-equation-content=\"a\"><img class=\"equation_image\" "
     "data-equation-content=\"b\"></p>",
     "$a$$b$\n"},
    {"MathMlWithTex",
     "<p>so <math><semantics><mi>x</mi><annotation encoding=\"application/x-tex\">x^2</annotation>"
     "</semantics></math></p>",
     "so $x^2$\n"},
    {"OlderImageTexInAlt",
     "<p><img class=\"equation_image\" alt=\"\\frac{4}{5}\" "
     "src=\"/equation_images/%255Cfrac%257B4%257D%257B5%257D\"> of it</p>",
     "$\\frac{4}{5}$ of it\n"},
    {"AltLabelWithoutSpace", "<p>x <img alt=\" LaTeX:\\sqrt{2}\" class=\"equation_image\"></p>",
     "x $\\sqrt{2}$\n"},
    {"TexInTitleOnly", "<p>x <img class=\"equation_image\" title=\"a^2\" alt=\"\"></p>",
     "x $a^2$\n"},
    {"EquationImageWithoutTexStaysAnImage",
     "<p><img class=\"equation_image\" src=\"/equation_images/x\" alt=\"LaTeX: \"></p>",
     "![](https://school.example/equation_images/x)\n"},
    // Canvas's answers carry MathML for screen readers after each image.
    {"HiddenMathMlBesideImageLeftOut",
     "<p>Area <img class=\"equation_image\" data-equation-content=\"\\pi r^2\"><span "
     "class=\"hidden-readable\"><math><mi>&#x3C0;</mi><msup><mi>r</mi><mn>2</mn></msup></math>"
     "</span> m</p>",
     "Area $\\pi r^2$ m\n"},
    {"MathMlAltText", "<p>so <math alttext=\"x^2\"><msup><mi>x</mi><mn>2</mn></msup></math> ok</p>",
     "so $x^2$ ok\n"},
    {"MathMlBlockAltText",
     "<p>sum <math display=\"block\" alttext=\"\\sum_i i\"><mi>x</mi></math></p>",
     "sum $$\\sum_i i$$\n"},
    {"MathMlWithoutTexShowsItsSymbols", "<p><math><mi>x</mi><mo>+</mo><mn>1</mn></math> y</p>",
     "x+1 y\n"},
    {"ScreenReaderTextLeftOut",
     "<p><a href=\"https://x.example\">Site<span class=\"screenreader-only\"> (Links to an "
     "external site.)</span></a></p>",
     "[Site](https://x.example)\n"},
};
INSTANTIATE_TEST_SUITE_P(Math, Converts, ::testing::ValuesIn(kMath),
                         [](const auto& info) { return std::string(info.param.name); });

// TeX typed into the text between MathJax's delimiters, which Canvas renders.
const Case kTexInText[] = {
    {"Inline", R"~(<p>Mean \(\bar x = \frac{1}{n}\sum x_i\) is *used*.</p>)~",
     R"~(Mean $\bar x = \frac{1}{n}\sum x_i$ is \*used\*.)~"
     "\n"},
    {"DisplayBracketsEntitiesDecoded", R"~(<p>\[ a &lt; b \]</p>)~", "$$a < b$$\n"},
    {"DisplayDollars", R"~(<p>$$E=mc^2$$</p>)~", "$$E=mc^2$$\n"},
    {"DisplayInsideText", R"~(<p>so \[x\] here \(y\)</p>)~", "so $$x$$ here $y$\n"},
    {"NoBreakSpacesInTex", "<p>\\(a&nbsp;+&nbsp;&nbsp;b\\)</p>", "$a + b$\n"},
    {"OverLineBreaks", R"~(<p>$$<br>\int_0^1 x\,dx \\<br>= \tfrac12<br>$$</p><p>next</p>)~",
     R"~($$\int_0^1 x\,dx \\ = \tfrac12$$)~"
     "\n\nnext\n"},
    {"AfterALineBreakTheTextGoesOn", R"~(<p>\[x\]<br>y</p>)~", "$$x$$  \ny\n"},
    {"InTableCell", R"~(<table><tr><td>\(|x|\)</td></tr></table>)~",
     "|  |\n| --- |\n| $\\|x\\|$ |\n"},
    {"InsideLinkAndHeading", R"~(<h2>On \(n^2\)</h2><a href="https://x.example">\(k\)</a>)~",
     "## On $n^2$\n\n[$k$](https://x.example)\n"},
    // Without a closing delimiter, or with no TeX inside, it is text.
    {"DollarAmountsStayText", "<p>It costs $5 or $6.</p>", "It costs \\$5 or \\$6.\n"},
    {"SingleDollarsAreNotMathJax", "<p>$x$</p>", "\\$x\\$\n"},
    {"UnclosedParenthesisStaysText", R"~(<p>see \(unclosed and $$ alone</p>)~",
     R"~(see \\(unclosed and \$\$ alone)~"
     "\n"},
    {"EmptyStaysText", R"~(<p>\( \) and $$ $$</p>)~",
     R"~(\\( \\) and \$\$ \$\$)~"
     "\n"},
    {"SplitByAnElementStaysText", R"~(<p>\(a<b>b</b>\)</p>)~",
     R"~(\\(a**b**\\))~"
     "\n"},
    {"NotInsideCode", R"~(<p><code>\(x\)</code></p><pre>$$y$$</pre>)~",
     "`\\(x\\)`\n\n```\n$$y$$\n```\n"},
};
// The TeX-in-text cases above. \(..\) becomes $..$, and \[..\] and $$..$$ become $$..$$. The
// content is trimmed, entities are decoded, and no-break spaces and <br> turn into spaces. A
// missing close, empty content, an element other than <br> between the delimiters, or a code
// context leaves the delimiters as escaped text. Single dollars are never MathJax. Pipes inside
// math in a cell are escaped like other cell text.
INSTANTIATE_TEST_SUITE_P(TexInText, Converts, ::testing::ValuesIn(kTexInText),
                         [](const auto& info) { return std::string(info.param.name); });

// Link cases. A course-7 file is found by its /files/N address with any suffix, or by
// data-api-endpoint. With a vault path it becomes [[path|text]]; otherwise it becomes a Canvas
// link, and the id is reported either way. Pages match by their decoded slug. Inside a wikilink,
// "|" becomes "/" and brackets become parentheses, and a path holding '#' uses a Markdown link
// with %23 instead. javascript: and bare fragment links keep only their text. Relative and
// protocol-relative addresses become absolute, and "(", ")" and spaces are percent-encoded.
const Case kLinks[] = {
    {"CourseFileByAddress",
     "<p><a href=\"/courses/7/files/12/download?verifier=abc&amp;wrap=1\">Week 1 notes</a></p>",
     "[[School/Bio/Files/Week 1/notes.pdf|Week 1 notes]]\n",
     {12}},
    {"CourseFilePreviewAbsolute",
     "<a href=\"https://SCHOOL.example/courses/7/files/12/preview\">n</a>",
     "[[School/Bio/Files/Week 1/notes.pdf|n]]\n",
     {12}},
    {"CourseFileByApiEndpoint",
     "<a class=\"instructure_file_link\" href=\"https://school.example/files/12/download\" "
     "data-api-endpoint=\"https://school.example/api/v1/courses/7/files/12\" "
     "data-api-returntype=\"File\">notes</a>",
     "[[School/Bio/Files/Week 1/notes.pdf|notes]]\n",
     {12}},
    {"CourseFileTheVaultDoesNotHave",
     "<a href=\"/courses/7/files/99\">x</a>",
     "[x](https://school.example/courses/7/files/99)\n",
     {99}},
    {"FileOfAnotherCourse", "<a href=\"/courses/8/files/12\">n</a>",
     "[n](https://school.example/courses/8/files/12)\n"},
    {"FileOnAnotherHost", "<a href=\"https://other.example/courses/7/files/12\">n</a>",
     "[n](https://other.example/courses/7/files/12)\n"},
    {"FileFolderIsNotAFile", "<a href=\"/courses/7/files/folder/week1\">w</a>",
     "[w](https://school.example/courses/7/files/folder/week1)\n"},
    {"CoursePage", "<a href=\"/courses/7/pages/intro\">Start here</a>",
     "[[School/Bio/Pages/Intro|Start here]]\n"},
    {"CoursePageByApiEndpoint",
     "<a href=\"#\" data-api-endpoint=\"https://school.example/api/v1/courses/7/pages/intro\" "
     "data-api-returntype=\"Page\">Intro</a>",
     "[[School/Bio/Pages/Intro|Intro]]\n"},
    {"CoursePagePercentEncoded", "<a href=\"/courses/7/pages/caf%C3%A9/\">c</a>",
     "[[School/Bio/Pages/Café|c]]\n"},
    {"UnknownPageStaysOnCanvas", "<a href=\"/courses/7/pages/gone\">g</a>",
     "[g](https://school.example/courses/7/pages/gone)\n"},
    {"WikilinkTextCannotEndTheLink",
     "<a href=\"/courses/7/files/12\">a | b [[c]]</a>",
     "[[School/Bio/Files/Week 1/notes.pdf|a / b ((c))]]\n",
     {12}},
    {"PathAWikilinkCannotHold",
     "<a href=\"/courses/7/files/66\">n</a>",
     "[n](School/Bio/Files/odd%23name.pdf)\n",
     {66}},
    {"FilesReportedOnceInOrder",
     "<a href=\"/courses/7/files/12\">a</a><img src=\"/courses/7/files/5/preview\">"
     "<a href=\"/courses/7/files/12/download\">b</a>",
     "[[School/Bio/Files/Week 1/notes.pdf|a]]![[School/Bio/Files/cell.png]][[School/Bio/Files/Week "
     "1/notes.pdf|b]]\n",
     {12, 5}},
    {"RelativeMadeAbsolute", "<a href=\"about.html\">About</a>",
     "[About](https://school.example/about.html)\n"},
    {"ProtocolRelative", "<a href=\"//cdn.example/x\">x</a>", "[x](https://cdn.example/x)\n"},
    {"ScriptLinkKeepsOnlyItsText", "<a href=\"javascript:alert(1)\">js</a>", "js\n"},
    {"FragmentLinkKeepsOnlyItsText", "<a href=\"#top\">top</a>", "top\n"},
    {"Mail", "<a href=\"mailto:t@example.edu\">Mail</a>", "[Mail](mailto:t@example.edu)\n"},
    {"AddressCharactersEncoded", "<a href=\"https://en.example/wiki/A_(b) c\">w</a>",
     "[w](https://en.example/wiki/A_%28b%29%20c)\n"},
    {"LinkInsideBold", "<p><b>see <a href=\"https://x.example\">this</a></b></p>",
     "**see [this](https://x.example)**\n"},
    {"EmptyLinkShowsNothing", "<p>a<a href=\"https://x.example\"></a>b</p>", "ab\n"},
    {"LinkAroundParagraphs", "<a href=\"https://x.example\"><p>a</p><p>b</p></a>",
     "[a](https://x.example)\n\n[b](https://x.example)\n"},
    {"HeadingLink", "<h2><a href=\"/courses/7/pages/intro\">Intro</a></h2>",
     "## [[School/Bio/Pages/Intro|Intro]]\n"},
};
INSTANTIATE_TEST_SUITE_P(Links, Converts, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// Image cases. A course-file image becomes an embed, ![[path]]. A file link wrapping an image of
// the same file collapses into that one embed. Alt text is escaped like other text, and an image
// without src leaves only its alt. An iframe becomes a link named by its title, or an autolink if
// it has none. A video becomes an autolink to its source.
const Case kImages[] = {
    {"External", "<p><img src=\"https://cdn.example/x.png\" alt=\"A *star*\"></p>",
     "![A \\*star\\*](https://cdn.example/x.png)\n"},
    {"CourseFile",
     "<p><img src=\"/courses/7/files/5/preview\" alt=\"cell\"></p>",
     "![[School/Bio/Files/cell.png]]\n",
     {5}},
    {"CourseFileByApiEndpoint",
     "<img src=\"/some/thing\" "
     "data-api-endpoint=\"https://school.example/api/v1/courses/7/files/5\">",
     "![[School/Bio/Files/cell.png]]\n",
     {5}},
    {"RootRelative", "<img src=\"/images/logo.png\" alt=\"\">",
     "![](https://school.example/images/logo.png)\n"},
    {"WithoutAddressShowsAlt", "<p><img alt=\"diagram\"></p>", "diagram\n"},
    {"LinkedImage",
     "<a href=\"https://x.example\"><img src=\"https://x.example/i.png\" alt=\"i\"></a>",
     "[![i](https://x.example/i.png)](https://x.example)\n"},
    {"FileLinkAroundItsOwnImage",
     "<a href=\"/courses/7/files/5\"><img src=\"/courses/7/files/5/preview\"></a>",
     "![[School/Bio/Files/cell.png]]\n",
     {5}},
    {"IframeWithTitle",
     "<p><iframe src=\"https://www.youtube.com/embed/xyz\" title=\"Lecture 1\"></iframe></p>",
     "[Lecture 1](https://www.youtube.com/embed/xyz)\n"},
    {"IframeWithoutTitle", "<iframe src=\"/media/1\"></iframe>",
     "<https://school.example/media/1>\n"},
    {"VideoSource", "<video controls><source src=\"https://v.example/a.mp4\">old browser</video>",
     "<https://v.example/a.mp4>\n"},
};
INSTANTIATE_TEST_SUITE_P(Images, Converts, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

// Videos and audio the editor embeds are the course's files: reported, so
// that the sync fetches them, and played from the vault where they are.
const Case kMedia[] = {
    {"EditorVideoIframe",
     "<p><iframe style=\"width: 320px; height: 240px;\" title=\"Video player for lecture.mp4\" "
     "data-media-type=\"video\" src=\"/media_attachments_iframe/40?type=video&amp;embedded=true\" "
     "allowfullscreen=\"allowfullscreen\" data-media-id=\"m-abc\"></iframe></p>",
     "![[School/Bio/Files/Uploaded Media/lecture.mp4]]\n",
     {40}},
    {"EditorIframeNotInTheVaultLinksToCanvas",
     "<IFRAME TITLE=\"Clip\" "
     "SRC=\"https://SCHOOL.example/media_attachments_iframe/41/?type=audio\">"
     "</IFRAME>",
     "[Clip](https://SCHOOL.example/media_attachments_iframe/41/?type=audio)\n",
     {41}},
    {"VideoSourceWithCourseFile",
     "<video controls><source src=\"/courses/7/files/67/download?verifier=x\" "
     "type=\"video/mp4\"></video>",
     "![](School/Bio/Files/odd%23clip.mp4)\n",
     {67}},
    {"VideoWhoseCourseFileIsItsLastSource",
     "<video controls><source src=\"\\\\server\\Users\\t\\video.mp4\">"
     "<source src=\"file:///C:/Users/t/video.mp4\">"
     "<source src=\"/courses/7/files/40/download\" type=\"video/mp4\"></video>",
     "![[School/Bio/Files/Uploaded Media/lecture.mp4]]\n",
     {40}},
    {"AudioWithCourseFile",
     "<p>Listen: <audio controls src=\"/courses/7/files/40/download\">"
     "</audio></p>",
     "Listen: ![[School/Bio/Files/Uploaded Media/lecture.mp4]]\n",
     {40}},
    {"InSimpleTableCell",
     "<table><tr><td><video src=\"/courses/7/files/40\"></video></td></tr></table>",
     "|  |\n| --- |\n| ![[School/Bio/Files/Uploaded Media/lecture.mp4]] |\n",
     {40}},
    {"InHtmlTableReportedAndLinked",
     "<table><tr><td rowspan=\"2\"><iframe src=\"/media_attachments_iframe/43\"></iframe></td></tr>"
     "</table>",
     "<table>\n<tbody>\n<tr><td rowspan=\"2\"><a "
     "href=\"https://school.example/media_attachments_iframe/43\">"
     "https://school.example/media_attachments_iframe/43</a></td></tr></tbody>\n</table>\n",
     {43}},
    {"OtherHostIsNotACourseFile",
     "<iframe src=\"https://other.example/media_attachments_iframe/40\">"
     "</iframe>",
     "<https://other.example/media_attachments_iframe/40>\n"},
    {"MediaObjectWithoutFileLinksToCanvas",
     "<iframe src=\"/media_objects_iframe/m-xyz?type=video\" title=\"Talk\"></iframe>",
     "[Talk](https://school.example/media_objects_iframe/m-xyz?type=video)\n"},
    {"NotAFileNumber", "<iframe src=\"/media_attachments_iframe/40x\"></iframe>",
     "<https://school.example/media_attachments_iframe/40x>\n"},
    {"PageInIframeIsALinkToItsNote",
     "<iframe src=\"/courses/7/pages/intro\" title=\"Start\"></iframe>"
     "<iframe src=\"/courses/7/pages/odd\"></iframe>",
     "[[School/Bio/Pages/Intro|Start]][School/Bio/Pages/odd%23page](School/Bio/Pages/"
     "odd%23page)\n"},
    {"VideoOfAnotherCourseStaysALink", "<video src=\"/courses/8/files/40/download\"></video>",
     "<https://school.example/courses/8/files/40/download>\n"},
};
// The media cases above. A /media_attachments_iframe/N address on the Canvas host names file N, in
// any letter case and with or without a trailing slash; "40x" is no number, and another host is no
// course file. Known files embed and unknown ones link to Canvas, but both are reported. A video
// or audio uses its course-file source even when that source comes last, while other courses stay
// autolinks. A page in an iframe links to its note. Inside an HTML table, media become <a>
// elements.
INSTANTIATE_TEST_SUITE_P(Media, Converts, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// Table cases. A pipe table needs a header, so a table without one gets an empty header row, and
// short rows get empty cells. "|" is escaped in every cell, even inside wikilinks, code and math.
// A cell holding one paragraph keeps its line breaks as <br>. Merged cells, lists, several
// paragraphs or nested tables keep the table as HTML. There class, onclick, target and scripts are
// dropped, rowspan stays, and links become absolute. Newlines in <pre> become &#10;, since a blank
// line would end the HTML block in Markdown.
const Case kTables[] = {
    {"WithHeader",
     "<table><thead><tr><th>Week</th><th>Topic</th></tr></thead><tbody><tr><td>1</td>"
     "<td>Cells | <b>DNA</b></td></tr><tr><td>2</td></tr></tbody></table>",
     "| Week | Topic |\n| --- | --- |\n| 1 | Cells \\| **DNA** |\n| 2 |  |\n"},
    {"WithoutHeaderGetsAnEmptyOne", "<table><tr><td>a</td><td>b</td></tr></table>",
     "|  |  |\n| --- | --- |\n| a | b |\n"},
    {"OneParagraphAndLineBreakInCell",
     "<table><tr><th>h</th></tr><tr><td><p>x<br>y</p></td></tr></table>",
     "| h |\n| --- |\n| x<br>y |\n"},
    {"WikilinkCodeAndMathInCell",
     "<table><tr><td><a href=\"/courses/7/pages/intro\">Intro</a> <code>a|b</code> "
     "<img class=\"equation_image\" data-equation-content=\"|x|\"></td></tr></table>",
     "|  |\n| --- |\n| [[School/Bio/Pages/Intro\\|Intro]] `a\\|b` $\\|x\\|$ |\n"},
    {"Caption", "<table><caption>Grades</caption><tr><th>A</th></tr><tr><td>90</td></tr></table>",
     "Grades\n\n| A |\n| --- |\n| 90 |\n"},
    {"InsideListItem", "<ul><li>t<table><tr><th>a</th></tr></table></li></ul>",
     "- t\n\n  | a |\n  | --- |\n"},
    {"MergedCellsStayHtml",
     "<table><tr><td colspan=\"2\">wide</td></tr><tr><td>a</td><td>b</td></tr></table>",
     "<table>\n<tbody>\n<tr><td "
     "colspan=\"2\">wide</td></tr>\n<tr><td>a</td><td>b</td></tr></tbody>\n"
     "</table>\n"},
    {"ListInCellStaysHtml", "<table><tr><td><ul><li>a</li></ul></td></tr></table>",
     "<table>\n<tbody>\n<tr><td><ul><li>a</li></ul></td></tr></tbody>\n</table>\n"},
    {"TwoParagraphsInCellStayHtml", "<table><tr><td><p>a</p><p>b</p></td></tr></table>",
     "<table>\n<tbody>\n<tr><td><p>a</p><p>b</p></td></tr></tbody>\n</table>\n"},
    {"HtmlTableCleaned",
     "<table><tr><td rowspan=\"2\" class=\"x\" onclick=\"evil()\"><script>x()</script>"
     "<a href=\"/courses/7/files/12\" target=\"_blank\">f</a>  a &amp; b</td></tr></table>",
     "<table>\n<tbody>\n<tr><td rowspan=\"2\"><a "
     "href=\"https://school.example/courses/7/files/12\">f</a> "
     "a &amp; b</td></tr></tbody>\n</table>\n",
     {12}},
    {"HtmlTableCodeBlockHasNoBlankLine",
     "<table><tr><td rowspan=\"2\"><pre>a\n\nb</pre></td></tr></table>",
     "<table>\n<tbody>\n<tr><td "
     "rowspan=\"2\"><pre>a&#10;&#10;b</pre></td></tr></tbody>\n</table>\n"},
    {"NestedTableStaysHtml", "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>",
     "<table>\n<tbody>\n<tr><td>\n<table>\n<tbody>\n<tr><td>in</td></tr></tbody>\n</table></td></"
     "tr></tbody>\n"
     "</table>\n"},
};
INSTANTIATE_TEST_SUITE_P(Tables, Converts, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

// Broken-input cases. Formatting left open at a paragraph's end is closed there and reopened in
// the next paragraph, as an HTML parser does. Stray end tags vanish, and a new <td> closes the
// open cell. An unterminated tag or comment at the end is dropped along with everything it would
// hold.
const Case kBroken[] = {
    {"UnclosedFormattingReopensInNextParagraph", "<p>a <b>bold <i>both</p><p>next",
     "a **bold *both***\n\n***next***\n"},
    {"StrayEndTags", "</b></p>a</div>b", "ab\n"},
    {"UnclosedTableCell", "<table><tr><td>a<td>b", "|  |  |\n| --- | --- |\n| a | b |\n"},
    {"UnterminatedTag", "<p>a</p><img src=\"x", "a\n"},
    {"UnterminatedComment", "<p>a</p><!-- b", "a\n"},
};
INSTANTIATE_TEST_SUITE_P(Broken, Converts, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds hostile input by appending piece the given number of times. For example, 200000 "<div>"
// pieces make one million bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Returns the length in bytes of the longest newline-separated line, counting a last line that has
// no newline; empty text gives 0. For "ab\ncde" it returns 3.
std::size_t longest_line(const std::string& text) {
  std::size_t longest = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

// A hostile page nests far deeper than any real one. The walk is iterative,
// the parser gets a bounded depth, and quotes and lists stop adding margins,
// so each of these ends with the text and with lines of bounded length.
TEST(HtmlMarkdownHostile, DeepNestingEndsWithTheTextAndBoundedMargins) {
  // Each page nests one construct tens or hundreds of thousands of levels deep with no closing
  // tags, except spans, which close every one of theirs.
  const std::vector<std::pair<const char*, std::string>> pages{
      {"divs", repeat("<div>", 200000) + "deep"},
      {"lists", repeat("<ul><li>", 100000) + "deep"},
      {"quotes", repeat("<blockquote>", 100000) + "deep"},
      {"tables", repeat("<table><tr><td>", 30000) + "deep"},
      {"styles", repeat("<b><i><s><sup><sub><a href=\"https://x.example\">", 30000) + "deep"},
      {"spans", repeat("<span>", 200000) + "deep" + repeat("</span>", 200000)},
  };
  for (const auto& [name, html] : pages) {
    const Converted out = html_to_markdown(html, school_targets());
    EXPECT_NE(out.markdown.find("deep"), std::string::npos) << name;
    // The bound of 20000 is a tenth of what unbounded margins would give: 100000 quotes at two
    // bytes of "> " each would put 200000 bytes before "deep".
    EXPECT_LT(longest_line(out.markdown), 20000u) << name;
  }
}

// Counts occurrences, overlapping ones included, since each search restarts one byte after the
// last hit. So "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// Delimiters that never close, and formulas after them, at a size no page
// has: every formula is found, and no math is made of unclosed ones.
TEST(HtmlMarkdownHostile, TexDelimitersAtScale) {
  // Each "\(" is followed by a <br>, which a formula may span, so only the absence of any "\)"
  // keeps the text from becoming math. Empty targets suffice because the input holds no links.
  const Converted open = html_to_markdown("<p>" + repeat("\\(<br>", 50000) + "end</p>", {});
  EXPECT_TRUE(open.markdown.ends_with("end\n"));
  EXPECT_EQ(open.markdown.find('$'), std::string::npos);

  // No "\[" ever meets a "\]", while each "$$a$$" closes by itself. So every formula must be found
  // even after all the unclosed brackets before it.
  const Converted closed = html_to_markdown("<p>" + repeat("\\[ $$a$$ ", 50000) + "</p>", {});
  EXPECT_EQ(count(closed.markdown, "$$a$$"), 50000u);
  EXPECT_EQ(count(closed.markdown, "\\\\\\["), 50000u);  // each "\[" as escaped text
}

TEST(HtmlMarkdownHostile, ManyUnclosedParagraphsAndItemsAreNotCountedAsNesting) {
  // Elements the parser closes by itself never reach the nesting limit, so a
  // long sloppy page keeps its structure to the end.
  const std::string html =
      repeat("<p>x", 2000) + "<ul>" + repeat("<li>y", 2000) + "</ul><h2>end</h2>";
  const Converted out = html_to_markdown(html, school_targets());
  // Only the tail is checked: the last item, a blank line, then the heading outside the list.
  EXPECT_TRUE(out.markdown.ends_with("- y\n\n## end\n"))
      << out.markdown.substr(out.markdown.size() - 40);
}

// One prepare_html case: the input, the most elements it may keep open at once, and the exact text
// expected back.
struct InputCase {
  const char* name;
  std::string html;
  std::size_t max_open;
  std::string prepared;
};

class PreparesInput : public ::testing::TestWithParam<InputCase> {};

// prepare_html is checked on its own, byte for byte against the expected text.
TEST_P(PreparesInput, AsExpected) {
  EXPECT_EQ(prepare_html(GetParam().html, GetParam().max_open), GetParam().prepared);
}

// Input cases. Once the limit is reached, further start tags are removed but their end tags stay,
// as the three </div> after two <div> show. An end tag whose name matches no open element frees
// nothing. A ">" inside quotes, script content and comments are not read as tags. Void elements
// and those with implied ends (<p>, <li>, <td>) never count, and a closing slash counts only
// inside <svg>. A lead byte missing its continuation gives one U+FFFD and the next character
// stays; each byte of the rejected three-byte run gives its own.
const InputCase kInputs[] = {
    {"WithinLimitUnchanged", "<div><b a=\"1\">x</b></div>", 2, "<div><b a=\"1\">x</b></div>"},
    {"StartTagsPastLimitDropped", "<div><div><div>x</div></div></div>", 2,
     "<div><div>x</div></div></div>"},
    {"EndTagFreesALevel", "<div></div><div><div>x", 2, "<div></div><div><div>x"},
    {"EndTagOfAnotherNameFreesNothing", "<div></span><div><div>x", 2, "<div></span><div>x"},
    {"QuotedGreaterThanInsideTag", "<div title=\"a>b\"><div>x", 1, "<div title=\"a>b\">x"},
    {"ScriptContentIsNotMarkup", "<script><div><div></script><div>x", 1,
     "<script><div><div></script><div>x"},
    {"CommentIsNotMarkup", "<!-- <div><div> --><div>x", 1, "<!-- <div><div> --><div>x"},
    {"VoidAndImpliedElementsNeverCount", "<div><br><img><p><li><td><div>x", 1,
     "<div><br><img><p><li><td>x"},
    {"SlashClosesOnlyInsideSvg", "<svg><path/><path/><g>", 2, "<svg><path/><path/><g>"},
    {"SlashOnHtmlElementStillOpens", "<div/><div/><div/>x", 2, "<div/><div/>x"},
    {"BrokenUtf8Replaced", "a\xC3(\xED\xA0\x80", 5,
     "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};
INSTANTIATE_TEST_SUITE_P(Input, PreparesInput, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarine
