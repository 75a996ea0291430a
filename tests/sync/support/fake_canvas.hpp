// A small Canvas school of our own over real HTTPS: the REST API on
// https://127.0.0.1:PORT and the file store on https://localhost:PORT (the
// same server under a second host name), with a certificate authority made
// at run time. Tests change the school between runs and read back what the
// engine asked for.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_server.hpp"

namespace tessarine::testing {

struct FakePage {
  long long id = 0;
  std::string url;  // Canvas's address name
  std::string title;
  std::string body;
  std::string updated_at = "2026-09-01T10:00:00Z";
  bool locked = false;      // listed, but its body is withheld
  bool unreadable = false;  // its own answer isn't valid UTF-8
  bool published = true;
};

struct FakeFile {
  long long id = 0;
  std::string display_name;
  long long folder_id = 0;  // 0: the root folder
  std::string content;
  std::string content_type = "application/pdf";
  std::string updated_at = "2026-09-01T10:00:00Z";
  bool expired = false;        // the file store answers with a login page
  long long listed_size = -1;  // the size Canvas lists, when not the content's
  // In a folder hidden from students ("Uploaded Media"): left out of the
  // Files list, yet given by its own address.
  bool unlisted = false;
};

struct FakeRating {
  std::string description{};
  double points = 0;
  std::string long_description{};
};

struct FakeCriterion {
  std::string description{};
  double points = 0;
  std::vector<FakeRating> ratings{};
  std::string long_description{};
};

// A file attached to a comment on the student's work.
struct FakeCommentFile {
  long long id = 0;
  std::string display_name{};
  std::string content{};
  std::string content_type = "application/pdf";
};

struct FakeComment {
  std::string author{};
  std::string created_at{};
  std::string comment{};
  std::vector<FakeCommentFile> files{};
  std::string media_url{};  // a media comment's address
  std::string media_type{};
};

// The assessment of one criterion of the assignment's rubric.
struct FakeMark {
  std::optional<double> points{};
  int rating = -1;  // the criterion's rating, by place; -1: none
  std::string comments{};
};

struct FakeAssignment {
  long long id = 0;
  std::string name{};
  std::string due_at{};  // empty: no due date
  // The student's submission.
  std::string workflow_state = "unsubmitted";
  std::string submitted_at{};
  std::optional<double> score{};  // nothing until graded (or while hidden)
  std::string grade{};
  bool excused = false;
  bool late = false;
  bool missing = false;
  // The assignment itself.
  std::string description{};
  std::optional<double> points_possible{};
  std::vector<std::string> submission_types = {"online_upload"};
  std::string grading_type = "points";
  std::string unlock_at{};
  std::string lock_at{};
  std::vector<FakeCriterion> rubric{};
  long long group_id = 0;
  bool published = true;
  long long quiz_id = 0;        // a classic quiz's own assignment
  long long discussion_id = 0;  // a graded discussion's own assignment
  std::string updated_at = "2026-09-01T10:00:00Z";
  // The feedback on the student's work. A grade not posted comes back with
  // its score still in it and posted_at null: the engine must not show it.
  bool posted = true;
  long long attempt = 1;
  std::vector<FakeComment> comments{};
  std::map<int, FakeMark> marks{};  // by the criterion's place in the rubric
};

struct FakeAssignmentGroup {
  long long id = 0;
  std::string name{};
  double weight = 0;  // percent; counts only when the course weights groups
};

// One entry of a topic's thread.
struct FakeEntry {
  long long id = 0;
  long long user_id = 0;  // a participant of the topic; FakeCanvas::kStudentId is the student
  std::string message{};
  std::string created_at = "2026-09-04T10:00:00Z";
  bool deleted = false;
  std::vector<FakeEntry> replies{};
};

struct FakeDiscussion {
  long long id = 0;
  std::string title{};
  std::string message{};
  std::string posted_at = "2026-09-03T15:00:00Z";
  std::string author{};         // display name
  long long assignment_id = 0;  // graded: its assignment in the course's list
  std::string updated_at = "2026-09-03T15:00:00Z";
  // The topic's full view: its thread and who wrote in it (id to name).
  std::vector<FakeEntry> entries{};
  std::map<long long, std::string> participants{};
  // Posted since the view was made: listed apart, each with its parent (0: the topic).
  std::vector<std::pair<long long, FakeEntry>> new_entries{};
  // The view answers 403 "require_initial_post" until the student has an entry.
  bool require_initial_post = false;
  bool lists_who_can_see = true;  // the list gives user_can_see_posts
  int view_status = 0;            // when set, the view answers it (Retry-After 0)
};

struct FakeQuiz {
  long long id = 0;
  std::string title{};
  std::string description{};
  std::string quiz_type = "assignment";  // practice_quiz, graded_survey, survey
  std::string due_at{};
  std::string unlock_at{};
  std::string lock_at{};
  std::optional<long long> time_limit{};  // minutes; nothing: no limit
  long long allowed_attempts = 1;         // -1: unlimited
  std::optional<double> points_possible{};
  long long assignment_id = 0;
  bool published = true;
  std::string updated_at = "2026-09-01T10:00:00Z";
};

struct FakeAnnouncement {
  long long id = 0;
  std::string title;
  std::string message;
  std::string posted_at;
};

struct FakeEvent {
  long long id = 0;
  std::string title{};
  std::string start_at{};
  std::string end_at{};
  bool all_day = false;
  std::string all_day_date{};
  std::string location_name{};
  std::string location_address{};
  std::string description{};
  std::string workflow_state = "active";
  bool hidden = false;
};

struct FakeModuleItem {
  std::string type;  // Page, File, ExternalUrl, SubHeader
  std::string title;
  std::string page_url;
  long long content_id = 0;
  std::string external_url;
};

struct FakeModule {
  long long id = 0;
  std::string name;
  std::vector<FakeModuleItem> items;
  bool items_left_out = false;  // only through its items_url
};

struct FakeCourse {
  long long id = 0;
  std::string name;
  std::string course_code;
  std::string term_name;
  std::string term_start;  // empty: a term without dates
  std::string syllabus;
  bool restricted = false;    // not open yet
  bool files_hidden = false;  // the Files tab hidden, its lists refused
  bool pages_refused = false;
  // When set, the pages' (or files') list answers this body with this
  // status instead: a broken list.
  std::optional<std::pair<int, std::string>> pages_answer{};
  std::optional<std::pair<int, std::string>> files_answer{};
  std::vector<FakeEvent> events{};
  int events_status = 0;                     // when set, the calendar's list answers it
  std::map<long long, std::string> folders;  // id to name, all under the root
  std::vector<FakePage> pages;
  std::vector<FakeFile> files;
  std::vector<FakeAssignment> assignments;
  std::vector<FakeAnnouncement> announcements;
  std::vector<FakeModule> modules;
  // Grades: groups and their weights, and the totals the student sees.
  std::vector<FakeAssignmentGroup> assignment_groups;
  bool weighted_groups = false;  // apply_assignment_group_weights
  bool hide_totals = false;      // no computed score or grade on the enrollment
  std::optional<double> current_score;
  std::string current_grade;
  std::vector<FakeDiscussion> discussions;
  std::vector<FakeQuiz> quizzes;
  int discussions_status = 0;  // when set, the discussion list answers it
  int submissions_status = 0;  // when set, the submissions list answers it
  int quizzes_status = 0;      // when set, the quiz list answers it
  // The student's enrollment: "active", or "completed" once the term or the
  // teacher ended the class. A class its teacher concluded is "completed"
  // itself, and a student's course list holds it only when asked for that
  // state.
  std::string enrollment_state = "active";
  bool concluded_by_teacher = false;
};

// What the school answered, one line per request: "HOST PATH?QUERY auth|-".
struct RequestRecord {
  std::string host;  // "127.0.0.1" or "localhost"
  std::string path;
  std::string query;
  bool authorized = false;  // an Authorization header arrived
};

class FakeCanvas {
 public:
  static constexpr const char* kToken = "student-token-1234";
  static constexpr long long kStudentId = 77;  // /users/self

  // Closed after each answer, a connection costs a new handshake for every
  // request; Canvas keeps its connections open, and the benchmark's school
  // does too.
  enum class Connections { closed_after_each, kept_open };

  explicit FakeCanvas(Connections connections = Connections::closed_after_each);
  ~FakeCanvas();

  std::string base() const { return server_.base(); }
  const std::string& root_pem() const { return authority_.root_pem(); }

  // The school; lock() around changes made while the engine may run.
  std::mutex& lock() { return lock_; }
  std::vector<FakeCourse> courses;

  // The next this many API answers are throttled (403 "Rate Limit Exceeded"
  // and 429 by turns, Retry-After 0).
  std::atomic<int> throttle_next{0};
  // Every API answer but /users/self is this status (Retry-After 0) while set.
  std::atomic<int> failing_status{0};
  std::atomic<bool> token_revoked{false};
  // When set, the list of the student's concluded classes answers it.
  std::atomic<int> concluded_list_status{0};
  // Lists' rel="next" links point at the file store's host instead.
  std::atomic<bool> next_links_off_host{false};

  // Called with each request's path before it is answered (tests use it to
  // break the vault at a chosen moment of a run).
  std::function<void(const std::string& path)> on_request;

  std::vector<RequestRecord> requests() const;
  void forget_requests();
  // Requests whose path starts with the prefix.
  std::size_t count(const std::string& path_prefix) const;

 private:
  void route();
  const FakeCourse* course(long long id) const;
  std::string next_base() const;

  TestAuthority authority_;
  HttpsServer server_;
  mutable std::mutex lock_;
  mutable std::mutex log_lock_;
  std::vector<RequestRecord> requests_;
};

// Two terms, three courses: "Biology 101" (pages with links, math, tables;
// folders and files, one expired link; 130 assignments to pass a page of
// 100; announcements), "History: Rome & Greece" (Files tab hidden; files
// reached through modules and page links) and a course not open yet.
std::vector<FakeCourse> small_school();

// Two classes with everything a student's grades page holds: "Chemistry 201"
// (weighted groups, totals shown; assignments with rubrics and submissions
// in every state, graded and ungraded discussions, a classic quiz and a
// practice quiz) and "Ethics 110" (unweighted groups, totals hidden, its quiz
// list answered 403 and its discussion list 404).
std::vector<FakeCourse> whole_class_school();

}  // namespace tessarine::testing
