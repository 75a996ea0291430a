/*
 * Turns Canvas's JSON answers for one course into a CourseListing. A Reader fetches each part of
 * the course in a fixed order through CanvasApi and logs to SyncLog. It fills each list, the whole
 * flags that say a list was read complete, the unreadable entries and the unread keys that tell
 * the notes what to keep. The free helpers read typed members leniently, giving zero, empty or
 * nothing for a missing or mistyped member instead of failing. Refused or unreadable parts are
 * skipped with a log line, and only an error stops_run calls fatal ends the run.
 */
#include "sync/canvas/course_listing.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "sync/convert/html_file_links.hpp"
#include "sync/notes/note_text.hpp"

namespace tessarine::sync {
namespace {

std::string text(const ApiJson& object, const char* key) {
  return string_member(object, key);
}

// Reads an id. An integer member is returned as is and a string of digits only is converted.
// Anything else gives 0: a non-object, a missing member, a float, a signed or empty string.
// Callers treat 0 as no id.
long long number(const ApiJson& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end()) return 0;
  if (found->is_number_integer()) return found->get<long long>();
  if (found->is_string()) {
    // Some Canvas ids arrive as strings (module items' content ids on some
    // installs); anything else is no id.
    const std::string digits = found->get<std::string>();
    // At most 18 digits keeps std::stoll from overflowing: the largest, 999,999,999,999,999,999,
    // is below 2^63-1 (about 9.22e18), while 19 digits could exceed it.
    if (!digits.empty() && digits.size() < 19 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoll(digits);
    }
  }
  return 0;
}

// Missing, non-integer, zero and negative sizes all read as 0, so a negative value never wraps
// into a huge unsigned size.
std::uint64_t size_of(const ApiJson& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  const long long value = found->get<long long>();
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// True only for a member that is a JSON boolean true; a string "true" or the number 1 reads false.
bool flag(const ApiJson& object, const char* key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Any JSON number, integer or float, is read as a double. A numeric string or a missing member
// gives nothing, which GradeFacts keeps apart from a score of zero.
std::optional<double> real(const ApiJson& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// Canvas keeps points and scores below a billion; a number past that (or
// one that isn't finite) is no score Canvas meant.
constexpr double kScoreLimit = 1e9;

// Written as "not below the limit" so NaN, which fails every comparison, also counts as beyond.
// E.g. 1e12, -1e9 and NaN give true, 999999999.5 gives false. An empty optional is never beyond.
bool beyond_a_score(std::optional<double> value) {
  return value && !(std::abs(*value) < kScoreLimit);
}

// Unlike number, only a true JSON integer counts, and absence stays distinct from 0.
std::optional<long long> whole_number(const ApiJson& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<long long>();
}

// Returns a reference into object, or to a default-constructed static value when object isn't an
// object or lacks key. Chained lookups such as member(member(x, "a"), "b") therefore never fail.
// The reference is valid only while object lives.
const ApiJson& member(const ApiJson& object, const char* key) {
  static const ApiJson kNone;
  if (!object.is_object()) return kNone;
  const auto found = object.find(key);
  return found == object.end() ? kNone : *found;
}

// Copies the assignment's rubric criteria and their ratings in Canvas's order. An entry that isn't
// an object isn't skipped; its fields come from the lenient readers.
std::vector<RubricCriterion> rubric_of(const ApiJson& assignment) {
  std::vector<RubricCriterion> rubric;
  const ApiJson& criteria = member(assignment, "rubric");
  if (!criteria.is_array()) return rubric;
  for (const auto& criterion : criteria) {
    RubricCriterion listed;
    listed.id = text(criterion, "id");
    listed.description = text(criterion, "description");
    listed.long_description = text(criterion, "long_description");
    listed.points = real(criterion, "points");
    const ApiJson& ratings = member(criterion, "ratings");
    if (ratings.is_array()) {
      for (const auto& rating : ratings) {
        listed.ratings.push_back({text(rating, "description"), text(rating, "long_description"),
                                  real(rating, "points"), text(rating, "id")});
      }
    }
    rubric.push_back(std::move(listed));
  }
  return rubric;
}

// A graded submission whose grade isn't posted yet: Canvas doesn't show the
// student its grade, even where an answer carries one.
bool grade_hidden(const ApiJson& submission) {
  // Hidden only when posted_at is present and null and the submission is graded, by a graded_at
  // time or the "graded" state. A submission with no posted_at member at all counts as shown.
  const ApiJson& posted_at = member(submission, "posted_at");
  return posted_at.is_null() && submission.is_object() && submission.contains("posted_at") &&
         (!text(submission, "graded_at").empty() || text(submission, "workflow_state") == "graded");
}

void read_grade(const ApiJson& submission, GradeFacts& grade) {
  // Late and missing are kept even while the grade is hidden. Score, grade text and excused stay
  // at their defaults until the grade is posted.
  grade.late = flag(submission, "late");
  grade.missing = flag(submission, "missing");
  if (grade_hidden(submission)) return;
  grade.score = real(submission, "score");
  grade.grade = text(submission, "grade");
  grade.excused = flag(submission, "excused");
}

// display_name falls back to filename, and the content type sits under the hyphenated key
// "content-type". A missing id gives 0, which comments_of uses to drop an attachment.
ListedFile file_of(const ApiJson& file) {
  ListedFile listed;
  listed.id = number(file, "id");
  listed.folder_id = number(file, "folder_id");
  listed.display_name = text(file, "display_name");
  if (listed.display_name.empty()) listed.display_name = text(file, "filename");
  listed.size = size_of(file, "size");
  listed.updated_at = text(file, "updated_at");
  listed.content_type = text(file, "content-type");
  listed.url = text(file, "url");
  listed.locked = flag(file, "locked_for_user");
  return listed;
}

// A student_id of 0 means unknown, so no comment is marked mine. Otherwise mine compares
// author_id, which number also accepts as a string of digits.
std::vector<FeedbackComment> comments_of(const ApiJson& submission, long long student_id) {
  std::vector<FeedbackComment> comments;
  const ApiJson& listed = member(submission, "submission_comments");
  if (!listed.is_array()) return comments;
  for (const auto& comment : listed) {
    if (!comment.is_object()) continue;
    FeedbackComment one;
    one.author = text(comment, "author_name");
    one.mine = student_id != 0 && number(comment, "author_id") == student_id;
    // author_name wins; the nested author's display_name fills in only when author_name is empty.
    if (one.author.empty()) one.author = text(member(comment, "author"), "display_name");
    one.created_at = text(comment, "created_at");
    one.text = text(comment, "comment");
    const ApiJson& files = member(comment, "attachments");
    if (files.is_array()) {
      for (const auto& file : files) {
        ListedFile attached = file_of(file);
        // An attachment with no id is dropped.
        if (attached.id == 0) continue;
        one.files.push_back({attached.id, std::move(attached.display_name), attached.size,
                             std::move(attached.updated_at), std::move(attached.content_type),
                             std::move(attached.url)});
      }
    }
    // A comment with no media_comment gets the static value from member, so both media fields come
    // out empty.
    const ApiJson& media = member(comment, "media_comment");
    one.media_url = text(media, "url");
    one.media_type = text(media, "media_type");
    comments.push_back(std::move(one));
  }
  // Oldest first; an unreadable time goes last, in Canvas's order.
  std::stable_sort(comments.begin(), comments.end(), [](const auto& a, const auto& b) {
    const auto left = parse_iso_time(a.created_at);
    const auto right = parse_iso_time(b.created_at);
    // A strict weak order: readable times come before unreadable ones, and two unreadable times
    // compare equal, so stable_sort keeps Canvas's order among them. E.g. times [none, 10:00,
    // 09:00] sort to [09:00, 10:00, none].
    if (!left || !right) return left.has_value() && !right.has_value();
    return *left < *right;
  });
  return comments;
}

// Builds one submission's Feedback. grade_hidden suppresses both the grade and the rubric
// assessment, while comments are kept either way.
Feedback feedback_of(const ApiJson& submission, long long student_id) {
  Feedback feedback;
  feedback.assignment_id = number(submission, "assignment_id");
  feedback.workflow_state = text(submission, "workflow_state");
  read_grade(submission, feedback.grade);
  feedback.submitted_at = text(submission, "submitted_at");
  if (!feedback.submitted_at.empty()) {
    // The attempt is read only when submitted_at is set, so unsubmitted work shows no attempt
    // number.
    feedback.attempt = whole_number(submission, "attempt");
  }
  feedback.comments = comments_of(submission, student_id);
  const ApiJson& assessment = member(submission, "rubric_assessment");
  if (assessment.is_object() && !grade_hidden(submission)) {
    // rubric_assessment is an object keyed by criterion id. Each value that is an object gives
    // points, rating id and comments; other values are skipped.
    for (const auto& [criterion, rated] : assessment.items()) {
      if (!rated.is_object()) continue;
      feedback.rubric.push_back(
          {criterion, real(rated, "points"), text(rated, "rating_id"), text(rated, "comments")});
    }
  }
  return feedback;
}

// Deeper than any thread Canvas shows: a deeper reply is shown at this depth.
constexpr int kDeepestReply = 8;

// The author's name comes from the participants map by user_id, falling back to user_name. A
// deleted entry keeps its id, author and time but gets no message.
ListedReply reply_of(const ApiJson& entry, const std::map<long long, std::string>& names,
                     long long student_id) {
  ListedReply reply;
  reply.id = number(entry, "id");
  const long long author = number(entry, "user_id");
  if (const auto found = names.find(author); found != names.end()) reply.author = found->second;
  if (reply.author.empty()) reply.author = text(entry, "user_name");
  reply.mine = student_id != 0 && author == student_id;
  reply.created_at = text(entry, "created_at");
  reply.deleted = flag(entry, "deleted");
  if (!reply.deleted) reply.message = text(entry, "message");
  return reply;
}

// Recursive walk of Canvas's nested view, with depth 1 for top-level entries. An id already in
// seen drops the entry together with its whole subtree. Entries with id 0 are never deduplicated.
void add_replies(const ApiJson& entries, std::vector<ListedReply>& into,
                 const std::map<long long, std::string>& names, long long student_id,
                 std::set<long long>& seen, int depth) {
  if (!entries.is_array()) return;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    ListedReply reply = reply_of(entry, names, student_id);
    if (reply.id != 0 && !seen.insert(reply.id).second) continue;
    const ApiJson& deeper = member(entry, "replies");
    // Below depth 8 the children are built into reply.replies before the reply is moved in. At
    // depth 8 the reply is pushed first and its descendants follow it flat on the same level,
    // still at depth 8. So a depth-10 reply lands after its depth-8 ancestor, keeping the thread's
    // pre-order.
    if (depth < kDeepestReply) {
      add_replies(deeper, reply.replies, names, student_id, seen, depth + 1);
      into.push_back(std::move(reply));
    } else {
      // Past the deepest level, replies follow their parent on its level.
      into.push_back(std::move(reply));
      add_replies(deeper, into, names, student_id, seen, depth);
    }
  }
}

// Puts a reply under its parent (beside it past the deepest level); false
// when the parent isn't in the thread.
bool place_reply(std::vector<ListedReply>& level, long long parent_id, ListedReply& reply,
                 int depth) {
  // Depth-first search for parent_id, where depth is the depth of level. Below 8 the reply nests
  // under the parent; at 8 it goes to the end of the parent's level. The reply is moved only on
  // success, so a false result leaves it intact for the caller to append.
  for (auto& candidate : level) {
    if (candidate.id == parent_id) {
      if (depth < kDeepestReply) {
        candidate.replies.push_back(std::move(reply));
      } else {
        level.push_back(std::move(reply));
      }
      return true;
    }
    if (place_reply(candidate.replies, parent_id, reply, depth + 1)) return true;
  }
  return false;
}

// The thread of a topic's full view: its entries in Canvas's order, each with
// its replies, then those posted since Canvas last made the view, under
// their parents. Nothing when the answer isn't a view.
std::optional<std::vector<ListedReply>> thread_of(const ApiJson& answer, long long student_id) {
  // Nothing only when view isn't an array; an empty array gives an empty thread.
  const ApiJson& view = member(answer, "view");
  if (!view.is_array()) return std::nullopt;
  std::map<long long, std::string> names;
  const ApiJson& participants = member(answer, "participants");
  if (participants.is_array()) {
    for (const auto& person : participants) {
      // emplace keeps the first name for a participant id listed twice.
      names.emplace(number(person, "id"), text(person, "display_name"));
    }
  }
  std::vector<ListedReply> thread;
  std::set<long long> seen;
  // seen is shared with new_entries below, so an entry already in the view isn't added a second
  // time.
  add_replies(view, thread, names, student_id, seen, 1);
  const ApiJson& newer = member(answer, "new_entries");
  if (newer.is_array()) {
    for (const auto& entry : newer) {
      if (!entry.is_object()) continue;
      ListedReply reply = reply_of(entry, names, student_id);
      if (reply.id != 0 && !seen.insert(reply.id).second) continue;
      const long long parent_id = number(entry, "parent_id");
      // A parent id of 0, or a parent not in the thread, puts the reply at the top level after the
      // view's entries.
      if (parent_id == 0 || !place_reply(thread, parent_id, reply, 1)) {
        thread.push_back(std::move(reply));
      }
    }
  }
  return thread;
}

// 401, 403 and 404 count as refusals: Canvas won't give the part to this student.
bool is_refusal_status(long status) {
  return status == 401 || status == 403 || status == 404;
}

// A plain status error reads e.g. "Canvas answered 503". Other errors give their detail on one
// line, or a fixed text when the detail is empty.
std::string why(const ApiError& error) {
  if (error.status != 0 && error.kind == ApiError::Kind::status) {
    return "Canvas answered " + std::to_string(error.status);
  }
  return error.detail.empty() ? std::string("the answer wasn't readable") : one_line(error.detail);
}

// Reads one course into listing_. run moves listing_ out, so each Reader serves one run. The api,
// log, course JSON and hints are held by reference and must outlive the Reader.
class Reader {
 public:
  Reader(CanvasApi& api, SyncLog& log, const ApiJson& course, const ListingHints& hints)
      : api_(api), log_(log), course_(course), hints_(hints) {
    // The id and name come from the course-list entry. prefix_ is the base path of every
    // course-scoped request, and shown_ starts each log line.
    listing_.id = number(course, "id");
    listing_.name = text(course, "name");
    shown_ = one_line(listing_.name);
    prefix_ = "/api/v1/courses/" + std::to_string(listing_.id);
  }

  ApiResult<CourseListing> run();

 private:
  // A list of a part that Canvas may refuse; nothing when refused or
  // unreadable, and `refused_` says which.
  ApiResult<std::optional<std::vector<ApiJson>>> list_part(const std::string& what,
                                                           const std::string& target);
  // Reset at every list_part call, so it must be read right after the call it describes, as
  // read_pages and read_feedback do.
  bool refused_ = false;  // of the last list_part that gave nothing
  // Set by read_files and read by read_linked_files, after later lists have overwritten refused_.
  bool files_refused_ = false;
  // One object for one item; nothing (with a log line) when it can't be had.
  ApiResult<std::optional<ApiJson>> item(const std::string& what, const std::string& target);
  void skipped(const std::string& what, const std::string& reason);
  // An item Canvas lists whose answer can't be used: left out of this run,
  // its last note kept, counted with the unreadable.
  void unread(const std::string& key, const std::string& what, const std::string& reason);
  // False (with a log line) for an id already seen in this list.
  bool first_time(std::set<std::string>& seen, const std::string& id, const std::string& what);

  ApiResult<void> read_details();
  ApiResult<void> read_modules();
  ApiResult<void> read_pages();
  ApiResult<void> read_files();
  ApiResult<void> read_announcements();
  ApiResult<void> read_assignments();
  ApiResult<void> read_groups();
  ApiResult<void> read_discussions();
  ApiResult<void> read_replies(ListedDiscussion& topic);
  // A topic's replies that couldn't be read: an earlier note stands as it
  // is; a topic new to the vault gets its note without them, asked again on
  // the next run.
  void replies_unread(const std::string& key, const std::string& what, const std::string& reason);
  ApiResult<void> read_quizzes();
  ApiResult<void> read_events();
  ApiResult<void> read_feedback();
  ApiResult<void> read_linked_files();
  std::vector<long long> links_in(std::string_view html) const;

  CanvasApi& api_;
  SyncLog& log_;
  const ApiJson& course_;
  const ListingHints& hints_;
  CourseListing listing_;
  std::string shown_;
  std::string prefix_;
  // Ids of tabs hidden from the student, filled by read_details; only "files" is consulted.
  std::set<std::string> hidden_tabs_;
  // Filled by read_details; read_announcements takes the term's start from it.
  ApiJson term_;
};

// Four outcomes: a complete list; a cut-short list, discarded and counted unreadable; a fatal
// error returned as unexpected; or an empty optional, with refused_ set or an unreadable entry
// added. A refusal isn't counted unreadable, so callers can treat a refused part as absent rather
// than unsure.
ApiResult<std::optional<std::vector<ApiJson>>> Reader::list_part(const std::string& what,
                                                                 const std::string& target) {
  refused_ = false;
  auto items = api_.get_list(target);
  if (items && items->complete) return std::optional<std::vector<ApiJson>>(std::move(items->items));
  if (items) {
    // Part of a list is not the list: nothing may look gone because of it.
    listing_.unreadable.push_back(shown_ + ": the list of " + what);
    log_.step(shown_ + ": Canvas's list of " + what + " was cut short; skipped it.");
    return std::optional<std::vector<ApiJson>>();
  }
  if (stops_run(items.error())) return std::unexpected(items.error());
  if (is_refusal(items.error())) {
    refused_ = true;
    log_.step(shown_ + ": Canvas didn't give its " + what + " (" +
              std::to_string(items.error().status) + "); skipped them.");
  } else if (items.error().kind == ApiError::Kind::unreadable && items.error().status == 200) {
    listing_.unreadable.push_back(shown_ + ": the list of " + what);
    log_.step(shown_ + ": Canvas's list of " + what + " wasn't readable; skipped it.");
  } else {
    listing_.unreadable.push_back(shown_ + ": the list of " + what);
    log_.step(shown_ + ": couldn't read the list of " + what + " (" + why(items.error()) +
              "); skipped it.");
  }
  return std::optional<std::vector<ApiJson>>();
}

// The single-object version of list_part. A successful answer that isn't a JSON object counts as
// unreadable. A refusal is only logged, not counted, which read_linked_files uses to tell a dead
// link from an unsure one.
ApiResult<std::optional<ApiJson>> Reader::item(const std::string& what, const std::string& target) {
  auto answer = api_.get(target);
  if (answer && answer->is_object()) return std::optional<ApiJson>(std::move(*answer));
  if (answer) {
    listing_.unreadable.push_back(shown_ + ": " + what);
    log_.step(shown_ + ": couldn't read " + what + " (not what Canvas gives); skipped it.");
    return std::optional<ApiJson>();
  }
  if (stops_run(answer.error())) return std::unexpected(answer.error());
  if (is_refusal(answer.error())) {
    log_.step(shown_ + ": Canvas didn't give " + what + " (" +
              std::to_string(answer.error().status) + "); skipped it.");
  } else {
    listing_.unreadable.push_back(shown_ + ": " + what);
    log_.step(shown_ + ": couldn't read " + what + " (" + why(answer.error()) + "); skipped it.");
  }
  return std::optional<ApiJson>();
}

void Reader::skipped(const std::string& what, const std::string& reason) {
  log_.step(shown_ + ": skipped " + what + ": " + reason + ".");
}

void Reader::unread(const std::string& key, const std::string& what, const std::string& reason) {
  listing_.unreadable.push_back(shown_ + ": " + what);
  listing_.unread_keys.insert(key);
  log_.step(shown_ + ": couldn't read " + what + " (" + reason + "); skipped it.");
}

// Ids are compared as strings. An id of 0 from number's fallback counts like any other, so a
// second item without an id is dropped as a repeat.
bool Reader::first_time(std::set<std::string>& seen, const std::string& id,
                        const std::string& what) {
  if (seen.insert(id).second) return true;
  skipped(what, "Canvas listed it twice; kept the first");
  return false;
}

ApiResult<void> Reader::read_details() {
  // Failing to get the details isn't fatal: the course-list entry stands in for term, code,
  // creation time and syllabus.
  auto details =
      TRY(item("the course's details", prefix_ + "?include[]=syllabus_body&include[]=term"));
  const ApiJson& source = details ? *details : course_;
  // The term comes from the details when present, else from the course entry, else a null value.
  term_ = source.contains("term") ? source["term"] : course_.value("term", ApiJson());
  listing_.term_name = text(term_, "name");
  listing_.course_code = text(source, "course_code");
  listing_.created_at = text(source, "created_at");
  listing_.syllabus_html = text(source, "syllabus_body");

  auto tabs = TRY(list_part("tabs", prefix_ + "/tabs"));
  if (tabs) {
    for (const auto& tab : *tabs) {
      // A tab counts as hidden when flagged hidden or when its visibility is "none".
      if (flag(tab, "hidden") || text(tab, "visibility") == "none")
        hidden_tabs_.insert(text(tab, "id"));
    }
  }
  // A refused or unreadable tabs list leaves this false, so the Files list is then read as usual.
  listing_.files_tab_hidden = hidden_tabs_.contains("files");
  return {};
}

ApiResult<void> Reader::read_modules() {
  auto modules = TRY(list_part("modules", prefix_ + "/modules?include[]=items"));
  if (!modules) return {};
  // Marks the modules read complete; read_pages relies on this before using modules in place of a
  // refused pages list.
  listing_.modules.whole = true;
  std::set<std::string> seen;
  for (auto& module : *modules) {
    const long long id = number(module, "id");
    if (!first_time(seen, std::to_string(id), "module " + std::to_string(id))) continue;
    ListedModule listed;
    listed.id = id;
    listed.name = text(module, "name");
    std::vector<ApiJson> items;
    if (module.contains("items") && module["items"].is_array()) {
      for (auto& entry : module["items"]) items.push_back(std::move(entry));
    } else if (const std::string items_url = text(module, "items_url"); !items_url.empty()) {
      // Canvas leaves the items out of large modules.
      auto fetched = TRY(list_part("module items", items_url));
      if (fetched) items = std::move(*fetched);
    }
    for (const auto& entry : items) {
      ListedModuleItem line;
      line.type = text(entry, "type");
      line.title = text(entry, "title");
      line.page_url = text(entry, "page_url");
      line.content_id = number(entry, "content_id");
      line.external_url = text(entry, "external_url");
      line.html_url = text(entry, "html_url");
      listed.items.push_back(std::move(line));
    }
    listing_.modules.items.push_back(std::move(listed));
  }
  return {};
}

ApiResult<void> Reader::read_pages() {
  std::vector<ApiJson> summaries;
  auto listed = TRY(list_part("pages", prefix_ + "/pages"));
  if (listed) {
    listing_.pages.whole = true;
    summaries = std::move(*listed);
  } else if (refused_ && listing_.modules.whole) {
    // With the Pages tab hidden, the pages reachable through the modules are
    // all the student has, fetched one by one. A list that couldn't be read
    // proves nothing about the rest.
    std::set<std::string> asked;
    // The substitute list is whole only if every page the modules link was fetched; any refused or
    // unreadable page makes it partial.
    bool whole = true;
    for (const auto& module : listing_.modules.items) {
      for (const auto& line : module.items) {
        // Each page address is fetched once, even when several module items link it.
        if (line.type != "Page" || line.page_url.empty() || !asked.insert(line.page_url).second) {
          continue;
        }
        auto page = TRY(item("page " + one_line(line.page_url),
                             prefix_ + "/pages/" + percent_encode(line.page_url)));
        if (page) {
          summaries.push_back(std::move(*page));
        } else {
          whole = false;
        }
      }
    }
    listing_.pages.whole = whole;
  }
  std::set<std::string> seen;
  for (auto& summary : summaries) {
    ListedPage page;
    page.id = number(summary, "page_id");
    page.url = text(summary, "url");
    page.title = text(summary, "title");
    const std::string named = "page \"" + one_line(page.title) + "\"";
    // Only an explicit published: false skips a page; a missing or non-boolean flag counts as
    // published.
    if (summary.contains("published") && summary["published"].is_boolean() &&
        !summary["published"].get<bool>()) {
      skipped(named, "it isn't published");
      continue;
    }
    // Keyed by page_id when given, else by url, so a page answered without page_id still gets a
    // key; one with neither is skipped.
    if (page.id != 0) {
      page.key = item_key(ItemKind::page, page.id);
    } else if (!page.url.empty()) {
      page.key = item_key(ItemKind::page_by_url, std::string_view(page.url));
    } else {
      skipped(named, "Canvas gave it neither an id nor an address");
      continue;
    }
    // Repeats are judged by key, so a page listed once by id and once by url isn't caught here.
    if (!first_time(seen, page.key, named)) continue;
    page.updated_at = text(summary, "updated_at");
    page.html_url = text(summary, "html_url");
    page.locked = flag(summary, "locked_for_user");
    if (summary.contains("body") && summary["body"].is_string()) {
      page.body = summary["body"].get<std::string>();
    }
    // With no wants_body hint every body is wanted. With one, the hint decides from the key and
    // updated_at whether this page's text is needed.
    const bool wanted = !hints_.wants_body || hints_.wants_body(page.key, page.updated_at);
    // A body already present in the answer, as a page fetched one by one may carry, saves a second
    // request.
    if (wanted && !page.body && !page.url.empty()) {
      auto full = TRY(item(named, prefix_ + "/pages/" + percent_encode(page.url)));
      if (!full) {
        // Left out of this run: its last note stays, and nothing counts it gone.
        listing_.pages.whole = false;
        continue;
      }
      if (full->contains("body") && (*full)["body"].is_string()) {
        page.body = (*full)["body"].get<std::string>();
      }
      if (flag(*full, "locked_for_user")) page.locked = true;
    }
    // An unwanted body is dropped even if the answer carried one, so a set body always means text
    // read this run. For a page without one, read_linked_files asks hints_.linked_files instead.
    if (!wanted) page.body.reset();
    listing_.pages.items.push_back(std::move(page));
  }
  return {};
}

ApiResult<void> Reader::read_files() {
  // With the tab hidden no list is read, so folders and files stay not whole and read_linked_files
  // builds the files list from links.
  if (listing_.files_tab_hidden) {
    log_.step(shown_ +
              ": the Files tab is hidden; fetching the files its pages and modules link to.");
    return {};
  }
  auto folders = TRY(list_part("folders", prefix_ + "/folders"));
  auto files = TRY(list_part("files", prefix_ + "/files"));
  // Captured here because every later list_part resets refused_.
  files_refused_ = !files && refused_;
  if (folders) {
    listing_.folders.whole = true;
    std::set<std::string> seen;
    for (const auto& folder : *folders) {
      ListedFolder listed;
      listed.id = number(folder, "id");
      listed.parent_id = number(folder, "parent_folder_id");
      listed.name = text(folder, "name");
      if (!first_time(seen, std::to_string(listed.id),
                      "folder \"" + one_line(listed.name) + "\"")) {
        continue;
      }
      listing_.folders.items.push_back(std::move(listed));
    }
  }
  if (files) {
    listing_.files.whole = true;
    std::set<std::string> seen;
    for (const auto& file : *files) {
      const long long id = number(file, "id");
      const std::string named = "file \"" + one_line(text(file, "display_name")) + "\"";
      if (id == 0) {
        skipped(named, "Canvas gave it no id");
        continue;
      }
      if (!first_time(seen, std::to_string(id), named)) continue;
      // file_of fills the fields; the id was already checked non-zero and unique above.
      listing_.files.items.push_back(file_of(file));
    }
  }
  return {};
}

ApiResult<void> Reader::read_announcements() {
  // From the term's start (else 180 days back) to tomorrow; Canvas's own
  // default covers only a few weeks.
  const std::time_t now = std::time(nullptr);
  // 180 days is 15,552,000 seconds back. A term start in the past replaces it, even if it is older
  // than that; a start in the future is ignored.
  std::time_t from = now - 180L * 24 * 3600;
  if (auto start = parse_iso_time(text(term_, "start_at")); start && *start < now) from = *start;
  listing_.announcements_from = from;
  // The window ends 24 hours after now.
  auto announcements = TRY(list_part(
      "announcements", "/api/v1/announcements?context_codes[]=course_" +
                           std::to_string(listing_.id) + "&start_date=" + iso_time_utc(from) +
                           "&end_date=" + iso_time_utc(now + 24 * 3600)));
  if (!announcements) return {};
  listing_.announcements.whole = true;
  std::set<std::string> seen;
  for (const auto& announcement : *announcements) {
    ListedAnnouncement listed;
    listed.id = number(announcement, "id");
    listed.title = text(announcement, "title");
    const std::string named = "announcement \"" + one_line(listed.title) + "\"";
    if (listed.id == 0) {
      skipped(named, "Canvas gave it no id");
      continue;
    }
    if (!first_time(seen, std::to_string(listed.id), named)) continue;
    listed.message = text(announcement, "message");
    listed.posted_at = text(announcement, "posted_at");
    listed.html_url = text(announcement, "html_url");
    listing_.announcements.items.push_back(std::move(listed));
  }
  return {};
}

ApiResult<void> Reader::read_assignments() {
  auto assignments = TRY(list_part("assignments", prefix_ + "/assignments?include[]=submission"));
  if (!assignments) return {};
  listing_.assignments.whole = true;
  std::set<std::string> seen;
  for (const auto& assignment : *assignments) {
    ListedAssignment listed;
    listed.id = number(assignment, "id");
    listed.name = text(assignment, "name");
    if (!first_time(seen, std::to_string(listed.id),
                    "assignment \"" + one_line(listed.name) + "\"")) {
      continue;
    }
    listed.due_at = text(assignment, "due_at");
    listed.updated_at = text(assignment, "updated_at");
    // A copy rather than a reference, so a missing submission can be an empty object; every reader
    // below then finds nothing in it.
    const ApiJson submission = assignment.is_object() && assignment.contains("submission")
                                   ? assignment["submission"]
                                   : ApiJson::object();
    const std::string state = text(submission, "workflow_state");
    // Handed in when there is a submission time or the state is submitted, graded or
    // pending_review.
    listed.handed_in = !text(submission, "submitted_at").empty() || state == "submitted" ||
                       state == "graded" || state == "pending_review";
    // A student never sees an unpublished one; if Canvas says so anyway, it isn't theirs yet.
    const ApiJson& published = member(assignment, "published");
    // A missing or non-boolean published counts as published.
    listed.published = !published.is_boolean() || published.get<bool>();
    listed.description = text(assignment, "description");
    listed.unlock_at = text(assignment, "unlock_at");
    listed.lock_at = text(assignment, "lock_at");
    listed.html_url = text(assignment, "html_url");
    const ApiJson& types = member(assignment, "submission_types");
    if (types.is_array()) {
      for (const auto& type : types) {
        if (type.is_string()) listed.submission_types.push_back(type.get<std::string>());
      }
    }
    listed.rubric = rubric_of(assignment);
    listed.group_id = number(assignment, "assignment_group_id");
    // quiz_id is taken only when the assignment is flagged as a quiz; otherwise it stays unset.
    if (flag(assignment, "is_quiz_assignment")) listed.quiz_id = number(assignment, "quiz_id");
    // discussion_topic is a nested object; without it the static value from member gives an id of
    // 0.
    listed.discussion_id = number(member(assignment, "discussion_topic"), "id");
    listed.grade.points_possible = real(assignment, "points_possible");
    listed.grade.grading_type = text(assignment, "grading_type");
    read_grade(submission, listed.grade);
    // Any out-of-range points_possible, score or criterion points marks the whole assignment
    // unreadable. E.g. points_possible 1e12 gives it an unread key, clears its grade and rubric,
    // and marks its linked discussion and quiz keys too.
    bool odd_number =
        beyond_a_score(listed.grade.points_possible) || beyond_a_score(listed.grade.score);
    for (const auto& criterion : listed.rubric) odd_number |= beyond_a_score(criterion.points);
    if (odd_number) {
      unread(item_key(ItemKind::assignment, listed.id),
             "assignment \"" + one_line(listed.name) + "\"", "a number no score can be");
      // Still listed, for its due day; its numbers unknown and its note kept.
      if (listed.discussion_id != 0) {
        listing_.unread_keys.insert(item_key(ItemKind::discussion, listed.discussion_id));
      }
      if (listed.quiz_id != 0)
        listing_.unread_keys.insert(item_key(ItemKind::quiz, listed.quiz_id));
      // Cleared after the check, so no partial numbers reach the listing; the assignment is still
      // listed below unless it is unpublished.
      listed.grade = GradeFacts{};
      listed.rubric.clear();
    }
    if (!listed.published) {
      log_.step(shown_ + ": assignment \"" + one_line(listed.name) +
                "\" isn't published; left it out.");
      continue;
    }
    listing_.assignments.items.push_back(std::move(listed));
  }
  return {};
}

ApiResult<void> Reader::read_groups() {
  // The totals the student sees come with the course list; a course that
  // hides them leaves them out there.
  const ApiJson& enrollments = member(course_, "enrollments");
  // Only the first student enrollment is read, under either type name. An absent computed score or
  // grade stays empty.
  if (enrollments.is_array()) {
    for (const auto& enrollment : enrollments) {
      const std::string type = text(enrollment, "type");
      if (type != "student" && type != "StudentEnrollment") continue;
      listing_.current_score = real(enrollment, "computed_current_score");
      listing_.current_grade = text(enrollment, "computed_current_grade");
      // An out-of-range total is dropped and counted unreadable, with no item key to keep.
      if (beyond_a_score(listing_.current_score)) {
        listing_.current_score.reset();
        listing_.unreadable.push_back(shown_ + ": the current score");
        log_.step(shown_ +
                  ": couldn't read the current score (a number no score can be); left "
                  "it out.");
      }
      break;
    }
  }
  // Whether the course weights its assignment groups, read from the course entry rather than from
  // the groups list.
  listing_.weighted_groups = flag(course_, "apply_assignment_group_weights");
  auto groups = TRY(list_part("assignment groups", prefix_ + "/assignment_groups"));
  if (!groups) return {};
  listing_.groups.whole = true;
  std::set<std::string> seen;
  for (const auto& group : *groups) {
    ListedGroup listed;
    listed.id = number(group, "id");
    listed.name = text(group, "name");
    if (!first_time(seen, std::to_string(listed.id),
                    "assignment group \"" + one_line(listed.name) + "\"")) {
      continue;
    }
    // The group's weight, kept as nothing when Canvas gives no number.
    listed.weight = real(group, "group_weight");
    listing_.groups.items.push_back(std::move(listed));
  }
  return {};
}

ApiResult<void> Reader::read_discussions() {
  auto topics = TRY(list_part("discussions", prefix_ + "/discussion_topics"));
  if (!topics) return {};
  listing_.discussions.whole = true;
  std::set<std::string> seen;
  for (const auto& topic : *topics) {
    ListedDiscussion listed;
    listed.id = number(topic, "id");
    listed.title = text(topic, "title");
    if (!first_time(seen, std::to_string(listed.id),
                    "discussion \"" + one_line(listed.title) + "\"")) {
      continue;
    }
    const ApiJson& published = member(topic, "published");
    // first_time runs before this check, so a repeat is logged even for an unpublished topic,
    // which is then dropped without a log line.
    if (published.is_boolean() && !published.get<bool>()) continue;
    listed.message = text(topic, "message");
    listed.posted_at = text(topic, "posted_at");
    listed.updated_at = text(topic, "updated_at");
    listed.author = text(member(topic, "author"), "display_name");
    if (listed.author.empty()) listed.author = text(topic, "user_name");
    listed.html_url = text(topic, "html_url");
    listed.assignment_id = number(topic, "assignment_id");
    // Nothing when Canvas gives no integer count; read_replies then can't match kept replies and
    // fetches the view.
    listed.reply_count = whole_number(topic, "discussion_subentry_count");
    listed.last_reply_at = text(topic, "last_reply_at");
    listed.require_initial_post = flag(topic, "require_initial_post");
    const ApiJson& can_see = member(topic, "user_can_see_posts");
    // When user_can_see_posts is false, replies show only after the student posts, so no request
    // is made. Otherwise the view is read when the count is unknown or positive. A count of 0
    // leaves replies_known as ListedDiscussion sets it.
    if (can_see.is_boolean() && !can_see.get<bool>()) {
      listed.replies_known = RepliesKnown::after_post;
    } else if (!listed.reply_count || *listed.reply_count > 0) {
      TRY(read_replies(listed));
    }
    listing_.discussions.items.push_back(std::move(listed));
  }
  return {};
}

void Reader::replies_unread(const std::string& key, const std::string& what,
                            const std::string& reason) {
  // With no recorded hint, or for a topic that already has a note, this is an ordinary unread item
  // whose note is kept. Only a topic the hint reports as unrecorded is counted unreadable without
  // an unread key, so its note is written without the replies.
  if (!hints_.recorded || hints_.recorded(key)) return unread(key, what, reason);
  listing_.unreadable.push_back(shown_ + ": " + what);
  log_.step(shown_ + ": couldn't read " + what + " (" + reason + "); wrote the note without them.");
}

// The topic's full view is asked for only when the list's reply count or
// last reply time moved since the replies were last written.
ApiResult<void> Reader::read_replies(ListedDiscussion& topic) {
  const std::string key = item_key(ItemKind::discussion, topic.id);
  if (topic.reply_count && hints_.kept_replies) {
    // kept_replies hands back the stored thread when it still fits the count and last reply time;
    // then no request is made.
    if (auto kept = hints_.kept_replies(key, *topic.reply_count, topic.last_reply_at)) {
      topic.replies_known = RepliesKnown::kept;
      topic.kept_replies = std::move(*kept);
      return {};
    }
  }
  const std::string named = "the replies of discussion \"" + one_line(topic.title) + "\"";
  // This request bypasses list_part and item, so its errors are sorted here: fatal, the
  // initial-post refusal, other refusals, then unreadable.
  auto view = api_.get(prefix_ + "/discussion_topics/" + std::to_string(topic.id) +
                       "/view?include_new_entries=1");
  if (!view) {
    if (stops_run(view.error())) return std::unexpected(view.error());
    // Canvas's answer to a student who hasn't posted where posting comes first.
    if (view.error().kind == ApiError::Kind::status && view.error().status == 403 &&
        (topic.require_initial_post ||
         view.error().detail.find("require_initial_post") != std::string::npos)) {
      topic.replies_known = RepliesKnown::after_post;
      topic.hidden_by_view = true;
      return {};
    }
    // Other refusals leave the replies unknown without counting anything unreadable.
    if (is_refusal(view.error())) {
      log_.step(shown_ + ": Canvas didn't give " + named + " (" +
                std::to_string(view.error().status) + "); left them out.");
      return {};
    }
    // Busy or broken: the note keeps the replies it has, and the next run asks again.
    replies_unread(key, named, why(view.error()));
    return {};
  }
  // The student id marks the student's own replies; nothing comes back when the answer has no view
  // array.
  auto thread = thread_of(*view, hints_.student_id);
  if (!thread) {
    replies_unread(key, named, "not what Canvas gives");
    return {};
  }
  topic.replies_known = RepliesKnown::read;
  topic.replies = std::move(*thread);
  return {};
}

ApiResult<void> Reader::read_quizzes() {
  auto quizzes = TRY(list_part("quizzes", prefix_ + "/quizzes"));
  if (!quizzes) return {};
  listing_.quizzes.whole = true;
  std::set<std::string> seen;
  for (const auto& quiz : *quizzes) {
    ListedQuiz listed;
    listed.id = number(quiz, "id");
    listed.title = text(quiz, "title");
    if (!first_time(seen, std::to_string(listed.id), "quiz \"" + one_line(listed.title) + "\"")) {
      continue;
    }
    const ApiJson& published = member(quiz, "published");
    if (published.is_boolean() && !published.get<bool>()) continue;
    listed.description = text(quiz, "description");
    listed.due_at = text(quiz, "due_at");
    listed.unlock_at = text(quiz, "unlock_at");
    listed.lock_at = text(quiz, "lock_at");
    listed.updated_at = text(quiz, "updated_at");
    listed.html_url = text(quiz, "html_url");
    listed.time_limit = whole_number(quiz, "time_limit");
    listed.allowed_attempts = whole_number(quiz, "allowed_attempts");
    listed.points = real(quiz, "points_possible");
    if (beyond_a_score(listed.points)) {
      unread(item_key(ItemKind::quiz, listed.id), "quiz \"" + one_line(listed.title) + "\"",
             "a number no score can be");
      continue;
    }
    listed.assignment_id = number(quiz, "assignment_id");
    listing_.quizzes.items.push_back(std::move(listed));
  }
  return {};
}

// The student's own submissions, every assignment's in one list, with the
// comments and rubric assessments on them. Canvas gives no sign of a new
// comment or a newly posted grade short of this list, so it is read on every
// sync (one page for most classes).
ApiResult<void> Reader::read_feedback() {
  auto submissions =
      TRY(list_part("submissions", prefix_ + "/students/submissions?include[]=submission_comments"
                                             "&include[]=rubric_assessment"));
  if (!submissions) {
    // A refusal means Canvas gives no feedback here: the feedback list stays not whole and no keys
    // are marked.
    if (refused_) return {};
    // The work's notes keep the feedback they show until it can be read
    // again; work new to the vault gets its note without it meanwhile.
    const auto keep = [this](const std::string& key) {
      // Only work that already has a note, or every item when there is no recorded hint, gets an
      // unread key; new work is written without feedback.
      if (!hints_.recorded || hints_.recorded(key)) listing_.unread_keys.insert(key);
    };
    for (const auto& assignment : listing_.assignments.items) {
      keep(item_key(ItemKind::assignment, assignment.id));
    }
    for (const auto& topic : listing_.discussions.items) {
      // Only discussions and quizzes tied to an assignment carry a submission, so only those are
      // kept.
      if (topic.assignment_id != 0) keep(item_key(ItemKind::discussion, topic.id));
    }
    for (const auto& quiz : listing_.quizzes.items) {
      if (quiz.assignment_id != 0) keep(item_key(ItemKind::quiz, quiz.id));
    }
    return {};
  }
  listing_.feedback.whole = true;
  std::set<std::string> seen;
  for (const auto& submission : *submissions) {
    Feedback feedback = feedback_of(submission, hints_.student_id);
    // A submission with no assignment id is dropped silently; a repeat is logged and dropped.
    if (feedback.assignment_id == 0 ||
        !first_time(seen, std::to_string(feedback.assignment_id),
                    "the submission to assignment " + std::to_string(feedback.assignment_id))) {
      continue;
    }
    // An out-of-range score or rubric point clears both, while comments, flags and the grade text
    // stay.
    bool odd_number = beyond_a_score(feedback.grade.score);
    for (const auto& rated : feedback.rubric) odd_number |= beyond_a_score(rated.points);
    if (odd_number) {
      feedback.grade.score.reset();
      feedback.rubric.clear();
      // Its assignment's own answer said the same, and was counted then.
      if (listing_.unread_keys.contains(item_key(ItemKind::assignment, feedback.assignment_id))) {
        listing_.feedback.items.push_back(std::move(feedback));
        continue;
      }
      listing_.unreadable.push_back(shown_ + ": the submission to assignment " +
                                    std::to_string(feedback.assignment_id));
      log_.step(shown_ + ": couldn't read the score of the submission to assignment " +
                std::to_string(feedback.assignment_id) +
                " (a number no score can be); left it out.");
    }
    // Kept even with its numbers cleared, so the comments still reach the note.
    listing_.feedback.items.push_back(std::move(feedback));
  }
  return {};
}

// Four weeks back (what was just missed still matters) to half a year ahead.
ApiResult<void> Reader::read_events() {
  // 28 days back and 183 ahead are 2,419,200 and 15,811,200 seconds.
  const std::time_t now = std::time(nullptr);
  const std::time_t from = now - 28L * 24 * 3600;
  const std::time_t until = now + 183L * 24 * 3600;
  auto events = TRY(list_part(
      "calendar events", "/api/v1/calendar_events?type=event&context_codes[]=course_" +
                             std::to_string(listing_.id) + "&start_date=" + iso_time_utc(from) +
                             "&end_date=" + iso_time_utc(until)));
  if (!events) return {};
  listing_.events.whole = true;
  std::set<std::string> seen;
  for (const auto& event : *events) {
    ListedEvent listed;
    listed.id = number(event, "id");
    listed.title = text(event, "title");
    const std::string named = "calendar event \"" + one_line(listed.title) + "\"";
    if (listed.id == 0) {
      // An event with no id can't be told apart from the others, so it is skipped with a log line.
      skipped(named, "Canvas gave it no id");
      continue;
    }
    if (!first_time(seen, std::to_string(listed.id), named)) continue;
    // Deleted and hidden events are not on the student's calendar.
    if (text(event, "workflow_state") == "deleted" || flag(event, "hidden")) continue;
    listed.start_at = text(event, "start_at");
    listed.end_at = text(event, "end_at");
    listed.all_day = flag(event, "all_day");
    listed.all_day_date = text(event, "all_day_date");
    listed.location_name = text(event, "location_name");
    listed.location_address = text(event, "location_address");
    listed.description = text(event, "description");
    listed.html_url = text(event, "html_url");
    listing_.events.items.push_back(std::move(listed));
  }
  return {};
}

// File ids linked from HTML, judged by linked_file_ids against the API's base address and this
// course's id.
std::vector<long long> Reader::links_in(std::string_view html) const {
  return html_links::linked_file_ids(html, api_.base(), listing_.id);
}

// With the Files tab hidden, the files the course's pages, syllabus,
// announcements, work and modules point at are fetched one by one. With the
// list whole, so are those it leaves out: media a teacher put in through the
// editor sit in a folder students' lists don't show, yet students may open.
ApiResult<void> Reader::read_linked_files() {
  // list_whole means a Files list was read complete; its files and folders are then known, and
  // only links outside it are fetched.
  const bool list_whole = !listing_.files_tab_hidden && listing_.files.whole;
  std::set<long long> listed;
  std::set<long long> folders;
  if (list_whole) {
    for (const auto& file : listing_.files.items) listed.insert(file.id);
    for (const auto& folder : listing_.folders.items) folders.insert(folder.id);
  }
  std::vector<long long> wanted;
  for (const auto& module : listing_.modules.items) {
    for (const auto& line : module.items) {
      // Module File items point at their file by content_id; an id of 0 is dropped below.
      if (line.type == "File") wanted.push_back(line.content_id);
    }
  }
  for (const auto& page : listing_.pages.items) {
    // A page with no body this run uses the ids its last note recorded through
    // hints_.linked_files, or none without that hint.
    const auto ids = page.body ? links_in(*page.body)
                               : (hints_.linked_files ? hints_.linked_files(page.key)
                                                      : std::vector<long long>{});
    wanted.insert(wanted.end(), ids.begin(), ids.end());
  }
  for (long long id : links_in(listing_.syllabus_html)) wanted.push_back(id);
  for (const auto& announcement : listing_.announcements.items) {
    for (long long id : links_in(announcement.message)) wanted.push_back(id);
  }
  for (const auto& assignment : listing_.assignments.items) {
    for (long long id : links_in(assignment.description)) wanted.push_back(id);
  }
  for (const auto& topic : listing_.discussions.items) {
    for (long long id : links_in(topic.message)) wanted.push_back(id);
  }
  for (const auto& quiz : listing_.quizzes.items) {
    for (long long id : links_in(quiz.description)) wanted.push_back(id);
  }
  for (const auto& event : listing_.events.items) {
    for (long long id : links_in(event.description)) wanted.push_back(id);
  }
  std::set<long long> seen;
  // Without a Files list to go by (a hidden tab, or one Canvas refuses), what
  // the course links to is the list; a list that couldn't be read leaves the
  // files unsure.
  const bool by_links = listing_.files_tab_hidden || files_refused_;
  // Whole when the Files list was whole. Without a usable list, whole only when modules and pages
  // were read whole, since their links make the list. A Files list that was unreadable rather than
  // hidden or refused leaves this false from the start.
  bool whole = list_whole || (by_links && listing_.modules.whole && listing_.pages.whole);
  for (long long id : wanted) {
    // Skips id 0, files already listed and repeats. E.g. wanted [5, 0, 7, 5] with 7 listed fetches
    // only 5.
    if (id == 0 || listed.contains(id) || !seen.insert(id).second) continue;
    // Comparing the count before and after tells a refusal, which item doesn't count, from an
    // unreadable answer, which it does.
    const std::size_t unreadable_before = listing_.unreadable.size();
    auto file = TRY(item("file " + std::to_string(id), prefix_ + "/files/" + std::to_string(id)));
    if (!file) {
      // Beside a whole list, a link Canvas refuses is a dead link and leaves
      // the list whole; an answer that couldn't be read leaves it unsure.
      if (!list_whole || listing_.unreadable.size() != unreadable_before) whole = false;
      continue;
    }
    ListedFile found = file_of(*file);
    // The requested id is kept, whatever id the answer carries.
    found.id = id;
    // Outside a folder the list shows, a linked file sits at the top of Files.
    if (!folders.contains(found.folder_id)) found.folder_id = 0;
    listing_.files.items.push_back(std::move(found));
  }
  // Without the Files list, what the course links to is the list; it is
  // whole when every source was read.
  listing_.files.whole = whole;
  return {};
}

// The order matters. read_details sets term_ and files_tab_hidden; read_pages needs modules.whole;
// read_feedback walks assignments, discussions and quizzes and the unread keys marked before it;
// read_linked_files needs files_refused_ and every body. A step's fatal error ends the run through
// TRY.
ApiResult<CourseListing> Reader::run() {
  TRY(read_details());
  TRY(read_modules());
  TRY(read_pages());
  TRY(read_files());
  TRY(read_announcements());
  TRY(read_assignments());
  TRY(read_groups());
  TRY(read_discussions());
  TRY(read_quizzes());
  TRY(read_events());
  TRY(read_feedback());
  TRY(read_linked_files());
  // listing_ is moved out, so run serves a single call.
  return std::move(listing_);
}

}  // namespace

// Only a plain status error with 401, 403 or 404 counts; an error of another kind with the same
// status doesn't.
bool is_refusal(const ApiError& error) {
  return error.kind == ApiError::Kind::status && is_refusal_status(error.status);
}

// Whatever is neither a refusal nor accepted by is_item_failure ends the whole run; list_part,
// item and read_replies check this first.
bool stops_run(const ApiError& error) {
  // A part Canvas refuses (its 401 included) is skipped, not the run.
  return !is_refusal(error) && !is_item_failure(error);
}

// Needs a true JSON integer id, so a string id is skipped as no id, unlike number's leniency. A
// repeat keeps the first, and a course closed by date is skipped with a message.
CourseList read_course_list(const std::vector<ApiJson>& items) {
  CourseList list;
  std::set<long long> seen;
  for (const auto& course : items) {
    const long long id = whole_number(course, "id").value_or(0);
    if (id == 0) {
      list.skipped.push_back("Skipped a class Canvas gave no id.");
      continue;
    }
    if (!seen.insert(id).second) {
      list.skipped.push_back("Skipped class " + std::to_string(id) +
                             ": Canvas listed it twice; kept the first.");
      continue;
    }
    if (flag(course, "access_restricted_by_date")) {
      list.skipped.push_back("Skipped class " + std::to_string(id) + ": it isn't open yet.");
      continue;
    }
    // The term is copied as a value, null when absent, and its name is stored beside the course
    // JSON.
    const ApiJson term = course.is_object() ? course.value("term", ApiJson()) : ApiJson();
    list.courses.push_back({id, text(course, "name"), course, text(term, "name")});
  }
  return list;
}

// An assignment whose discussion or quiz is itself listed is left out, as that item shows it. The
// rest get their own notes, including those whose linked discussion or quiz isn't in the listing.
std::set<long long> assignments_with_own_notes(const CourseListing& listing) {
  std::set<long long> discussions, quizzes, own;
  for (const auto& topic : listing.discussions.items) discussions.insert(topic.id);
  for (const auto& quiz : listing.quizzes.items) quizzes.insert(quiz.id);
  for (const auto& assignment : listing.assignments.items) {
    if (assignment.discussion_id != 0 && discussions.contains(assignment.discussion_id)) continue;
    if (assignment.quiz_id != 0 && quizzes.contains(assignment.quiz_id)) continue;
    own.insert(assignment.id);
  }
  return own;
}

ApiResult<CourseListing> fetch_course_listing(CanvasApi& api, SyncLog& log, const ApiJson& course,
                                              const ListingHints& hints) {
  // A temporary Reader for each call, so its state and listing start fresh for every course.
  return Reader(api, log, course, hints).run();
}

}  // namespace tessarine::sync
