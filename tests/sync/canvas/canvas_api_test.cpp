#include "sync/canvas/canvas_api.hpp"
#include "sync/canvas/canvas_links.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.hpp"
#include "support/https_server.hpp"
#include "support/temp_home.hpp"

namespace tessarine::sync {
namespace {

using namespace std::chrono_literals;

// One case: the Link header values exactly as a server might send them, and the address next_link
// is expected to return, or none.
struct LinkCase {
  std::vector<std::string_view> values;
  std::optional<std::string> next;
};

// The values go to next_link as separate header values. The expectations fix its rules: the target
// sits in angle brackets, and rel matches in any case and as one word of a space-separated list. A
// title of "next" does not count, and malformed, unclosed or empty targets give none.
TEST(NextLink, FindsRelNextAmongLinkValues) {
  const LinkCase cases[] = {
      {{R"(<https://s/api/v1/x?page=2&per_page=100>; rel="next")"},
       "https://s/api/v1/x?page=2&per_page=100"},
      {{R"(<https://s/a?page=1>; rel="current",<https://s/a?page=2>; rel="next",<https://s/a?page=1>; rel="first")"},
       "https://s/a?page=2"},
      // Opaque: a bookmark cursor with commas and semicolons in it stays as is.
      {{R"(<https://s/a?page=bookmark:WzEsMl0;x,y>; rel="next")"},
       "https://s/a?page=bookmark:WzEsMl0;x,y"},
      {{R"(<https://s/a?page=9>; rel="last")"}, std::nullopt},
      {{R"(<https://s/a?page=2>; REL=next)"}, "https://s/a?page=2"},
      {{R"(<https://s/a?page=2>; title="next"; rel="prev")"}, std::nullopt},
      {{R"(<https://s/a?page=2>; rel="prev next")"}, "https://s/a?page=2"},
      {{R"(<https://s/a?page=1>; rel="first")", R"(<https://s/a?page=3>; rel="next")"},
       "https://s/a?page=3"},
      {{"garbage", "<unclosed; rel=next", ""}, std::nullopt},
      {{R"(<>; rel="next")"}, std::nullopt},
  };
  // The first value, if any, is printed on a failure to tell which case broke.
  for (const auto& [values, next] : cases) {
    EXPECT_EQ(next_link(values), next) << (values.empty() ? "" : values[0]);
  }
}

// A Retry-After of whole seconds is taken, trimmed, and capped at 60 s, so "86400" gives 60 s.
// Without a usable one (absent, a date, or negative) the delay is 2 to the power attempt minus one
// seconds: attempt 3 gives 4 s and attempt 4 gives 8 s.
TEST(Retrying, FollowsRetryAfterElseDoublesFromOneSecond) {
  EXPECT_EQ(retry_delay(1, "3"), 3s);
  EXPECT_EQ(retry_delay(1, " 0 "), 0s);
  EXPECT_EQ(retry_delay(1, "86400"), 60s);
  EXPECT_EQ(retry_delay(1, std::nullopt), 1s);
  EXPECT_EQ(retry_delay(3, std::nullopt), 4s);
  EXPECT_EQ(retry_delay(2, "Wed, 21 Oct 2026 07:28:00 GMT"), 2s);
  EXPECT_EQ(retry_delay(4, "-1"), 8s);

  // A 403 is retryable only when its body speaks of a rate limit; a 403 about authorization, a 401
  // and a 404 are not.
  EXPECT_TRUE(is_retryable(429, ""));
  EXPECT_TRUE(is_retryable(503, ""));
  EXPECT_TRUE(is_retryable(403, "403 Forbidden (Rate Limit Exceeded)"));
  EXPECT_FALSE(is_retryable(403, R"({"status":"unauthorized"})"));
  EXPECT_FALSE(is_retryable(401, ""));
  EXPECT_FALSE(is_retryable(404, ""));
}

// canvas_http_settings with no arguments must carry the engine's network rules exactly, so a
// change to any default shows here.
TEST(CanvasSettings, AreTheEnginesNetworkRules) {
  const auto settings = canvas_http_settings();
  EXPECT_EQ(settings.roots, net::RootStore::system);
  EXPECT_TRUE(settings.https_only);
  EXPECT_TRUE(settings.proxy_from_environment);
  EXPECT_EQ(settings.connect_limit, 15s);
  EXPECT_EQ(settings.stall_limit, 60s);
  // A download slower than 1 KB/s for a minute fails; an API answer has a total limit too.
  EXPECT_EQ(settings.floor_bytes_per_second, 1024);
  EXPECT_EQ(settings.floor_window, 60s);
  EXPECT_GT(settings.total_limit, 0s);
  // With false as the second argument the total limit is 0 s, meaning none. The default call must
  // have one above zero.
  EXPECT_EQ(canvas_http_settings({}, false).total_limit, 0s);
}

// An item failure spoils one item and lets the rest go on: an unreadable body, or a 404, 403 or
// 500 status. A 401, an unreachable host and a broken transfer are not item failures.
TEST(ItemFailures, AreTheOnesThatSpoilOneItemOnly) {
  using Kind = ApiError::Kind;
  const std::pair<ApiError, bool> cases[] = {
      {{Kind::unreadable, 200, "not JSON in UTF-8"}, true},
      {{Kind::status, 404, ""}, true},
      {{Kind::status, 403, ""}, true},
      {{Kind::status, 500, ""}, true},   // one page Canvas can't render, after its retries
      {{Kind::status, 401, ""}, false},  // the token: every item would fail
      {{Kind::unreachable, 0, ""}, false},
      {{Kind::broken, 0, "timed out"}, false},
  };
  // The kind is printed as its number with the status so a failing case can be told apart.
  for (const auto& [error, item] : cases) {
    EXPECT_EQ(is_item_failure(error), item) << static_cast<int>(error.kind) << " " << error.status;
  }
}

// A school of our own on 127.0.0.1, its file store on localhost.
class CanvasClientTest : public ::testing::Test {
 protected:
  // authority is declared before server, so it is built before this initializer asks it to issue
  // the server's certificate.
  CanvasClientTest() : server(authority.issue_server()) {}

  // Routes must be registered before this call, as the server's own contract asks.
  void start() { server.start(); }

  CanvasApi open(CanvasLimits limits = {}) {
    CanvasClientOptions options;
    options.limits = limits;
    options.pinned_roots_pem = authority.root_pem();
    auto api = CanvasApi::open(server.base(), "tok-123", options);
    EXPECT_TRUE(api.has_value());
    // Every line the client logs is appended to logged; the tests count these lines and search
    // them for exact phrases.
    api->on_log = [this](std::string_view text) { logged.emplace_back(text); };
    return std::move(*api);
  }

  // A GET route that answers body as JSON with the default status; body is captured by copy, so
  // the caller's string may go.
  void json_route(const std::string& path, std::string body) {
    server.routes().Get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
  }

  testing::TempHome home;
  testing::TestAuthority authority;
  testing::HttpsServer server;
  std::vector<std::string> logged;
};

// Each page's next link points at the other page, so only a check for pages already read can end
// the list. The expected result is two items, two requests, a list marked incomplete and one log
// line naming the loop.
TEST_F(CanvasClientTest, PagesThatLinkBackEndTheListAsIncomplete) {
  std::atomic<int> served{0};
  // Page 1 links to page 2, which links back to page 1.
  server.routes().Get("/api/v1/loop", [&](const httplib::Request& req, httplib::Response& res) {
    ++served;
    const bool second = req.get_param_value("page") == "2";
    const std::string other = second ? "1" : "2";
    // Page 1 links to page=2 and page 2 back to page=1, both with per_page=100.
    res.set_header("Link", "<" + server.base() + "/api/v1/loop?page=" + other +
                               "&per_page=100>; rel=\"next\"");
    res.set_content(second ? R"([{"id": 2}])" : R"([{"id": 1}])", "application/json");
  });
  start();
  auto api = open();
  const auto listing = api.get_list("/api/v1/loop?page=1");
  ASSERT_TRUE(listing.has_value()) << listing.error().detail;
  EXPECT_FALSE(listing->complete);
  ASSERT_EQ(listing->items.size(), 2u);
  EXPECT_EQ(served.load(), 2);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("links back to a page already read"), std::string::npos) << logged[0];
}

// Each next link carries a cursor that starts with the page count and ends with the request's own
// cursor. The cursors run 1, 21, 321 and so on, so no address ever repeats. Only max_pages can
// stop the walk: 7 pages, 7 requests, incomplete, and one log line.
TEST_F(CanvasClientTest, ANextLinkThatChangesEveryTimeStopsAtThePageLimit) {
  std::atomic<int> served{0};
  server.routes().Get("/api/v1/endless", [&](const httplib::Request& req, httplib::Response& res) {
    // served counts the pages answered, so page is 1 on the first request, 2 on the second and so
    // on.
    const int page = ++served;
    res.set_header("Link", "<" + server.base() +
                               "/api/v1/endless?per_page=100&cursor=" + std::to_string(page) +
                               req.get_param_value("cursor") + ">; rel=\"next\"");
    res.set_content(R"([{"id": )" + std::to_string(page) + "}]", "application/json");
  });
  // A list that ends within the limit is whole.
  server.routes().Get("/api/v1/short", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string page = req.get_param_value("page");
    // Only the first request, which has no page parameter, carries a next link, so the list ends
    // after page 2, well inside the limit of 7.
    if (page.empty()) {
      res.set_header("Link", "<" + server.base() + "/api/v1/short?page=2>; rel=\"next\"");
    }
    res.set_content(R"([{"id": 1}])", "application/json");
  });
  start();
  CanvasLimits limits;
  limits.max_pages = 7;
  auto api = open(limits);
  const auto endless = api.get_list("/api/v1/endless");
  ASSERT_TRUE(endless.has_value());
  EXPECT_FALSE(endless->complete);
  EXPECT_EQ(endless->items.size(), 7u);
  EXPECT_EQ(served.load(), 7);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("goes on past 7 pages"), std::string::npos) << logged[0];

  const auto whole = api.get_list("/api/v1/short");
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(whole->complete);
  EXPECT_EQ(whole->items.size(), 2u);
}

// A byte every 200 ms is 5 bytes per second, far under the 1000 bytes per second floor over a 1 s
// window. Yet bytes never stop long enough for the 60 s stall limit. Only the speed floor can end
// it.
TEST_F(CanvasClientTest, ATricklingAnswerFailsAtTheSpeedFloor) {
  server.routes().Get("/api/v1/trickle", [&](const httplib::Request&, httplib::Response& res) {
    // Returning false from the provider ends the answer; checking stopping() after each pause lets
    // server shutdown end the handler instead of keeping the test waiting.
    res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      // A byte every 200 ms: never stalled, never done.
      server.stall(200ms);
      if (server.stopping()) return false;
      return sink.write(" ", 1);
    });
  });
  start();
  CanvasLimits limits;
  limits.floor_bytes_per_second = 1000;
  limits.floor_window = 1s;
  const auto started = std::chrono::steady_clock::now();
  auto api = open(limits);
  const auto answer = api.get("/api/v1/trickle");
  ASSERT_FALSE(answer.has_value());
  // The expected error is broken, and is_item_failure must not count it as one item's failure.
  EXPECT_EQ(answer.error().kind, ApiError::Kind::broken) << answer.error().detail;
  EXPECT_FALSE(is_item_failure(answer.error()));
  // Well before the 60 s stall limit or the total limit would end it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// 4096 bytes every 20 ms is about 200 KB per second, well above the 1024 bytes per second floor of
// the default settings. The answer never ends, so only api_total at 1.5 s can stop the request.
TEST_F(CanvasClientTest, AnApiAnswerHasATotalLimit) {
  server.routes().Get("/api/v1/flood", [&](const httplib::Request&, httplib::Response& res) {
    // Fast enough for the floor, but it never ends.
    res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      server.stall(20ms);
      if (server.stopping()) return false;
      return sink.write(std::string(4096, ' ').data(), 4096);
    });
  });
  start();
  CanvasLimits limits;
  limits.api_total = 1500ms;
  auto api = open(limits);
  const auto answer = api.get("/api/v1/flood");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ApiError::Kind::broken) << answer.error().detail;
}

TEST_F(CanvasClientTest, AnswersThatCantBeReadAreItemFailures) {
  // The body has a byte that is not valid UTF-8 inside a JSON string, so it is expected to be
  // unreadable though its structure is well-formed.
  json_route("/api/v1/bad-utf8", "{\"title\": \"caf\xE9\"}");
  // Six hundred nested empty arrays are well-formed JSON, yet this body is expected to be refused
  // as unreadable.
  json_route("/api/v1/deep", std::string(600, '[') + std::string(600, ']'));
  json_route("/api/v1/text", "<html>Canvas is down for maintenance</html>");
  json_route("/api/v1/not-a-list", R"({"id": 1})");
  server.routes().Get("/api/v1/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"errors":[{"message":"The specified resource does not exist."}]})",
                    "application/json");
  });
  server.routes().Get("/api/v1/revoked", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"errors":[{"message":"Invalid access token."}]})", "application/json");
  });
  start();
  auto api = open();
  for (const char* target : {"/api/v1/bad-utf8", "/api/v1/deep", "/api/v1/text"}) {
    const auto answer = api.get(target);
    ASSERT_FALSE(answer.has_value()) << target;
    EXPECT_EQ(answer.error().kind, ApiError::Kind::unreadable) << target;
    EXPECT_TRUE(is_item_failure(answer.error())) << target;
  }
  // get_list needs a JSON array at the top; an object is unreadable even though it parses.
  const auto not_list = api.get_list("/api/v1/not-a-list");
  ASSERT_FALSE(not_list.has_value());
  EXPECT_EQ(not_list.error().kind, ApiError::Kind::unreadable);

  // A 404 keeps its status in the error and spoils only its own item; a 401 with a Canvas error
  // body is not an item failure.
  const auto missing = api.get("/api/v1/missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_TRUE(is_item_failure(missing.error()));
  const auto revoked = api.get("/api/v1/revoked");
  ASSERT_FALSE(revoked.has_value());
  EXPECT_FALSE(is_item_failure(revoked.error()));
}

// One download case: a label for the trace, the bytes the server sends, the size Canvas lists if
// any, and the outcome expected.
struct SizeCase {
  const char* name;
  std::string body;
  std::optional<std::uint64_t> canvas_size;
  DownloadResult::Outcome outcome;
};

// The handler serves whatever body_now holds. body_lock guards it because the server's thread
// reads it while the test changes it between cases.
TEST_F(CanvasClientTest, ADownloadMustBeTheSizeCanvasGives) {
  std::string body_now;
  std::mutex body_lock;
  server.routes().Get("/files/1/download", [&](const httplib::Request&, httplib::Response& res) {
    std::scoped_lock guard(body_lock);
    res.set_content(body_now, "application/pdf");
  });
  start();
  auto api = open();
  // The body must match expected_size exactly: shorter, longer, one byte more or empty against 10
  // are all wrong_size. An empty body is saved only when Canvas lists 0, and with no size given
  // any body is saved.
  const SizeCase cases[] = {
      {"exact", "0123456789", 10, DownloadResult::Outcome::saved},
      {"short", "01234", 10, DownloadResult::Outcome::wrong_size},
      {"long", "0123456789ABCDEF", 10, DownloadResult::Outcome::wrong_size},
      {"one byte more", "0123456789X", 10, DownloadResult::Outcome::wrong_size},
      {"empty where Canvas has bytes", "", 10, DownloadResult::Outcome::wrong_size},
      {"empty file", "", 0, DownloadResult::Outcome::saved},
      {"no size given", "anything", std::nullopt, DownloadResult::Outcome::saved},
  };
  const auto folder = testing::make_folder(home.path() / "vault" / "Files");
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto target = folder / "notes.pdf";
    // Each case starts with an older copy in place, so a refused download must leave it as it was
    // and a saved one must replace it whole.
    testing::write_text(target, "the copy from last week");
    {
      std::scoped_lock guard(body_lock);
      body_now = item.body;
    }
    DownloadJob job;
    job.address = server.base() + "/files/1/download";
    job.target = target;
    job.expected_size = item.canvas_size;
    // download takes a list of jobs and gives one result per job, in the same order.
    const auto results = api.download({job});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, item.outcome) << results[0].detail;
    if (item.outcome == DownloadResult::Outcome::saved) {
      EXPECT_EQ(testing::read_text(target), item.body);
      // The result carries the SHA-256 of the saved bytes, which must equal sha256_hex of the body
      // served.
      EXPECT_EQ(results[0].sha256, sha256_hex(item.body));
    } else {
      EXPECT_EQ(testing::read_text(target), "the copy from last week");
      EXPECT_FALSE(results[0].detail.empty());
    }
    // Nothing half-written is left beside it.
    std::size_t entries = 0;
    // Only notes.pdf may remain, so the download's temporary file must be gone whether the
    // download was saved or refused.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
      ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

// Ten downloads, each held 150 ms by the handler. in_flight counts the requests being served, and
// most records its highest value, which must be between 2 and 4.
TEST_F(CanvasClientTest, DownloadsRunAtMostFourAtOnceAndRetryLikeTheApi) {
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> throttled{0};
  std::mutex seen_lock;
  std::vector<bool> authorized;
  server.routes().Get(R"(/files/(\d+)/download)",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        const int now = ++in_flight;
                        // The compare_exchange_weak loop raises most to now unless another thread
                        // has already set it higher. A failed exchange reloads expected with the
                        // current value and tries again while now is still larger.
                        int expected = most.load();
                        while (now > expected && !most.compare_exchange_weak(expected, now)) {
                        }
                        {
                          std::scoped_lock guard(seen_lock);
                          authorized.push_back(req.has_header("Authorization"));
                        }
                        server.stall(150ms);
                        --in_flight;
                        // The first answer for file 3 is throttled once.
                        if (req.matches[1] == "3" && throttled++ == 0) {
                          // throttled++ == 0 is true only on the first request for file 3, so
                          // exactly one 429 with Retry-After 0 is sent and the retry may follow at
                          // once.
                          res.status = 429;
                          res.set_header("Retry-After", "0");
                          return;
                        }
                        res.set_content("file " + std::string(req.matches[1]), "application/pdf");
                      });
  start();
  auto api = open();
  const auto folder = testing::make_folder(home.path() / "vault");
  std::vector<DownloadJob> jobs;
  for (int id = 1; id <= 10; ++id) {
    DownloadJob job;
    // Half of them on the school's host, half on its file store.
    const std::string host = id % 2 == 0 ? server.base() : server.base_localhost();
    job.address = host + "/files/" + std::to_string(id) + "/download";
    job.target = folder / (std::to_string(id) + ".pdf");
    // The expected size is exactly what the handler sends: "file 10" is 7 bytes and "file 1" is 6.
    job.expected_size = ("file " + std::to_string(id)).size();
    jobs.push_back(job);
  }
  std::vector<std::size_t> done;
  // The callback gets the index of each job as it finishes; every index must be reported once.
  const auto results = api.download(jobs, [&](std::size_t index) { done.push_back(index); });
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    EXPECT_EQ(results[at].outcome, DownloadResult::Outcome::saved) << at << results[at].detail;
    EXPECT_EQ(testing::read_text(jobs[at].target), "file " + std::to_string(at + 1));
  }
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 2);  // they do overlap
  EXPECT_EQ(done.size(), jobs.size());
  // Ten jobs plus one repeated request for the throttled file make 11.
  EXPECT_EQ(api.download_requests(), jobs.size() + 1);  // the throttled one twice
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find("Canvas asked to slow down (429)") != std::string::npos;
  }));
  // The token went to the school's host only.
  std::size_t with_token = 0;
  // Each entry in authorized records whether one request carried an Authorization header.
  for (const bool sent : authorized) with_token += sent ? 1 : 0;
  EXPECT_EQ(with_token, 5u);  // the even ids; file 3 and its retry went to the file store
}

}  // namespace
}  // namespace tessarine::sync
