/*
 * Talks to Canvas's REST API over one HTTP session. fetch is the core shared by get and get_list:
 * it sends one authorized request, retries throttled or failing answers, and reads one JSON page
 * along with the address of its next page. get_list keeps following those next-page addresses and
 * collects one array. Both refuse any address whose origin differs from the school's.
 * download_files runs up to four workers, each with its own session. Each worker saves to a hidden
 * temporary file, then hashes it and renames it over the target.
 */
#include "sync/canvas_api.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <thread>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace tessarine::sync {
namespace {

using namespace std::chrono_literals;

// Largest body read: 64 MiB for a JSON answer, 64 KiB for an error answer.
constexpr std::size_t kMaxJsonBytes = 64u << 20;
constexpr std::size_t kMaxErrorBody = 64u << 10;
constexpr std::size_t kDownloadWorkers = 4;
// Canvas's throttle bucket holds 700; below these it is nearly empty.
constexpr double kRemainingLow = 100.0;
constexpr double kRemainingVeryLow = 25.0;

// Counts as unreachable: no answer at name lookup, connect or TLS, a bad address, or a client-side
// failure. Anything else, such as a dropped transfer, is broken.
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

// A kept-alive connection the server closed between requests is worth one
// more try; a host that never answered is not.
bool worth_resending(const net::Error& error) {
  return error.failure == net::Failure::not_answered && error.cause == net::Cause::closed;
}

// For example, "/api/v1/courses" becomes "/api/v1/courses?per_page=100", and "…?include[]=term"
// gains "&per_page=100". An address that already sets per_page is left as it is.
std::string with_per_page(std::string address) {
  if (address.find("per_page=") != std::string::npos) return address;
  address += address.find('?') == std::string::npos ? "?" : "&";
  return address + "per_page=100";
}

// A header that is missing or unparsable causes no pause. With 80 left the pause is 200 ms, and
// with 10 left it is 1 s.
void slow_down_if_low(const net::Headers& headers) {
  const auto remaining = headers.first("X-Rate-Limit-Remaining");
  if (!remaining) return;
  double value = 0;
  const std::string text(trim_ascii_space(*remaining));
  try {
    value = std::stod(text);
  } catch (...) {
    return;
  }
  if (value < kRemainingVeryLow) {
    std::this_thread::sleep_for(1s);
  } else if (value < kRemainingLow) {
    std::this_thread::sleep_for(200ms);
  }
}

}  // namespace

net::Settings canvas_http_settings() {
  net::Settings settings;
  settings.roots = net::RootStore::system;
  settings.follow_redirects = true;
  settings.max_redirects = 10;
  settings.https_only = true;
  settings.connect_limit = 15s;
  settings.stall_limit = 60s;
  settings.proxy_from_environment = true;
  settings.user_agent = "Tessarine Cerebrine";
  settings.http1_only = false;
  return settings;
}

// A Retry-After that is a whole number of seconds is used, capped at 60. Anything else, such as a
// date, falls back to 1 s doubled for each attempt after the first, capped at 64 s. Attempt 1
// waits 1000 ms, attempt 3 waits 4000 ms, and attempt 7 or later waits 64000 ms.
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

// A 403 is retried only when its body carries Canvas's throttle message, so a plain refusal fails
// at once.
bool is_retryable(long status, std::string_view body) {
  if (status == 429 || (status >= 500 && status <= 599)) return true;
  return status == 403 && body.find("Rate Limit Exceeded") != std::string_view::npos;
}

CanvasApi::CanvasApi(std::string base, std::string token, net::Session session)
    : base_(std::move(base)), token_(std::move(token)), session_(std::move(session)) {
  // Every address is checked against this origin before it is requested.
  origin_ = origin_of(base_).value_or(base_);
}

ApiResult<CanvasApi> CanvasApi::open(std::string base, std::string token) {
  auto session = net::open_session(canvas_http_settings());
  if (!session) return std::unexpected(transport_error(session.error()));
  return CanvasApi(std::move(base), std::move(token), std::move(*session));
}

ApiResult<CanvasApi::Page> CanvasApi::fetch(const std::string& address) {
  net::Request request;
  request.address = address;
  request.headers = {{"Authorization", "Bearer " + token_}, {"Accept", "application/json"}};
  ApiError last;
  // A connection closed between requests is resent at once, with no wait. Throttled and
  // server-error answers wait for retry_delay before the next attempt. When the attempts run out,
  // the last status error is returned.
  for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
    ++requests_;
    auto response = session_.send(request);
    if (!response) {
      if (worth_resending(response.error()) && attempt < kMaxTries) continue;
      return std::unexpected(transport_error(response.error()));
    }
    const long status = response->status();
    if (status >= 200 && status < 300) {
      slow_down_if_low(response->headers());
      auto body = response->read_body(kMaxJsonBytes);
      if (!body) return std::unexpected(transport_error(body.error()));
      std::string_view text(*body);
      // Canvas may guard JSON against old browsers' script inclusion.
      if (text.starts_with("while(1);")) text.remove_prefix(9);
      Page page;
      // Nesting past the limit would take the engine's stack with it.
      const bool readable = within_json_limits(text);
      if (readable) page.json = ApiJson::parse(text, nullptr, false);
      if (!readable || page.json.is_discarded()) {
        return std::unexpected(ApiError{ApiError::Kind::broken, status, "not JSON"});
      }
      if (auto next = next_link(response->headers().all("Link"))) {
        // The next page is followed only while it stays on the school's host;
        // a list cut short there is no list (what it left out would look gone).
        if (origin_of(*next) != origin_) {
          return std::unexpected(
              ApiError{ApiError::Kind::broken, status, "next page off the Canvas host"});
        }
        page.next = std::move(*next);
      }
      return page;
    }
    auto body = response->read_body(kMaxErrorBody);
    const std::string text = body ? *body : std::string{};
    // Only the first 200 characters of the error body are kept, for the log.
    last = ApiError{ApiError::Kind::status, status, text.substr(0, 200)};
    if (!is_retryable(status, text) || attempt == kMaxTries) break;
    const auto wait = retry_delay(attempt, response->headers().first("Retry-After"));
    if (on_wait) {
      // The seconds are cut to four characters, so 4 s shows as "4.00" and 64 s as "64.0".
      on_wait("Canvas asked to slow down (" + std::to_string(status) + "); waiting " +
              std::to_string(wait.count() / 1000.0).substr(0, 4) + " s.");
    }
    std::this_thread::sleep_for(wait);
  }
  return std::unexpected(last);
}

ApiResult<ApiJson> CanvasApi::get(std::string_view target) {
  // A target starting with '/' is joined to base_. A full address, such as a next-page link, is
  // used as given, but it must still be on the same origin.
  const std::string address =
      target.starts_with("/") ? base_ + std::string(target) : std::string(target);
  if (origin_of(address) != origin_) {
    return std::unexpected(ApiError{ApiError::Kind::broken, 0, "address off the Canvas host"});
  }
  auto page = TRY(fetch(address));
  return std::move(page.json);
}

ApiResult<std::vector<ApiJson>> CanvasApi::get_list(std::string_view target) {
  std::string address =
      with_per_page(target.starts_with("/") ? base_ + std::string(target) : std::string(target));
  if (origin_of(address) != origin_) {
    return std::unexpected(ApiError{ApiError::Kind::broken, 0, "address off the Canvas host"});
  }
  std::vector<ApiJson> items;
  // A server that links a page back to itself can't keep the run going.
  for (int pages = 0; pages < 10'000; ++pages) {
    auto page = TRY(fetch(address));
    if (!page.json.is_array()) {
      return std::unexpected(ApiError{ApiError::Kind::broken, 200, "not a list"});
    }
    for (auto& item : page.json) items.push_back(std::move(item));
    if (!page.next || *page.next == address) break;
    address = std::move(*page.next);
  }
  return items;
}

// Reads the file in 1 MiB chunks, retrying a read cut short by a signal. Returns lowercase hex, 64
// characters for SHA-256. Gives nothing when the file won't open, a read fails or the digest
// fails.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) == 1;
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

namespace {

// Looks at the first 512 bytes only. It lowercases them and skips leading whitespace and UTF-8 BOM
// bytes before looking for an HTML opening.
bool looks_like_html(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[512];
  const ssize_t got = ::read(fd, start, sizeof start);
  ::close(fd);
  if (got <= 0) return false;
  std::string head = lower_ascii(std::string_view(start, static_cast<std::size_t>(got)));
  const auto first = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (first == std::string::npos) return false;
  head.erase(0, first);
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

DownloadResult download_one(net::Session& session, const DownloadJob& job,
                            const std::string& canvas_origin, const std::string& token,
                            std::atomic<std::uint64_t>* request_count) {
  DownloadResult result;
  net::Request request;
  request.address = job.address;
  // The token goes to the school's own host only; libcurl drops it on a
  // redirect to the file store.
  if (origin_of(job.address) == canvas_origin) {
    request.headers.push_back({"Authorization", "Bearer " + token});
  }
  // For example, the target "notes.pdf" is saved first as ".notes.pdf.ts-download" in the same
  // directory. Keeping it in the same directory keeps the later rename on one filesystem.
  const auto temporary =
      job.target.parent_path() / ("." + job.target.filename().string() + ".ts-download");
  for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
    if (request_count != nullptr) ++*request_count;
    auto response = session.send(request);
    if (!response) {
      if (worth_resending(response.error()) && attempt < kMaxTries) continue;
      result.detail = response.error().detail;
      return result;
    }
    result.status = response->status();
    if (result.status < 200 || result.status >= 300) {
      auto body = response->read_body(kMaxErrorBody);
      const std::string text = body ? *body : std::string{};
      if (is_retryable(result.status, text) && attempt < kMaxTries) {
        std::this_thread::sleep_for(retry_delay(attempt, response->headers().first("Retry-After")));
        continue;
      }
      result.detail = "status " + std::to_string(result.status);
      return result;
    }
    const std::string type = lower_ascii(response->headers().first("Content-Type").value_or(""));
    // Checked before any body is saved. A download meant to be a file that answers with an HTML
    // page (a login page, for instance) is refused rather than stored.
    if (!job.html_expected && type.starts_with("text/html")) {
      result.outcome = DownloadResult::Outcome::refused_html;
      return result;
    }
    // Canvas's size plus room for a file that grew since it was listed.
    const std::uint64_t limit = job.expected_size + (16u << 20);
    auto saved = response->save_body(temporary, limit);
    if (!saved) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      result.detail = saved.error().detail;
      return result;
    }
    // Catches HTML sent with a non-HTML content type, after the body is on disk.
    if (!job.html_expected && looks_like_html(temporary)) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      result.outcome = DownloadResult::Outcome::refused_html;
      return result;
    }
    // Durable before it replaces the old copy.
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)::fsync(fd);
      ::close(fd);
    }
    auto digest = sha256_of_file(temporary);
    std::error_code error;
    std::filesystem::rename(temporary, job.target, error);
    if (error || !digest) {
      std::filesystem::remove(temporary, error);
      result.detail = "couldn't put the file in place";
      return result;
    }
    result.outcome = DownloadResult::Outcome::saved;
    result.bytes = *saved;
    result.sha256 = std::move(*digest);
    return result;
  }
  return result;
}

}  // namespace

// Results line up with jobs by index. on_done runs under one mutex, so calls to it never overlap.
// The calling thread is one of the workers. For example, 10 jobs use three extra threads plus the
// caller, and 1 job uses the caller alone.
std::vector<DownloadResult> download_files(const std::vector<DownloadJob>& jobs,
                                           const std::string& canvas_base, const std::string& token,
                                           const std::function<void(std::size_t)>& on_done,
                                           std::atomic<std::uint64_t>* request_count) {
  std::vector<DownloadResult> results(jobs.size());
  if (jobs.empty()) return results;
  const std::string canvas_origin = origin_of(canvas_base).value_or(canvas_base);
  std::atomic<std::size_t> next{0};
  std::mutex done_lock;
  auto worker = [&] {
    auto session = net::open_session(canvas_http_settings());
    // Each index is taken by exactly one worker through the atomic counter. If a worker's session
    // failed to open, every job it takes records that error.
    for (std::size_t index = next++; index < jobs.size(); index = next++) {
      if (!session) {
        results[index].detail = session.error().detail;
      } else {
        results[index] = download_one(*session, jobs[index], canvas_origin, token, request_count);
      }
      std::scoped_lock guard(done_lock);
      if (on_done) on_done(index);
    }
  };
  const std::size_t count = std::min(kDownloadWorkers, jobs.size());
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < count; ++i) workers.emplace_back(worker);
  worker();
  for (auto& thread : workers) thread.join();
  return results;
}

}  // namespace tessarine::sync
