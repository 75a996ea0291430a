// The Canvas sync against the fake school at size: 20 classes, 400 pages,
// 2,000 files of 50 KB, 600 assignments (with descriptions, rubrics and
// grades in weighted groups; 200 with feedback: comments, 40 of them with a
// marked-up file, and rubric assessments), 200 discussions (100 with a
// thread of replies), 100 quizzes and 240 calendar events. The school
// keeps its connections open, as Canvas does. Runs the engine as a student
// would, twice: the first sync, then an unchanged one, in three rounds of a
// fresh vault each. Prints each round's times and requests and the ratio of
// the medians (the second must take under a tenth of the first). Then makes
// the first sync's downloads again the way the command-line downloaders
// students use work, one at a time with a fresh connection each (a curl
// process per file), and prints that time against the whole first sync's
// (the sync must be at least twice as fast).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_canvas.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace {

using tessarine::testing::FakeCanvas;
using tessarine::testing::FakeCourse;

std::vector<FakeCourse> big_school() {
  std::vector<FakeCourse> courses;
  const std::string content(50 * 1024, 'x');
  long long next_id = 1;
  for (int c = 0; c < 20; ++c) {
    FakeCourse course;
    course.id = 1000 + c;
    course.name = "Course " + std::to_string(c);
    course.course_code = "C" + std::to_string(c);
    course.term_name = "Fall";
    course.term_start = "2026-08-20T00:00:00Z";
    course.folders = {{course.id * 10 + 1, "Week 1"}, {course.id * 10 + 2, "Week 2"}};
    for (int f = 0; f < 100; ++f) {
      const long long id = next_id++;
      tessarine::testing::FakeFile file;
      file.id = id;
      file.display_name = "File " + std::to_string(f) + ".pdf";
      file.folder_id = f % 3 == 0 ? 0 : course.id * 10 + 1 + f % 2;
      file.content = content;
      course.files.push_back(file);
    }
    // Each page links one of the course's files.
    for (int p = 0; p < 20; ++p) {
      const long long id = next_id++;
      course.pages.push_back({id, "page-" + std::to_string(id), "Page " + std::to_string(p),
                              "<h2>Section</h2><p>Body of page " + std::to_string(p) +
                                  " with <a href=\"/courses/" + std::to_string(course.id) +
                                  "/files/" + std::to_string(course.files[p * 5].id) +
                                  "\">a file</a>.</p>"});
    }
    course.weighted_groups = true;
    course.current_score = 88.25;
    course.current_grade = "B+";
    course.assignment_groups = {{course.id * 10 + 5, "Homework", 40},
                                {course.id * 10 + 6, "Exams", 60}};
    for (int a = 0; a < 30; ++a) {
      tessarine::testing::FakeAssignment assignment;
      assignment.id = next_id++;
      assignment.name = "Task " + std::to_string(a);
      assignment.due_at = "2026-10-10T10:00:00Z";
      assignment.description = "<p>Solve problems " + std::to_string(a) + " to " +
                               std::to_string(a + 5) + ", showing <em>every</em> step.</p>";
      assignment.points_possible = 10;
      assignment.submission_types = {"online_upload", "online_text_entry"};
      assignment.group_id = course.id * 10 + 5 + a % 2;
      assignment.rubric = {{"Method", 5, {{"Clear", 5, ""}, {"Unclear", 2, ""}}, ""},
                           {"Answer", 5, {{"Right", 5, ""}, {"Wrong", 0, ""}}, ""}};
      if (a % 3 == 0) {
        assignment.workflow_state = "graded";
        assignment.submitted_at = "2026-10-09T10:00:00Z";
        assignment.score = 8.5;
        assignment.grade = "8.5";
        assignment.comments = {{"Teacher",
                                "2026-10-11T10:00:00Z",
                                "Good work on problem " + std::to_string(a) + ".\nCheck the units.",
                                {}}};
        if (a % 15 == 0) {
          assignment.comments.front().files = {
              {next_id++, "Marked " + std::to_string(a) + ".pdf", std::string(20 * 1024, 'm')}};
        }
        assignment.comments.push_back({"Student", "2026-10-12T10:00:00Z", "Thanks, fixed it.", {}});
        assignment.marks = {{0, {5, 0, "Clear steps"}}, {1, {3.5, -1, "One slip"}}};
      } else if (a % 3 == 1) {
        assignment.workflow_state = "submitted";
        assignment.submitted_at = "2026-10-09T10:00:00Z";
        assignment.comments = {{"Teacher", "2026-10-11T10:00:00Z", "Seen, grading soon.", {}}};
      }
      course.assignments.push_back(std::move(assignment));
    }
    // A class calendar: a few events a week around now.
    for (int e = 0; e < 12; ++e) {
      tessarine::testing::FakeEvent event;
      event.id = next_id++;
      event.title = "Review session " + std::to_string(e);
      event.start_at = "2026-" + std::string(e < 6 ? "11" : "12") + "-" + (e % 6 < 4 ? "0" : "1") +
                       std::to_string(e % 6 + 1) + "T15:00:00Z";
      event.end_at = event.start_at.substr(0, 11) + "16:00:00Z";
      event.location_name = "Room " + std::to_string(100 + e);
      event.description = "<p>Bring your questions about week " + std::to_string(e) + ".</p>";
      course.events.push_back(std::move(event));
    }
    for (int d = 0; d < 10; ++d) {
      tessarine::testing::FakeDiscussion topic;
      topic.id = next_id++;
      topic.title = "Discussion " + std::to_string(d);
      topic.message = "<p>Reply to two classmates about week " + std::to_string(d) + ".</p>";
      topic.author = "Teacher";
      if (d % 2 == 0) {
        // A thread: three answers, each with a reply, one of them the student's.
        topic.participants = {{501, "Ana Lima"}, {502, "Ben Ode"}, {FakeCanvas::kStudentId, "Sam"}};
        for (int r = 0; r < 3; ++r) {
          tessarine::testing::FakeEntry entry;
          entry.id = next_id++;
          entry.user_id = 501 + r % 2;
          entry.message = "<p>My answer " + std::to_string(r) + " about week " + std::to_string(d) +
                          ", with <strong>reasons</strong>.</p>";
          tessarine::testing::FakeEntry reply;
          reply.id = next_id++;
          reply.user_id = r == 0 ? FakeCanvas::kStudentId : 501;
          reply.message = "<p>Agreed, and one more point.</p>";
          reply.created_at = "2026-09-05T10:00:00Z";
          entry.replies.push_back(std::move(reply));
          topic.entries.push_back(std::move(entry));
        }
      }
      course.discussions.push_back(std::move(topic));
    }
    for (int q = 0; q < 5; ++q) {
      tessarine::testing::FakeQuiz quiz;
      quiz.id = next_id++;
      quiz.title = "Quiz " + std::to_string(q);
      quiz.description = "<p>Chapter " + std::to_string(q) + ".</p>";
      quiz.quiz_type = "practice_quiz";
      quiz.time_limit = 20;
      quiz.points_possible = 10;
      course.quizzes.push_back(std::move(quiz));
    }
    courses.push_back(std::move(course));
  }
  return courses;
}

int run_engine() {
  std::string engine = TESSARINE_ENGINE_EXE;
  std::string verb = "canvas", quiet = "--quiet";
  char* argv[] = {engine.data(), verb.data(), quiet.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Measured {
  double seconds = 0;
  std::size_t api = 0;
  std::size_t store = 0;
  std::vector<std::string> downloads;  // the Canvas download addresses asked for
};

Measured measure(FakeCanvas& canvas) {
  canvas.forget_requests();
  const auto start = std::chrono::steady_clock::now();
  const int code = run_engine();
  const auto end = std::chrono::steady_clock::now();
  if (code != 0) {
    std::fprintf(stderr, "the engine failed (%d)\n", code);
    std::exit(1);
  }
  Measured measured;
  measured.seconds = std::chrono::duration<double>(end - start).count();
  for (const auto& request : canvas.requests()) {
    (request.host == "localhost" ? measured.store : measured.api)++;
    if (request.host != "localhost" && request.path.starts_with("/files/") &&
        request.path.ends_with("/download")) {
      measured.downloads.push_back(canvas.base() + request.path +
                                   (request.query.empty() ? "" : "?" + request.query));
    }
  }
  return measured;
}

// Each address fetched by its own curl process, one after another.
double download_one_at_a_time(const std::vector<std::string>& addresses,
                              const std::filesystem::path& ca, const std::filesystem::path& into) {
  std::filesystem::create_directories(into);
  std::string program = "curl";
  std::string flags = "--silent", fail = "--fail", follow = "--location", cacert = "--cacert",
              header = "--header", output = "--output";
  std::string ca_text = ca.string();
  std::string token = std::string("Authorization: Bearer ") + FakeCanvas::kToken;
  const auto start = std::chrono::steady_clock::now();
  std::size_t number = 0;
  for (const auto& address : addresses) {
    std::string url = address;
    std::string file = (into / std::to_string(number++)).string();
    char* argv[] = {program.data(), flags.data(),   fail.data(),   follow.data(),
                    cacert.data(),  ca_text.data(), header.data(), token.data(),
                    output.data(),  file.data(),    url.data(),    nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
      std::fprintf(stderr, "couldn't start curl\n");
      std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "curl failed on %s\n", address.c_str());
      std::exit(1);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count();
}

// One round in a fresh HOME and vault: the first sync, then an unchanged one.
struct Round {
  Measured first;
  Measured second;
};

Round sync_twice(FakeCanvas& canvas) {
  tessarine::testing::TempHome home;
  tessarine::testing::write_text(home.path() / "ca.pem", canvas.root_pem());
  ::setenv("SSL_CERT_FILE", (home.path() / "ca.pem").c_str(), 1);
  const auto vault = tessarine::testing::make_folder(home.path() / "Vault");
  tessarine::testing::write_text(
      home.settings_folder() / "engine-data" / "canvas_config.json",
      nlohmann::json{
          {"canvas_url", canvas.base()}, {"token", FakeCanvas::kToken}, {"vault", vault.string()}}
          .dump());
  // Each round starts with the disk done writing what came before.
  ::sync();
  Round round;
  round.first = measure(canvas);
  round.second = measure(canvas);
  return round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  FakeCanvas canvas(FakeCanvas::Connections::kept_open);
  canvas.courses = big_school();

  // The first sync's time moves by a second or more from run to run (2,000
  // files written while the disk flushes), so the ratio is of medians.
  constexpr int kRounds = 3;
  std::vector<Round> rounds;
  std::vector<double> firsts, seconds;
  for (int number = 1; number <= kRounds; ++number) {
    rounds.push_back(sync_twice(canvas));
    const Round& round = rounds.back();
    std::printf(
        "round %d: first sync %.3f s, %zu API requests, %zu file-store requests; "
        "second sync %.3f s, %zu API requests, %zu file-store requests\n",
        number, round.first.seconds, round.first.api, round.first.store, round.second.seconds,
        round.second.api, round.second.store);
    firsts.push_back(round.first.seconds);
    seconds.push_back(round.second.seconds);
  }
  const double first = median(firsts);
  const double second = median(seconds);
  std::printf("first sync:  %.3f s (median of %d)\n", first, kRounds);
  std::printf("second sync: %.3f s (median of %d)\n", second, kRounds);
  const double ratio = second / first;
  std::printf("second / first: %.3f (target under 0.100): %s\n", ratio,
              ratio < 0.1 ? "met" : "NOT met");

  tessarine::testing::TempHome home;
  tessarine::testing::write_text(home.path() / "ca.pem", canvas.root_pem());
  const auto& downloads = rounds.front().first.downloads;
  const double one_at_a_time =
      download_one_at_a_time(downloads, home.path() / "ca.pem", home.path() / "curl-copies");
  std::printf("the first sync's %zu downloads one at a time, a curl process each: %.3f s\n",
              downloads.size(), one_at_a_time);
  const double speedup = one_at_a_time / first;
  std::printf("one at a time / first sync: %.2f (target at least 2.00): %s\n", speedup,
              speedup >= 2.0 ? "met" : "NOT met");
  return 0;
}
