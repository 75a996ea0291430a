/*
 * Serves a fake Canvas REST API from an in-process cpp-httplib server so sync code can be tested
 * against it. Tests set the course data in courses and switches such as token_revoked,
 * throttle_next, failing_status and per-course status fields. The pre-routing handler then logs
 * each request and checks host, token, throttling and forced failures before any route runs. Route
 * lambdas build nlohmann::json from that data under lock_, and list routes go through send_page
 * for Canvas-style slicing and Link headers. Download links redirect to a /store route on the
 * other base address. small_school and whole_class_school return ready-made course sets.
 */
#include "support/fake_canvas.hpp"

#include <algorithm>
#include <set>

namespace tessarine::testing {
namespace {

using nlohmann::json;

std::string host_of(const httplib::Request& request) {
  const std::string host = request.get_header_value("Host");
  return host.substr(0, host.rfind(':'));
}

// Reads the index-th regex capture of the route pattern as a number; the routes only capture \d+,
// so the text is always digits.
long long id_at(const httplib::Request& request, int index) {
  return std::stoll(request.matches[index].str());
}

void send_json(httplib::Response& response, const json& value) {
  response.set_content(value.dump(), "application/json; charset=utf-8");
}

// The body is sent as given under a JSON content type even when it is plain text, as in the 403
// rate-limit and require_initial_post answers, so clients see what Canvas sends in those cases.
void refuse(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json; charset=utf-8");
}

// Canvas's paging: per_page (default 10, at most 100), page from 1, and a
// Link header with rel="current", "first" and, while more remain, "next".
void send_page(const httplib::Request& request, httplib::Response& response,
               const std::string& base, const std::string& next_base, const json& items) {
  // per_page defaults to 10 and is clamped to 1..100, and a page of 0 is raised to 1, so a request
  // asking for 500 gets 100 items per page.
  std::size_t per_page = 10;
  if (request.has_param("per_page")) per_page = std::stoul(request.get_param_value("per_page"));
  per_page = std::clamp<std::size_t>(per_page, 1, 100);
  std::size_t page = 1;
  if (request.has_param("page"))
    page = std::max<std::size_t>(1, std::stoul(request.get_param_value("page")));
  json slice = json::array();
  // Page p covers indexes (p-1)*per_page through p*per_page-1: with 25 items and per_page 10, page
  // 3 gives items 20..24, and a page past the end gives an empty array, not an error.
  for (std::size_t at = (page - 1) * per_page; at < items.size() && at < page * per_page; ++at) {
    slice.push_back(items[at]);
  }
  // The next address keeps the query it was asked with, page changed.
  std::string query;
  // Every parameter except page is copied back in the order request.params holds it, and repeated
  // names such as state[] each appear again, so following next repeats the same filters.
  for (const auto& [name, value] : request.params) {
    if (name == "page") continue;
    query += (query.empty() ? "" : "&") + name + "=" + value;
  }
  // With no other parameters the address is host + path + "?page=N"; otherwise page=N is appended
  // after the copied query.
  const auto address = [&](std::size_t number, const std::string& host) {
    return host + request.path + "?" + query + (query.empty() ? "" : "&") +
           "page=" + std::to_string(number);
  };
  std::string link = "<" + address(page, base) + ">; rel=\"current\"";
  // A next link appears only while items remain past this page: with 25 items and per_page 10,
  // page 2 has one (20 < 25) and page 3 does not (30 is not below 25). Only the next link uses
  // next_base, so a test can move it to the other host while current and first stay on base.
  if (page * per_page < items.size()) {
    link += ",<" + address(page + 1, next_base) + ">; rel=\"next\"";
  }
  link += ",<" + address(1, base) + ">; rel=\"first\"";
  // All links share one comma-joined Link header, in the order current, next, first.
  response.set_header("Link", link);
  send_json(response, slice);
}

// A folder_id of 0 maps to the course's root folder, course.id * 1000 (101 gives 101000), the same
// root the folders route lists. A negative listed_size reports the true content length, and any
// other value is reported instead of it. The url leads to the download route, which redirects to
// /store.
json file_json(const FakeFile& file, const FakeCourse& course, const std::string& base) {
  return {{"id", file.id},
          {"display_name", file.display_name},
          {"filename", file.display_name},
          {"folder_id", file.folder_id == 0 ? course.id * 1000 : file.folder_id},
          {"size", file.listed_size >= 0 ? static_cast<std::size_t>(file.listed_size)
                                         : file.content.size()},
          {"content-type", file.content_type},
          {"updated_at", file.updated_at},
          {"modified_at", file.updated_at},
          {"locked_for_user", false},
          {"url", base + "/files/" + std::to_string(file.id) +
                      "/download?download_frd=1&verifier=v" + std::to_string(file.id)}};
}

json page_json(const FakePage& page, const FakeCourse& course, const std::string& base,
               bool with_body) {
  json value = {
      {"url", page.url},
      {"title", page.title},
      {"updated_at", page.updated_at},
      {"published", page.published},
      {"locked_for_user", page.locked},
      {"html_url", base + "/courses/" + std::to_string(course.id) + "/pages/" + page.url}};
  if (page.id != 0) value["page_id"] = page.id;
  // A locked page never carries a body, even on the single-page fetch that asks for one; the list
  // route passes false, so listed pages have none either.
  if (with_body && !page.locked) value["body"] = page.body;
  return value;
}

// Empty text becomes JSON null, so none of the fields built with it can carry an empty string.
json optional_text(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

// What the topic list tells of a thread: its entries, the last one's time,
// and whether the student wrote one.
struct ThreadFacts {
  // Counts entries not marked deleted, replies and new_entries included.
  long long count = 0;
  // The latest created_at seen, compared as text, which orders timestamps correctly as long as
  // they share one format; deleted entries still move it.
  std::string last;
  // Set when any entry not marked deleted has kStudentId as its user.
  bool students = false;
};

// Walks the entry and then its replies depth first, so a reply at any depth counts the same as a
// top-level entry.
void add_thread_facts(const FakeEntry& entry, ThreadFacts& facts) {
  if (!entry.deleted) ++facts.count;
  facts.last = std::max(facts.last, entry.created_at);
  facts.students |= entry.user_id == FakeCanvas::kStudentId && !entry.deleted;
  for (const auto& reply : entry.replies) add_thread_facts(reply, facts);
}

ThreadFacts thread_facts(const FakeDiscussion& topic) {
  ThreadFacts facts;
  for (const auto& entry : topic.entries) add_thread_facts(entry, facts);
  // new_entries are counted too, so the topic list reports them in its count and last time even
  // though the view only shows them with include_new_entries=1.
  for (const auto& [parent, entry] : topic.new_entries) add_thread_facts(entry, facts);
  return facts;
}

// Canvas's entry in a view: a deleted one without its message or author.
json entry_json(const FakeEntry& entry, long long parent_id) {
  // A parent_id of 0 marks a top-level entry and is sent as null.
  json value = {{"id", entry.id},
                {"parent_id", parent_id == 0 ? json(nullptr) : json(parent_id)},
                {"created_at", entry.created_at},
                {"updated_at", entry.created_at}};
  // A deleted entry keeps its id, times and replies, but loses user_id and message.
  if (entry.deleted) {
    value["deleted"] = true;
  } else {
    value["user_id"] = entry.user_id;
    value["message"] = entry.message;
  }
  json replies = json::array();
  for (const auto& reply : entry.replies) replies.push_back(entry_json(reply, entry.id));
  // The replies member is left out, not sent empty, for an entry that has no replies.
  if (!replies.empty()) value["replies"] = replies;
  return value;
}

template <class T>
json optional_value(const std::optional<T>& value) {
  // An empty optional gives null, and any set value, including 0, is sent as itself.
  return value ? json(*value) : json(nullptr);
}

std::string course_address(const std::string& base, const FakeCourse& course) {
  return base + "/courses/" + std::to_string(course.id);
}

// Criteria are named by position from 0, so the first is "_c0". The rubric in assignment_json and
// the marks in submission_json both number this way, which lets a mark name a criterion the rubric
// lists.
std::string criterion_id(int place) {
  return "_c" + std::to_string(place);
}

// rating_id(0, 1) gives "r0_1": the second rating of the first criterion.
std::string rating_id(int criterion, int place) {
  return "r" + std::to_string(criterion) + "_" + std::to_string(place);
}

std::string graded_at(const FakeAssignment& assignment) {
  // A fixed timestamp for a graded assignment only; any other state gives empty text, which
  // optional_text turns into null.
  return assignment.workflow_state == "graded" ? "2026-09-25T12:00:00Z" : "";
}

// The student's submission as the submissions list gives it.
json submission_json(const FakeAssignment& assignment, const std::string& base) {
  const bool graded = assignment.workflow_state == "graded";
  json item = {
      {"assignment_id", assignment.id},
      {"user_id", 77},
      {"workflow_state", assignment.workflow_state},
      {"submitted_at", optional_text(assignment.submitted_at)},
      {"attempt", assignment.submitted_at.empty() ? json(nullptr) : json(assignment.attempt)},
      {"score", optional_value(assignment.score)},
      {"grade", optional_text(assignment.grade)},
      {"graded_at", optional_text(graded_at(assignment))},
      {"posted_at", graded && assignment.posted ? json(graded_at(assignment)) : json(nullptr)},
      {"excused", assignment.excused},
      {"late", assignment.late},
      {"missing", assignment.missing}};
  json comments = json::array();
  for (const auto& comment : assignment.comments) {
    json files = json::array();
    for (const auto& file : comment.files) {
      // Attachments point at the same download and /store path as course files, and the /store
      // route also searches comment files, so they can be fetched.
      files.push_back(
          {{"id", file.id},
           {"display_name", file.display_name},
           {"filename", file.display_name},
           {"content-type", file.content_type},
           {"size", file.content.size()},
           {"updated_at", "2026-09-25T12:00:00Z"},
           {"url", base + "/files/" + std::to_string(file.id) +
                       "/download?download_frd=1&verifier=v" + std::to_string(file.id)}});
    }
    // Comment ids run 1, 2, ... by position in the list. Only one fixed author name is given
    // kStudentId, and every other author shares a single other id.
    json one = {{"id", comments.size() + 1},
                {"author_name", comment.author},
                {"author_id", comment.author == "Sam Student" ? FakeCanvas::kStudentId : 900},
                {"comment", comment.comment},
                {"created_at", comment.created_at},
                {"attachments", files}};
    // media_comment is present only when media_url is set; media_type is sent alongside it as
    // given.
    if (!comment.media_url.empty()) {
      one["media_comment"] = {{"url", comment.media_url}, {"media_type", comment.media_type}};
    }
    comments.push_back(one);
  }
  item["submission_comments"] = comments;
  // rubric_assessment is present only when marks exist. Each mark is keyed by criterion_id(place),
  // and a negative rating means no rating chosen, sent as null.
  if (!assignment.marks.empty()) {
    json marks = json::object();
    for (const auto& [place, mark] : assignment.marks) {
      marks[criterion_id(place)] = {
          {"points", optional_value(mark.points)},
          {"rating_id", mark.rating < 0 ? json(nullptr) : json(rating_id(place, mark.rating))},
          {"comments", mark.comments}};
    }
    item["rubric_assessment"] = marks;
  }
  return item;
}

json assignment_json(const FakeAssignment& assignment, const FakeCourse& course,
                     const std::string& base, bool with_submission) {
  json item = {
      {"id", assignment.id},
      {"name", assignment.name},
      {"description", optional_text(assignment.description)},
      {"updated_at", assignment.updated_at},
      {"due_at", optional_text(assignment.due_at)},
      {"unlock_at", optional_text(assignment.unlock_at)},
      {"lock_at", optional_text(assignment.lock_at)},
      {"points_possible", optional_value(assignment.points_possible)},
      {"grading_type", assignment.grading_type},
      {"submission_types", assignment.submission_types},
      {"assignment_group_id", assignment.group_id},
      {"published", assignment.published},
      {"course_id", course.id},
      {"html_url", course_address(base, course) + "/assignments/" + std::to_string(assignment.id)}};
  // is_quiz_assignment is sent either way, while quiz_id appears only for a nonzero quiz_id.
  if (assignment.quiz_id != 0) {
    item["is_quiz_assignment"] = true;
    item["quiz_id"] = assignment.quiz_id;
  } else {
    item["is_quiz_assignment"] = false;
  }
  // A nonzero discussion_id embeds a small topic object pointing back at this assignment.
  if (assignment.discussion_id != 0) {
    item["discussion_topic"] = {{"id", assignment.discussion_id},
                                {"assignment_id", assignment.id},
                                {"html_url", course_address(base, course) + "/discussion_topics/" +
                                                 std::to_string(assignment.discussion_id)}};
  }
  if (!assignment.rubric.empty()) {
    json rubric = json::array();
    // next numbers criteria and place numbers ratings within each criterion, giving the same ids
    // that criterion_id and rating_id give submission marks.
    int next = 0;
    for (const auto& criterion : assignment.rubric) {
      json ratings = json::array();
      int place = 0;
      for (const auto& rating : criterion.ratings) {
        ratings.push_back({{"id", rating_id(next, place++)},
                           {"points", rating.points},
                           {"description", rating.description},
                           {"long_description", rating.long_description}});
      }
      rubric.push_back({{"id", criterion_id(next++)},
                        {"points", criterion.points},
                        {"description", criterion.description},
                        {"long_description", criterion.long_description},
                        {"criterion_use_range", false},
                        {"ratings", ratings}});
    }
    item["rubric"] = rubric;
    // Uses points_possible, or 0 when it is unset.
    item["rubric_settings"] = {{"points_possible", assignment.points_possible.value_or(0)}};
  }
  if (with_submission) {
    // The embedded submission repeats submission_json's grading fields but has no attempt,
    // comments or rubric marks.
    item["submission"] = {{"assignment_id", assignment.id},
                          {"workflow_state", assignment.workflow_state},
                          {"submitted_at", optional_text(assignment.submitted_at)},
                          {"score", optional_value(assignment.score)},
                          {"grade", optional_text(assignment.grade)},
                          {"graded_at", optional_text(graded_at(assignment))},
                          {"posted_at", assignment.workflow_state == "graded" && assignment.posted
                                            ? json(graded_at(assignment))
                                            : json(nullptr)},
                          {"excused", assignment.excused},
                          {"late", assignment.late},
                          {"missing", assignment.missing}};
  }
  return item;
}

}  // namespace

// keep_connections_open is set before start, and all routes are registered before the server
// starts, so no request meets an empty route table.
FakeCanvas::FakeCanvas(Connections connections) : server_(authority_.issue_server()) {
  if (connections == Connections::kept_open) server_.keep_connections_open();
  route();
  server_.start();
}

FakeCanvas::~FakeCanvas() {
  // Stops the server first, while courses and the request log still exist for any handler still
  // finishing.
  server_.stop();
}

std::vector<RequestRecord> FakeCanvas::requests() const {
  // Returns a copy taken under log_lock_, so a test can read it while the server thread keeps
  // logging.
  std::scoped_lock guard(log_lock_);
  return requests_;
}

void FakeCanvas::forget_requests() {
  std::scoped_lock guard(log_lock_);
  requests_.clear();
}

// Counts logged requests whose path starts with the prefix; "/api/v1/courses" also matches every
// per-course path beneath it.
std::size_t FakeCanvas::count(const std::string& path_prefix) const {
  std::scoped_lock guard(log_lock_);
  return static_cast<std::size_t>(std::count_if(
      requests_.begin(), requests_.end(),
      [&](const RequestRecord& record) { return record.path.starts_with(path_prefix); }));
}

std::string FakeCanvas::next_base() const {
  // With next_links_off_host set, next links use base_localhost(), which names a different host
  // than base(); the pre-routing host check then answers API requests there with 404.
  return next_links_off_host ? server_.base_localhost() : server_.base();
}

// A linear search in which a restricted course counts as absent, so every per-course route answers
// 404 for it. The pointer aims into courses, and every route calls this while holding lock_.
const FakeCourse* FakeCanvas::course(long long id) const {
  for (const auto& course : courses) {
    if (course.id == id && !course.restricted) return &course;
  }
  return nullptr;
}

void FakeCanvas::route() {
  auto& routes = server_.routes();
  routes.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // Every request is logged here before any check, so rejected and non-API requests also
        // show up in requests(). query is the raw text after '?'.
        RequestRecord record;
        record.host = host_of(request);
        record.path = request.path;
        const auto question = request.target.find('?');
        if (question != std::string::npos) record.query = request.target.substr(question + 1);
        record.authorized = request.has_header("Authorization");
        // on_request runs before the record enters the log and outside log_lock_.
        if (on_request) on_request(request.path);
        {
          std::scoped_lock guard(log_lock_);
          requests_.push_back(record);
        }
        // Paths outside /api/v1/, the download redirect and /store, skip the host, token, throttle
        // and failure checks and go straight to their routes.
        if (!request.path.starts_with("/api/v1/"))
          return httplib::Server::HandlerResponse::Unhandled;
        // The API lives on the school's host only.
        if (record.host != "127.0.0.1") {
          refuse(response, 404, R"({"errors":[{"message":"not here"}]})");
          return httplib::Server::HandlerResponse::Handled;
        }
        // A revoked token fails even when the header matches kToken.
        if (token_revoked ||
            request.get_header_value("Authorization") != std::string("Bearer ") + kToken) {
          response.set_header("WWW-Authenticate", "Bearer realm=\"canvas-lms\"");
          refuse(response, 401, R"({"errors":[{"message":"Invalid access token."}]})");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (throttle_next > 0) {
          // left is the value before the decrement, and an even value gets the 403 text while an
          // odd one gets 429. With throttle_next = 3, three requests get 429, 403 and 429, and the
          // fourth passes.
          const int left = throttle_next--;
          response.set_header("Retry-After", "0");
          if (left % 2 == 0) {
            refuse(response, 403, "403 Forbidden (Rate Limit Exceeded)");
          } else {
            refuse(response, 429, R"({"errors":[{"message":"Too many requests"}]})");
          }
          return httplib::Server::HandlerResponse::Handled;
        }
        // /users/self is exempt, so a client can still identify the user while every other API
        // call fails with failing_status.
        if (failing_status != 0 && request.path != "/api/v1/users/self") {
          response.set_header("Retry-After", "0");
          refuse(response, failing_status, R"({"errors":[{"message":"Internal error"}]})");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Every API request that passes the checks carries this header, then falls through to its
        // route.
        response.set_header("X-Rate-Limit-Remaining", "650.0");
        return httplib::Server::HandlerResponse::Unhandled;
      });

  // Needs no lock because it reads no course data.
  routes.Get("/api/v1/users/self", [](const httplib::Request&, httplib::Response& response) {
    send_json(response, {{"id", kStudentId}, {"name", "Sam Student"}});
  });

  routes.Get("/api/v1/courses", [this](const httplib::Request& request,
                                       httplib::Response& response) {
    std::scoped_lock guard(lock_);
    // Canvas's filters: the enrollment's state, and the class's own states
    // (only "available" for a student who names none).
    const std::string enrollment_wanted = request.get_param_value("enrollment_state");
    // Only the completed enrollment query is refused, so a test can fail that list while the
    // default list still works.
    if (enrollment_wanted == "completed" && concluded_list_status != 0) {
      return refuse(response, concluded_list_status, R"({"errors":[{"message":"refused"}]})");
    }
    std::set<std::string> states;
    // Each state[] value is collected; with none given only "available" passes, so a course
    // concluded by its teacher shows up only when state[]=completed is asked for.
    for (auto [at, end] = request.params.equal_range("state[]"); at != end; ++at) {
      states.insert(at->second);
    }
    if (states.empty()) states.insert("available");
    json list = json::array();
    for (const auto& course : courses) {
      // An empty enrollment_state filter lets every enrollment through.
      if (!enrollment_wanted.empty() && course.enrollment_state != enrollment_wanted) continue;
      const std::string workflow = course.concluded_by_teacher ? "completed" : "available";
      if (!states.contains(workflow)) continue;
      // A restricted course is listed with only its id and the restriction flag.
      if (course.restricted) {
        list.push_back({{"id", course.id}, {"access_restricted_by_date", true}});
        continue;
      }
      // The term id is course.id % 2 + 1, so course 101 gets term 2 and course 202 gets term 1.
      json term = {{"id", course.id % 2 + 1}, {"name", course.term_name}};
      term["start_at"] = course.term_start.empty() ? json(nullptr) : json(course.term_start);
      term["end_at"] = nullptr;
      json enrollment = {{"type", "student"},
                         {"role", "StudentEnrollment"},
                         {"enrollment_state", course.enrollment_state}};
      // The raw target is searched for both the plain and the percent-encoded form of include[],
      // since clients may send either.
      const bool totals = request.target.find("include[]=total_scores") != std::string::npos ||
                          request.target.find("include%5B%5D=total_scores") != std::string::npos;
      // A course that hides totals leaves out both computed members even when they are asked for.
      if (totals && !course.hide_totals) {
        enrollment["computed_current_score"] = optional_value(course.current_score);
        enrollment["computed_current_grade"] = optional_text(course.current_grade);
      }
      list.push_back({{"id", course.id},
                      {"name", course.name},
                      {"course_code", course.course_code},
                      {"created_at", "2026-08-01T00:00:00Z"},
                      {"workflow_state", workflow},
                      {"apply_assignment_group_weights", course.weighted_groups},
                      {"hide_final_grades", course.hide_totals},
                      {"enrollments", json::array({enrollment})},
                      {"term", term}});
    }
    send_page(request, response, base(), next_base(), list);
  });

  // A single course is sent without paging and adds syllabus_body, which the list leaves out.
  routes.Get(R"(/api/v1/courses/(\d+))", [this](const httplib::Request& request,
                                                httplib::Response& response) {
    std::scoped_lock guard(lock_);
    const FakeCourse* found = course(id_at(request, 1));
    if (found == nullptr) return refuse(response, 404, R"({"errors":[{"message":"not found"}]})");
    json term = {{"name", found->term_name}};
    term["start_at"] = found->term_start.empty() ? json(nullptr) : json(found->term_start);
    send_json(response, {{"id", found->id},
                         {"name", found->name},
                         {"course_code", found->course_code},
                         {"created_at", "2026-08-01T00:00:00Z"},
                         {"syllabus_body", found->syllabus},
                         {"apply_assignment_group_weights", found->weighted_groups},
                         {"hide_final_grades", found->hide_totals},
                         {"term", term}});
  });

  routes.Get(R"(/api/v1/courses/(\d+)/tabs)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               // The files tab always comes last, carrying hidden when the course hides files, so
               // clients must read the flag rather than rely on the tab being absent.
               json tabs = json::array({{{"id", "home"}, {"label", "Home"}},
                                        {{"id", "pages"}, {"label", "Pages"}},
                                        {{"id", "modules"}, {"label", "Modules"}}});
               json files = {{"id", "files"}, {"label", "Files"}};
               if (found->files_hidden) files["hidden"] = true;
               tabs.push_back(files);
               send_page(request, response, base(), next_base(), tabs);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/pages)", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
    std::scoped_lock guard(lock_);
    const FakeCourse* found = course(id_at(request, 1));
    if (found == nullptr) return refuse(response, 404, "{}");
    // pages_refused wins over pages_answer; both answer before any page is listed.
    if (found->pages_refused) {
      return refuse(response, 404, R"({"message":"That page has been disabled for this course"})");
    }
    if (found->pages_answer) {
      return refuse(response, found->pages_answer->first, found->pages_answer->second);
    }
    json list = json::array();
    for (const auto& page : found->pages) list.push_back(page_json(page, *found, base(), false));
    send_page(request, response, base(), next_base(), list);
  });

  routes.Get(R"(/api/v1/courses/(\d+)/pages/([^/]+))",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               for (const auto& page : found->pages) {
                 if (page.url == request.matches[2].str()) {
                   // A page marked unreadable gets a fixed raw body written directly, in place of
                   // page_json.
                   if (page.unreadable) {
                     return response.set_content("{\"body\": \"\xff\xfe\"}",
                                                 "application/json; charset=utf-8");
                   }
                   return send_json(response, page_json(page, *found, base(), true));
                 }
               }
               refuse(response, 404, R"({"message":"page not found"})");
             });

  routes.Get(R"(/api/v1/courses/(\d+)/folders)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               // Hidden files give 401 on this route and on the files list, while the single-file
               // route still answers.
               if (found == nullptr) return refuse(response, 404, "{}");
               if (found->files_hidden)
                 return refuse(response, 401, R"({"status":"unauthorized"})");
               // Root folder id is course.id * 1000, the same value file_json gives files with
               // folder_id 0; every other folder is a direct child of the root.
               const long long root = found->id * 1000;
               json list = json::array({{{"id", root},
                                         {"name", "course files"},
                                         {"full_name", "course files"},
                                         {"parent_folder_id", nullptr}}});
               for (const auto& [id, name] : found->folders) {
                 list.push_back({{"id", id},
                                 {"name", name},
                                 {"full_name", "course files/" + name},
                                 {"parent_folder_id", root}});
               }
               send_page(request, response, base(), next_base(), list);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/files)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               if (found->files_hidden)
                 return refuse(response, 401, R"({"status":"unauthorized"})");
               if (found->files_answer) {
                 return refuse(response, found->files_answer->first, found->files_answer->second);
               }
               json list = json::array();
               for (const auto& file : found->files) {
                 // Unlisted files are left out here, but the single-file route and /store still
                 // find them by id.
                 if (!file.unlisted) list.push_back(file_json(file, *found, base()));
               }
               send_page(request, response, base(), next_base(), list);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/files/(\d+))", [this](const httplib::Request& request,
                                                            httplib::Response& response) {
    std::scoped_lock guard(lock_);
    const FakeCourse* found = course(id_at(request, 1));
    if (found == nullptr) return refuse(response, 404, "{}");
    for (const auto& file : found->files) {
      if (file.id == id_at(request, 2)) return send_json(response, file_json(file, *found, base()));
    }
    refuse(response, 404, R"({"errors":[{"message":"The specified resource does not exist."}]})");
  });

  routes.Get(R"(/api/v1/courses/(\d+)/assignments)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               // As with total_scores, both plain and percent-encoded include[] are recognized.
               const bool with_submission =
                   request.target.find("include[]=submission") != std::string::npos ||
                   request.target.find("include%5B%5D=submission") != std::string::npos;
               json list = json::array();
               for (const auto& assignment : found->assignments) {
                 list.push_back(assignment_json(assignment, *found, base(), with_submission));
               }
               send_page(request, response, base(), next_base(), list);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/students/submissions)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               if (found->submissions_status != 0) {
                 return refuse(response, found->submissions_status,
                               R"({"errors":[{"message":"busy"}]})");
               }
               json list = json::array();
               for (const auto& assignment : found->assignments) {
                 // Unpublished assignments are left out of submissions but still listed by the
                 // assignments route.
                 if (assignment.published) list.push_back(submission_json(assignment, base()));
               }
               send_page(request, response, base(), next_base(), list);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/assignment_groups)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               json list = json::array();
               // Positions are 1-based in list order, whatever the group ids are.
               int position = 1;
               for (const auto& group : found->assignment_groups) {
                 list.push_back({{"id", group.id},
                                 {"name", group.name},
                                 {"position", position++},
                                 {"group_weight", group.weight}});
               }
               send_page(request, response, base(), next_base(), list);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/discussion_topics)", [this](const httplib::Request& request,
                                                                  httplib::Response& response) {
    std::scoped_lock guard(lock_);
    const FakeCourse* found = course(id_at(request, 1));
    if (found == nullptr) return refuse(response, 404, "{}");
    if (found->discussions_status != 0) {
      return refuse(response, found->discussions_status,
                    R"({"errors":[{"message":"not authorized"}]})");
    }
    json list = json::array();
    for (const auto& topic : found->discussions) {
      json item = {{"id", topic.id},
                   {"title", topic.title},
                   {"message", topic.message},
                   {"posted_at", topic.posted_at},
                   {"updated_at", topic.updated_at},
                   {"published", true},
                   {"user_name", topic.author},
                   {"author", {{"id", 5}, {"display_name", topic.author}}},
                   {"html_url", course_address(base(), *found) + "/discussion_topics/" +
                                    std::to_string(topic.id)}};
      item["assignment_id"] = topic.assignment_id == 0 ? json(nullptr) : json(topic.assignment_id);
      // The count, last reply time and students flag come from thread_facts, which includes
      // new_entries and all reply levels.
      const ThreadFacts thread = thread_facts(topic);
      item["discussion_subentry_count"] = thread.count;
      item["last_reply_at"] = optional_text(thread.last);
      item["require_initial_post"] = topic.require_initial_post;
      // user_can_see_posts is sent only for topics set to list it, and is true unless the topic
      // requires an initial post the student has not written.
      if (topic.lists_who_can_see) {
        item["user_can_see_posts"] = !topic.require_initial_post || thread.students;
      }
      // When assignment_id matches an assignment, that assignment is embedded without its
      // submission.
      for (const auto& assignment : found->assignments) {
        if (topic.assignment_id != 0 && assignment.id == topic.assignment_id) {
          item["assignment"] = assignment_json(assignment, *found, base(), false);
        }
      }
      list.push_back(item);
    }
    send_page(request, response, base(), next_base(), list);
  });

  routes.Get(R"(/api/v1/courses/(\d+)/discussion_topics/(\d+)/view)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               for (const auto& topic : found->discussions) {
                 if (topic.id != id_at(request, 2)) continue;
                 // view_status answers before any other check, with Retry-After 0 so a retrying
                 // client does not wait.
                 if (topic.view_status != 0) {
                   response.set_header("Retry-After", "0");
                   return refuse(response, topic.view_status, R"({"message":"Not Yet Available"})");
                 }
                 // A topic that requires an initial post refuses its view with 403 until the
                 // student has an entry not marked deleted.
                 if (topic.require_initial_post && !thread_facts(topic).students) {
                   return refuse(response, 403, "require_initial_post");
                 }
                 json participants = json::array();
                 for (const auto& [id, name] : topic.participants) {
                   participants.push_back({{"id", id}, {"display_name", name}});
                 }
                 json view = json::array();
                 // The view holds only top-level entries from entries, each with its replies
                 // nested; new_entries are kept apart.
                 for (const auto& entry : topic.entries) view.push_back(entry_json(entry, 0));
                 json body = {{"unread_entries", json::array()},
                              {"forced_entries", json::array()},
                              {"entry_ratings", json::object()},
                              {"participants", participants},
                              {"view", view}};
                 const bool with_new = request.has_param("include_new_entries") &&
                                       request.get_param_value("include_new_entries") == "1";
                 // Only include_new_entries=1 adds new_entries, each flat with its parent id and
                 // with any replies removed.
                 if (with_new) {
                   json newer = json::array();
                   for (const auto& [parent, entry] : topic.new_entries) {
                     json one = entry_json(entry, parent);
                     one.erase("replies");
                     newer.push_back(one);
                   }
                   body["new_entries"] = newer;
                 }
                 return send_json(response, body);
               }
               refuse(response, 404, R"({"errors":[{"message":"not found"}]})");
             });

  routes.Get(R"(/api/v1/courses/(\d+)/quizzes)", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
    std::scoped_lock guard(lock_);
    const FakeCourse* found = course(id_at(request, 1));
    if (found == nullptr) return refuse(response, 404, "{}");
    if (found->quizzes_status != 0) {
      return refuse(response, found->quizzes_status,
                    R"({"errors":[{"message":"user not authorized to perform that action"}]})");
    }
    json list = json::array();
    for (const auto& quiz : found->quizzes) {
      json item = {
          {"id", quiz.id},
          {"title", quiz.title},
          {"description", quiz.description},
          {"quiz_type", quiz.quiz_type},
          {"due_at", optional_text(quiz.due_at)},
          {"unlock_at", optional_text(quiz.unlock_at)},
          {"lock_at", optional_text(quiz.lock_at)},
          {"time_limit", optional_value(quiz.time_limit)},
          {"allowed_attempts", quiz.allowed_attempts},
          {"points_possible", optional_value(quiz.points_possible)},
          {"published", quiz.published},
          {"updated_at", quiz.updated_at},
          {"html_url", course_address(base(), *found) + "/quizzes/" + std::to_string(quiz.id)}};
      item["assignment_id"] = quiz.assignment_id == 0 ? json(nullptr) : json(quiz.assignment_id);
      list.push_back(item);
    }
    send_page(request, response, base(), next_base(), list);
  });

  // Builds items with only the members that are set; the lambda is copied into both module routes.
  const auto module_items = [](const FakeModule& module) {
    json items = json::array();
    for (const auto& item : module.items) {
      json value = {{"type", item.type}, {"title", item.title}};
      if (!item.page_url.empty()) value["page_url"] = item.page_url;
      if (item.content_id != 0) value["content_id"] = item.content_id;
      if (!item.external_url.empty()) value["external_url"] = item.external_url;
      items.push_back(value);
    }
    return items;
  };

  routes.Get(R"(/api/v1/courses/(\d+)/modules)",
             [this, module_items](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               json list = json::array();
               for (const auto& module : found->modules) {
                 json value = {
                     {"id", module.id},
                     {"name", module.name},
                     {"items_url", base() + "/api/v1/courses/" + std::to_string(found->id) +
                                       "/modules/" + std::to_string(module.id) + "/items"}};
                 // items_left_out drops the inline items, so a client has to follow items_url to
                 // get them.
                 if (!module.items_left_out) value["items"] = module_items(module);
                 list.push_back(value);
               }
               send_page(request, response, base(), next_base(), list);
             });

  routes.Get(R"(/api/v1/courses/(\d+)/modules/(\d+)/items)",
             [this, module_items](const httplib::Request& request, httplib::Response& response) {
               std::scoped_lock guard(lock_);
               const FakeCourse* found = course(id_at(request, 1));
               if (found == nullptr) return refuse(response, 404, "{}");
               for (const auto& module : found->modules) {
                 if (module.id == id_at(request, 2)) {
                   // Module items are paged like any other list.
                   return send_page(request, response, base(), next_base(), module_items(module));
                 }
               }
               refuse(response, 404, "{}");
             });

  routes.Get("/api/v1/calendar_events", [this](const httplib::Request& request,
                                               httplib::Response& response) {
    std::scoped_lock guard(lock_);
    json list = json::array();
    // Walks context_codes[] in the order given and appends each matching course's events, so a
    // course named twice has its events listed twice.
    for (std::size_t at = 0; at < request.get_param_value_count("context_codes[]"); ++at) {
      const std::string code = request.get_param_value("context_codes[]", at);
      for (const auto& course : courses) {
        if (course.restricted || code != "course_" + std::to_string(course.id)) continue;
        // A status on any named course refuses the whole request, even when events from earlier
        // courses were already collected.
        if (course.events_status != 0) return refuse(response, course.events_status, "{}");
        for (const auto& event : course.events) {
          list.push_back(
              {{"id", event.id},
               {"title", event.title},
               {"start_at", event.start_at.empty() ? json() : json(event.start_at)},
               {"end_at", event.end_at.empty() ? json() : json(event.end_at)},
               {"all_day", event.all_day},
               {"all_day_date", event.all_day_date.empty() ? json() : json(event.all_day_date)},
               {"location_name", event.location_name},
               {"location_address", event.location_address},
               {"description", event.description},
               {"workflow_state", event.workflow_state},
               {"hidden", event.hidden},
               {"context_code", code},
               {"html_url", base() + "/calendar?event_id=" + std::to_string(event.id) +
                                "&include_contexts=" + code}});
        }
      }
    }
    send_page(request, response, base(), next_base(), list);
  });

  routes.Get("/api/v1/announcements", [this](const httplib::Request& request,
                                             httplib::Response& response) {
    std::scoped_lock guard(lock_);
    // Without both dates Canvas gives only the last weeks; the fake gives none.
    if (!request.has_param("start_date") || !request.has_param("end_date")) {
      return send_page(request, response, base(), next_base(), json::array());
    }
    json list = json::array();
    for (std::size_t at = 0; at < request.get_param_value_count("context_codes[]"); ++at) {
      const std::string code = request.get_param_value("context_codes[]", at);
      for (const auto& course : courses) {
        if (course.restricted || code != "course_" + std::to_string(course.id)) continue;
        for (const auto& announcement : course.announcements) {
          list.push_back(
              {{"id", announcement.id},
               {"title", announcement.title},
               {"message", announcement.message},
               {"posted_at", announcement.posted_at},
               {"context_code", code},
               {"html_url", base() + "/courses/" + std::to_string(course.id) +
                                "/discussion_topics/" + std::to_string(announcement.id)}});
        }
      }
    }
    send_page(request, response, base(), next_base(), list);
  });

  // Canvas sends a download to its file store on another host.
  routes.Get(R"(/files/(\d+)/download)",
             [this](const httplib::Request& request, httplib::Response& response) {
               // No lock and no lookup: any numeric id is redirected, and /store decides whether
               // the file exists.
               response.status = 302;
               response.set_header("Location", server_.base_localhost() + "/store/" +
                                                   request.matches[1].str() + "?signature=abc");
             });

  routes.Get(R"(/store/(\d+))",
             [this](const httplib::Request& request, httplib::Response& response) {
               // Searches course files first, then comment attachments, in each course in turn;
               // the store checks neither token nor restriction.
               std::scoped_lock guard(lock_);
               for (const auto& course : courses) {
                 for (const auto& file : course.files) {
                   if (file.id != id_at(request, 1)) continue;
                   // An expired file answers with a 200 HTML login page instead of its bytes, so a
                   // client must look at the content rather than the status.
                   if (file.expired) {
                     return response.set_content(
                         "<!DOCTYPE html><html><body><form>Log in to Canvas</form></body></html>",
                         "text/html; charset=utf-8");
                   }
                   return response.set_content(file.content, file.content_type);
                 }
                 for (const auto& assignment : course.assignments) {
                   for (const auto& comment : assignment.comments) {
                     for (const auto& file : comment.files) {
                       if (file.id == id_at(request, 1)) {
                         return response.set_content(file.content, file.content_type);
                       }
                     }
                   }
                 }
               }
               // No body, only the 404 status, for an id no course holds.
               response.status = 404;
             });
}

// Three courses: a full one, one whose files are hidden, and one restricted by date.
std::vector<FakeCourse> small_school() {
  FakeCourse biology;
  biology.id = 101;
  biology.name = "Biology 101";
  biology.course_code = "BIO-101";
  biology.term_name = "Fall 2026";
  biology.term_start = "2026-08-20T00:00:00Z";
  biology.syllabus = "<p>Welcome to <strong>Biology</strong>.</p>";
  // Both folders become children of root folder 101000 in the folders route.
  biology.folders = {{501, "Week 1"}, {502, "Labs: Cells"}};
  // Files 12 and 13 sit in folders 501 and 502, and the rest in the root. expired.pdf is the only
  // file with the trailing flag set.
  biology.files = {
      {11, "Syllabus.pdf", 0, std::string(3000, 'S'), "application/pdf", "2026-09-01T10:00:00Z",
       false},
      {12, "cells.png", 501, std::string(2048, 'P'), "image/png", "2026-09-01T10:00:00Z", false},
      {13, "Lab guide.docx", 502, "lab guide v1", "application/octet-stream",
       "2026-09-01T10:00:00Z", false},
      {14, "expired.pdf", 0, "%PDF expired", "application/pdf", "2026-09-01T10:00:00Z", true},
      {15, "teacher page.html", 0, "<!DOCTYPE html><html><body>Teacher's own page</body></html>",
       "text/html", "2026-09-01T10:00:00Z", false},
  };
  // The welcome page links to file 11 and to the cell-basics page, and pages 2 and 3 have titles
  // that differ only in case.
  biology.pages = {
      {1, "welcome", "Welcome!",
       "<h2>Hello</h2><p>See <a href=\"/courses/101/files/11\">the syllabus</a> "
       "and <a href=\"/courses/101/pages/cell-basics\">Cell basics</a>.</p>"},
      {2, "cell-basics", "Cell basics",
       "<p>A cell <img class=\"equation_image\" "
       "data-equation-content=\"E=mc^2\" src=\"/eq\"> is small.</p>"},
      {3, "cell-basics-2", "CELL BASICS", "<p>Same name, other case.</p>"},
      {4, "secret", "Locked page", "<p>hidden</p>", "2026-09-01T10:00:00Z", true},
  };
  // 130 assignments fill 13 pages at the default per_page of 10 and need two at per_page 100.
  for (long long at = 0; at < 130; ++at) {
    FakeAssignment assignment;
    assignment.id = 9000 + at;
    assignment.name = "Reading " + std::to_string(at);
    // Every index ending in 9 has no due date, 13 of the 130.
    if (at % 10 != 9) {
      // The day is at % 28 + 1, zero-padded below 10: at = 30 gives 30 % 28 = 2, so day "03".
      assignment.due_at = "2026-10-" + std::string(at % 28 < 9 ? "0" : "") +
                          std::to_string(at % 28 + 1) + "T15:00:00Z";
    }
    // Every seventh index, from 0 through 126, is submitted, 19 assignments in all.
    if (at % 7 == 0) {
      assignment.workflow_state = "submitted";
      assignment.submitted_at = "2026-09-20T10:00:00Z";
    }
    biology.assignments.push_back(assignment);
  }
  biology.announcements = {
      {801, "First lab", "<p>Bring goggles.</p>", "2026-09-02T09:00:00Z"},
      {802, "Quiz moved", "<p>Now on Friday.</p>", "2026-09-10T09:00:00Z"},
  };
  // The Week 1 module lists its items inline; Week 2 is built with its trailing flag set.
  biology.modules = {{601,
                      "Week 1",
                      {{"SubHeader", "Start here", "", 0, ""},
                       {"Page", "Welcome!", "welcome", 0, ""},
                       {"File", "Syllabus", "", 11, ""},
                       {"ExternalUrl", "Cell atlas", "", 0, "https://example.org/atlas"}},
                      false},
                     {602, "Week 2", {{"Page", "Cell basics", "cell-basics", 0, ""}}, true}};

  FakeCourse history;
  history.id = 202;
  history.name = "History: Rome & Greece";
  history.course_code = "HIS-202";
  history.term_name = "Spring 2027";
  // Files are hidden, yet the intro page links to file 22 and the Unit 1 module names file 21,
  // while file 23 is named by neither.
  history.files_hidden = true;
  history.files = {
      {21, "Map of Rome.pdf", 0, "rome map", "application/pdf", "2026-09-01T10:00:00Z", false},
      {22, "Timeline.pdf", 0, "timeline", "application/pdf", "2026-09-01T10:00:00Z", false},
      {23, "Unlinked.pdf", 0, "nobody links me", "application/pdf", "2026-09-01T10:00:00Z", false},
  };
  history.pages = {
      {31, "intro", "Intro",
       "<p><a href=\"/courses/202/files/22/download\" "
       "data-api-endpoint=\"https://x/api/v1/courses/202/files/22\">Timeline</a></p>"}};
  history.modules = {{701, "Unit 1", {{"File", "Map", "", 21, ""}}, false}};
  history.assignments = {{7001, "Essay", "", "graded", "2026-09-03T10:00:00Z"}};

  FakeCourse future;
  future.id = 303;
  future.name = "Chemistry (next term)";
  // Restricted, so it shows up in the course list with only its id and answers 404 everywhere
  // else.
  future.restricted = true;

  return {biology, history, future};
}

}  // namespace tessarine::testing

namespace tessarine::testing {

// Two courses with grades: one that shows totals and covers many assignment states, and one that
// hides totals and refuses quizzes and discussions.
std::vector<FakeCourse> whole_class_school() {
  FakeCourse chemistry;
  chemistry.id = 404;
  chemistry.name = "Chemistry 201";
  chemistry.course_code = "CHEM-201";
  chemistry.term_name = "Fall 2026";
  chemistry.term_start = "2026-08-20T00:00:00Z";
  chemistry.weighted_groups = true;
  chemistry.current_score = 87.5;
  chemistry.current_grade = "B+";
  chemistry.files = {{4401, "Lab template.docx", 0, "template v1", "application/octet-stream",
                      "2026-09-01T10:00:00Z", false}};
  // Group weights 40, 50 and 10 add up to 100.
  chemistry.assignment_groups = {{41, "Labs", 40}, {42, "Exams", 50}, {43, "Participation", 10}};

  FakeAssignment lab;
  lab.id = 4001;
  lab.name = "Lab report";
  lab.due_at = "2026-12-07T22:00:00Z";
  lab.unlock_at = "2026-11-30T08:00:00Z";
  lab.workflow_state = "graded";
  lab.submitted_at = "2026-12-08T09:00:00Z";
  lab.score = 18;
  lab.grade = "18";
  lab.late = true;
  lab.description =
      "<p>Use <a href=\"/courses/404/files/4401/download\">the template</a> and show "
      "<strong>every</strong> step.</p>";
  lab.points_possible = 20;
  lab.submission_types = {"online_text_entry", "online_upload"};
  lab.group_id = 41;
  // Two criteria worth 10 each add up to the lab's 20 points_possible.
  lab.rubric = {{"Method", 10, {{"Clear", 10, ""}, {"Unclear", 4, ""}}, "Steps can be followed"},
                {"Results", 10, {{"Complete", 10, "All tables"}, {"Partial", 5, ""}}, ""}};

  FakeAssignment safety;
  safety.id = 4002;
  safety.name = "Lab safety sign-off";
  safety.due_at = "2026-12-14T22:00:00Z";
  safety.points_possible = 10;
  // Submitted on paper and never turned in, so it keeps its default state.
  safety.submission_types = {"on_paper"};
  safety.group_id = 41;

  FakeAssignment notes;
  notes.id = 4003;
  notes.name = "Field notes";
  // Submitted, with no due date.
  notes.workflow_state = "submitted";
  notes.submitted_at = "2026-10-01T09:00:00Z";
  notes.points_possible = 5;
  notes.group_id = 41;

  FakeAssignment missing;
  missing.id = 4004;
  missing.name = "Titration";
  missing.due_at = "2026-10-10T22:00:00Z";
  // Has a due date and the missing flag, but no submission.
  missing.missing = true;
  missing.points_possible = 15;
  missing.group_id = 41;

  // Graded and excused with no score.
  FakeAssignment excused;
  excused.id = 4005;
  excused.name = "Makeup lab";
  excused.due_at = "2026-10-20T22:00:00Z";
  excused.excused = true;
  excused.workflow_state = "graded";
  excused.points_possible = 15;
  excused.group_id = 41;

  FakeAssignment midterm;
  midterm.id = 4006;
  midterm.name = "Midterm";
  midterm.due_at = "2026-10-15T16:00:00Z";
  midterm.workflow_state = "graded";
  midterm.submitted_at = "2026-10-15T15:00:00Z";
  midterm.score = 45;
  midterm.grade = "45";
  midterm.points_possible = 50;
  midterm.submission_types = {"online_quiz"};
  midterm.group_id = 42;
  // Linked both ways with quiz 5001, whose assignment_id is 4006.
  midterm.quiz_id = 5001;

  FakeAssignment debate;
  debate.id = 4007;
  debate.name = "Debate: green chemistry";
  debate.due_at = "2026-09-20T22:00:00Z";
  debate.workflow_state = "graded";
  debate.submitted_at = "2026-09-19T09:00:00Z";
  debate.score = 5;
  debate.grade = "5";
  debate.points_possible = 5;
  debate.submission_types = {"discussion_topic"};
  debate.group_id = 43;
  // Linked to discussion 6001, which names 4007 as its assignment.
  debate.discussion_id = 6001;

  FakeAssignment draft;
  draft.id = 4008;
  draft.name = "Final project (draft)";
  // Unpublished: present in the assignments list, absent from the submissions list.
  draft.published = false;
  draft.group_id = 41;

  chemistry.assignments = {lab, safety, notes, missing, excused, midterm, debate, draft};
  chemistry.discussions = {
      {6001, "Debate: green chemistry", "<p>Argue <em>for</em> or against.</p>",
       "2026-09-10T15:00:00Z", "Dr. Curie", 4007, "2026-09-10T15:00:00Z"},
      {6002, "Introduce yourself", "<p>Say hello.</p>", "2026-08-25T15:00:00Z", "Dr. Curie", 0,
       "2026-08-25T15:00:00Z"},
  };
  FakeQuiz midterm_quiz;
  midterm_quiz.id = 5001;
  midterm_quiz.title = "Midterm";
  midterm_quiz.description = "<p>Covers chapters 1&ndash;5.</p>";
  midterm_quiz.due_at = midterm.due_at;
  midterm_quiz.time_limit = 60;
  midterm_quiz.allowed_attempts = 1;
  midterm_quiz.points_possible = 50;
  midterm_quiz.assignment_id = 4006;
  FakeQuiz practice;
  practice.id = 5002;
  practice.title = "Practice: moles";
  practice.quiz_type = "practice_quiz";
  // -1 is sent as allowed_attempts unchanged.
  practice.allowed_attempts = -1;
  chemistry.quizzes = {midterm_quiz, practice};

  FakeCourse ethics;
  ethics.id = 505;
  ethics.name = "Ethics 110";
  ethics.course_code = "ETH-110";
  ethics.term_name = "Fall 2026";
  ethics.term_start = "2026-08-20T00:00:00Z";
  ethics.hide_totals = true;
  ethics.current_score = 93;  // Canvas has it, but the course hides it
  ethics.current_grade = "A";
  // Quizzes answer 403 and discussions 404, while the other routes of this course still work.
  ethics.quizzes_status = 403;
  ethics.discussions_status = 404;
  ethics.assignment_groups = {{51, "Essays", 70}, {52, "Reading", 30}};
  FakeAssignment essay;
  essay.id = 5501;
  essay.name = "Essay 1";
  essay.due_at = "2026-10-05T22:00:00Z";
  essay.workflow_state = "graded";
  essay.submitted_at = "2026-10-04T09:00:00Z";
  essay.score = 17;
  essay.grade = "B";
  // A letter grade of "B" alongside a score of 17 out of 20.
  essay.grading_type = "letter_grade";
  essay.points_possible = 20;
  essay.group_id = 51;
  FakeAssignment reading;
  reading.id = 5502;
  reading.name = "Reading check";
  reading.points_possible = 2;
  reading.group_id = 52;
  ethics.assignments = {essay, reading};

  return {chemistry, ethics};
}

}  // namespace tessarine::testing
