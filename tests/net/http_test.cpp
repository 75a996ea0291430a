// The shared HTTP client against real local HTTPS servers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http.hpp"
#include "support/https_server.hpp"

namespace tessarine::net {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::TestAuthority;
namespace fs = std::filesystem;

// Sets (or, given nullopt, removes) an environment variable for one scope.
class ScopedVariable {
 public:
  // The old value is copied into old_ at once, because the pointer getenv returns may not survive
  // the setenv or unsetenv below. A nullopt value removes the variable outright rather than
  // setting it to an empty string.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // This restores the state the constructor found. If the variable was unset before, it is removed
  // again rather than left set to an empty value. Nested instances for the same name unwind in
  // reverse order, so the outermost state wins.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time when it is destroyed, possibly over a value
  // set in between. Copying is therefore refused.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // This pointer is only borrowed and must outlive the object. Every caller here passes a string
  // literal.
  const char* name_;
  // This holds the value from before construction; nullopt means the variable did not exist then.
  std::optional<std::string> old_;
};

// A temporary folder that goes with the scope.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place. That is why the pattern lives in a writable
    // std::string whose data() is passed down.
    std::string pattern = (fs::temp_directory_path() / "tessarine-net-XXXXXX").string();
    // Throwing here stops the test before any step that would write into an unnamed location.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  // The error_code overload keeps the destructor from throwing, for example when a test has
  // already removed some of the files.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The file is read in binary mode so bytes compare exactly against what the server sent. A missing
// file yields an empty string rather than an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What one request came to, in a form a test can compare.
struct Got {
  // When send_error is set, every later field keeps its default, because fetch returns before
  // reading them.
  std::optional<Error> send_error;
  long status = 0;
  Headers headers;
  std::string effective_address;
  // body_error and body are exclusive: one failed read leaves body empty.
  std::optional<Error> body_error;
  std::string body;
};

// The status, headers and address are copied before the body is read, so they are available even
// when reading fails. The default limit of 1 << 20 allows 1,048,576 bytes.
Got fetch(Session& session, const Request& request, std::size_t max_bytes = 1 << 20) {
  Got got;
  auto response = session.send(request);
  if (!response) {
    got.send_error = response.error();
    return got;
  }
  got.status = response->status();
  got.headers = response->headers();
  got.effective_address = response->effective_address();
  auto body = response->read_body(max_bytes);
  if (body) {
    got.body = std::move(*body);
  } else {
    got.body_error = body.error();
  }
  return got;
}

// Only the address and headers are set; the method stays at Request's default unless the caller
// overwrites it, as several tests do.
Request get(std::string address, std::vector<Header> headers = {}) {
  Request request;
  request.address = std::move(address);
  request.headers = std::move(headers);
  return request;
}

// The request headers the peer sent, without httplib's own bookkeeping entries.
std::multimap<std::string, std::string> wire_headers(const httplib::Request& req) {
  // A multimap keeps repeated headers and their relative order. Names are lowercased so checks do
  // not depend on the casing the client chose.
  std::multimap<std::string, std::string> seen;
  for (const auto& [name, value] : req.headers) {
    // These prefixes are the connection details httplib stores alongside the real headers. Without
    // this skip they would count as headers the client sent.
    if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    seen.emplace(lower, value);
  }
  return seen;
}

// A TLS server that completes the handshake, reads the request and hangs up
// without a word: the one way to see a connection close before any header.
class HangUpServer {
 public:
  // The certificate and key come from in-memory PEM text, so nothing touches disk. The listening
  // socket is made ready before the thread starts.
  explicit HangUpServer(const TestAuthority::Issued& identity) {
    context_ = SSL_CTX_new(TLS_server_method());
    BIO* cert_bio = BIO_new_mem_buf(identity.certificate_pem.data(),
                                    static_cast<int>(identity.certificate_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio =
        BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(context_, cert) != 1 ||
        SSL_CTX_use_PrivateKey(context_, key) != 1) {
      throw std::runtime_error("hang-up server identity");
    }
    // The context holds its own references after SSL_CTX_use_certificate and
    // SSL_CTX_use_PrivateKey, so the local ones are released here.
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port asks the kernel for any free port. getsockname then reads back the port
    // it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("hang-up server socket");
    }
    port_ = ntohs(address.sin_port);
    // The thread is started only after listen succeeds, so a client connecting right after
    // construction finds the socket ready.
    thread_ = std::thread([this] { serve_one(); });
  }
  // shutdown on the listening socket makes a blocked accept4 return with an error when no client
  // ever connected. Without it, join would wait forever.
  ~HangUpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  HangUpServer(const HangUpServer&) = delete;
  HangUpServer& operator=(const HangUpServer&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  // Exactly one connection is served. After one read of up to 4096 bytes, a TLS close_notify is
  // sent and the socket is closed, so the client gets a clean close with no status line. A failed
  // handshake just closes.
  void serve_one() {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
      char request[4096];
      SSL_read(ssl, request, sizeof request);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(connection);
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  // The port is only meaningful after the constructor's getsockname succeeds.
  int port_ = 0;
  std::thread thread_;
};

class HttpTest : public ::testing::Test {
 protected:
  // authority is declared before server, so it is built first and can issue the server's identity
  // in this initializer.
  HttpTest() : server(authority.issue_server()) {
    // Pinning this one root means only the test authority is trusted. The 10s total limit turns a
    // hung request into a failure instead of a stuck test.
    settings.roots = RootStore::pinned;
    settings.pinned_roots_pem = authority.root_pem();
    settings.total_limit = 10s;
  }

  // A failed open throws with the reported detail, so a fixture problem shows up as a clear error
  // instead of a later null access.
  Session open() {
    auto session = open_session(settings);
    if (!session) throw std::runtime_error("open_session: " + session.error().detail);
    return std::move(*session);
  }

  // Each call builds a fresh session from the current settings, so a change to settings between
  // calls takes effect. The session ends when the function returns.
  Got fetch_once(const Request& request, std::size_t max_bytes = 1 << 20) {
    Session session = open();
    return fetch(session, request, max_bytes);
  }

  TestAuthority authority;
  HttpsServer server;
  Settings settings;
};

TEST_F(HttpTest, EachMethodArrivesWithItsHeadersAndBodyOnOneSession) {
  struct Seen {
    std::string method;
    std::string body;
    std::multimap<std::string, std::string> headers;
  };
  // Handlers run on the server's threads, so seen is only touched under this lock.
  std::mutex lock;
  std::vector<Seen> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::scoped_lock guard(lock);
    seen.push_back({req.method, req.body, wire_headers(req)});
    res.set_header("X-Method", req.method);
    res.set_content("answer to " + req.method, "text/plain");
  };
  // No Head route is registered; the HEAD case expects the Get route to answer it, recording
  // req.method as HEAD.
  server.routes().Get("/thing", record);
  server.routes().Post("/thing", record);
  server.routes().Put("/thing", record);
  server.routes().Patch("/thing", record);
  server.routes().Delete("/thing", record);
  server.routes().Options("/thing", record);
  server.start();

  struct Case {
    std::string method;
    std::string body;
    std::vector<Header> headers;
    std::string expected_body;  // what the server answers, empty for HEAD
  };
  // The order matters. Each case follows one that set a different method, body or header, so
  // anything carried over between requests on the shared session would show up.
  const std::vector<Case> cases = {
      {"POST", R"({"a":1})", {{"Content-Type", "application/json"}}, "answer to POST"},
      // Each request after a POST must lose its body and method again.
      {"GET", "", {{"Authorization", "Bearer abc"}}, "answer to GET"},
      {"PUT", "new text", {}, "answer to PUT"},
      {"HEAD", "", {}, ""},
      {"PATCH", "patch", {{"X-Custom", "a, b"}}, "answer to PATCH"},
      {"DELETE", "", {}, "answer to DELETE"},
      {"OPTIONS", "", {}, "answer to OPTIONS"},
      {"POST", "", {}, "answer to POST"},
      {"GET", "", {}, "answer to GET"},
  };

  Session session = open();
  for (const Case& c : cases) {
    Request request = get(server.base() + "/thing", c.headers);
    request.method = c.method;
    request.body = c.body;
    const Got got = fetch(session, request);
    // This ASSERT ends the loop at the first send failure, which keeps seen and cases aligned for
    // the checks below.
    ASSERT_FALSE(got.send_error) << c.method << ": " << got.send_error->detail;
    EXPECT_EQ(got.status, 200) << c.method;
    EXPECT_FALSE(got.body_error) << c.method;
    EXPECT_EQ(got.body, c.expected_body) << c.method;
    EXPECT_EQ(got.headers.first("x-method"), c.method) << c.method;
  }

  std::scoped_lock guard(lock);
  // Requests are sent one after another on one session, so seen[i] belongs to cases[i].
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Seen& s = seen[i];
    EXPECT_EQ(s.method, c.method);
    EXPECT_EQ(s.body, c.body) << c.method;
    for (const Header& header : c.headers) {
      std::string lower = header.name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      const auto found = s.headers.find(lower);
      ASSERT_NE(found, s.headers.end()) << c.method << " " << header.name;
      EXPECT_EQ(found->second, header.value);
    }
    // POST, PUT and PATCH must declare their length even when empty. For example, the final POST
    // with "" must arrive with content-length 0, while GET, DELETE, OPTIONS and HEAD with no body
    // must carry no content-length at all.
    const bool with_body =
        !c.body.empty() || c.method == "POST" || c.method == "PUT" || c.method == "PATCH";
    if (with_body) {
      EXPECT_EQ(s.headers.count("content-length"), 1u) << c.method;
      EXPECT_EQ(s.headers.find("content-length")->second, std::to_string(c.body.size()));
    } else {
      EXPECT_EQ(s.headers.count("content-length"), 0u) << c.method;
    }
    // Nothing the caller did not choose: no form type, no Expect, no left-over header.
    if (c.headers.empty()) {
      EXPECT_EQ(s.headers.count("content-type"), 0u) << c.method;
    }
    EXPECT_EQ(s.headers.count("expect"), 0u) << c.method;
    // The GET's Bearer token must not reappear on the PUT that follows it on the same connection.
    const bool asked_authorization =
        std::any_of(c.headers.begin(), c.headers.end(),
                    [](const Header& h) { return h.name == "Authorization"; });
    if (!asked_authorization) {
      EXPECT_EQ(s.headers.count("authorization"), 0u) << c.method;
    }
  }
}

TEST_F(HttpTest, SendsTheUserAgentOnlyWhenGiven) {
  std::mutex lock;
  std::vector<std::multimap<std::string, std::string>> seen;
  server.routes().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::scoped_lock guard(lock);
    seen.push_back(wire_headers(req));
    res.set_content("ok", "text/plain");
  });
  server.start();

  // Each fetch_once opens its own session, so the second request sees the cleared agent. An empty
  // agent must mean no header at all, not an empty one.
  settings.user_agent = "Probe/2.0";
  EXPECT_EQ(fetch_once(get(server.base() + "/")).status, 200);
  settings.user_agent.clear();
  EXPECT_EQ(fetch_once(get(server.base() + "/")).status, 200);

  std::scoped_lock guard(lock);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[0].count("user-agent"), 1u);
  EXPECT_EQ(seen[0].find("user-agent")->second, "Probe/2.0");
  EXPECT_EQ(seen[1].count("user-agent"), 0u);
}

TEST_F(HttpTest, GivesTheFinalResponsesHeadersByAnyCase) {
  server.routes().Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Hop", "first");
    // These headers belong to the 302 only. They must not leak into what the final response
    // reports.
    res.set_header("Link", "<https://hop.test/>; rel=\"hop\"");
    res.set_redirect("/list?page=1", 302);
  });
  server.routes().Get("/list", [](const httplib::Request&, httplib::Response& res) {
    // Two set_header calls with one name give two Link headers. all must return both, in the order
    // sent.
    res.set_header("Link", "<https://canvas.test/api/v1/courses?page=2>; rel=\"next\"");
    res.set_header("Link", "<https://canvas.test/api/v1/courses?page=9>; rel=\"last\"");
    res.set_header("Retry-After", "7");
    res.set_header("X-Rate-Limit-Remaining", "612.5");
    res.set_content("[]", "application/json; charset=utf-8");
  });
  server.start();

  const Got got = fetch_once(get(server.base() + "/start"));
  ASSERT_FALSE(got.send_error) << got.send_error->detail;
  EXPECT_EQ(got.status, 200);
  // The effective address is the redirect target, including its query.
  EXPECT_EQ(got.effective_address, server.base() + "/list?page=1");
  const std::vector<std::string_view> links = got.headers.all("link");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], "<https://canvas.test/api/v1/courses?page=2>; rel=\"next\"");
  EXPECT_EQ(links[1], "<https://canvas.test/api/v1/courses?page=9>; rel=\"last\"");
  // Lookups ignore case: "RETRY-AFTER" finds Retry-After. Values stay text, as "612.5" shows.
  EXPECT_EQ(got.headers.first("RETRY-AFTER"), "7");
  EXPECT_EQ(got.headers.first("x-rate-limit-remaining"), "612.5");
  EXPECT_EQ(got.headers.first("Content-Type"), "application/json; charset=utf-8");
  // The redirect's own headers are not the answer's.
  EXPECT_EQ(got.headers.first("X-Hop"), std::nullopt);
  // The final 200 carries no Location header, so the redirect's Location must not be reported
  // either.
  EXPECT_TRUE(got.headers.all("Location").empty());
  EXPECT_EQ(got.headers.first("X-Absent"), std::nullopt);
}

TEST_F(HttpTest, ASessionKeepsOneConnectionAcrossItsRequests) {
  std::mutex lock;
  std::vector<int> ports;  // the client's end of each request's connection
  // The limit is raised so the server's own cap on requests per connection cannot force a new
  // connection in the middle of a block.
  server.routes().set_keep_alive_max_count(100);
  server.routes().Get(R"(/item/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::scoped_lock guard(lock);
    // remote_port is the client's source port. Requests sharing one port came over one connection.
    ports.push_back(req.remote_port);
    res.set_content(std::string(req.matches[1]), "text/plain");
  });
  server.start();

  // The list is cleared after counting, so each block below counts only its own requests.
  auto distinct = [&] {
    std::scoped_lock guard(lock);
    const std::set<int> unique(ports.begin(), ports.end());
    const std::size_t count = unique.size();
    ports.clear();
    return count;
  };

  {
    Session session = open();
    for (int i = 0; i < 5; ++i) {
      const Got got = fetch(session, get(server.base() + "/item/" + std::to_string(i)));
      EXPECT_EQ(got.body, std::to_string(i));
    }
  }
  // The session is destroyed by the closing brace before counting, but every request had already
  // been answered.
  EXPECT_EQ(distinct(), 1u);

  // The same with HTTP/2 permitted: the server speaks HTTP/1.1, and the
  // connection is still kept.
  settings.http1_only = false;
  {
    Session session = open();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fetch(session, get(server.base() + "/item/" + std::to_string(i))).status, 200);
    }
  }
  EXPECT_EQ(distinct(), 1u);

  // Separate sessions share nothing.
  {
    // All three sessions stay alive together in the vector. Three simultaneously open connections
    // must therefore use three different ports.
    std::vector<Session> sessions;
    for (int i = 0; i < 3; ++i) {
      sessions.push_back(open());
      EXPECT_EQ(fetch(sessions.back(), get(server.base() + "/item/1")).status, 200);
    }
  }
  EXPECT_EQ(distinct(), 3u);
}

TEST_F(HttpTest, AResponseLeftUnreadCostsOnlyItsConnection) {
  server.routes().set_keep_alive_max_count(100);
  server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    // 4 << 20 is 4,194,304 bytes, left entirely unread by the first request.
    res.set_content(std::string(4 << 20, 'x'), "application/octet-stream");
  });
  server.routes().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small", "text/plain");
  });
  server.start();

  Session session = open();
  auto dropped = session.send(get(server.base() + "/big"));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status(), 200);

  // A new request ends the one before; the old body can't be read after it.
  auto unread = session.send(get(server.base() + "/big"));
  ASSERT_TRUE(unread);
  // This succeeding is what shows the session recovers from the abandoned bodies.
  const Got small = fetch(session, get(server.base() + "/small"));
  EXPECT_EQ(small.body, "small");
  // Both earlier responses now fail with body_unreadable, even with an 8 MiB limit well above
  // their size, so the failure is not about the limit.
  auto late = unread->read_body(8 << 20);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().failure, Failure::body_unreadable);
  auto late_first = dropped->read_body(8 << 20);
  ASSERT_FALSE(late_first);
  EXPECT_EQ(late_first.error().failure, Failure::body_unreadable);
}

TEST_F(HttpTest, ABodyCutShortIsUnreadableAndLeavesNoFile) {
  server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // Content-Length promises 1000 bytes, but only 11 arrive before the server stops.
    res.set_content_provider(1000, "text/plain",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("only a part", 11);
                               return false;  // closes the connection
                             });
  });
  server.start();
  ScratchFolder scratch;

  // The headers arrived intact, so send succeeds and only the body read fails.
  const Got in_memory = fetch_once(get(server.base() + "/cut"));
  ASSERT_FALSE(in_memory.send_error) << in_memory.send_error->detail;
  EXPECT_EQ(in_memory.status, 200);
  ASSERT_TRUE(in_memory.body_error);
  EXPECT_EQ(in_memory.body_error->failure, Failure::body_unreadable);

  Session session = open();
  auto response = session.send(get(server.base() + "/cut"));
  ASSERT_TRUE(response);
  const fs::path target = scratch.path() / "part";
  // The limit equals the declared length, so body_too_large cannot be the reason here. A file that
  // was started must be removed when the body is cut short.
  auto saved = response->save_body(target, 1000);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().failure, Failure::body_unreadable);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpTest, TheBodyIsTakenOnce) {
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("once", "text/plain");
  });
  server.start();
  Session session = open();
  auto response = session.send(get(server.base() + "/"));
  ASSERT_TRUE(response);
  // The first read consumes the body, so the second fails even though the first succeeded.
  EXPECT_EQ(response->read_body(100), "once");
  auto again = response->read_body(100);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().failure, Failure::body_unreadable);
}

TEST_F(HttpTest, TheBodyLimitHoldsAtItsExactBoundary) {
  const std::string small(1000, 's');
  // 3 << 20 is 3,145,728 bytes.
  const std::string large(3 << 20, 'L');  // arrives in many pieces
  server.routes().Get("/small", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(small, "text/plain");
  });
  server.routes().Get("/large", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(large, "application/octet-stream");
  });
  server.routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // No Content-Length: only counting the bytes can find the limit.
    res.set_chunked_content_provider(
        "text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
          // The provider writes 100 bytes per call at offsets 0, 100, through 900. It ends at
          // offset 1000, so the body comes in 10 chunks totalling 1000 bytes.
          if (offset < small.size()) {
            sink.write(small.data() + offset, std::min<std::size_t>(100, small.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  });
  server.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  server.start();

  struct Case {
    const char* path;
    std::size_t limit;
    bool fits;
  };
  // The limit is inclusive. A body of 1000 bytes fits a limit of 1000 but not 999, and a zero
  // limit admits only the empty body.
  const Case cases[] = {
      {"/small", 1000, true},   {"/small", 999, false},    {"/small", 1001, true},
      {"/small", 0, false},     {"/large", 3 << 20, true}, {"/large", (3 << 20) - 1, false},
      {"/chunked", 1000, true}, {"/chunked", 999, false},  {"/empty", 0, true},
  };
  Session session = open();
  for (const Case& c : cases) {
    const Got got = fetch(session, get(server.base() + c.path), c.limit);
    ASSERT_FALSE(got.send_error) << c.path;
    if (c.fits) {
      EXPECT_FALSE(got.body_error) << c.path << " " << c.limit;
      // The expected length follows from the path: /large gives 3,145,728, /empty gives 0, and
      // both /small and /chunked give 1000.
      EXPECT_EQ(got.body.size(), std::string_view(c.path) == "/large"   ? large.size()
                                 : std::string_view(c.path) == "/empty" ? 0
                                                                        : small.size());
    } else {
      ASSERT_TRUE(got.body_error) << c.path << " " << c.limit;
      EXPECT_EQ(got.body_error->failure, Failure::body_too_large) << c.path << " " << c.limit;
    }
  }
}

TEST_F(HttpTest, StreamsTheBodyIntoAFileUnderItsLimit) {
  std::string content;
  // The body is 200,000 bytes cycling through a to z, large enough to arrive in several pieces.
  for (int i = 0; i < 200000; ++i) content += static_cast<char>('a' + i % 26);
  server.routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  server.start();
  ScratchFolder scratch;
  Session session = open();

  // Into an open descriptor, at exactly its size.
  {
    const fs::path target = scratch.path() / "by-fd";
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto response = session.send(get(server.base() + "/file"));
    ASSERT_TRUE(response);
    // The limit equals the body size exactly. The returned count is the number of bytes written,
    // so it must be 200,000.
    auto saved = response->save_body(fd, content.size());
    ::close(fd);
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(*saved, content.size());
    EXPECT_EQ(read_file(target), content);
  }
  // Into a new file by path.
  {
    const fs::path target = scratch.path() / "by-path";
    auto response = session.send(get(server.base() + "/file"));
    ASSERT_TRUE(response);
    auto saved = response->save_body(target, content.size() + 1);
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(read_file(target), content);
    // The test expects mode 0644 on a file created by path, whatever mode the caller might have
    // chosen.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
  }
  // One byte short: the file by path is gone again, the descriptor's holds no more than the limit.
  {
    const fs::path target = scratch.path() / "too-large";
    auto response = session.send(get(server.base() + "/file"));
    ASSERT_TRUE(response);
    // The limit is 199,999, one byte under the body size. The half-written file must not remain.
    auto saved = response->save_body(target, content.size() - 1);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().failure, Failure::body_too_large);
    EXPECT_FALSE(fs::exists(target));
  }
  {
    const fs::path target = scratch.path() / "too-large-fd";
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto response = session.send(get(server.base() + "/file"));
    ASSERT_TRUE(response);
    // The caller owns this descriptor, so a partial write is not undone; the test only requires
    // that no more than the 1000-byte limit was written.
    auto saved = response->save_body(fd, 1000);
    ::close(fd);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().failure, Failure::body_too_large);
    EXPECT_LE(fs::file_size(target), 1000u);
  }
  // A device that is always full, and a folder that is not there.
  {
    // On Linux every write to /dev/full fails with ENOSPC, so the body can never be stored.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto response = session.send(get(server.base() + "/file"));
    ASSERT_TRUE(response);
    auto saved = response->save_body(fd, content.size());
    ::close(fd);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().failure, Failure::write_failed);
    EXPECT_FALSE(saved.error().detail.empty());
  }
  {
    auto response = session.send(get(server.base() + "/file"));
    ASSERT_TRUE(response);
    // The parent folder is missing, so creating the file fails before any byte is written.
    auto saved = response->save_body(scratch.path() / "missing" / "file", content.size());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().failure, Failure::write_failed);
  }
  // The session still works after all of that.
  EXPECT_EQ(fetch(session, get(server.base() + "/file")).body, content);
}

TEST_F(HttpTest, FollowsRedirectsAsTheSettingsSay) {
  server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      // /hop/n redirects to /hop/n-1, with 302 from odd n and 307 from even n. /hop/2 therefore
      // takes two redirects, 307 then 302, before "arrived".
      res.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 307);
    }
  });
  server.routes().Get("/blank", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", " ");
    res.set_content("no location", "text/plain");
  });
  server.routes().Get("/to-plain-http", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/hop/0", 302);
  });
  server.start();

  struct Case {
    const char* path;
    bool follow;
    long max_redirects;
    std::optional<Failure> failure;
    Cause cause;
    long status;
    const char* body;
  };
  // /hop/3 needs three redirects, one more than the allowed two, so it fails with cause redirect.
  // A limit of 0 still lets /hop/0 through because no redirect occurs. The Location of a single
  // space is expected to come back as the 302 itself, and an https to http downgrade is refused.
  const Case cases[] = {
      {"/hop/2", true, 2, std::nullopt, Cause::none, 200, "arrived"},
      {"/hop/3", true, 2, Failure::not_answered, Cause::redirect, 0, ""},
      {"/hop/0", true, 0, std::nullopt, Cause::none, 200, "arrived"},
      {"/hop/1", true, 0, Failure::not_answered, Cause::redirect, 0, ""},
      {"/hop/3", false, 10, std::nullopt, Cause::none, 302, ""},
      {"/blank", true, 10, std::nullopt, Cause::none, 302, "no location"},
      {"/to-plain-http", true, 10, Failure::not_answered, Cause::redirect, 0, ""},
  };
  for (const Case& c : cases) {
    settings.follow_redirects = c.follow;
    settings.max_redirects = c.max_redirects;
    const Got got = fetch_once(get(server.base() + c.path));
    SCOPED_TRACE(c.path);
    if (c.failure) {
      ASSERT_TRUE(got.send_error);
      EXPECT_EQ(got.send_error->failure, *c.failure);
      EXPECT_EQ(got.send_error->cause, c.cause) << got.send_error->detail;
      continue;
    }
    ASSERT_FALSE(got.send_error) << got.send_error->detail;
    EXPECT_EQ(got.status, c.status);
    // An empty expected body means the body is not compared. The unfollowed 302 from set_redirect
    // is checked by status only.
    if (std::string_view(c.body) != "") {
      EXPECT_EQ(got.body, c.body);
    }
  }

  // Not following, the redirect itself is the answer, with its Location.
  settings.follow_redirects = false;
  const Got unfollowed = fetch_once(get(server.base() + "/hop/1"));
  EXPECT_EQ(unfollowed.status, 302);
  EXPECT_EQ(unfollowed.headers.first("location"), "/hop/0");
  EXPECT_EQ(unfollowed.effective_address, server.base() + "/hop/1");
}

TEST_F(HttpTest, AuthorizationNeverFollowsARedirectToAnotherHost) {
  HttpsServer other(authority.issue_server());
  std::mutex lock;
  std::vector<std::pair<std::string, std::multimap<std::string, std::string>>> seen;
  auto record = [&](const char* where) {
    // where is captured by value; it points at a string literal, so the handler may keep it past
    // record's return.
    return [&, where](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock guard(lock);
      seen.emplace_back(where, wire_headers(req));
      res.set_content(where, "text/plain");
    };
  };
  server.routes().Get("/file", record("file"));
  server.routes().Get("/same-host", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/file", 302);
  });
  server.routes().Get("/other-server", [&](const httplib::Request&, httplib::Response& res) {
    // The redirect targets the other server under base_localhost rather than base, so both the
    // port and the name differ from the original address.
    res.set_redirect(other.base_localhost() + "/store", 302);
  });
  server.routes().Get("/other-name", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.base_localhost() + "/file", 302);
  });
  other.routes().Get("/store", record("store"));
  server.start();
  other.start();

  struct Case {
    const char* path;
    const char* lands;
    bool keeps_authorization;
  };
  const Case cases[] = {
      {"/same-host", "file", true},
      {"/other-server", "store", false},
      // The same server under another name is another host to the client.
      {"/other-name", "file", false},
  };
  for (const Case& c : cases) {
    {
      std::scoped_lock guard(lock);
      // Only the destination route records requests, so after clearing, seen must hold exactly one
      // entry per case.
      seen.clear();
    }
    const Got got = fetch_once(
        get(server.base() + c.path, {{"Authorization", "Bearer secret"}, {"X-Trace", "t1"}}));
    SCOPED_TRACE(c.path);
    ASSERT_FALSE(got.send_error) << got.send_error->detail;
    EXPECT_EQ(got.body, c.lands);
    std::scoped_lock guard(lock);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.lands);
    const auto& headers = seen[0].second;
    EXPECT_EQ(headers.count("authorization"), c.keeps_authorization ? 1u : 0u);
    // The request did arrive with the caller's other headers.
    EXPECT_EQ(headers.count("x-trace"), 1u);
  }
}

class TrustTest : public HttpTest {
 protected:
  // scratch is a member of TrustTest, so it already exists when this body runs after HttpTest's
  // constructor.
  TrustTest() {
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("trusted", "text/plain");
    });
    server.start();
    ca_file = scratch.path() / "test-root.pem";
    std::ofstream(ca_file) << authority.root_pem();
    // A folder as OpenSSL reads one: each certificate under its subject's hash.
    ca_folder = scratch.path() / "certs";
    fs::create_directories(ca_folder);
    std::ofstream(ca_folder / hashed_name(authority.root_pem())) << authority.root_pem();
  }

  // %08lx.0 gives eight hex digits of the subject hash plus the .0 suffix OpenSSL uses for the
  // first certificate with that hash. That is 11 characters with the terminator, within the
  // 16-byte buffer.
  static std::string hashed_name(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert == nullptr) throw std::runtime_error("reading the test root");
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    return name;
  }

  Got attempt() { return fetch_once(get(server.base() + "/")); }

  ScratchFolder scratch;
  fs::path ca_file;
  fs::path ca_folder;
};

// The authority is new for each test, so only the variables can make it trusted. Each block sets
// one variable and removes the other, so the certificate can come from only one source at a time.
TEST_F(TrustTest, TheSystemStoreHonoursSslCertFileAndSslCertDir) {
  settings.roots = RootStore::system;
  settings.pinned_roots_pem.clear();
  {
    ScopedVariable file("SSL_CERT_FILE", ca_file.string());
    ScopedVariable folder("SSL_CERT_DIR", std::nullopt);
    const Got got = attempt();
    ASSERT_FALSE(got.send_error) << got.send_error->detail;
    EXPECT_EQ(got.body, "trusted");
  }
  {
    ScopedVariable file("SSL_CERT_FILE", std::nullopt);
    ScopedVariable folder("SSL_CERT_DIR", ca_folder.string());
    const Got got = attempt();
    ASSERT_FALSE(got.send_error) << got.send_error->detail;
    EXPECT_EQ(got.body, "trusted");
  }
  {
    // Without them the test's authority is known to nobody.
    ScopedVariable file("SSL_CERT_FILE", std::nullopt);
    ScopedVariable folder("SSL_CERT_DIR", std::nullopt);
    const Got got = attempt();
    ASSERT_TRUE(got.send_error);
    EXPECT_EQ(got.send_error->failure, Failure::not_answered);
    EXPECT_EQ(got.send_error->cause, Cause::tls) << got.send_error->detail;
  }
}

TEST_F(TrustTest, PinnedRootsIgnoreTheSystemStoreAndItsVariables) {
  // Both variables point at the trusted root. A failure below therefore shows that pinned mode
  // ignores them.
  TestAuthority stranger("Another Root");
  ScopedVariable file("SSL_CERT_FILE", ca_file.string());
  ScopedVariable folder("SSL_CERT_DIR", ca_folder.string());
  settings.roots = RootStore::pinned;
  // The stranger's root does not match the server, and an empty pinned set must not fall back to
  // the system store. Both cases must fail with cause tls.
  for (const std::string& pinned : {stranger.root_pem(), std::string()}) {
    settings.pinned_roots_pem = pinned;
    const Got got = attempt();
    ASSERT_TRUE(got.send_error);
    EXPECT_EQ(got.send_error->failure, Failure::not_answered);
    EXPECT_EQ(got.send_error->cause, Cause::tls) << got.send_error->detail;
  }
  // Concatenated PEM text must yield both certificates; the second one is the match.
  settings.pinned_roots_pem = stranger.root_pem() + authority.root_pem();
  EXPECT_EQ(attempt().body, "trusted");
}

TEST_F(TrustTest, ProxyVariablesCountOnlyWhenAskedFor) {
  // A proxy that is not there: a request that goes through it can't connect.
  HttpsServer closed(authority.issue_server());
  // The server is started and stopped only to obtain a port with nothing listening on it.
  closed.start();
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.port());
  closed.stop();
  ScopedVariable https_proxy("https_proxy", nowhere);
  ScopedVariable upper("HTTPS_PROXY", nowhere);
  ScopedVariable all_proxy("ALL_PROXY", std::nullopt);
  ScopedVariable no_proxy("no_proxy", std::nullopt);
  ScopedVariable no_proxy_upper("NO_PROXY", std::nullopt);

  settings.proxy_from_environment = false;
  EXPECT_EQ(attempt().body, "trusted");

  settings.proxy_from_environment = true;
  const Got proxied = attempt();
  ASSERT_TRUE(proxied.send_error);
  EXPECT_EQ(proxied.send_error->failure, Failure::not_answered);
  // With the proxy in use, the connection to the dead proxy port fails, and that is reported as
  // cause connect.
  EXPECT_EQ(proxied.send_error->cause, Cause::connect) << proxied.send_error->detail;
}

TEST_F(HttpTest, TimeLimitsEndAStalledRequest) {
  server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    server.stall(30s);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/stops", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain",
                                     [&](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) {
                                         // The first chunk lets headers and a few bytes through,
                                         // so the later stall strikes during the body read rather
                                         // than before the headers.
                                         sink.write("start", 5);
                                       } else {
                                         server.stall(30s);
                                         sink.done();
                                       }
                                       return true;
                                     });
  });
  server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain",
                                     [&](std::size_t offset, httplib::DataSink& sink) {
                                       // Eight one-byte chunks, each after a 60ms stall, take
                                       // about 480ms in all. Each gap is far under the 2s stall
                                       // limit.
                                       if (offset < 8) {
                                         server.stall(60ms);
                                         sink.write("x", 1);
                                       } else {
                                         sink.done();
                                       }
                                       return true;
                                     });
  });
  server.start();

  struct Case {
    const char* path;
    std::chrono::milliseconds total;
    std::chrono::milliseconds stall;
    bool before_headers;  // where the limit strikes; false: while reading the body
  };
  // Each case sets one limit to 0ms and the other to 300ms. The trickle case below only passes if
  // a zero total limit sets no bound, so each case tests one limit alone.
  const Case cases[] = {
      {"/silent", 300ms, 0ms, true},
      {"/silent", 0ms, 300ms, true},
      {"/stops", 300ms, 0ms, false},
      {"/stops", 0ms, 300ms, false},
  };
  for (const Case& c : cases) {
    settings.total_limit = c.total;
    settings.stall_limit = c.stall;
    const Got got = fetch_once(get(server.base() + c.path));
    SCOPED_TRACE(c.path);
    if (c.before_headers) {
      ASSERT_TRUE(got.send_error);
      EXPECT_EQ(got.send_error->failure, Failure::timed_out) << got.send_error->detail;
    } else {
      ASSERT_FALSE(got.send_error) << got.send_error->detail;
      EXPECT_EQ(got.status, 200);
      ASSERT_TRUE(got.body_error);
      EXPECT_EQ(got.body_error->failure, Failure::timed_out) << got.body_error->detail;
    }
  }

  // A body that keeps moving is not stalled, however long it takes in all.
  settings.total_limit = 0ms;
  settings.stall_limit = 2s;
  const Got trickle = fetch_once(get(server.base() + "/trickle"));
  ASSERT_FALSE(trickle.send_error) << trickle.send_error->detail;
  EXPECT_FALSE(trickle.body_error);
  EXPECT_EQ(trickle.body, "xxxxxxxx");
}

TEST_F(HttpTest, TransportFailuresAreTyped) {
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  server.start();
  HttpsServer closed(authority.issue_server());
  closed.start();
  // The base is saved before stop, so later requests target a port with nothing listening.
  const std::string closed_base = closed.base();
  closed.stop();
  TestAuthority stranger("Stranger Root");
  // This server's certificate comes from a root the session does not pin, so its handshake must
  // fail.
  HttpsServer unknown(stranger.issue_server());
  unknown.start();
  // HangUpServer serves one connection only, and exactly one case below uses it.
  HangUpServer hang_up(authority.issue_server());

  struct Case {
    std::string method;
    std::string address;
    std::vector<Header> headers;
    Failure failure;
    Cause cause;
  };
  // Malformed addresses and requests must fail before any network use, with cause none. Plain http
  // and ftp are refused as well as unparseable text. The .invalid top-level domain is reserved
  // never to resolve, so it exercises name_lookup.
  const std::vector<Case> cases = {
      {"GET", "", {}, Failure::invalid_address, Cause::none},
      {"GET", "not an address", {}, Failure::invalid_address, Cause::none},
      {"GET", "/relative/path", {}, Failure::invalid_address, Cause::none},
      {"GET", "127.0.0.1/no-scheme", {}, Failure::invalid_address, Cause::none},
      {"GET", "http://127.0.0.1/", {}, Failure::invalid_address, Cause::none},
      {"GET", "ftp://127.0.0.1/", {}, Failure::invalid_address, Cause::none},
      {"GET", "https://exa mple.test/", {}, Failure::invalid_address, Cause::none},
      {"GET", server.base() + std::string("/\0x", 3), {}, Failure::invalid_address, Cause::none},
      {"", server.base(), {}, Failure::invalid_request, Cause::none},
      {"GE T", server.base(), {}, Failure::invalid_request, Cause::none},
      {"GET", server.base(), {{"Bad Name", "x"}}, Failure::invalid_request, Cause::none},
      {"GET",
       server.base(),
       {{"X-Split", "a\r\nInjected: yes"}},
       Failure::invalid_request,
       Cause::none},
      {"GET", server.base(), {{"", "x"}}, Failure::invalid_request, Cause::none},
      {"GET", "https://name.invalid/", {}, Failure::not_answered, Cause::name_lookup},
      {"GET", closed_base + "/", {}, Failure::not_answered, Cause::connect},
      {"GET", unknown.base() + "/", {}, Failure::not_answered, Cause::tls},
      {"GET", hang_up.base() + "/", {}, Failure::not_answered, Cause::closed},
  };
  for (const Case& c : cases) {
    Request request = get(c.address, c.headers);
    request.method = c.method;
    const Got got = fetch_once(request);
    SCOPED_TRACE(c.method + " " + c.address);
    ASSERT_TRUE(got.send_error);
    EXPECT_EQ(got.send_error->failure, c.failure) << got.send_error->detail;
    EXPECT_EQ(got.send_error->cause, c.cause) << got.send_error->detail;
    EXPECT_FALSE(got.send_error->detail.empty());
  }

  // Settings no session can keep are refused up front, with a reason.
  for (auto broken :
       {+[](Settings& s) { s.max_redirects = -1; }, +[](Settings& s) { s.total_limit = -1ms; },
        +[](Settings& s) { s.connect_limit = -1ms; }, +[](Settings& s) { s.stall_limit = -1ms; }}) {
    // Each broken copy starts from the working settings and changes one field, so that negative
    // value alone causes the refusal.
    Settings odd = settings;
    broken(odd);
    auto session = open_session(odd);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().failure, Failure::client_failed);
    EXPECT_FALSE(session.error().detail.empty());
  }
}

}  // namespace
}  // namespace tessarine::net
