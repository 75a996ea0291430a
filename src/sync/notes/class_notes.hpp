// The notes of a class's work: one per assignment, discussion and quiz.
// Each is built from plain facts already read from Canvas, its description
// already converted to Markdown, so the same facts always give the same
// bytes. What Canvas shows the student of their own work (the grade, the
// comments, the rubric assessment) is the note's last section, "Feedback":
// a grade that comes later merges with what the student wrote above it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sync/canvas/canvas_items.hpp"
#include "sync/notes/note_text.hpp"

namespace tessarine::sync {

// A file attached to a comment: embedded where it was downloaded, else named.
struct CommentFileShown {
  std::string name;
  std::string path;  // vault-relative; empty when it couldn't be placed
};

struct CommentShown {
  std::string author;
  std::string created_at;
  std::string text;  // plain text
  std::vector<CommentFileShown> files;
  std::string media_url;   // an audio or video comment
  std::string media_type;  // "audio", "video"
  bool mine = false;       // written by the student
};

// One rubric criterion as it was assessed.
struct RubricMark {
  std::string criterion;
  std::optional<double> points;
  std::optional<double> points_possible;
  std::string rating;
  std::string comments;
};

// What Canvas shows the student of their work on one assignment.
struct FeedbackFacts {
  GradeFacts grade;  // with the assignment's points possible and grading type
  std::string submitted_at;
  std::optional<long long> attempt;
  std::vector<CommentShown> comments;  // oldest first
  std::vector<RubricMark> rubric;      // in the rubric's order
};

// "## Feedback" and what follows it, ending in a newline.
std::string feedback_section(const FeedbackFacts& facts);

struct AssignmentFacts {
  FrontMatter fields;  // canvas_type is set by the builder
  std::string name;
  std::string due_at;     // Canvas's ISO times; empty when unset
  std::string unlock_at;  // available from
  std::string lock_at;    // available until
  std::optional<double> points;
  std::vector<std::string> submission_types;  // Canvas's words: "online_upload", …
  std::string description;                    // Markdown
  std::vector<RubricCriterion> rubric;
  std::optional<FeedbackFacts> feedback;
};

// One reply of a discussion as its note shows it, its text already Markdown.
struct ReplyFacts {
  std::string author;  // display name; empty when Canvas names nobody
  bool mine = false;   // the student's own
  std::string posted_at;
  bool deleted = false;  // its place and replies kept, its text gone
  std::string text;      // Markdown
  std::vector<ReplyFacts> replies{};
};

struct DiscussionFacts {
  FrontMatter fields;
  std::string title;
  std::string posted_at;
  std::string author;  // display name; empty when Canvas gives none
  bool graded = false;
  std::string due_at;  // of its assignment, when graded
  std::optional<double> points;
  std::string html_url;
  std::string message;  // Markdown
  std::string replies;  // replies_section or replies_after_posting; empty when none
  std::optional<FeedbackFacts> feedback;  // when graded
};

struct QuizFacts {
  FrontMatter fields;
  std::string title;
  std::string due_at;
  std::string unlock_at;
  std::string lock_at;
  std::optional<long long> time_limit_minutes;  // nothing: no limit
  std::optional<long long> allowed_attempts;    // -1: unlimited
  std::optional<double> points;
  std::string html_url;
  std::string description;                // Markdown
  std::optional<FeedbackFacts> feedback;  // when it has an assignment
};

std::string assignment_note(const AssignmentFacts& facts);
std::string discussion_note(const DiscussionFacts& facts);

// A discussion's "Replies" section: each reply a quote headed by its author
// and time, a reply to it a quote within that one, so every line of a reply
// (paragraphs, lists, tables) stays inside it in Obsidian's reading view.
// Empty when there are no replies.
std::string replies_section(const std::vector<ReplyFacts>& replies);
// The section where Canvas shows the replies only to students who have posted.
std::string replies_after_posting(std::string_view html_url);
std::string quiz_note(const QuizFacts& facts);

// Canvas's submission type as a student reads it: "online_upload" is
// "file upload", "on_paper" is "on paper".
std::string submission_type_words(std::string_view type);

}  // namespace tessarine::sync
