// What Canvas lists for one course, read once per run and nothing else: the
// course, its tabs, pages (with bodies where wanted), folders, files,
// assignments and their groups, discussions (with their replies where they
// changed), quizzes, announcements, calendar events and modules, the
// student's totals and the feedback on their work, as plain values.
// Deciding what to do with them is the plan's job (sync_plan.hpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/canvas/canvas_api.hpp"
#include "sync/canvas/canvas_items.hpp"
#include "sync/canvas/item_key.hpp"
#include "sync/pipeline/sync_log.hpp"

namespace tessarine::sync {

struct ListedPage {
  std::string key;  // item_key: by page_id, else by its address name
  long long id = 0;
  std::string url;  // Canvas's address name ("cell-basics")
  std::string title;
  std::string updated_at;
  std::string html_url;
  bool locked = false;
  std::optional<std::string> body;  // HTML, when fetched (wanted and not locked)
};

struct ListedFolder {
  long long id = 0;
  long long parent_id = 0;  // 0: the root folder ("course files") itself
  std::string name;
};

struct ListedFile {
  long long id = 0;
  long long folder_id = 0;
  std::string display_name;
  std::uint64_t size = 0;
  std::string updated_at;
  std::string content_type;
  std::string url;  // the download address; empty when Canvas gives none
  bool locked = false;
};

struct ListedAssignment {
  long long id = 0;
  std::string name;
  std::string due_at;
  std::string updated_at;
  bool handed_in = false;
  bool published = true;
  std::string description;  // HTML
  std::string unlock_at;
  std::string lock_at;
  std::string html_url;
  std::vector<std::string> submission_types;
  std::vector<RubricCriterion> rubric;
  long long group_id = 0;
  long long quiz_id = 0;        // a classic quiz's own assignment
  long long discussion_id = 0;  // a graded discussion's own assignment
  GradeFacts grade;             // points possible and the student's score
};

struct ListedGroup {
  long long id = 0;
  std::string name;
  std::optional<double> weight;  // percent
};

// One entry of a discussion's thread as the topic's full view gives it; a
// deleted one keeps its place (and its replies) without its text.
struct ListedReply {
  long long id = 0;
  std::string author;  // the participant's display name; empty when Canvas names nobody
  bool mine = false;   // written by the student
  std::string created_at;
  std::string message;  // HTML; empty when deleted
  bool deleted = false;
  std::vector<ListedReply> replies;
};

// What this run knows of a discussion's replies.
enum class RepliesKnown {
  none,        // Canvas lists none, or won't show them
  read,        // read from the topic's view now: `replies`
  kept,        // as they were last written, Canvas's count and time unchanged: `kept_replies`
  after_post,  // Canvas shows them only once the student has posted
};

struct ListedDiscussion {
  long long id = 0;
  std::string title;
  std::string message;  // HTML
  std::string posted_at;
  std::string updated_at;
  std::string author;
  std::string html_url;
  long long assignment_id = 0;  // graded
  // What the topic list says of the replies, which decides whether the view is asked for.
  std::optional<long long> reply_count;  // nothing when Canvas doesn't say
  std::string last_reply_at;
  bool require_initial_post = false;
  RepliesKnown replies_known = RepliesKnown::none;
  bool hidden_by_view = false;  // after_post because the view refused, not because the list said so
  std::vector<ListedReply> replies;
  std::string kept_replies;  // the note's replies section as last written
};

struct ListedQuiz {
  long long id = 0;
  std::string title;
  std::string description;  // HTML
  std::string due_at;
  std::string unlock_at;
  std::string lock_at;
  std::string updated_at;
  std::string html_url;
  std::optional<long long> time_limit;  // minutes
  std::optional<long long> allowed_attempts;
  std::optional<double> points;
  long long assignment_id = 0;
};

struct ListedAnnouncement {
  long long id = 0;
  std::string title;
  std::string message;  // HTML
  std::string posted_at;
  std::string html_url;
};

struct ListedEvent {
  long long id = 0;
  std::string title;
  std::string start_at;  // ISO times; an all-day event's start is its day
  std::string end_at;
  bool all_day = false;
  std::string all_day_date;  // "YYYY-MM-DD", for an all-day event
  std::string location_name;
  std::string location_address;
  std::string description;  // HTML
  std::string html_url;
};

struct ListedModuleItem {
  std::string type;  // Page, File, SubHeader, ExternalUrl, Assignment, …
  std::string title;
  std::string page_url;
  long long content_id = 0;
  std::string external_url;
  std::string html_url;
};

struct ListedModule {
  long long id = 0;
  std::string name;
  std::vector<ListedModuleItem> items;
};

// A list of one kind, and whether Canvas gave all of it: what is missing from
// a whole list is gone from Canvas, what is missing from a partial one is not.
template <class T>
struct Listed {
  std::vector<T> items;
  bool whole = false;
};

struct CourseListing {
  long long id = 0;
  std::string name;
  std::string course_code;
  std::string term_name;
  std::string created_at;
  std::string syllabus_html;
  bool files_tab_hidden = false;

  Listed<ListedModule> modules;
  Listed<ListedPage> pages;
  Listed<ListedFolder> folders;
  Listed<ListedFile> files;
  Listed<ListedAnnouncement> announcements;
  std::time_t announcements_from = 0;  // the window asked for starts here
  Listed<ListedAssignment> assignments;
  Listed<ListedGroup> groups;
  bool weighted_groups = false;  // the course weights its assignment groups
  // The student's totals as the course list gave them; nothing when hidden.
  std::optional<double> current_score;
  std::string current_grade;
  Listed<ListedDiscussion> discussions;
  Listed<ListedQuiz> quizzes;
  // The class's calendar events from some weeks back to some months ahead.
  Listed<ListedEvent> events;
  // The student's own work: one per assignment Canvas gave a submission for.
  Listed<Feedback> feedback;

  // Items whose answers couldn't be read, each named for the log.
  std::vector<std::string> unreadable;
  // Record keys of items Canvas lists but whose answers couldn't be used:
  // their last notes stand, and nothing counts them gone.
  std::set<std::string> unread_keys;
};

// The assignments written as assignments: a graded discussion or a classic
// quiz is written once, as itself, unless its own list doesn't have it.
std::set<long long> assignments_with_own_notes(const CourseListing& listing);

// One class of the student's course list.
struct ListedCourse {
  long long id = 0;
  std::string name;
  ApiJson source;  // as the list gave it: the class's reader takes its term and totals from it
  std::string term_name{};  // empty when Canvas names no term
};

struct CourseList {
  std::vector<ListedCourse> courses;  // open ones, in Canvas's order, each once
  std::vector<std::string> skipped;   // a log line for each one left out
};

// The classes of the course list that can be synced: each with an id, once,
// and open (one not open yet comes with no name).
CourseList read_course_list(const std::vector<ApiJson>& items);

// What the fetch needs to know of earlier runs, to ask for no more than it must.
struct ListingHints {
  // Whether a page's body is wanted (changed since last time, or its note is gone).
  std::function<bool(const std::string& key, std::string_view updated_at)> wants_body;
  // The files a page's body linked to when it was last read.
  std::function<std::vector<long long>(const std::string& key)> linked_files;
  // A discussion's replies section as its note last showed it, when they were
  // read at this reply count and last reply time (and the note is there);
  // nothing asks for the topic's view again.
  std::function<std::optional<std::string>(const std::string& key, long long reply_count,
                                           std::string_view last_reply_at)>
      kept_replies;
  // Whether the last run recorded the item (its note may stand in for this
  // run's answer); nothing known when unset.
  std::function<bool(const std::string& key)> recorded;
  // The student's own user id, to tell their replies; 0 when unknown.
  long long student_id = 0;
};

// Reads one course. Fails only where the whole run must stop (Canvas
// unreachable); a part Canvas refuses (401, 403, 404) is left out with a log
// line, and an item whose answer can't be read is left out with a log line
// and named in `unreadable`.
ApiResult<CourseListing> fetch_course_listing(CanvasApi& api, SyncLog& log, const ApiJson& course,
                                              const ListingHints& hints);

// Whether an error ends the whole run rather than one item or part of it.
bool stops_run(const ApiError& error);

// Whether Canvas refused a part of a course rather than failing.
bool is_refusal(const ApiError& error);

}  // namespace tessarine::sync
