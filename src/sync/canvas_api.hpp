// Canvas's REST API (v1) as the sync uses it: one kept-alive session for
// the API with the student's token, pages of lists followed through their
// Link headers while they stay on the school's host, patience when Canvas
// throttles, and file downloads (at most four at once) that never carry the
// token to another host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http.hpp"
#include "sync/canvas_links.hpp"

namespace tessarine::sync {

// Canvas's answers are read-only data here, often thousands of members: the
// plain (sorted) document type, not the ordered one.
using ApiJson = nlohmann::json;

struct ApiError {
  enum class Kind {
    unreachable,  // name lookup, connection or TLS failed
    status,       // Canvas answered with an error status (after any retries)
    broken,       // the answer broke off, timed out or was not the JSON asked for
  };
  Kind kind = Kind::broken;
  long status = 0;
  std::string detail;  // for the log; never holds the token
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// The client settings every Canvas request uses: the system's trust store
// (SSL_CERT_FILE honoured), proxies from the environment, HTTPS only,
// 15 s to connect, 60 s without progress.
net::Settings canvas_http_settings();

// How long to wait before try `attempt` (1-based) after a throttled or failed
// answer: Retry-After when it gives seconds (at most 60), else 1 s doubling.
std::chrono::milliseconds retry_delay(int attempt, std::optional<std::string_view> retry_after);

// Whether an answer asks to be tried again: 429, any 5xx, or Canvas's older
// 403 "Rate Limit Exceeded".
bool is_retryable(long status, std::string_view body);

inline constexpr int kMaxTries = 5;

class CanvasApi {
 public:
  // `base` is the school's https address without a trailing "/".
  static ApiResult<CanvasApi> open(std::string base, std::string token);

  // One JSON answer. `target` is a path under the base ("/api/v1/...") or an
  // absolute address on the base's host.
  ApiResult<ApiJson> get(std::string_view target);
  // Every item of a list, following rel="next" pages (per_page=100 asked).
  ApiResult<std::vector<ApiJson>> get_list(std::string_view target);

  const std::string& base() const { return base_; }
  const std::string& token() const { return token_; }
  std::uint64_t requests() const { return requests_; }
  // Told about each wait for throttling, for the log.
  std::function<void(std::string_view)> on_wait;

 private:
  CanvasApi(std::string base, std::string token, net::Session session);
  struct Page {
    ApiJson json;
    std::optional<std::string> next;
  };
  ApiResult<Page> fetch(const std::string& address);

  std::string base_;
  std::string origin_;
  std::string token_;
  net::Session session_;
  std::uint64_t requests_ = 0;
};

struct DownloadJob {
  std::string address;              // Canvas's download address for the file
  std::filesystem::path target;     // renamed into place only when complete
  bool html_expected = false;       // the file itself is HTML
  std::uint64_t expected_size = 0;  // Canvas's size; bounds the body
};

struct DownloadResult {
  enum class Outcome { saved, refused_html, failed };
  Outcome outcome = Outcome::failed;
  std::uint64_t bytes = 0;
  std::string sha256;  // of the saved bytes
  long status = 0;
  std::string detail;
};

// Runs the jobs at most four at a time, each worker on its own kept-alive
// session. The token goes only to addresses on `canvas_base`'s host, and
// never along a redirect. `on_done(index)` is called (serialised) as each ends.
std::vector<DownloadResult> download_files(const std::vector<DownloadJob>& jobs,
                                           const std::string& canvas_base, const std::string& token,
                                           const std::function<void(std::size_t)>& on_done,
                                           std::atomic<std::uint64_t>* request_count = nullptr);

// SHA-256 of a file, read in pieces; nothing when it can't be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

}  // namespace tessarine::sync
