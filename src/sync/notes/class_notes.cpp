/*
 * Builds the assignment, discussion and quiz notes as Markdown strings from their fact structs.
 * Each note is front matter, a heading, a dash list of facts, the converted body, and then an
 * optional rubric, replies or feedback section. front_matter_with reopens the shared front matter
 * to add due and points, and dated_opening puts it together with the heading and date lines. Times
 * are written through localtime, so the same facts can print differently in another time zone.
 */
#include "sync/notes/class_notes.hpp"

#include <algorithm>

#include "sync/notes/grades_note.hpp"
#include "sync/notes/note_text.hpp"

namespace tessarine::sync {
namespace {

// The front matter every note has, then a class note's own `due` (a local
// day, which YAML and Obsidian read as a date) and `points` (a number).
std::string front_matter_with(FrontMatter fields, std::string_view type, std::string_view due_at,
                              const std::optional<double>& points) {
  // Whatever canvas_type the caller passed in is replaced by the note's own type.
  fields.canvas_type = std::string(type);
  std::string out = front_matter(fields);
  // Relies on front_matter ending in exactly "---\n": four bytes are cut so that due and points
  // land inside the block before it is closed again.
  out.resize(out.size() - 4);  // the closing "---\n"
  // An empty or unreadable due time leaves out the due key altogether.
  if (const auto day = local_day(due_at)) out += "due: " + *day + "\n";
  if (points) out += "points: " + points_text(*points) + "\n";
  return out + "---\n";
}

std::string heading(std::string_view title) {
  std::string text = inline_text(title);
  return "# " + (text.empty() ? std::string("Untitled") : text) + "\n\n";
}

std::string due_line(std::string_view due_at) {
  const auto when = local_date_time(due_at);
  // Dated notes always carry a due line, and it falls back to words when the time can't be read.
  return "- Due: " + (when ? *when : std::string("no due date")) + "\n";
}

// "Available: from … until …", or nothing when neither is set.
std::string available_line(std::string_view unlock_at, std::string_view lock_at) {
  const auto from = local_date_time(unlock_at);
  const auto until = local_date_time(lock_at);
  // Either bound may appear alone, e.g. "- Available: until 2024-05-01 23:59".
  if (!from && !until) return {};
  std::string line = "- Available:";
  if (from) line += " from " + *from;
  if (until) line += " until " + *until;
  return line + "\n";
}

// Front matter, the title, when it is due and when it can be done.
std::string dated_opening(const FrontMatter& fields, std::string_view type, std::string_view title,
                          std::string_view due_at, std::string_view unlock_at,
                          std::string_view lock_at, const std::optional<double>& points) {
  return front_matter_with(fields, type, due_at, points) + heading(title) + due_line(due_at) +
         available_line(unlock_at, lock_at);
}

std::string points_line(const std::optional<double>& points) {
  return points ? "- Points: " + points_text(*points) + "\n" : std::string();
}

std::string with_points(std::string_view text, const std::optional<double>& points) {
  std::string out = inline_text(text);
  if (!points) return out;
  const std::string number = points_text(*points);
  if (!out.empty()) out += " ";
  // For example, "Full marks" with 5 gives "Full marks (5 pts)", and 1.004 prints as "1", so it
  // takes " pt)". With no text it gives just "(5 pts)".
  return out + "(" + number + (number == "1" ? " pt)" : " pts)");
}

std::string rubric_table(const std::vector<RubricCriterion>& rubric) {
  std::string out = "## Rubric\n\n| Criterion | Ratings | Points |\n| --- | --- | --- |\n";
  for (const auto& criterion : rubric) {
    std::string name = inline_text(criterion.description);
    if (const std::string more = inline_text(criterion.long_description); !more.empty()) {
      // A table cell must stay on one line, so the long description joins the name after a <br>.
      name += (name.empty() ? "" : "<br>") + more;
    }
    std::string ratings;
    for (const auto& rating : criterion.ratings) {
      std::string one = with_points(rating.description, rating.points);
      if (const std::string more = inline_text(rating.long_description); !more.empty()) {
        one += ": " + more;
      }
      // A rating with no text and no points is skipped, so no stray <br> appears.
      if (one.empty()) continue;
      ratings += (ratings.empty() ? "" : "<br>") + one;
    }
    const std::string points = criterion.points ? points_text(*criterion.points) : "";
    out += "| " + name + " | " + ratings + " | " + points + " |\n";
  }
  return out;
}

// A line linking the item on Canvas, when its address is one to follow.
std::string canvas_line(std::string_view address) {
  const std::string link = web_link("Open on Canvas", address);
  // web_link gives plain text when the address is rejected, and "Open on Canvas" never begins with
  // "[", so a leading bracket means the link was accepted.
  return link.starts_with("[") ? "- " + link + "\n" : std::string();
}

// The converted body after the facts, set apart by one blank line.
std::string body(std::string_view markdown) {
  const auto start = markdown.find_first_not_of("\n");
  if (start == std::string_view::npos) return {};
  // Leading newlines are dropped and exactly one blank line goes before the body. Input made only
  // of newlines gives nothing.
  std::string out = "\n" + std::string(markdown.substr(start));
  while (out.ends_with("\n\n")) out.pop_back();
  if (!out.ends_with('\n')) out += '\n';
  return out;
}

// Plain text as quoted lines: each line escaped, blank lines inside kept
// as ">", blank lines at either end dropped.
std::string quoted(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // Only the outer white space is trimmed; blank lines inside are kept as ">".
  text = text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
  std::string out;
  std::size_t start = 0;
  // Using <= together with min handles the last line even though it has no newline after it;
  // "a\n\nb" gives "> a\n>\n> b\n".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // Handles CRLF text, since only the '\n' is split on.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string shown = inline_text(line);
    out += shown.empty() ? ">\n" : "> " + shown + "\n";
    start = end + 1;
  }
  return out;
}

// `text` with every line inside `depth` quotes; an empty line keeps the
// quote open without a trailing space.
std::string in_quotes(std::string_view text, int depth) {
  std::string marks;
  // A depth of 2 gives "> >".
  for (int level = 0; level < depth; ++level) marks += level == 0 ? ">" : " >";
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // When there is no newline, substr with npos takes the rest of the text as the last line.
    const std::string_view line = text.substr(0, end);
    out += marks + (line.empty() ? "" : " ") + std::string(line) + "\n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string comment_text(const CommentShown& comment) {
  std::string author = inline_text(comment.author);
  if (author.empty()) author = "Comment";
  std::string out = "> **" + author + "**";
  if (comment.mine) out += " (you)";
  if (const auto day = local_day(comment.created_at)) out += " \xC2\xB7 " + *day;
  out += "\n";
  out += quoted(comment.text);
  for (const auto& file : comment.files) {
    // A file placed in the vault is embedded; one that couldn't be placed is named as text only.
    out += file.path.empty() ? "> " + inline_text(file.name) + "\n" : "> ![[" + file.path + "]]\n";
  }
  if (!comment.media_url.empty()) {
    const std::string kind = comment.media_type == "audio"   ? "Audio comment"
                             : comment.media_type == "video" ? "Video comment"
                                                             : "Media comment";
    // Through web_link, a media address that isn't http, https or mailto shows only the label.
    out += "> " + web_link(kind, comment.media_url) + "\n";
  }
  return out;
}

std::string rubric_marks(const std::vector<RubricMark>& marks) {
  std::string out =
      "### Rubric assessment\n\n| Criterion | Rating | Points | Comment |\n| --- | --- | --- | --- "
      "|\n";
  for (const auto& mark : marks) {
    std::string points = mark.points ? points_text(*mark.points) : "";
    if (mark.points_possible) {
      points +=
          (points.empty() ? "\xE2\x80\x94" : "") + (" / " + points_text(*mark.points_possible));
    }
    out += "| " + inline_text(mark.criterion) + " | " + inline_text(mark.rating) + " | " + points +
           " | " + inline_text(mark.comments) + " |\n";
  }
  return out;
}

// One reply and, inside it, the replies to it, at `depth` quotes.
std::string quoted_reply(const ReplyFacts& reply, int depth) {
  std::string inside;
  if (reply.deleted) {
    // A deleted reply still shows the replies to it, because the loop below runs in either case.
    inside = "*This reply was deleted.*\n";
  } else {
    std::string author = inline_text(reply.author);
    inside = "**" + (author.empty() ? std::string("Someone") : author) + "**";
    if (reply.mine) inside += " (you)";
    if (const auto when = local_date_time(reply.posted_at)) inside += " \xC2\xB7 " + *when;
    inside += "\n";
    // Set apart from the heading line, so it reads as its own paragraph.
    inside += body(reply.text);
  }
  std::string out = in_quotes(inside, depth);
  for (const auto& answer : reply.replies) {
    // in_quotes("\n", depth) gives a line of bare quote marks, which keeps the outer quote open
    // between replies so that the nested reply stays inside it.
    out += in_quotes("\n", depth) + quoted_reply(answer, depth + 1);
  }
  return out;
}

}  // namespace

std::string feedback_section(const FeedbackFacts& facts) {
  std::string facts_lines;
  const GradeFacts& grade = facts.grade;
  if (grade.excused) {
    facts_lines += "- Score: excused\n";
  } else if (grade.score || !grade.grade.empty()) {
    // The copy has late and missing cleared so the score carries no "(late)" or "(missing)"; those
    // get their own lines below.
    GradeFacts shown = grade;
    shown.late = shown.missing = false;
    // Without a score, Canvas's grade text is shown in its place.
    facts_lines +=
        "- Score: " + (grade.score ? score_text(shown) : inline_text(grade.grade)) + "\n";
  }
  if (const auto when = local_date_time(facts.submitted_at)) {
    facts_lines += "- Submitted: " + *when;
    // The attempt is shown only when it is positive, and the whole line only when the submission
    // time can be read.
    if (facts.attempt && *facts.attempt > 0) {
      facts_lines += " (attempt " + std::to_string(*facts.attempt) + ")";
    }
    facts_lines += "\n";
  }
  // An excused grade hides the late and missing lines.
  if (grade.late && !grade.excused) facts_lines += "- Late\n";
  if (grade.missing && !grade.excused) facts_lines += "- Missing\n";
  // The heading is written even when nothing follows it.
  std::string out = "## Feedback\n";
  if (!facts_lines.empty()) out += "\n" + facts_lines;
  if (!facts.comments.empty()) {
    out += "\n### Comments\n";
    for (const auto& comment : facts.comments) out += "\n" + comment_text(comment);
  }
  if (!facts.rubric.empty()) out += "\n" + rubric_marks(facts.rubric);
  return out;
}

std::string submission_type_words(std::string_view type) {
  struct Words {
    std::string_view type;
    std::string_view words;
  };
  static constexpr Words kWords[] = {
      {"online_text_entry", "online text entry"},
      {"online_upload", "file upload"},
      {"online_url", "website address"},
      {"media_recording", "media recording"},
      {"student_annotation", "annotated document"},
      {"on_paper", "on paper"},
      {"external_tool", "external tool"},
      {"online_quiz", "online quiz"},
      {"discussion_topic", "discussion"},
      {"wiki_page", "page"},
      {"none", "no submission"},
      {"not_graded", "not graded"},
  };
  for (const auto& [name, words] : kWords) {
    if (type == name) return std::string(words);
  }
  // A type newer than this list still reads as words.
  std::string out = one_line(type);
  for (char& ch : out) {
    if (ch == '_') ch = ' ';
  }
  return out;
}

std::string assignment_note(const AssignmentFacts& facts) {
  std::string out = dated_opening(facts.fields, "assignment", facts.name, facts.due_at,
                                  facts.unlock_at, facts.lock_at, facts.points);
  out += points_line(facts.points);
  std::string types;
  for (const auto& type : facts.submission_types) {
    // Empty words are skipped, so there are no doubled commas.
    const std::string words = inline_text(submission_type_words(type));
    if (words.empty()) continue;
    types += (types.empty() ? "" : ", ") + words;
  }
  if (!types.empty()) out += "- Submission: " + types + "\n";
  out += body(facts.description);
  if (!facts.rubric.empty()) out += "\n" + rubric_table(facts.rubric);
  if (facts.feedback) out += "\n" + feedback_section(*facts.feedback);
  return out;
}

std::string discussion_note(const DiscussionFacts& facts) {
  // An ungraded discussion has no due or points, either in the front matter or in the list.
  const std::string_view due_at = facts.graded ? std::string_view(facts.due_at) : "";
  const std::optional<double> points = facts.graded ? facts.points : std::nullopt;
  std::string out = front_matter_with(facts.fields, "discussion", due_at, points);
  out += heading(facts.title);
  std::string posted;
  // The posted line appears when either the time or the author is known.
  if (const auto when = local_date_time(facts.posted_at)) posted = " " + *when;
  if (const std::string author = inline_text(facts.author); !author.empty()) {
    posted += " by " + author;
  }
  if (!posted.empty()) out += "- Posted:" + posted + "\n";
  if (facts.graded) {
    out += due_line(due_at);
    out += points_line(points);
  }
  out += canvas_line(facts.html_url);
  out += body(facts.message);
  // replies is prebuilt by the caller (replies_section or replies_after_posting) and set apart by
  // a blank line.
  if (!facts.replies.empty()) out += "\n" + facts.replies;
  if (facts.graded && facts.feedback) out += "\n" + feedback_section(*facts.feedback);
  return out;
}

std::string replies_section(const std::vector<ReplyFacts>& replies) {
  if (replies.empty()) return {};
  std::string out = "## Replies\n";
  for (const auto& reply : replies) out += "\n" + quoted_reply(reply, 1);
  return out;
}

std::string replies_after_posting(std::string_view html_url) {
  return "## Replies\n\nCanvas shows the replies to this discussion only after you post your "
         "own; " +
         web_link("reply on Canvas", html_url) + " to see them.\n";
}

std::string quiz_note(const QuizFacts& facts) {
  std::string out = dated_opening(facts.fields, "quiz", facts.title, facts.due_at, facts.unlock_at,
                                  facts.lock_at, facts.points);
  // An absent or non-positive limit is written as "none".
  if (facts.time_limit_minutes && *facts.time_limit_minutes > 0) {
    const long long minutes = *facts.time_limit_minutes;
    out += "- Time limit: " + std::to_string(minutes) + (minutes == 1 ? " minute\n" : " minutes\n");
  } else {
    out += "- Time limit: none\n";
  }
  // A positive count is written as is and any negative value as unlimited; zero or absent writes
  // no line.
  if (facts.allowed_attempts && *facts.allowed_attempts > 0) {
    out += "- Allowed attempts: " + std::to_string(*facts.allowed_attempts) + "\n";
  } else if (facts.allowed_attempts && *facts.allowed_attempts < 0) {
    out += "- Allowed attempts: unlimited\n";
  }
  out += points_line(facts.points);
  out += canvas_line(facts.html_url);
  out += body(facts.description);
  if (facts.feedback) out += "\n" + feedback_section(*facts.feedback);
  return out;
}

}  // namespace tessarine::sync
