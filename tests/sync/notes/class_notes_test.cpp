/*
 * Checks the note builders for assignments, discussions and quizzes, along with their feedback,
 * reply threads and submission-type wording. Each check compares exact Markdown, so escaping and
 * layout are pinned together. The ClassNotes fixture puts the process in a zone five hours behind
 * UTC for each test and restores it afterwards, so every expected local time is the UTC value
 * minus five hours. Helper functions assemble the inputs. The note builders take their front
 * matter from FrontMatter and, when feedback is present, end with feedback_section's output.
 */
#include "sync/notes/class_notes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tessarine::sync {
namespace {

// Local times in these tests are five hours behind UTC.
class ClassNotes : public ::testing::Test {
 protected:
  // Google Test builds a fresh fixture for each test, so every test here, the parameterised
  // feedback cases included, runs with the zone set.
  ClassNotes() {
    ::setenv("TZ", "XYZ+5", 1);
    ::tzset();
  }
  // Drops the variable and re-reads it, so tests that run later in the process are not shifted.
  ~ClassNotes() override {
    ::unsetenv("TZ");
    ::tzset();
  }

  // canvas_type is left unset, and the outputs show each builder writing its own. canvas_url
  // always points at an assignments page, which is why the discussion expectations carry one too.
  static FrontMatter fields(long long id) {
    FrontMatter fields;
    fields.canvas_id = id;
    fields.course = "Biology 101";
    fields.canvas_url = "https://school.test/courses/1/assignments/" + std::to_string(id);
    fields.updated_at = "2026-11-01T10:00:00Z";
    return fields;
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The times land on local boundaries: due 04:59 UTC is 23:59 the day before, unlock 13:00 UTC is
// 08:00, and lock 04:59 UTC shows as 23:59 on the previous day.
AssignmentFacts lab_report() {
  AssignmentFacts lab;
  lab.name = "Lab report";
  lab.due_at = "2026-12-08T04:59:00Z";  // the 7th, 23:59 local
  lab.unlock_at = "2026-11-30T13:00:00Z";
  lab.lock_at = "2026-12-10T04:59:00Z";
  lab.points = 20;
  lab.submission_types = {"online_text_entry", "online_upload"};
  lab.description = "Write up **the** lab.\n";
  // A criterion is name, description, points and ratings, and each rating is a name, description
  // and points.
  RubricCriterion thesis{"Thesis", "States a claim", 5, {{"Full", "", 5}, {"None", "", 0}}};
  // A pipe in the criterion name and a rating with no name test the table's escaping and the bare
  // "(7.5 pts)" form.
  RubricCriterion data{"Data | tables", "", 15, {{"Complete", "all rows", 15}, {"", "", 7.5}}};
  lab.rubric = {thesis, data};
  return lab;
}

TEST_F(ClassNotes, AssignmentNoteHasItsFactsDescriptionAndRubric) {
  AssignmentFacts lab = lab_report();
  lab.fields = fields(55);
  // Front matter holds the local due day and the points beside the quoted address and timestamp.
  // Submission types read as words joined by commas. A rubric row puts the description under the
  // name with <br>, lists ratings as "Name (N pts): description", and escapes the pipe in "Data |
  // tables".
  const std::string expected =
      "---\ncanvas_id: 55\ncanvas_type: assignment\ncourse: Biology 101\n"
      "canvas_url: \"https://school.test/courses/1/assignments/55\"\n"
      "updated_at: \"2026-11-01T10:00:00Z\"\ndue: 2026-12-07\npoints: 20\n---\n"
      "# Lab report\n\n"
      "- Due: 2026-12-07 23:59\n"
      "- Available: from 2026-11-30 08:00 until 2026-12-09 23:59\n"
      "- Points: 20\n"
      "- Submission: online text entry, file upload\n"
      "\nWrite up **the** lab.\n"
      "\n## Rubric\n\n"
      "| Criterion | Ratings | Points |\n| --- | --- | --- |\n"
      "| Thesis<br>States a claim | Full (5 pts)<br>None (0 pts) | 5 |\n"
      "| Data \\| tables | Complete (15 pts): all rows<br>(7.5 pts) | 15 |\n";
  EXPECT_EQ(assignment_note(lab), expected);
}

// Only the name is set. The Due line still appears, saying there is none, while the due and points
// front matter, the availability line and the rubric are all left out.
TEST_F(ClassNotes, AssignmentNoteLeavesOutWhatIsNotSet) {
  AssignmentFacts bare;
  bare.fields = fields(56);
  bare.name = "Reflection";
  const std::string note = assignment_note(bare);
  EXPECT_TRUE(note.ends_with("---\n# Reflection\n\n- Due: no due date\n")) << note;
  EXPECT_FALSE(contains(note, "due:"));
  EXPECT_FALSE(contains(note, "points:"));
  EXPECT_FALSE(contains(note, "Available"));
  EXPECT_FALSE(contains(note, "Rubric"));

  // Only one end of the window, and a blank description, still read well.
  bare.lock_at = "2026-12-10T04:59:00Z";
  // A description of only line breaks counts as blank, so the note still ends at the Points line.
  bare.description = "\n\n";
  // Zero points is set rather than absent, so it shows both in the body and in the front matter.
  bare.points = 0;
  const std::string windowed = assignment_note(bare);
  EXPECT_TRUE(contains(windowed, "- Available: until 2026-12-09 23:59\n- Points: 0\n"));
  EXPECT_TRUE(contains(windowed, "\npoints: 0\n"));
  EXPECT_TRUE(windowed.ends_with("- Points: 0\n")) << windowed;
}

// The title's '<' and brackets get backslashes, and its line break becomes a space, leaving "#
// Injected" as escaped text on the heading line. An unknown submission type has its underscores
// turned into spaces and is escaped the same way. A rating worth 1 shows "1 pt" in the singular.
TEST_F(ClassNotes, HostileTitlesStayText) {
  AssignmentFacts evil;
  evil.fields = fields(57);
  evil.name = "<img src=x onerror=alert(1)> [x](javascript:alert(1))\n# Injected";
  evil.submission_types = {"bogus_<b>type</b>"};
  evil.rubric = {{"[[Secret]]\nline", "", 1, {{"*loud*", "", 1}}}};
  const std::string note = assignment_note(evil);
  EXPECT_TRUE(contains(note,
                       "\n# \\<img src=x onerror=alert(1)> \\[x\\](javascript:alert(1)) "
                       "\\# Injected\n"))
      << note;
  EXPECT_TRUE(contains(note, "- Submission: bogus \\<b>type\\</b>\n")) << note;
  EXPECT_TRUE(contains(note, "| \\[\\[Secret\\]\\] line | \\*loud\\* (1 pt) | 1 |\n")) << note;
  // One heading only: the title's line break didn't start another.
  EXPECT_EQ(note.find("\n# "), note.rfind("\n# "));
}

// Known types map to fixed phrases, and any other type falls back to its own text with underscores
// as spaces.
TEST_F(ClassNotes, SubmissionTypesInWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"online_text_entry", "online text entry"},
      {"online_upload", "file upload"},
      {"on_paper", "on paper"},
      {"online_url", "website address"},
      {"media_recording", "media recording"},
      {"external_tool", "external tool"},
      {"none", "no submission"},
      {"brand_new_kind", "brand new kind"},
  };
  for (const auto& [type, words] : cases) {
    EXPECT_EQ(submission_type_words(type), words);
  }
}

// A discussion shows due date and points only once graded; until then they are ignored even when
// set.
TEST_F(ClassNotes, DiscussionNoteGradedAndNot) {
  DiscussionFacts topic;
  topic.fields = fields(70);
  topic.title = "Week 3: cells";
  topic.posted_at = "2026-09-05T15:00:00Z";
  topic.author = "Dr. Ada";
  topic.html_url = "https://school.test/courses/1/discussion_topics/70";
  topic.message = "Reply to *two* peers.\n";
  topic.due_at = "2026-09-12T04:59:00Z";
  topic.points = 10;

  const std::string ungraded = discussion_note(topic);
  // Posted at 15:00 UTC shows as 10:00 local, with the author after it. The canvas_url is the
  // fixture's, not the topic's html_url.
  EXPECT_TRUE(ungraded.ends_with(
      "canvas_type: discussion\ncourse: Biology 101\n"
      "canvas_url: \"https://school.test/courses/1/assignments/70\"\n"
      "updated_at: \"2026-11-01T10:00:00Z\"\n---\n"
      "# Week 3: cells\n\n"
      "- Posted: 2026-09-05 10:00 by Dr. Ada\n"
      "- [Open on Canvas](<https://school.test/courses/1/discussion_topics/70>)\n"
      "\nReply to *two* peers.\n"))
      << ungraded;

  topic.graded = true;
  const std::string graded = discussion_note(topic);
  // Due 04:59 UTC on the 12th becomes the 11th in the front matter and 23:59 in the body, between
  // the Posted line and the link line.
  EXPECT_TRUE(contains(graded, "\ndue: 2026-09-11\npoints: 10\n---\n")) << graded;
  EXPECT_TRUE(contains(graded,
                       "- Posted: 2026-09-05 10:00 by Dr. Ada\n"
                       "- Due: 2026-09-11 23:59\n- Points: 10\n- [Open on Canvas]"))
      << graded;

  // No author, no date, and an address that is not the web: no line for them.
  topic.graded = false;
  topic.author.clear();
  topic.posted_at.clear();
  // web_link would keep the label as text, but the builder drops the link line entirely for a
  // non-web address.
  topic.html_url = "javascript:alert(1)";
  const std::string sparse = discussion_note(topic);
  EXPECT_FALSE(contains(sparse, "Posted"));
  EXPECT_FALSE(contains(sparse, "javascript"));
  EXPECT_FALSE(contains(sparse, "Open on Canvas"));
}

// Every reply is posted at 14:30 UTC, so each header shows 09:30 local.
ReplyFacts reply(std::string author, std::string text, std::vector<ReplyFacts> replies = {}) {
  ReplyFacts facts;
  facts.author = std::move(author);
  facts.posted_at = "2026-09-06T14:30:00Z";  // 09:30 local
  facts.text = std::move(text);
  facts.replies = std::move(replies);
  return facts;
}

// Author and text are filled in so the test proves that a deleted reply hides them.
ReplyFacts deleted(std::vector<ReplyFacts> replies) {
  ReplyFacts facts;
  facts.deleted = true;
  facts.author = "Gone Person";
  facts.text = "lost words\n";
  facts.replies = std::move(replies);
  return facts;
}

// Marks the reply as the student's own, which adds "(you)" after the name.
ReplyFacts mine(ReplyFacts facts) {
  facts.mine = true;
  return facts;
}

// Each reply a quote, a reply to it one quote deeper; whatever a reply
// holds stays on its quoted lines.
TEST_F(ClassNotes, RepliesAreQuotesNestedByThread) {
  struct Case {
    const char* shape;
    std::vector<ReplyFacts> replies;
    std::string section;
  };
  // Each level adds "> " to every line. A reply is its bold name, a separator and the local time,
  // then an empty quote line and its text. Children follow their parent's text after an empty
  // quote line at the parent's depth, and siblings under one parent are parted the same way.
  // Top-level siblings are parted by a blank line. With no text the header stands alone, with no
  // name it reads Someone, and a deleted reply shows an italic notice in place of name, time and
  // text.
  const Case cases[] = {
      {"none", {}, ""},
      {"one",
       {reply("Ana Lima", "Cells divide.\n")},
       "## Replies\n\n> **Ana Lima** \xC2\xB7 2026-09-06 09:30\n>\n> Cells divide.\n"},
      {"siblings are separate quotes",
       {reply("Ana", "One.\n"), mine(reply("Sam Student", "Two.\n"))},
       "## Replies\n\n> **Ana** \xC2\xB7 2026-09-06 09:30\n>\n> One.\n"
       "\n> **Sam Student** (you) \xC2\xB7 2026-09-06 09:30\n>\n> Two.\n"},
      {"a reply to a reply is one quote deeper, its siblings apart",
       {reply("Ana", "Top.\n",
              {reply("Ben", "Under.\n", {reply("Cy", "Deeper.\n")}), reply("Dee", "Beside.\n")})},
       "## Replies\n\n> **Ana** \xC2\xB7 2026-09-06 09:30\n>\n> Top.\n>\n"
       "> > **Ben** \xC2\xB7 2026-09-06 09:30\n> >\n> > Under.\n> >\n"
       "> > > **Cy** \xC2\xB7 2026-09-06 09:30\n> > >\n> > > Deeper.\n>\n"
       "> > **Dee** \xC2\xB7 2026-09-06 09:30\n> >\n> > Beside.\n"},
      {"paragraphs and lists stay inside their reply",
       {reply("Ana", "First.\n\n- a\n- b\n\nLast.\n", {reply("Ben", "Ok.\n")})},
       "## Replies\n\n> **Ana** \xC2\xB7 2026-09-06 09:30\n>\n> First.\n>\n> - a\n> - b\n>\n"
       "> Last.\n>\n> > **Ben** \xC2\xB7 2026-09-06 09:30\n> >\n> > Ok.\n"},
      {"a deleted reply keeps its place and its replies, not its words",
       {deleted({reply("Ben", "Still here.\n")})},
       "## Replies\n\n> *This reply was deleted.*\n>\n"
       "> > **Ben** \xC2\xB7 2026-09-06 09:30\n> >\n> > Still here.\n"},
      {"no name, no time, no text", {ReplyFacts{}}, "## Replies\n\n> **Someone**\n"},
      {"a name that would form Markdown stays text",
       {reply("*Eve* [[x]] <b>", "")},
       "## Replies\n\n> **\\*Eve\\* \\[\\[x\\]\\] \\<b>** \xC2\xB7 2026-09-06 09:30\n"},
  };
  // An empty list yields an empty string, not a bare heading.
  for (const auto& [shape, replies, section] : cases) {
    EXPECT_EQ(replies_section(replies), section) << shape;
  }
}

TEST_F(ClassNotes, DiscussionNoteEndsWithItsReplies) {
  DiscussionFacts topic;
  topic.fields = fields(70);
  topic.title = "Week 3: cells";
  topic.html_url = "https://school.test/courses/1/discussion_topics/70";
  topic.message = "Reply to *two* peers.\n";
  // replies holds an already built section string, and discussion_note appends it after the
  // message with a blank line between.
  topic.replies = replies_section({reply("Ana", "Hi.\n")});
  const std::string note = discussion_note(topic);
  EXPECT_TRUE(
      note.ends_with("\nReply to *two* peers.\n\n## Replies\n\n> **Ana** \xC2\xB7 "
                     "2026-09-06 09:30\n>\n> Hi.\n"))
      << note;

  // With no message, the replies section follows the link line directly, after one blank line.
  topic.message.clear();
  // Used when the student can't see replies yet. The address becomes a link only if it is a web
  // address, as the javascript case below shows.
  topic.replies = replies_after_posting(topic.html_url);
  EXPECT_TRUE(discussion_note(topic).ends_with(
      "- [Open on Canvas](<https://school.test/courses/1/discussion_topics/70>)\n\n"
      "## Replies\n\nCanvas shows the replies to this discussion only after you post your own; "
      "[reply on Canvas](<https://school.test/courses/1/discussion_topics/70>) to see them.\n"))
      << discussion_note(topic);
  // An address that isn't the web's is no link.
  EXPECT_EQ(replies_after_posting("javascript:alert(1)"),
            "## Replies\n\nCanvas shows the replies to this discussion only after you post your "
            "own; reply on Canvas to see them.\n");
}

TEST_F(ClassNotes, QuizNoteLimitsAndAttempts) {
  QuizFacts quiz;
  quiz.fields = fields(90);
  quiz.title = "Cells quiz";
  quiz.due_at = "2026-10-02T04:59:00Z";
  quiz.time_limit_minutes = 30;
  quiz.allowed_attempts = 2;
  quiz.points = 12.5;
  quiz.html_url = "https://school.test/courses/1/quizzes/90";
  quiz.description = "<p>stays as given</p>\n";
  // The description is kept as given, HTML included, unlike titles and names.
  const std::string note = quiz_note(quiz);
  EXPECT_TRUE(contains(note, "canvas_type: quiz\n"));
  EXPECT_TRUE(contains(note,
                       "\ndue: 2026-10-01\npoints: 12.5\n---\n# Cells quiz\n\n"
                       "- Due: 2026-10-01 23:59\n- Time limit: 30 minutes\n"
                       "- Allowed attempts: 2\n- Points: 12.5\n"
                       "- [Open on Canvas](<https://school.test/courses/1/quizzes/90>)\n"
                       "\n<p>stays as given</p>\n"))
      << note;

  struct Case {
    std::optional<long long> limit;
    std::optional<long long> attempts;
    std::string limit_line;
    std::string attempts_line;  // empty: none
  };
  // An unset limit and a zero limit both read none, and one minute is singular. -1 attempts reads
  // unlimited, while unset attempts drops the line.
  const Case cases[] = {
      {std::nullopt, -1, "- Time limit: none\n", "- Allowed attempts: unlimited\n"},
      {1, 1, "- Time limit: 1 minute\n", "- Allowed attempts: 1\n"},
      {0, std::nullopt, "- Time limit: none\n", ""},
  };
  // The same quiz is reused, so each case overwrites both fields before building.
  for (const auto& [limit, attempts, limit_line, attempts_line] : cases) {
    quiz.time_limit_minutes = limit;
    quiz.allowed_attempts = attempts;
    const std::string text = quiz_note(quiz);
    EXPECT_TRUE(contains(text, limit_line)) << text;
    if (attempts_line.empty()) {
      EXPECT_FALSE(contains(text, "Allowed attempts")) << text;
    } else {
      EXPECT_TRUE(contains(text, attempts_line)) << text;
    }
  }
}

// What the student sees of their work, state by state: the section holds
// Canvas's words and numbers and nothing else.
struct FeedbackCase {
  // The name becomes the parameterised test's name through the lambda at the end, so it must stay
  // a valid test name with no spaces.
  const char* name;
  FeedbackFacts facts;
  std::string expected;
};

// Defaults to points grading with no grade text.
GradeFacts out_of(double possible, std::optional<double> score, std::string grade = "",
                  std::string type = "points") {
  GradeFacts facts;
  facts.points_possible = possible;
  facts.score = score;
  facts.grade = std::move(grade);
  facts.grading_type = std::move(type);
  return facts;
}

// Inheriting the fixture gives every parameterised case the shifted zone.
class FeedbackSection : public ClassNotes, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(FeedbackSection, ReadsAsCanvasShowsIt) {
  EXPECT_EQ(feedback_section(GetParam().facts), GetParam().expected);
}

// Submitted at 14:00 UTC shows as 09:00, and the attempt number follows the time.
FeedbackFacts letter_graded() {
  FeedbackFacts facts;
  facts.grade = out_of(20, 17, "B", "letter_grade");
  facts.submitted_at = "2026-10-04T14:00:00Z";
  facts.attempt = 2;
  return facts;
}

FeedbackFacts late_with_comments() {
  FeedbackFacts facts;
  facts.grade = out_of(20, 18, "18");
  facts.grade.late = true;
  facts.submitted_at = "2026-12-08T14:00:00Z";
  facts.attempt = 1;
  // Each comment is author, time, text, attachments as name and vault path, media address and
  // media kind. An attachment with a path is embedded, and one without a path shows its name only.
  // A comment with no author is headed Comment, and its video link is built from the media
  // address. Comment times show just the local day: 03:00 UTC on the 9th is the 8th.
  facts.comments = {
      {"Dr. Curie",
       "2026-12-09T03:00:00Z",
       "Good method.\n\nThe table\nneeds units.\n",
       {{"marked.pdf", "School/Chem/Feedback/marked.pdf"}, {"lost.pdf", ""}},
       "",
       ""},
      {"", "2026-12-10T15:00:00Z", "", {}, "https://school.test/media/m-1", "video"},
  };
  return facts;
}

FeedbackFacts assessed() {
  FeedbackFacts facts;
  facts.grade = out_of(20, 14, "14");
  // Rows are name, points, points possible, rating and comment. Unset points show a dash over the
  // possible points, unset possible points show the points alone, and pipes in names and comments
  // are escaped.
  facts.rubric = {{"Method", 10, 10, "Clear", "Well laid out"},
                  {"Results", std::nullopt, 10, "", ""},
                  {"Bonus | extra", 1, std::nullopt, "Yes", "a | b"}};
  return facts;
}

FeedbackFacts hostile() {
  FeedbackFacts facts;
  // The author has markup, and the text holds a front-matter fence, a heading, an HTML tag, a
  // quote and a wikilink, plus there is a non-web media address. The next test requires all of
  // these to stay plain text.
  facts.comments = {{"**Mallory** [[Secret]]",
                     "2026-12-09T03:00:00Z",
                     "---\n# Not a heading\n<script>alert(1)</script>\n> quote [[Secret]]",
                     {},
                     "javascript:alert(1)",
                     "audio"}};
  return facts;
}

FeedbackFacts of_grade(GradeFacts grade, std::string submitted_at = "") {
  FeedbackFacts facts;
  facts.grade = std::move(grade);
  facts.submitted_at = std::move(submitted_at);
  return facts;
}

// The score stays unset, so only the flags decide the line.
GradeFacts flagged(bool excused, bool missing) {
  GradeFacts grade = out_of(15, std::nullopt);
  grade.excused = excused;
  grade.missing = missing;
  return grade;
}

// The expectations show the precedence. Excused replaces every other state, a submission with no
// visible score lists only its time, and missing stands as its own line. Pass/fail shows the grade
// text alone, while a letter grade follows the score in parentheses.
INSTANTIATE_TEST_SUITE_P(
    States, FeedbackSection,
    ::testing::Values(
        FeedbackCase{"LetterGradeOnALaterAttempt", letter_graded(),
                     "## Feedback\n\n- Score: 17 / 20 (B)\n- Submitted: 2026-10-04 09:00 "
                     "(attempt 2)\n"},
        FeedbackCase{"SubmittedNotGradedOrNotPosted",
                     of_grade(out_of(5, std::nullopt), "2026-10-01T09:00:00Z"),
                     "## Feedback\n\n- Submitted: 2026-10-01 04:00\n"},
        FeedbackCase{"Missing", of_grade(flagged(false, true)), "## Feedback\n\n- Missing\n"},
        FeedbackCase{"ExcusedShowsNoOtherState", of_grade(flagged(true, true)),
                     "## Feedback\n\n- Score: excused\n"},
        FeedbackCase{"PassFail", of_grade(out_of(1, 1, "complete", "pass_fail")),
                     "## Feedback\n\n- Score: complete\n"},
        FeedbackCase{
            "LateWithCommentsOldestFirstFilesAndMedia", late_with_comments(),
            "## Feedback\n\n- Score: 18 / 20\n- Submitted: 2026-12-08 09:00 (attempt 1)\n- "
            "Late\n\n### Comments\n\n> **Dr. Curie** \xC2\xB7 2026-12-08\n> Good "
            "method.\n>\n> The table\n> needs units.\n> "
            "![[School/Chem/Feedback/marked.pdf]]\n> lost.pdf\n\n> **Comment** \xC2\xB7 "
            "2026-12-10\n> [Video comment](<https://school.test/media/m-1>)\n"},
        FeedbackCase{"RubricAssessmentBesideTheRubric", assessed(),
                     "## Feedback\n\n- Score: 14 / 20\n\n### Rubric assessment\n\n| Criterion "
                     "| Rating | Points | Comment |\n| --- | --- | --- | --- |\n| Method | Clear | "
                     "10 / 10 | Well laid out |\n| Results |  | \xE2\x80\x94 / 10 |  |\n| Bonus "
                     "\\| extra | Yes | 1 | a \\| b |\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassNotes, HostileCommentsStayTextInTheirQuote) {
  const std::string section = feedback_section(hostile());
  EXPECT_FALSE(contains(section, "[[Secret]]")) << section;
  EXPECT_FALSE(contains(section, " <script>")) << section;
  EXPECT_FALSE(contains(section, "\n---")) << section;
  EXPECT_FALSE(contains(section, "\n# ")) << section;
  EXPECT_FALSE(contains(section, "javascript:")) << section;
  EXPECT_FALSE(contains(section, "**Mallory**")) << section;
  // Every line of the comment stays inside the quote.
  ASSERT_TRUE(section.starts_with("## Feedback\n\n### Comments\n\n")) << section;
  // 14 is the length of "### Comments\n\n", so the scan starts at the first comment line.
  const std::string comments = section.substr(section.find("### Comments\n\n") + 14);
  std::size_t start = 0;
  // Each line, blank separators included, must open with '>' so nothing slips out of the quote.
  while (start < comments.size()) {
    const std::size_t end = comments.find('\n', start);
    EXPECT_EQ(comments[start], '>') << comments;
    start = end + 1;
  }
}

// Feedback must come last: directly after the assignment's rubric, after a blank line for a quiz,
// and for a discussion only once it is graded.
TEST_F(ClassNotes, FeedbackIsTheLastSectionOfEachKindOfWork) {
  AssignmentFacts lab = lab_report();
  lab.feedback = letter_graded();
  EXPECT_TRUE(assignment_note(lab).ends_with(feedback_section(*lab.feedback)));
  QuizFacts quiz;
  quiz.fields = fields(5);
  quiz.title = "Midterm";
  quiz.feedback = letter_graded();
  EXPECT_TRUE(quiz_note(quiz).ends_with("\n\n" + feedback_section(*quiz.feedback)));
  DiscussionFacts topic;
  topic.fields = fields(6);
  topic.title = "Debate";
  topic.feedback = letter_graded();
  // Only a graded discussion has work of the student's to show.
  EXPECT_FALSE(contains(discussion_note(topic), "## Feedback"));
  topic.graded = true;
  EXPECT_TRUE(discussion_note(topic).ends_with(feedback_section(*topic.feedback)));
}

}  // namespace
}  // namespace tessarine::sync
