// The HTTP client on libcurl. A request is driven through a multi handle so
// that service_get can hand back the final status as soon as its headers are
// in, and the body is pulled only when (and as far as) the caller reads it.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "launcher/service.hpp"

namespace tessarine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "Tessarine-Launcher/1.0.0";
constexpr const char* kAcceptHeader = "Accept: */*";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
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

// curl_global_init is done once; since libcurl 7.84 it is thread-safe, and
// function-local statics are initialised once even under concurrent calls.
CURLcode global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

}  // namespace

struct ServiceTransfer {
  enum class Phase { awaiting_headers, reading_body };

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool attached = false;  // the easy handle is in the multi handle
  std::chrono::milliseconds time_limit{0};
  Clock::time_point deadline{};

  // Response headers of the hop being read, and the final response's.
  long hop_status = 0;
  bool hop_has_location = false;
  bool final_headers = false;
  long final_status = 0;

  Phase phase = Phase::awaiting_headers;
  bool paused = false;
  std::string body;
  std::size_t max_bytes = 0;
  bool over_limit = false;
  bool consumed = false;

  bool done = false;
  CURLcode result = CURLE_OK;

  ServiceTransfer() = default;
  ServiceTransfer(const ServiceTransfer&) = delete;
  ServiceTransfer& operator=(const ServiceTransfer&) = delete;
  ~ServiceTransfer() {
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (headers != nullptr) curl_slist_free_all(headers);
  }

  // Runs libcurl until it has nothing to do right now, then waits for the
  // socket at most until the deadline. A passed deadline ends the transfer.
  void step(bool (*satisfied)(const ServiceTransfer&)) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      finish(CURLE_RECV_ERROR);
      return;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        finish(message->data.result);
      }
    }
    if (done || satisfied(*this)) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      finish(CURLE_OPERATION_TIMEDOUT);
      return;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)), nullptr);
  }

  void finish(CURLcode code) {
    if (done) return;
    done = true;
    result = code;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<ServiceTransfer*>(user);
    const std::string_view line(data, size * count);
    if (self.final_headers) return line.size();  // trailers
    if (line.starts_with("HTTP/")) {
      self.hop_status = status_of_line(line);
      self.hop_has_location = false;
    } else if (starts_with_ignoring_case(line, "location:")) {
      // libcurl ignores a Location without a value and keeps the response.
      const auto value = line.substr(std::string_view("location:").size());
      if (value.find_first_not_of(" \t\r\n") != std::string_view::npos) self.hop_has_location = true;
    } else if (line == "\r\n" || line == "\n") {
      const long status = self.hop_status;
      const bool interim = status >= 100 && status <= 199;
      // libcurl follows a 3xx that names a Location; the response after the
      // last hop is the one the caller sees.
      const bool followed = status >= 300 && status <= 399 && self.hop_has_location;
      if (!interim && !followed) {
        self.final_headers = true;
        self.final_status = status;
      }
    }
    return line.size();
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<ServiceTransfer*>(user);
    const std::size_t length = size * count;
    if (self.phase == Phase::awaiting_headers) {
      // Keep the bytes in libcurl until the caller asks for the body and its limit.
      self.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (length > self.max_bytes - self.body.size()) {
      self.over_limit = true;
      return 0;  // makes libcurl stop the transfer
    }
    self.body.append(data, length);
    return length;
  }
};

ServiceClient::ServiceClient(std::unique_ptr<ServiceTransfer> transfer)
    : transfer_(std::move(transfer)) {}
ServiceClient::ServiceClient(ServiceClient&&) noexcept = default;
ServiceClient& ServiceClient::operator=(ServiceClient&&) noexcept = default;
ServiceClient::~ServiceClient() = default;

ServiceResponse::ServiceResponse(std::unique_ptr<ServiceTransfer> transfer)
    : transfer_(std::move(transfer)) {}
ServiceResponse::ServiceResponse(ServiceResponse&&) noexcept = default;
ServiceResponse& ServiceResponse::operator=(ServiceResponse&&) noexcept = default;
ServiceResponse::~ServiceResponse() = default;

long ServiceResponse::status() const { return transfer_ ? transfer_->final_status : 0; }

std::expected<std::string, ServiceFailure> ServiceResponse::read_body(std::size_t max_bytes) {
  if (!transfer_ || transfer_->consumed) return std::unexpected(ServiceFailure::body_unreadable);
  ServiceTransfer& t = *transfer_;
  t.consumed = true;
  t.phase = ServiceTransfer::Phase::reading_body;
  t.max_bytes = max_bytes;
  if (t.paused && !t.done) {
    t.paused = false;
    // Hands the held bytes to on_body before returning.
    if (curl_easy_pause(t.easy, CURLPAUSE_CONT) != CURLE_OK) {
      t.finish(t.over_limit ? CURLE_WRITE_ERROR : CURLE_RECV_ERROR);
    }
  }
  while (!t.done && !t.over_limit) {
    t.step([](const ServiceTransfer&) { return false; });
  }
  if (t.over_limit) return std::unexpected(ServiceFailure::body_too_large);
  if (t.result != CURLE_OK) return std::unexpected(ServiceFailure::body_unreadable);
  return std::move(t.body);
}

Result<ServiceClient> build_service_client(const HttpSettings& settings) {
  auto broken = [](CURLcode code) {
    return fail(std::string("Couldn't start the network client: ") + curl_easy_strerror(code));
  };
  if (const CURLcode code = global_init(); code != CURLE_OK) return broken(code);

  auto transfer = std::make_unique<ServiceTransfer>();
  ServiceTransfer* t = transfer.get();
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  t->headers = curl_slist_append(nullptr, kAcceptHeader);
  if (t->easy == nullptr || t->multi == nullptr || t->headers == nullptr) {
    return broken(CURLE_OUT_OF_MEMORY);
  }
  t->time_limit = settings.time_limit;

  curl_blob roots{};
  roots.data = const_cast<char*>(settings.trusted_roots_pem.data());
  roots.len = settings.trusted_roots_pem.size();
  roots.flags = CURL_BLOB_COPY;

  CURL* easy = t->easy;
  const CURLcode codes[] = {
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent),
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers),
      // One plain exchange per request: no protocol upgrade, no pipelining
      // state, and a request on the wire that is exactly what we set here.
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"),
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects),
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.time_limit.count())),
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L),
      // Only the carried roots count: no bundle file, no hashed folder.
      curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr),
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr),
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots),
      // The launcher reads no environment variable but HOME, so proxy
      // variables must not redirect its traffic.
      curl_easy_setopt(easy, CURLOPT_PROXY, ""),
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ServiceTransfer::on_header),
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, t),
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ServiceTransfer::on_body),
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, t),
  };
  for (const CURLcode code : codes) {
    if (code != CURLE_OK) return broken(code);
  }
  return ServiceClient(std::move(transfer));
}

std::expected<ServiceResponse, ServiceFailure> service_get(ServiceClient client,
                                                           std::string_view address) {
  auto transfer = std::move(client.transfer_);
  if (!transfer) return std::unexpected(ServiceFailure::not_answered);
  ServiceTransfer& t = *transfer;

  // Only an absolute URL counts: no scheme guessing, no spaces.
  CURLU* url = curl_url();
  if (url == nullptr) return std::unexpected(ServiceFailure::not_answered);
  char* normalised = nullptr;
  const std::string text(address);
  const bool parsed = std::strlen(text.c_str()) == text.size() &&
                      curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_URL, &normalised, 0) == CURLUE_OK;
  curl_url_cleanup(url);
  if (!parsed) return std::unexpected(ServiceFailure::not_answered);
  const CURLcode set = curl_easy_setopt(t.easy, CURLOPT_URL, normalised);
  curl_free(normalised);
  if (set != CURLE_OK) return std::unexpected(ServiceFailure::not_answered);

  t.deadline = Clock::now() + t.time_limit;
  if (curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) {
    return std::unexpected(ServiceFailure::not_answered);
  }
  t.attached = true;
  while (!t.done && !t.final_headers) {
    t.step([](const ServiceTransfer& s) { return s.final_headers; });
  }
  if (!t.final_headers) return std::unexpected(ServiceFailure::not_answered);
  return ServiceResponse(std::move(transfer));
}

}  // namespace tessarine
