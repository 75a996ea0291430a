// The HTTP client on libcurl. A session keeps one easy handle in its own
// multi handle; the multi handle's connection cache is what keeps the
// connection alive between requests. Driving the transfer ourselves lets
// send() return as soon as the final headers are in and leaves the body in
// libcurl (paused) until the caller says how much of it it will take.

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "net/http.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "net/curl_api.hpp"

namespace tessarine::net {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A token as HTTP defines it for methods and field names.
bool is_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// A field value must not end the line it is on.
bool is_field_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The status code of a status line such as "HTTP/1.1 302 Found" or "HTTP/2 200".
long status_of_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  int digits = 0;
  for (std::size_t i = space + 1; i < line.size() && digits < 3; ++i, ++digits) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return digits == 3 ? code : 0;
}

// Valid once open_session has found the library, and nothing here runs
// without a session.
const CurlApi& curl() {
  return *curl_api();
}

// curl_global_init is done once; since libcurl 7.84 it is thread-safe, and
// function-local statics are initialised once even under concurrent calls.
CURLcode global_init() {
  static const CURLcode result = curl().global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

Cause cause_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cause::name_lookup;
    case CURLE_COULDNT_CONNECT:
      return Cause::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return Cause::tls;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:  // only a redirect can reach it: send() checks the scheme
      return Cause::redirect;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
      return Cause::closed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return Cause::protocol;
    default:
      return Cause::other;
  }
}

std::unexpected<Error> failure(Failure kind, std::string detail, Cause cause = Cause::none) {
  return std::unexpected(Error{kind, cause, std::move(detail)});
}

}  // namespace

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const Header& field : fields) {
    if (equals_ignoring_ascii_case(field.name, name)) values.push_back(field.value);
  }
  return values;
}

std::optional<std::string_view> Headers::first(std::string_view name) const {
  for (const Header& field : fields) {
    if (equals_ignoring_ascii_case(field.name, name)) return field.value;
  }
  return std::nullopt;
}

struct SessionState {
  enum class Sink { held, memory, file };

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* request_headers = nullptr;
  bool attached = false;  // the easy handle is in the multi handle
  Settings settings;
  char error_text[CURL_ERROR_SIZE] = {};

  // The request in flight; a new one ends the previous one's response.
  std::uint64_t request_number = 0;
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point last_progress{};
  curl_off_t seen_down = 0;
  curl_off_t seen_up = 0;

  // Headers of the hop being read, and the final response's.
  long hop_status = 0;
  bool hop_has_location = false;
  Headers hop_headers;
  bool final_in = false;
  long final_status = 0;
  Headers final_headers;
  std::string effective_address;

  // The body: held in libcurl until the caller chooses where it goes.
  Sink sink = Sink::held;
  bool paused = false;
  bool taken = false;
  std::string body;
  int fd = -1;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool over_limit = false;
  int write_errno = 0;  // non-zero: writing to the caller's file failed

  bool done = false;
  CURLcode result = CURLE_OK;
  std::string timeout_text;  // set when our own clock ended the transfer

  SessionState() = default;
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;
  ~SessionState() {
    if (attached) curl().multi_remove_handle(multi, easy);
    if (easy != nullptr) curl().easy_cleanup(easy);
    if (multi != nullptr) curl().multi_cleanup(multi);
    if (request_headers != nullptr) curl().slist_free_all(request_headers);
  }

  // Takes the easy handle out of the multi handle. A transfer that has not
  // ended loses its connection; a finished one leaves it in the cache.
  void detach() {
    if (attached) curl().multi_remove_handle(multi, easy);
    attached = false;
  }

  void reset_for_request() {
    ++request_number;
    deadline = settings.total_limit.count() > 0 ? Clock::now() + settings.total_limit
                                                : Clock::time_point::max();
    last_progress = Clock::now();
    seen_down = seen_up = 0;
    hop_status = 0;
    hop_has_location = false;
    hop_headers = {};
    final_in = false;
    final_status = 0;
    final_headers = {};
    effective_address.clear();
    sink = Sink::held;
    paused = taken = over_limit = done = false;
    body.clear();
    fd = -1;
    max_bytes = received = 0;
    write_errno = 0;
    result = CURLE_OK;
    timeout_text.clear();
    error_text[0] = '\0';
  }

  void finish(CURLcode code) {
    if (done) return;
    done = true;
    result = code;
  }

  // Runs libcurl until it has nothing to do right now, then waits for the
  // socket at most until the next limit. A passed limit ends the transfer.
  // Our clock backs libcurl's total limit (and counts the time the body waits
  // paused for the caller); the stall limit is ours alone.
  template <class Satisfied>
  void step(Satisfied satisfied) {
    int running = 0;
    if (const CURLMcode code = curl().multi_perform(multi, &running); code != CURLM_OK) {
      std::snprintf(error_text, sizeof error_text, "%s", curl().multi_strerror(code));
      finish(CURLE_RECV_ERROR);
      return;
    }
    int queued = 0;
    while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        finish(message->data.result);
      }
    }
    note_progress();
    if (done || satisfied()) return;

    const auto now = Clock::now();
    auto until = deadline;
    if (now >= deadline) {
      timeout_text = "the time limit for the whole request passed";
      finish(CURLE_OPERATION_TIMEDOUT);
      return;
    }
    if (settings.stall_limit.count() > 0) {
      const auto stalled_at = last_progress + settings.stall_limit;
      if (now >= stalled_at) {
        timeout_text = "no data moved within the stall limit";
        finish(CURLE_OPERATION_TIMEDOUT);
        return;
      }
      until = std::min(until, stalled_at);
    }
    long long left = 1000;
    if (until != Clock::time_point::max()) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    }
    curl().multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(left, 1, 1000)),
                      nullptr);
  }

  // Bytes moving either way (the TLS handshake included) restart the stall clock.
  void note_progress() {
    curl_off_t down = 0;
    curl_off_t up = 0;
    curl().easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl().easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    if (down != seen_down || up != seen_up) {
      seen_down = down;
      seen_up = up;
      last_progress = Clock::now();
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<SessionState*>(user);
    const std::string_view line(data, size * count);
    self.last_progress = Clock::now();
    if (self.final_in || line.empty()) return line.size();  // trailers
    if (line.starts_with("HTTP/")) {
      self.hop_status = status_of_line(line);
      self.hop_has_location = false;
      self.hop_headers = {};
    } else if (line == "\r\n" || line == "\n") {
      const long status = self.hop_status;
      const bool interim = status >= 100 && status <= 199;
      // libcurl follows a 3xx that names a Location (a blank one it ignores);
      // the response after the last hop is the one the caller sees.
      const bool followed =
          self.settings.follow_redirects && status >= 300 && status <= 399 && self.hop_has_location;
      if (!interim && !followed) {
        self.final_in = true;
        self.final_status = status;
        self.final_headers = std::move(self.hop_headers);
        char* address = nullptr;
        if (curl().easy_getinfo(self.easy, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK &&
            address != nullptr) {
          self.effective_address = address;
        }
      }
    } else if ((line.front() == ' ' || line.front() == '\t') && !self.hop_headers.fields.empty()) {
      // An obsolete folded line continues the field before it.
      auto& value = self.hop_headers.fields.back().value;
      value += ' ';
      value += trim(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view name = trim(line.substr(0, colon));
      const std::string_view value = trim(line.substr(colon + 1));
      if (equals_ignoring_ascii_case(name, "location") && !value.empty())
        self.hop_has_location = true;
      self.hop_headers.fields.push_back(Header{std::string(name), std::string(value)});
    }
    return line.size();
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<SessionState*>(user);
    const std::size_t length = size * count;
    if (self.sink == Sink::held) {
      // Keep the bytes in libcurl until the caller asks for the body and its limit.
      self.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self.last_progress = Clock::now();
    if (length > self.max_bytes - self.received) {
      self.over_limit = true;
      return 0;  // makes libcurl stop the transfer
    }
    if (self.sink == Sink::memory) {
      self.body.append(data, length);
    } else if (auto written = write_all(self.fd, std::string_view(data, length)); !written) {
      self.write_errno = written.error().value() != 0 ? written.error().value() : EIO;
      return 0;
    }
    self.received += length;
    return length;
  }

  std::string curl_text(CURLcode code) const {
    if (!timeout_text.empty()) return timeout_text;
    if (error_text[0] != '\0') return error_text;
    return curl().easy_strerror(code);
  }

  // What a transfer that ended before its final headers came to.
  Error unanswered() const {
    const CURLcode code = result == CURLE_OK ? CURLE_GOT_NOTHING : result;
    if (code == CURLE_OPERATION_TIMEDOUT)
      return Error{Failure::timed_out, Cause::none, curl_text(code)};
    return Error{Failure::not_answered, cause_of(code), curl_text(code)};
  }

  // Moves the body to its sink until it ends, fails or passes the limit.
  std::optional<Error> pull_body() {
    last_progress = Clock::now();
    if (paused && !done) {
      paused = false;
      // Hands the held bytes to on_body before returning.
      if (const CURLcode code = curl().easy_pause(easy, CURLPAUSE_CONT); code != CURLE_OK) {
        finish(code);
      }
    }
    while (!done && !over_limit && write_errno == 0) {
      step([] { return false; });
    }
    if (over_limit) {
      return Error{Failure::body_too_large, Cause::none,
                   "the body is longer than " + std::to_string(max_bytes) + " bytes"};
    }
    if (write_errno != 0) {
      return Error{Failure::write_failed, Cause::none, std::strerror(write_errno)};
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
      return Error{Failure::timed_out, Cause::none, curl_text(result)};
    }
    if (result != CURLE_OK) return Error{Failure::body_unreadable, Cause::none, curl_text(result)};
    return std::nullopt;
  }

  // Sets the per-request options: method, headers and body.
  CURLcode prepare(const Request& request) {
    if (request_headers != nullptr) curl().slist_free_all(request_headers);
    request_headers = nullptr;

    const std::string& method = request.method;
    const bool always_body = method == "POST" || method == "PUT" || method == "PATCH";
    const bool sends_body = always_body || !request.body.empty();
    bool has_expect = false;
    bool has_type = false;
    for (const Header& header : request.headers) {
      has_expect = has_expect || equals_ignoring_ascii_case(header.name, "expect");
      has_type = has_type || equals_ignoring_ascii_case(header.name, "content-type");
      // "Name;" is libcurl's way to send a field with an empty value.
      const std::string line =
          header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      curl_slist* grown = curl().slist_append(request_headers, line.c_str());
      if (grown == nullptr) return CURLE_OUT_OF_MEMORY;
      request_headers = grown;
    }
    // libcurl would add its own for a body: a form Content-Type the caller did
    // not choose, and an Expect that costs a round trip.
    if (sends_body) {
      for (const char* removed :
           {has_type ? nullptr : "Content-Type:", has_expect ? nullptr : "Expect:"}) {
        if (removed == nullptr) continue;
        curl_slist* grown = curl().slist_append(request_headers, removed);
        if (grown == nullptr) return CURLE_OUT_OF_MEMORY;
        request_headers = grown;
      }
    }

    // HTTPGET clears what an earlier request set (body, HEAD).
    CURLcode code = curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (code == CURLE_OK) code = curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    if (code == CURLE_OK) code = curl().easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers);
    if (code != CURLE_OK) return code;
    if (method == "HEAD" && !sends_body) return curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (sends_body) {
      code = curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request.body.size()));
      if (code == CURLE_OK)
        code = curl().easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
      if (code != CURLE_OK) return code;
    }
    // GET is the default and POST follows from the body; any other method
    // replaces the word on the request line (and stays across redirects).
    if (method != "GET" && method != "POST") {
      code = curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return code;
  }
};

Response::Response(std::shared_ptr<SessionState> state, std::uint64_t request_number)
    : state_(std::move(state)), request_number_(request_number) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    request_number_ = other.request_number_;
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    effective_address_ = std::move(other.effective_address_);
  }
  return *this;
}
Response::~Response() {
  release();
}

// An unfinished body would otherwise keep the session's transfer paused.
void Response::release() {
  if (state_ && state_->request_number == request_number_ && !state_->done) state_->detach();
  state_.reset();
}

long Response::status() const {
  return status_;
}
const Headers& Response::headers() const {
  return headers_;
}
const std::string& Response::effective_address() const {
  return effective_address_;
}

std::optional<Error> Response::claim_body() {
  if (!state_ || state_->request_number != request_number_) {
    return Error{Failure::body_unreadable, Cause::none, "a later request on the session ended it"};
  }
  if (state_->taken)
    return Error{Failure::body_unreadable, Cause::none, "the body was taken already"};
  state_->taken = true;
  return std::nullopt;
}

Outcome<std::string> Response::read_body(std::size_t max_bytes) {
  if (auto refused = claim_body()) return std::unexpected(std::move(*refused));
  SessionState& s = *state_;
  s.sink = SessionState::Sink::memory;
  s.max_bytes = max_bytes;
  if (auto error = s.pull_body()) return std::unexpected(std::move(*error));
  return std::move(s.body);
}

Outcome<std::uint64_t> Response::save_body(int fd, std::uint64_t max_bytes) {
  if (auto refused = claim_body()) return std::unexpected(std::move(*refused));
  SessionState& s = *state_;
  s.sink = SessionState::Sink::file;
  s.fd = fd;
  s.max_bytes = max_bytes;
  if (auto error = s.pull_body()) return std::unexpected(std::move(*error));
  return s.received;
}

Outcome<std::uint64_t> Response::save_body(const std::filesystem::path& path,
                                           std::uint64_t max_bytes) {
  // Never through a link, and never held by a FIFO in the file's place.
  FileHandle file(::open(path.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!file) return failure(Failure::write_failed, std::strerror(errno));
  auto saved = save_body(file.fd(), max_bytes);
  if (const auto closed = file.close(); closed && saved) {
    saved = failure(Failure::write_failed, closed.message());
  }
  if (!saved) ::unlink(path.c_str());
  return saved;
}

Session::Session(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Outcome<Response> Session::send(const Request& request) {
  if (!state_) return failure(Failure::client_failed, "the session was moved away");
  SessionState& s = *state_;

  if (!is_token(request.method))
    return failure(Failure::invalid_request, "not a method: " + request.method);
  for (const Header& header : request.headers) {
    if (!is_token(header.name) || !is_field_value(header.value)) {
      return failure(Failure::invalid_request, "not a header field: " + header.name);
    }
  }

  // Only an absolute URL counts: no scheme guessing, no spaces, no NUL.
  const std::string& text = request.address;
  if (text.find('\0') != std::string::npos)
    return failure(Failure::invalid_address, "NUL in the address");
  CURLU* url = curl().url();
  if (url == nullptr)
    return failure(Failure::client_failed, curl().easy_strerror(CURLE_OUT_OF_MEMORY));
  char* normalised = nullptr;
  char* scheme = nullptr;
  const CURLUcode parsed = curl().url_set(url, CURLUPART_URL, text.c_str(), 0);
  if (parsed == CURLUE_OK) {
    curl().url_get(url, CURLUPART_URL, &normalised, 0);
    curl().url_get(url, CURLUPART_SCHEME, &scheme, 0);
  }
  curl().url_cleanup(url);
  const std::string scheme_text = scheme != nullptr ? scheme : "";
  const std::string address = normalised != nullptr ? normalised : "";
  curl().free(scheme);
  curl().free(normalised);
  if (parsed != CURLUE_OK || address.empty()) {
    return failure(Failure::invalid_address, curl().url_strerror(parsed));
  }
  if (scheme_text != "https" && (s.settings.https_only || scheme_text != "http")) {
    return failure(Failure::invalid_address, "the scheme " + scheme_text + " is not allowed");
  }

  // Ends the previous response; its connection stays only if its transfer was over.
  s.detach();
  s.reset_for_request();
  if (const CURLcode code = s.prepare(request); code != CURLE_OK) {
    return failure(Failure::client_failed, curl().easy_strerror(code));
  }
  if (const CURLcode code = curl().easy_setopt(s.easy, CURLOPT_URL, address.c_str());
      code != CURLE_OK) {
    return failure(Failure::invalid_address, curl().easy_strerror(code));
  }
  if (const CURLMcode code = curl().multi_add_handle(s.multi, s.easy); code != CURLM_OK) {
    return failure(Failure::client_failed, curl().multi_strerror(code));
  }
  s.attached = true;
  while (!s.done && !s.final_in) {
    s.step([&s] { return s.final_in; });
  }
  if (!s.final_in) return std::unexpected(s.unanswered());

  Response response(state_, s.request_number);
  response.status_ = s.final_status;
  response.headers_ = s.final_headers;
  response.effective_address_ = s.effective_address;
  return response;
}

Outcome<Session> open_session(const Settings& settings) {
  auto broken = [](CURLcode code) {
    return failure(Failure::client_failed, curl().easy_strerror(code));
  };
  if (curl_api() == nullptr) return failure(Failure::client_failed, "libcurl could not be loaded");
  if (const CURLcode code = global_init(); code != CURLE_OK) return broken(code);
  // libcurl reads -1 redirects as no limit and takes negative times as given.
  if (settings.max_redirects < 0 || settings.total_limit.count() < 0 ||
      settings.connect_limit.count() < 0 || settings.stall_limit.count() < 0 ||
      settings.floor_bytes_per_second < 0 || settings.floor_window.count() < 0) {
    return failure(Failure::client_failed, "a redirect count or time limit is negative");
  }

  auto state = std::make_shared<SessionState>();
  SessionState* s = state.get();
  s->settings = settings;
  s->easy = curl().easy_init();
  s->multi = curl().multi_init();
  if (s->easy == nullptr || s->multi == nullptr) return broken(CURLE_OUT_OF_MEMORY);

  const char* protocols = settings.https_only ? "https" : "http,https";
  const long version = settings.http1_only ? static_cast<long>(CURL_HTTP_VERSION_1_1)
                                           : static_cast<long>(CURL_HTTP_VERSION_2TLS);
  CURL* easy = s->easy;
  std::vector<CURLcode> codes = {
      curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
      curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, s->error_text),
      curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, version),
      curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols),
      curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols),
      curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L),
      curl().easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects),
      // Kept at libcurl's default on purpose: Authorization and cookies set by
      // the caller are not sent on to another host after a redirect.
      curl().easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L),
      curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_limit.count())),
      // Zero leaves libcurl's own connect limit (300 s), under the total one.
      curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings.connect_limit.count())),
      // libcurl leaves a paused body (one the caller has not asked for yet)
      // out of this check, so only the time the body really moves counts.
      curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.floor_bytes_per_second),
      curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(settings.floor_window.count())),
      curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L),
      curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L),
      // A proxy's CONNECT answer is not the server's; keep it out of the headers.
      curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
      curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &SessionState::on_header),
      curl().easy_setopt(easy, CURLOPT_HEADERDATA, s),
      curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &SessionState::on_body),
      curl().easy_setopt(easy, CURLOPT_WRITEDATA, s),
  };
  if (!settings.user_agent.empty()) {
    codes.push_back(curl().easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str()));
  }
  if (!settings.proxy_from_environment) {
    // An empty proxy turns libcurl's reading of the proxy variables off.
    codes.push_back(curl().easy_setopt(easy, CURLOPT_PROXY, ""));
  }
  if (settings.roots == RootStore::pinned) {
    curl_blob roots{};
    roots.data = const_cast<char*>(settings.pinned_roots_pem.data());
    roots.len = settings.pinned_roots_pem.size();
    roots.flags = CURL_BLOB_COPY;
    // Only the given roots count: no bundle file, no hashed folder.
    codes.push_back(curl().easy_setopt(easy, CURLOPT_CAINFO, nullptr));
    codes.push_back(curl().easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    codes.push_back(curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots));
  } else {
    // libcurl fixes its bundle at build time; OpenSSL's tools let these
    // variables replace it, and so do we.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
      codes.push_back(curl().easy_setopt(easy, CURLOPT_CAINFO, file));
    }
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0') {
      codes.push_back(curl().easy_setopt(easy, CURLOPT_CAPATH, folder));
    }
  }
  for (const CURLcode code : codes) {
    if (code != CURLE_OK) return broken(code);
  }
  return Session(std::move(state));
}

}  // namespace tessarine::net
