// The Tessarine service: its base address and the HTTP client every request uses.
#pragma once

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

}  // namespace tessarine
