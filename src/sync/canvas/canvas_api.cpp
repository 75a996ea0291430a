/*
 * Implements the Canvas client. Every request goes through send_with_retries, which counts
 * attempts, resends after a closed kept-alive connection, and waits before retrying throttled or
 * 5xx answers. fetch reads one JSON page with size, nesting and host checks and takes its next
 * Link. get and get_list build addresses from base_ and refuse other hosts; get_list loops over
 * pages until there is no next link, a page repeats, or the page cap is reached. download shares
 * the jobs among up to kMaxDownloadsInFlight threads under one mutex, and each worker hands its
 * jobs to download_one.
 */
#include "sync/canvas/canvas_api.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "base/address.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "sync/canvas/canvas_links.hpp"

namespace tessarine::sync {
namespace {

using namespace std::chrono_literals;
using Logger = std::function<void(std::string_view)>;

// 64u << 20 is 64 MiB, the most a JSON answer may be before fetch reports it unreadable.
constexpr std::size_t kMaxJsonBytes = 64u << 20;
// Up to 64 KiB of an error answer is read, only to look for Canvas's rate-limit text and keep its
// first 200 characters.
constexpr std::size_t kMaxErrorBody = 64u << 10;
// A file Canvas gives no size for is still not allowed to fill the disk.
constexpr std::uint64_t kMaxUnsizedDownload = std::uint64_t{4} << 30;
// Canvas's throttle bucket holds 700; below these it is nearly empty.
constexpr double kRemainingLow = 100.0;
constexpr double kRemainingVeryLow = 25.0;

// Failing before any answer (lookup, connect, TLS), a bad address or a failed client setup counts
// as unreachable. Everything else, such as a body that broke off or timed out, counts as broken.
ApiError transport_error(const net::Error& error) {
  ApiError result;
  result.detail = error.detail;
  if (error.failure == net::Failure::not_answered &&
      (error.cause == net::Cause::name_lookup || error.cause == net::Cause::connect ||
       error.cause == net::Cause::tls)) {
    result.kind = ApiError::Kind::unreachable;
  } else if (error.failure == net::Failure::invalid_address ||
             error.failure == net::Failure::client_failed) {
    result.kind = ApiError::Kind::unreachable;
  } else {
    result.kind = ApiError::Kind::broken;
  }
  return result;
}

std::unexpected<ApiError> unreadable(long status, std::string detail) {
  return std::unexpected(ApiError{ApiError::Kind::unreadable, status, std::move(detail)});
}

// A kept-alive connection the server closed between requests is worth one
// more try; a host that never answered is not.
bool worth_resending(const net::Error& error) {
  return error.failure == net::Failure::not_answered && error.cause == net::Cause::closed;
}

// Leaves an address that already asks for a page size alone. Otherwise it appends per_page=100
// after "?" or "&", so "/api/v1/courses" becomes "/api/v1/courses?per_page=100".
std::string with_per_page(std::string address) {
  if (address.find("per_page=") != std::string::npos) return address;
  address += address.find('?') == std::string::npos ? "?" : "&";
  return address + "per_page=100";
}

// Paces the next request by the throttle budget Canvas reports: "80" sleeps 200 ms and "10" sleeps
// 1 s. A missing header, or one that isn't wholly a number after trimming, causes no wait.
void slow_down_if_low(const net::Headers& headers) {
  const auto remaining = headers.first("X-Rate-Limit-Remaining");
  if (!remaining) return;
  const std::string_view text = trim_ascii_space(*remaining);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return;
  if (value < kRemainingVeryLow) {
    std::this_thread::sleep_for(1s);
  } else if (value < kRemainingLow) {
    std::this_thread::sleep_for(200ms);
  }
}

// One request with the patience every Canvas request gets: sent again after
// a kept-alive connection the server had closed, and after a throttled or
// failing answer (waiting as Canvas asks), kMaxTries in all. Gives a 2xx
// response with its body unread, or the failure.
ApiResult<net::Response> send_with_retries(net::Session& session, const net::Request& request,
                                           std::uint64_t& requests, const Logger& log) {
  // Holds the latest error status, so that it is what the caller gets once tries run out or a
  // non-retryable status breaks the loop.
  ApiError last;
  for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
    // Counts every attempt, resends included, into the caller's tally.
    ++requests;
    auto response = session.send(request);
    if (!response) {
      // A closed kept-alive connection is resent at once, with no delay, while tries remain. Any
      // other transport failure ends the loop immediately.
      if (worth_resending(response.error()) && attempt < kMaxTries) continue;
      return std::unexpected(transport_error(response.error()));
    }
    const long status = response->status();
    if (status >= 200 && status < 300) return std::move(*response);
    // The body is read even on error because is_retryable needs it to spot the 403 rate-limit
    // text.
    auto body = response->read_body(kMaxErrorBody);
    const std::string text = body ? *body : std::string{};
    last = ApiError{ApiError::Kind::status, status, text.substr(0, 200)};
    if (!is_retryable(status, text) || attempt == kMaxTries) break;
    // A 503 with no Retry-After on attempt 2 waits 2000 ms. The log then shows "2.00", since
    // to_string's "2.000000" is cut to four characters.
    const auto wait = retry_delay(attempt, response->headers().first("Retry-After"));
    if (log) {
      log("Canvas asked to slow down (" + std::to_string(status) + "); waiting " +
          std::to_string(wait.count() / 1000.0).substr(0, 4) + " s.");
    }
    std::this_thread::sleep_for(wait);
  }
  return std::unexpected(last);
}

// Looks at the first 512 bytes, lowercased, after skipping leading whitespace and byte-order-mark
// bytes, for an HTML document start. A file that can't be opened or read, or holds only such
// bytes, is not HTML.
bool looks_like_html(const std::filesystem::path& file) {
  const auto opened = open_regular_file(file);
  if (!opened) return false;
  char start[512];
  const ssize_t got = ::read(opened->handle.fd(), start, sizeof start);
  if (got <= 0) return false;
  std::string head = lower_ascii(std::string_view(start, static_cast<std::size_t>(got)));
  const auto first = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (first == std::string::npos) return false;
  head.erase(0, first);
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// Moves the body into place only after every check passes, so a failed job leaves the target
// untouched. Every return after the temporary is made removes it.
DownloadResult download_one(net::Session& session, const DownloadJob& job,
                            const std::string& canvas_origin, const std::string& token,
                            std::uint64_t& requests, const Logger& log) {
  DownloadResult result;
  net::Request request;
  request.address = job.address;
  // The token goes to the school's own host only; libcurl drops it on a
  // redirect to the file store.
  if (origin_of(job.address) == canvas_origin) {
    request.headers.push_back({"Authorization", "Bearer " + token});
  }
  auto response = send_with_retries(session, request, requests, log);
  if (!response) {
    // A status error keeps just its code in the detail, so Canvas's error text for a download
    // isn't logged.
    result.status = response.error().status;
    result.detail = response.error().kind == ApiError::Kind::status
                        ? "status " + std::to_string(response.error().status)
                        : response.error().detail;
    return result;
  }
  result.status = response->status();
  const std::string type = lower_ascii(response->headers().first("Content-Type").value_or(""));
  // Checked on the header first, so a login page is refused before any of it is written. The
  // content sniff below catches one sent under another type.
  if (!job.html_expected && type.starts_with("text/html")) {
    result.outcome = DownloadResult::Outcome::refused_html;
    return result;
  }

  // For target "notes.pdf" the temporary is ".notes.pdf.ts-download" in the same folder, so the
  // final rename stays within one directory.
  const auto temporary =
      job.target.parent_path() / ("." + job.target.filename().string() + ".ts-download");
  const auto drop = [&] {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  };
  // Whatever a killed run or anyone else left at the temporary's name (a
  // FIFO would hold the run) goes first; the body goes to a new file.
  drop();
  // One byte past Canvas's size is enough to know the body is not that file.
  const std::uint64_t limit = job.expected_size
                                  ? std::min(*job.expected_size, kMaxUnsizedDownload) + 1
                                  : kMaxUnsizedDownload;
  // With an expected_size of 1000 the limit is 1001. A body_too_large failure with a known size is
  // reported as wrong_size, and a saved body of any length other than 1000 is caught by the check
  // below.
  auto saved = response->save_body(temporary, limit);
  if (!saved) {
    drop();
    if (saved.error().failure == net::Failure::body_too_large && job.expected_size) {
      result.outcome = DownloadResult::Outcome::wrong_size;
      result.detail =
          "longer than the " + std::to_string(*job.expected_size) + " bytes Canvas gives for it";
    } else {
      result.detail = saved.error().detail;
      // Only a local write failure marks the result not_saved; a transfer that broke off stays a
      // plain failure.
      result.not_saved = saved.error().failure == net::Failure::write_failed;
    }
    return result;
  }
  result.bytes = *saved;
  if (job.expected_size && *saved != *job.expected_size) {
    drop();
    result.outcome = DownloadResult::Outcome::wrong_size;
    result.detail =
        std::to_string(*saved) + " bytes where Canvas gives " + std::to_string(*job.expected_size);
    return result;
  }
  if (!job.html_expected && looks_like_html(temporary)) {
    drop();
    result.outcome = DownloadResult::Outcome::refused_html;
    return result;
  }
  // Durable before it replaces the old copy.
  if (const auto written = open_regular_file(temporary)) (void)::fsync(written->handle.fd());
  auto digest = sha256_hex_of_file(temporary);
  std::error_code error;
  // The rename is tried only when the digest was computed. It replaces any existing target in one
  // step.
  if (digest) std::filesystem::rename(temporary, job.target, error);
  if (error || !digest) {
    drop();
    result.detail = error ? error_text(error) : "couldn't read the file back";
    result.not_saved = true;
    return result;
  }
  result.outcome = DownloadResult::Outcome::saved;
  result.sha256 = std::move(*digest);
  return result;
}

}  // namespace

// A 404 or 403 for one item skips that item, while a 401 or any transport failure ends the run.
bool is_item_failure(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::unreadable:
      return true;
    case ApiError::Kind::status:
      return error.status != 401;
    default:
      return false;
  }
}

// Pinned roots replace the system store only when some PEM text is given.
net::Settings canvas_http_settings(const CanvasClientOptions& options, bool for_api) {
  net::Settings settings;
  settings.roots =
      options.pinned_roots_pem.empty() ? net::RootStore::system : net::RootStore::pinned;
  settings.pinned_roots_pem = options.pinned_roots_pem;
  settings.follow_redirects = true;
  settings.max_redirects = 10;
  settings.https_only = true;
  settings.connect_limit = options.limits.connect;
  settings.stall_limit = options.limits.stall;
  settings.floor_bytes_per_second = options.limits.floor_bytes_per_second;
  settings.floor_window = options.limits.floor_window;
  if (for_api) settings.total_limit = options.limits.api_total;
  settings.proxy_from_environment = true;
  settings.user_agent = "Tessarine Cerebrine";
  settings.http1_only = false;
  return settings;
}

// "Retry-After: 120" waits 60 s and "7" waits 7 s. An HTTP date or a negative value falls back to
// 1000 ms shifted by attempt-1, capped at 6 shifts, so attempts 1, 2 and 3 wait 1, 2 and 4 s.
std::chrono::milliseconds retry_delay(int attempt, std::optional<std::string_view> retry_after) {
  if (retry_after) {
    const std::string_view text = trim_ascii_space(*retry_after);
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc{} && end == text.data() + text.size() && seconds >= 0) {
      return std::chrono::seconds(std::min<long>(seconds, 60));
    }
  }
  const int doublings = std::clamp(attempt - 1, 0, 6);
  return std::chrono::milliseconds(1000L << doublings);
}

bool is_retryable(long status, std::string_view body) {
  if (status == 429 || (status >= 500 && status <= 599)) return true;
  return status == 403 && body.find("Rate Limit Exceeded") != std::string_view::npos;
}

CanvasApi::CanvasApi(std::string base, std::string token, CanvasClientOptions options,
                     net::Session session)
    : base_(std::move(base)),
      token_(std::move(token)),
      options_(std::move(options)),
      session_(std::move(session)) {
  // A base with no recognisable origin keeps the whole base as the origin for the host checks.
  origin_ = origin_of(base_).value_or(base_);
}

ApiResult<CanvasApi> CanvasApi::open(std::string base, std::string token,
                                     CanvasClientOptions options) {
  // The API session carries the total time limit; download sessions are opened later without it.
  auto session = net::open_session(canvas_http_settings(options, true));
  if (!session) return std::unexpected(transport_error(session.error()));
  return CanvasApi(std::move(base), std::move(token), std::move(options), std::move(*session));
}

ApiResult<CanvasApi::Page> CanvasApi::fetch(const std::string& address) {
  net::Request request;
  request.address = address;
  request.headers = {{"Authorization", "Bearer " + token_}, {"Accept", "application/json"}};
  // send_with_retries yields only 2xx responses, so the status kept here is always a success code.
  auto response = TRY(send_with_retries(session_, request, requests_, on_log));
  const long status = response.status();
  slow_down_if_low(response.headers());
  auto body = response.read_body(kMaxJsonBytes);
  if (!body) {
    if (body.error().failure == net::Failure::body_too_large) {
      return unreadable(status,
                        "the answer is larger than " + std::to_string(kMaxJsonBytes >> 20) + " MB");
    }
    return std::unexpected(transport_error(body.error()));
  }
  std::string_view text(*body);
  // Canvas may guard JSON against old browsers' script inclusion.
  if (text.starts_with("while(1);")) text.remove_prefix(9);
  // Nesting past the limit would take the engine's stack with it.
  if (!within_json_limits(text)) return unreadable(status, "nested too deep, or holds a NUL");
  Page page;
  // Parsed without exceptions: a failed parse yields a discarded value, which is checked next.
  page.json = ApiJson::parse(text, nullptr, false);
  if (page.json.is_discarded()) return unreadable(status, "not JSON in UTF-8");
  if (auto next = next_link(response.headers().all("Link"))) {
    // The next page is followed only while it stays on the school's host;
    // a list cut short there is no list (what it left out would look gone).
    if (origin_of(*next) != origin_) return unreadable(status, "next page off the Canvas host");
    page.next = std::move(*next);
  }
  return page;
}

// "/api/v1/users/self" becomes base_ plus that path. An absolute address on another host fails as
// broken without any request.
ApiResult<ApiJson> CanvasApi::get(std::string_view target) {
  const std::string address =
      target.starts_with("/") ? base_ + std::string(target) : std::string(target);
  if (origin_of(address) != origin_) {
    return std::unexpected(ApiError{ApiError::Kind::broken, 0, "address off the Canvas host"});
  }
  auto page = TRY(fetch(address));
  return std::move(page.json);
}

ApiResult<Listing> CanvasApi::get_list(std::string_view target) {
  std::string address =
      with_per_page(target.starts_with("/") ? base_ + std::string(target) : std::string(target));
  if (origin_of(address) != origin_) {
    return std::unexpected(ApiError{ApiError::Kind::broken, 0, "address off the Canvas host"});
  }
  Listing listing;
  std::set<std::string> seen;
  // pages counts the pages already read, so the cap check before each fetch allows exactly
  // max_pages fetches.
  for (std::size_t pages = 0;; ++pages) {
    // Pages that link back to one already read, or a next address that
    // changes forever, would keep the run going without end.
    const bool again = !seen.insert(address).second;
    if (again || pages == options_.limits.max_pages) {
      if (on_log) {
        on_log(std::string("Canvas's list at ") + std::string(target) +
               (again ? " links back to a page already read"
                      : " goes on past " + std::to_string(options_.limits.max_pages) + " pages") +
               "; stopped reading it there, and what it may leave out is kept.");
      }
      // A cut-short list is still returned with the items read so far, not as an error.
      listing.complete = false;
      break;
    }
    auto page = TRY(fetch(address));
    // A page that isn't a JSON array fails the whole list and discards the items already gathered.
    if (!page.json.is_array()) return unreadable(200, "not a list");
    for (auto& item : page.json) listing.items.push_back(std::move(item));
    if (!page.next) break;
    address = std::move(*page.next);
  }
  return listing;
}

std::vector<DownloadResult> CanvasApi::download(const std::vector<DownloadJob>& jobs,
                                                const std::function<void(std::size_t)>& on_done) {
  // One result per job by index, so workers write to separate slots without the lock.
  std::vector<DownloadResult> results(jobs.size());
  if (jobs.empty()) return results;
  std::size_t next = 0;
  std::uint64_t requests = 0;
  std::mutex lock;  // guards next, requests, on_done and on_log
  const Logger log = [&](std::string_view text) {
    std::scoped_lock guard(lock);
    if (on_log) on_log(text);
  };
  auto worker = [&] {
    // A session that fails to open still takes jobs. Each gets the session's error as its detail
    // with the default failed outcome, so no job is left without a result.
    auto session = net::open_session(canvas_http_settings(options_, false));
    // A per-worker request count, added to the shared total once the worker runs out of jobs.
    std::uint64_t sent = 0;
    for (;;) {
      std::size_t index = 0;
      {
        std::scoped_lock guard(lock);
        if (next == jobs.size()) break;
        index = next++;
      }
      if (!session) {
        results[index].detail = session.error().detail;
      } else {
        // Each worker passes its own session and counter; only logging and on_done go through the
        // lock.
        results[index] = download_one(*session, jobs[index], origin_, token_, sent, log);
      }
      std::scoped_lock guard(lock);
      if (on_done) on_done(index);
    }
    std::scoped_lock guard(lock);
    requests += sent;
  };
  const std::size_t count = std::min(kMaxDownloadsInFlight, jobs.size());
  std::vector<std::thread> workers;
  // The calling thread is itself one worker, so only count-1 threads are spawned; two jobs start
  // one extra thread.
  for (std::size_t i = 1; i < count; ++i) workers.emplace_back(worker);
  worker();
  for (auto& thread : workers) thread.join();
  // Download attempts are tallied apart from requests_, which counts API requests only.
  download_requests_ += requests;
  return results;
}

}  // namespace tessarine::sync
