#include "base/address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessarine {
namespace {

struct OriginCase {
  std::string_view address;
  std::optional<std::string> origin;
};

class OriginOf : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginOf, IsSchemeHostAndPortWithTheDefaultPortFolded) {
  EXPECT_EQ(origin_of(GetParam().address), GetParam().origin) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginOf,
    ::testing::Values(
        OriginCase{"https://School.Instructure.com/api/v1/x?y", "https://school.instructure.com"},
        OriginCase{"HTTPS://s.example", "https://s.example"},
        OriginCase{"https://s.example:443/x", "https://s.example"},
        OriginCase{"https://s.example:0443/x", "https://s.example"},
        OriginCase{"https://s.example:/x", "https://s.example"},  // an empty port is the default
        OriginCase{"https://s.example:8443/x", "https://s.example:8443"},
        OriginCase{"http://s.example:80/x", "http://s.example"},
        OriginCase{"http://s.example:443/x", "http://s.example:443"},
        OriginCase{"https://s.example:80", "https://s.example:80"},
        OriginCase{"https://s.example?q=1#f", "https://s.example"},
        OriginCase{"https://s.example#@evil.example", "https://s.example"},
        OriginCase{"https://[::1]:8443/x", "https://[::1]:8443"},
        OriginCase{"https://[FE80::1]/x", "https://[fe80::1]"},
        // Credentials are no part of the origin.
        OriginCase{"https://user:pass@evil.example/x", "https://evil.example"},
        // Addresses two parsers could read as different hosts are no origin at all.
        OriginCase{"https://evil.example\\@s.example/", std::nullopt},
        OriginCase{"https://a@evil.example@s.example/", std::nullopt},
        OriginCase{"https://s.exa mple/", std::nullopt},
        OriginCase{"https://s.example\t/", std::nullopt},
        OriginCase{"https://s%2Eexample/", std::nullopt},
        OriginCase{"https://[::1/x", std::nullopt}, OriginCase{"https://[::1]x/", std::nullopt},
        OriginCase{"https://s.example:0/", std::nullopt},
        OriginCase{"https://s.example:65536/", std::nullopt},
        OriginCase{"https://s.example:-1/", std::nullopt},
        OriginCase{"https://s.example:44a/", std::nullopt}, OriginCase{"https:///x", std::nullopt},
        OriginCase{"https://:443/x", std::nullopt}, OriginCase{"https://user@/x", std::nullopt},
        OriginCase{"/api/v1/x", std::nullopt}, OriginCase{"//s.example/x", std::nullopt},
        OriginCase{"s.example", std::nullopt}, OriginCase{"https:s.example", std::nullopt},
        OriginCase{"ftp://s.example/", std::nullopt},
        OriginCase{"javascript://s.example/%0Aalert(1)", std::nullopt},
        OriginCase{"", std::nullopt}));

TEST(OriginOf, TellsHostsApart) {
  EXPECT_NE(origin_of("https://127.0.0.1:5000/x"), origin_of("https://localhost:5000/x"));
  EXPECT_NE(origin_of("https://s.example/x"), origin_of("http://s.example/x"));
  EXPECT_NE(origin_of("https://s.example.evil/x"), origin_of("https://s.example/x"));
}

TEST(ParseOrigin, GivesItsParts) {
  const auto origin = parse_origin("HTTP://Canvas.School.EDU:8080/courses/1");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->scheme, "http");
  EXPECT_EQ(origin->host, "canvas.school.edu");
  EXPECT_EQ(origin->port, 8080);
  EXPECT_EQ(origin->text, "http://canvas.school.edu:8080");
  EXPECT_EQ(parse_origin("https://s.example")->port, 443);
}

TEST(Address, SchemeAndWhatFollowsTheAuthority) {
  EXPECT_EQ(scheme_of("MailTo:a@b"), "mailto");
  EXPECT_EQ(scheme_of("a+b.c-d://x"), "a+b.c-d");
  EXPECT_EQ(scheme_of("1http://x"), std::nullopt);
  EXPECT_EQ(scheme_of("no scheme"), std::nullopt);
  EXPECT_EQ(scheme_of("/a:b"), std::nullopt);

  EXPECT_EQ(after_authority("https://s.example/a/b?c#d"), "/a/b?c#d");
  EXPECT_EQ(after_authority("https://s.example?c"), "?c");
  EXPECT_EQ(after_authority("https://s.example"), "");
  EXPECT_EQ(after_authority("/a/b"), "/a/b");
}

}  // namespace
}  // namespace tessarine
