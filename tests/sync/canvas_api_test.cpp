/*
 * Tests the pure helpers of the Canvas client without a network. These are next-link parsing from
 * Link headers, telling origins apart, retry delays and which statuses are retried, and the base
 * network settings.
 */
#include "sync/canvas_api.hpp"
#include "sync/canvas_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarine::sync {
namespace {

using namespace std::chrono_literals;

// One case: the raw Link header values and the address next_link should return, or none.
struct LinkCase {
  std::vector<std::string_view> values;
  std::optional<std::string> next;
};

// Each case's values are passed as separate header values. A cursor with commas and semicolons
// must come back whole, and malformed or empty targets give none.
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
  for (const auto& [values, next] : cases) {
    EXPECT_EQ(next_link(values), next) << (values.empty() ? "" : values[0]);
  }
}

TEST(OriginOf, TellsHostsApart) {
  EXPECT_EQ(origin_of("https://School.Instructure.com/api/v1/x?y"),
            "https://school.instructure.com");
  EXPECT_EQ(origin_of("https://s.example:443/x"), "https://s.example");
  EXPECT_EQ(origin_of("https://s.example:8443/x"), "https://s.example:8443");
  EXPECT_EQ(origin_of("https://user@evil.example/x"), "https://evil.example");
  EXPECT_NE(origin_of("https://127.0.0.1:5000/x"), origin_of("https://localhost:5000/x"));
  EXPECT_EQ(origin_of("/api/v1/x"), std::nullopt);
  EXPECT_EQ(origin_of("https:///x"), std::nullopt);
}

// Retry-After whole seconds are used up to a 60 s cap. Otherwise the delay is 2 to the power
// attempt minus one seconds, so attempt 3 gives 4 s.
TEST(Retrying, FollowsRetryAfterElseDoublesFromOneSecond) {
  EXPECT_EQ(retry_delay(1, "3"), 3s);
  EXPECT_EQ(retry_delay(1, " 0 "), 0s);
  EXPECT_EQ(retry_delay(1, "86400"), 60s);
  EXPECT_EQ(retry_delay(1, std::nullopt), 1s);
  EXPECT_EQ(retry_delay(3, std::nullopt), 4s);
  EXPECT_EQ(retry_delay(2, "Wed, 21 Oct 2026 07:28:00 GMT"), 2s);
  EXPECT_EQ(retry_delay(4, "-1"), 8s);

  EXPECT_TRUE(is_retryable(429, ""));
  EXPECT_TRUE(is_retryable(503, ""));
  EXPECT_TRUE(is_retryable(403, "403 Forbidden (Rate Limit Exceeded)"));
  EXPECT_FALSE(is_retryable(403, R"({"status":"unauthorized"})"));
  EXPECT_FALSE(is_retryable(401, ""));
  EXPECT_FALSE(is_retryable(404, ""));
}

// The default settings must trust system roots, refuse plain HTTP, take a proxy from the
// environment and keep the 15 s and 60 s limits.
TEST(CanvasSettings, AreTheEnginesNetworkRules) {
  const auto settings = canvas_http_settings();
  EXPECT_EQ(settings.roots, net::RootStore::system);
  EXPECT_TRUE(settings.https_only);
  EXPECT_TRUE(settings.proxy_from_environment);
  EXPECT_EQ(settings.connect_limit, 15s);
  EXPECT_EQ(settings.stall_limit, 60s);
}

}  // namespace
}  // namespace tessarine::sync
