// Canvas's REST API (v1) as the sync uses it: one kept-alive session for
// the API with the student's token, pages of lists followed through their
// Link headers while they stay on the school's host, patience when Canvas
// throttles, and file downloads (at most four at once) that never carry the
// token to another host. The token never leaves this client.
#pragma once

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

namespace tessarine::sync {

// Canvas's answers are read-only data here, often thousands of members: the
// plain (sorted) document type, not the ordered one.
using ApiJson = nlohmann::json;

struct ApiError {
  enum class Kind {
    unreachable,  // name lookup, connection or TLS failed
    status,       // Canvas answered with an error status (after any retries)
    broken,       // the answer broke off, timed out or moved slower than the floor
    unreadable,   // the answer came whole but can't be read: not JSON (or not
                  // UTF-8), nested too deep, too large, or not the list asked for
  };
  Kind kind = Kind::broken;
  long status = 0;
  std::string detail;  // for the log; never holds the token
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// Whether a failure belongs to the one item asked for (its answer can't be
// read, or Canvas answered it with an error status other than a refused
// token), so the run skips that item and goes on; the rest (no connection,
// an answer that broke off or crawled, a token Canvas no longer takes) stop
// the run.
bool is_item_failure(const ApiError& error);

// Every request ends: these bound how long any one can take.
struct CanvasLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds stall{std::chrono::seconds(60)};  // nothing moves at all
  // A request slower than this on average over `floor_window` fails.
  long floor_bytes_per_second = 1024;
  std::chrono::seconds floor_window{60};
  // The whole of one API answer (a download has only the floor: a large
  // video may take long, but never crawl).
  std::chrono::milliseconds api_total{std::chrono::minutes(3)};
  // More pages than any real course's list has: the list is cut there.
  std::size_t max_pages = 1000;
};

struct CanvasClientOptions {
  CanvasLimits limits;
  // Empty: the system's trust store (SSL_CERT_FILE honoured). Else only
  // these PEM roots.
  std::string pinned_roots_pem;
};

// The client settings of Canvas requests: proxies from the environment,
// HTTPS only, the limits above. `for_api` adds the total limit of an answer.
net::Settings canvas_http_settings(const CanvasClientOptions& options = {}, bool for_api = true);

// How long to wait before try `attempt` (1-based) after a throttled or failed
// answer: Retry-After when it gives seconds (at most 60), else 1 s doubling.
std::chrono::milliseconds retry_delay(int attempt, std::optional<std::string_view> retry_after);

// Whether an answer asks to be tried again: 429, any 5xx, or Canvas's older
// 403 "Rate Limit Exceeded".
bool is_retryable(long status, std::string_view body);

inline constexpr int kMaxTries = 5;
inline constexpr std::size_t kMaxDownloadsInFlight = 4;

// The items of a list. `complete` is false when the list was cut short (its
// pages linked back to one already read, or ran past CanvasLimits::max_pages):
// what it leaves out is not gone from Canvas, so nothing may be taken as
// removed because of it.
struct Listing {
  std::vector<ApiJson> items;
  bool complete = true;
};

struct DownloadJob {
  std::string address;                         // Canvas's download address for the file
  std::filesystem::path target;                // renamed into place only when complete
  bool html_expected = false;                  // the file itself is HTML
  std::optional<std::uint64_t> expected_size;  // Canvas's "size": the body must be exactly this
};

struct DownloadResult {
  enum class Outcome {
    saved,
    refused_html,  // a web page (an expired or login link) where a file was due
    wrong_size,    // the body's length differs from Canvas's size
    failed,
  };
  Outcome outcome = Outcome::failed;
  std::uint64_t bytes = 0;
  std::string sha256;  // of the saved bytes
  long status = 0;
  std::string detail;  // for the log
  // The bytes came but couldn't be written (a full disk, a folder that can't
  // be written): the vault's trouble, and `detail` is the system's words.
  bool not_saved = false;
};

class CanvasApi {
 public:
  // `base` is the school's https address without a trailing "/".
  static ApiResult<CanvasApi> open(std::string base, std::string token,
                                   CanvasClientOptions options = {});

  // One JSON answer. `target` is a path under the base ("/api/v1/...") or an
  // absolute address on the base's host.
  ApiResult<ApiJson> get(std::string_view target);
  // Every item of a list, following rel="next" pages (per_page=100 asked).
  ApiResult<Listing> get_list(std::string_view target);

  // Runs the jobs at most kMaxDownloadsInFlight at a time, each worker on
  // its own kept-alive session, with the API's retry loop. The token goes
  // only to addresses on the base's host, and never along a redirect. A job
  // that fails leaves its target as it was. `on_done(index)` is called
  // (serialised) as each ends.
  std::vector<DownloadResult> download(const std::vector<DownloadJob>& jobs,
                                       const std::function<void(std::size_t)>& on_done = {});

  const std::string& base() const { return base_; }
  std::uint64_t requests() const { return requests_; }
  std::uint64_t download_requests() const { return download_requests_; }
  // Told about each wait for throttling and each list cut short, for the log.
  std::function<void(std::string_view)> on_log;

 private:
  CanvasApi(std::string base, std::string token, CanvasClientOptions options, net::Session session);
  struct Page {
    ApiJson json;
    std::optional<std::string> next;
  };
  ApiResult<Page> fetch(const std::string& address);

  std::string base_;
  std::string origin_;
  std::string token_;
  CanvasClientOptions options_;
  net::Session session_;
  std::uint64_t requests_ = 0;
  std::uint64_t download_requests_ = 0;
};

}  // namespace tessarine::sync
