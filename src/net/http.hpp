// An HTTP client on libcurl for both programs. A session is one client with
// its own settings; its requests run one after another over one kept-alive
// connection. A request hands back the final response (after redirects) as
// soon as its headers are in; the body is pulled only when the caller reads
// it, and never further than the caller's byte limit.
//
// Failures are typed values; the caller words them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::net {

enum class Failure {
  client_failed,    // libcurl could not set up the session (detail: libcurl's text)
  invalid_address,  // not an absolute URL, or a scheme the session does not allow
  invalid_request,  // a method or header that can't go on the wire (empty, CR, LF, NUL)
  not_answered,     // no final response headers arrived (see Cause)
  timed_out,        // a time limit passed, before or after the headers
  body_unreadable,  // the headers arrived, the body broke off
  body_too_large,   // the body passed the reader's limit; reading stopped there
  write_failed,     // the body could not be written to the caller's file
};

// Why nothing answered, for logs and for callers that tell these apart.
enum class Cause {
  none,
  name_lookup,  // the host name (or the proxy's) did not resolve
  connect,      // no TCP connection
  tls,          // handshake, certificate or host-name verification failed
  redirect,     // too many redirects, or one to a scheme the session refuses
  closed,       // the connection closed or reset before the response headers
  protocol,     // the server's answer was not HTTP the client could read
  other,
};

struct Error {
  Failure failure = Failure::not_answered;
  Cause cause = Cause::none;
  std::string detail;  // libcurl's (or the system's) text; for logs, never for students
};

template <class T>
using Outcome = std::expected<T, Error>;

struct Header {
  std::string name;
  std::string value;
};

// Response header fields in arrival order; names compare without regard to case.
struct Headers {
  std::vector<Header> fields;

  // Every value of the field `name`, in order (a repeated Link gives each).
  std::vector<std::string_view> all(std::string_view name) const;
  // The first value of the field `name`, if the response has it.
  std::optional<std::string_view> first(std::string_view name) const;
};

// Where a server certificate may chain to.
enum class RootStore {
  pinned,  // only the PEM certificates in Settings::pinned_roots_pem; the system store is not read
  system,  // the system's store; SSL_CERT_FILE and SSL_CERT_DIR replace its file and folder when
           // set
};

struct Settings {
  RootStore roots = RootStore::system;
  std::string pinned_roots_pem;  // read only with RootStore::pinned

  bool follow_redirects = true;
  long max_redirects = 10;  // the next one fails the request (Cause::redirect)
  bool https_only = true;   // both for the address asked and for every redirect

  // Zero means no limit of that kind.
  std::chrono::milliseconds total_limit{0};    // from the request until its body is read
  std::chrono::milliseconds connect_limit{0};  // name lookup, TCP and TLS of a new connection
  std::chrono::milliseconds stall_limit{0};    // no byte moving either way for this long
  // A floor of speed: a transfer averaging fewer than floor_bytes_per_second
  // over floor_window fails as timed_out, however steadily it trickles.
  long floor_bytes_per_second = 0;
  std::chrono::seconds floor_window{0};

  bool proxy_from_environment = false;  // honour https_proxy, no_proxy, ...; off: never a proxy
  std::string user_agent;               // empty: no User-Agent header
  bool http1_only = true;               // false: HTTP/2 where the server offers it over TLS
};

struct Request {
  std::string method = "GET";   // HEAD asks for no body; any other token goes as is
  std::string address;          // absolute URL
  std::vector<Header> headers;  // sent as given; an Authorization never follows to another host
  std::string body;  // sent with its Content-Length when not empty, and always for POST, PUT, PATCH
};

struct SessionState;  // libcurl handles and the transfer in flight

// The final response of one request. Its body can be taken once, by
// read_body or save_body. A response dropped before its body has ended
// closes the connection; a new request on the session ends this response
// (its body reads then fail as body_unreadable).
class Response {
 public:
  Response(std::shared_ptr<SessionState> state, std::uint64_t request_number);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  long status() const;
  const Headers& headers() const;
  // The address of the final response, after redirects.
  const std::string& effective_address() const;

  // The rest of the body, under the request's time limits. Never holds more
  // than max_bytes + 1 bytes: passing the limit stops the read.
  Outcome<std::string> read_body(std::size_t max_bytes);
  // Writes the rest of the body to an open file descriptor (not closed here)
  // and gives the number of bytes written. On a failure what was written
  // stays; the caller writes to a temporary name and renames it when done.
  Outcome<std::uint64_t> save_body(int fd, std::uint64_t max_bytes);
  // The same into a new file at `path` (created or truncated, mode 0644),
  // which is removed again if the body fails.
  Outcome<std::uint64_t> save_body(const std::filesystem::path& path, std::uint64_t max_bytes);

 private:
  friend class Session;
  std::optional<Error> claim_body();
  void release();

  std::shared_ptr<SessionState> state_;
  std::uint64_t request_number_ = 0;
  long status_ = 0;
  Headers headers_;
  std::string effective_address_;
};

// A client with its settings. Used by one thread at a time; requests run
// one after another and share one connection where the server keeps it.
class Session {
 public:
  explicit Session(std::shared_ptr<SessionState> state);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Sends the request and returns once the final response's headers are in.
  Outcome<Response> send(const Request& request);

 private:
  std::shared_ptr<SessionState> state_;
};

// Fails with Failure::client_failed and libcurl's text (or ours, for a
// negative count or limit).
Outcome<Session> open_session(const Settings& settings);

}  // namespace tessarine::net
