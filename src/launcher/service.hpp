// The Tessarine service: its base address and the HTTP client every request uses.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

// The defaults document's "apiBase", trimmed, without trailing "/"; empty
// when the document has no string "apiBase".
std::string service_base_address(std::string_view defaults_json);
inline std::string service_base_address(const CarriedData& carried) {
  return service_base_address(carried.defaults_json);
}

inline constexpr std::string_view kNotAnsweredSentence =
    "Can't reach the Tessarine server. Check your internet connection and try again.";

// Why a request gave no usable answer. The caller words each one.
enum class ServiceFailure {
  not_answered,     // no final response headers arrived
  body_unreadable,  // headers arrived, the body did not
  body_too_large,   // the body passed the reader's limit; reading stopped there
};

struct ServiceTransfer;  // one request's libcurl state
class ServiceResponse;

// One request's client: a fresh libcurl handle with the launcher's settings.
// It is used up by the one request it makes.
class ServiceClient {
 public:
  explicit ServiceClient(std::unique_ptr<ServiceTransfer> transfer);
  ServiceClient(ServiceClient&&) noexcept;
  ServiceClient& operator=(ServiceClient&&) noexcept;
  ~ServiceClient();

 private:
  friend std::expected<ServiceResponse, ServiceFailure> service_get(ServiceClient client,
                                                                    std::string_view address);
  std::unique_ptr<ServiceTransfer> transfer_;
};

// The final response (after redirects): its status now, its body on demand.
class ServiceResponse {
 public:
  explicit ServiceResponse(std::unique_ptr<ServiceTransfer> transfer);
  ServiceResponse(ServiceResponse&&) noexcept;
  ServiceResponse& operator=(ServiceResponse&&) noexcept;
  ~ServiceResponse();

  long status() const;
  // Reads the rest of the body under the request's time limit. Never holds
  // more than max_bytes + 1 bytes: one byte over the limit stops the read.
  std::expected<std::string, ServiceFailure> read_body(std::size_t max_bytes);

 private:
  std::unique_ptr<ServiceTransfer> transfer_;
};

// Fails with "Couldn't start the network client: {}".
Result<ServiceClient> build_service_client(const HttpSettings& settings);

// One GET of the address; returns once the final response's headers are in.
std::expected<ServiceResponse, ServiceFailure> service_get(ServiceClient client,
                                                           std::string_view address);

}  // namespace tessarine
