// The service client against a real local HTTPS server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/service.hpp"
#include "support/https_server.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::TestAuthority;

// Casting to unsigned char keeps std::tolower defined for bytes above 127; header names are
// lowercased because HTTP treats them case-insensitively.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What one request came to, in a form a test can compare.
struct Outcome {
  // Set when service_get fails; the other fields then keep their defaults.
  std::optional<ServiceFailure> request_failure;
  // Stays 0 when no response arrived.
  long status = 0;
  // Set when read_body fails, in which case body stays empty.
  std::optional<ServiceFailure> body_failure;
  std::string body;
};

class ServiceClientTest : public testing::HomeTest {
 protected:
  // The server's certificate comes from the test authority, and the client trusts only that root;
  // the 10 s default is lowered by the timing tests before they call get().
  ServiceClientTest() : server(authority.issue_server()) {
    settings.trusted_roots_pem = authority.root_pem();
    settings.time_limit = 10s;
  }

  // A new client is built on every call from the current settings, so a test can change settings
  // first; the client is moved into service_get. The default max_bytes, 1 << 20, is 1 MiB. Each
  // early return leaves the later fields at their defaults, which shows the stage at which the
  // request failed.
  Outcome get(const std::string& address, std::size_t max_bytes = 1 << 20) {
    Outcome outcome;
    auto client = build_service_client(settings);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(client.has_value()) << client.error().message;
    if (!client) return outcome;
    auto response = service_get(std::move(*client), address);
    if (!response) {
      outcome.request_failure = response.error();
      return outcome;
    }
    outcome.status = response->status();
    auto body = response->read_body(max_bytes);
    if (body) {
      outcome.body = std::move(*body);
    } else {
      outcome.body_failure = body.error();
    }
    return outcome;
  }

  // Members are built in the order they are declared, so authority must come before server, whose
  // initializer calls authority.issue_server().
  TestAuthority authority;
  HttpsServer server;
  HttpSettings settings;
};

TEST(ServiceBaseAddress, TakesTheTrimmedApiBaseWithoutTrailingSlashes) {
  struct Case {
    const char* defaults;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"apiBase": "https://api.example.test"})", "https://api.example.test"},
      {R"({"apiBase": "https://api.example.test// "})", "https://api.example.test"},
      {R"({"apiBase": " \n https://api.example.test/v1/ \t"})", "https://api.example.test/v1"},
      {R"({"apiBase": "https://api.example.test/a//b"})", "https://api.example.test/a//b"},
      {R"({"apiBase": "///"})", ""},
      {R"({"apiBase": 42})", ""},
      {R"({"apiBase": null})", ""},
      {R"({"other": "https://api.example.test"})", ""},
      {R"(["https://api.example.test"])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_base_address(c.defaults), c.expected) << c.defaults;
  }
}

TEST_F(ServiceClientTest, SendsAPlainGetWithOnlyTheTwoHeaders) {
  std::mutex lock;
  std::multimap<std::string, std::string> seen;
  std::string method, target, body;
  server.routes().Get("/api/plugin-release",
                      [&](const httplib::Request& req, httplib::Response& res) {
                        // The handler runs on a server thread, so the lock guards the variables
                        // that the test reads afterwards.
                        std::scoped_lock guard(lock);
                        for (const auto& [name, value] : req.headers) {
                          // httplib files the peer's address among the headers; it isn't on the
                          // wire.
                          if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
                          seen.emplace(lower(name), value);
                        }
                        method = req.method;
                        target = req.target;
                        body = req.body;
                        res.set_content("{}", "application/json");
                      });
  server.start();

  const Outcome outcome = get(server.base() + "/api/plugin-release");
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.status, 200);

  // Takes the lock again before reading what the handler stored.
  std::scoped_lock guard(lock);
  EXPECT_EQ(method, "GET");
  EXPECT_EQ(target, "/api/plugin-release");
  EXPECT_EQ(body, "");
  const std::multimap<std::string, std::string> expected = {
      {"accept", "*/*"},
      {"host", "127.0.0.1:" + std::to_string(server.port())},
      {"user-agent", "Tessarine-Launcher/1.0.0"},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(ServiceClientTest, GivesEveryStatusWithItsBody) {
  server.routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("body of " + std::string(req.matches[1]), "text/plain");
  });
  server.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  server.start();

  // Error statuses are not request failures: each one comes back with its status and its body.
  for (const int status : {200, 204, 299, 404, 500, 503}) {
    const Outcome outcome = get(server.base() + "/status/" + std::to_string(status));
    ASSERT_FALSE(outcome.request_failure) << status;
    EXPECT_EQ(outcome.status, status);
    EXPECT_FALSE(outcome.body_failure) << status;
    // A 204 response carries no body, so only the absence of a body failure is checked for it.
    if (status != 204) {
      EXPECT_EQ(outcome.body, "body of " + std::to_string(status));
    }
  }
  const Outcome empty = get(server.base() + "/empty");
  EXPECT_EQ(empty.status, 200);
  EXPECT_FALSE(empty.body_failure);
  EXPECT_EQ(empty.body, "");
}

TEST_F(ServiceClientTest, AnUnreadResponseIsDroppedCleanly) {
  server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    // 3 << 20 is 3 MiB, far more than get()'s 1 MiB default; here the body is never read at all.
    res.set_content(std::string(3 << 20, 'x'), "text/plain");
  });
  server.start();
  auto client = build_service_client(settings);
  ASSERT_TRUE(client);
  auto response = service_get(std::move(*client), server.base() + "/big");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 503);
  // Dropping it unread must free the handle and everything libcurl holds.
}

TEST_F(ServiceClientTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      // /hop/N redirects to /hop/N-1, using 302 for odd N and 301 for even N, so both codes are
      // followed. /hop/10 needs 10 redirects to reach /hop/0; /hop/11 needs 11, one more than the
      // client allows.
      res.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 301);
    }
  });
  server.start();

  const Outcome ten = get(server.base() + "/hop/10");
  ASSERT_FALSE(ten.request_failure);
  EXPECT_EQ(ten.status, 200);
  EXPECT_EQ(ten.body, "arrived");

  const Outcome eleven = get(server.base() + "/hop/11");
  EXPECT_EQ(eleven.request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceClientTest, ARedirectWithoutLocationIsTheFinalAnswer) {
  // libcurl follows only a Location with a value; a blank one must not leave
  // the client waiting for a hop that never comes.
  struct Case {
    const char* path;
    std::optional<const char*> location;
  };
  // The three cases are no Location header, an empty one, and one holding only whitespace.
  const Case cases[] = {{"/nowhere", std::nullopt}, {"/empty", ""}, {"/blank", " \t "}};
  for (const Case& c : cases) {
    // c is captured by value because the handler outlives the loop iteration.
    server.routes().Get(c.path, [c](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      if (c.location) res.set_header("Location", *c.location);
      res.set_content("no location", "text/plain");
    });
  }
  server.start();
  // A 3 s limit means that a client waiting for a hop would show up as a request failure instead
  // of a 302.
  settings.time_limit = 3s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = get(server.base() + c.path);
    ASSERT_FALSE(outcome.request_failure);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.body, "no location");
    EXPECT_FALSE(outcome.body_failure);
  }
}

TEST_F(ServiceClientTest, RefusesARedirectToPlainHttp) {
  server.routes().Get("/downgrade", [&](const httplib::Request&, httplib::Response& res) {
    // The target is the same server under plain http; the client must not follow a redirect that
    // leaves HTTPS.
    res.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/landing");
  });
  server.start();
  const Outcome outcome = get(server.base() + "/downgrade");
  EXPECT_EQ(outcome.request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceClientTest, RefusesAddressesThatAreNotAbsoluteHttpsUrls) {
  std::atomic<int> requests = 0;
  server.routes().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("x", "text/plain");
  });
  server.start();
  const std::string port = std::to_string(server.port());
  const std::string addresses[] = {
      "",
      "not an address",
      "127.0.0.1:" + port + "/x",
      "//127.0.0.1:" + port + "/x",
      "http://127.0.0.1:" + port + "/x",
      "ftp://127.0.0.1:" + port + "/x",
      "https://",
      "https://127.0.0.1:" + port + "/x y",
      "https://127.0.0.1:" + port + std::string("/x\0tail", 7),
  };
  for (const auto& address : addresses) {
    EXPECT_EQ(get(address).request_failure, ServiceFailure::not_answered) << address;
  }
  // A request count of zero shows that every address was refused before any connection was made.
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(ServiceClientTest, NamesTheServerByHostNameWhenTheCertificateDoes) {
  server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("by name", "text/plain");
  });
  server.start();
  // base_localhost() reaches the server by the name localhost, which must match a name in the
  // certificate.
  const Outcome outcome = get(server.base_localhost() + "/x");
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.body, "by name");
}

TEST_F(ServiceClientTest, NothingIsAnsweredWhenNobodyListens) {
  // Starting and then stopping the server yields a port on which nobody listens.
  server.start();
  const std::string address = server.base() + "/x";
  server.stop();
  EXPECT_EQ(get(address).request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceClientTest, TheTimeLimitCoversWaitingForHeaders) {
  server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    server.stall(30s);
    res.set_content("too late", "text/plain");
  });
  server.start();
  // The handler stalls far longer than 300 ms, so the headers never arrive within the limit.
  settings.time_limit = 300ms;
  EXPECT_EQ(get(server.base() + "/slow").request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceClientTest, ATrickleAfterTheHeadersMakesTheBodyUnreadable) {
  server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    // Sends one byte every 100 ms and never finishes until the server stops. The headers arrive at
    // once, so the request succeeds with 200, and the 500 ms limit then runs out during the body.
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("a", 1);
      server.stall(100ms);
      return !server.stopping();
    });
  });
  server.start();
  settings.time_limit = 500ms;
  const Outcome outcome = get(server.base() + "/trickle");
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body_failure, ServiceFailure::body_unreadable);
}

TEST_F(ServiceClientTest, TheTimeLimitRunsFromTheStartNotPerPhase) {
  // Each wait alone is well inside the limit; together they pass it.
  server.routes().Get("/two-halves", [&](const httplib::Request&, httplib::Response& res) {
    // 450 ms before the headers plus 450 ms before the second half make 900 ms, past the 700 ms
    // limit, although each wait alone is under it.
    server.stall(450ms);
    res.set_chunked_content_provider("text/plain",
                                     [&](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) {
                                         // The first call has offset 0; 11 is the length of "first
                                         // half ".
                                         sink.write("first half ", 11);
                                         return true;
                                       }
                                       server.stall(450ms);
                                       sink.write("second half", 11);
                                       sink.done();
                                       return true;
                                     });
  });
  server.start();
  settings.time_limit = 700ms;
  const Outcome outcome = get(server.base() + "/two-halves");
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.body_failure, ServiceFailure::body_unreadable);
}

TEST_F(ServiceClientTest, AConnectionThatDiesMidBodyMakesTheBodyUnreadable) {
  server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // The response declares 1000 bytes but sends 11, so the cut body is reported as unreadable
    // rather than handed back short.
    res.set_content_provider(1000, "text/plain",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("only a part", 11);
                               return false;  // closes the connection
                             });
  });
  server.start();
  const Outcome outcome = get(server.base() + "/cut");
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body_failure, ServiceFailure::body_unreadable);
}

TEST_F(ServiceClientTest, ABodyMayFillTheLimitExactlyButNotPassIt) {
  // 5'242'880 bytes is 5 MiB; a body of exactly that size passes, and one byte more fails.
  constexpr std::size_t limit = 5'242'880;
  server.routes().Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "application/octet-stream");
  });
  server.start();

  const Outcome exact = get(server.base() + "/bytes/" + std::to_string(limit), limit);
  EXPECT_FALSE(exact.body_failure);
  EXPECT_EQ(exact.body.size(), limit);

  const Outcome over = get(server.base() + "/bytes/" + std::to_string(limit + 1), limit);
  EXPECT_EQ(over.body_failure, ServiceFailure::body_too_large);
  // A body over the limit comes back empty, with no partial content.
  EXPECT_EQ(over.body, "");

  // The same rule holds for small limits: 11 bytes against a limit of 10 also fails.
  const Outcome small_limit = get(server.base() + "/bytes/11", 10);
  EXPECT_EQ(small_limit.body_failure, ServiceFailure::body_too_large);
}

TEST_F(ServiceClientTest, AnEndlessBodyIsCutOffAtTheLimit) {
  std::atomic<std::size_t> sent = 0;
  server.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
          // Keeps sending 64 KiB chunks until a write fails, which happens once the client hangs
          // up, or until the server stops.
          static const std::string chunk(64 * 1024, 'e');
          if (server.stopping() || !sink.write(chunk.data(), chunk.size())) {
            return false;
          }
          sent += chunk.size();
          return true;
        });
  });
  server.start();
  const Outcome outcome = get(server.base() + "/endless", 5'242'880);
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.body_failure, ServiceFailure::body_too_large);
  // The server is stopped first so that sent holds its final count when it is read.
  server.stop();
  // The client hung up right after the limit: only what socket buffers could
  // take beyond it was ever sent.
  EXPECT_LT(sent.load(), std::size_t{5'242'880 + (8 << 20)});
}

// A separate suite name for the certificate checks, using the same fixture.
class ServiceTrustTest : public ServiceClientTest {};

TEST_F(ServiceTrustTest, RefusesACertificateFromAnUnknownAuthority) {
  TestAuthority stranger("Some Other Root");
  HttpsServer impostor(stranger.issue_server());
  impostor.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  impostor.start();
  // The impostor's certificate chains to a root the client does not hold, so no answer is
  // accepted.
  EXPECT_EQ(get(impostor.base() + "/x").request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceTrustTest, RefusesACertificateForAnotherHost) {
  HttpsServer elsewhere(authority.issue_server("elsewhere.test", "10.11.12.13"));
  elsewhere.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  elsewhere.start();
  EXPECT_EQ(get(elsewhere.base() + "/x").request_failure, ServiceFailure::not_answered);
  EXPECT_EQ(get(elsewhere.base_localhost() + "/x").request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceTrustTest, NeverConsultsTheSystemStore) {
  // Point every system-store variable OpenSSL knows at the server's real CA,
  // while the client's own roots hold only a stranger.
  const testing::fs::path folder = home.path() / "system-store";
  testing::write_text(folder / "ca.pem", authority.root_pem());
  ::setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
  ::setenv("SSL_CERT_DIR", folder.c_str(), 1);
  ::setenv("CURL_CA_BUNDLE", (folder / "ca.pem").c_str(), 1);
  TestAuthority stranger("Some Other Root");
  // The client's only root belongs to the stranger, so success could only come from the system
  // store.
  settings.trusted_roots_pem = stranger.root_pem();

  server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  server.start();
  // The variables are cleared right after the request so that they cannot reach later tests in the
  // same process.
  const auto failure = get(server.base() + "/x").request_failure;
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  ::unsetenv("CURL_CA_BUNDLE");
  EXPECT_EQ(failure, ServiceFailure::not_answered);
}

TEST_F(ServiceTrustTest, EmptyRootsTrustNothing) {
  // Either outcome is accepted: building the client fails with the network-client message, or
  // building succeeds and every request is refused.
  settings.trusted_roots_pem.clear();
  server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  server.start();
  const auto client = build_service_client(settings);
  if (!client) {
    EXPECT_TRUE(client.error().message.starts_with("Couldn't start the network client: "));
    return;
  }
  EXPECT_EQ(get(server.base() + "/x").request_failure, ServiceFailure::not_answered);
}

TEST_F(ServiceClientTest, IgnoresProxySettingsFromTheEnvironment) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  server.start();
  // All three proxy variables point elsewhere; the body "direct" shows that the request went
  // straight to the server, and the variables are cleared before checking.
  const Outcome outcome = get(server.base() + "/x");
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  ASSERT_FALSE(outcome.request_failure);
  EXPECT_EQ(outcome.body, "direct");
}

}  // namespace
}  // namespace tessarine
