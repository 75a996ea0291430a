/*
 * Pulls the service's base address out of the defaults document; a document that isn't a JSON
 * object gives an empty address.
 */
#include "launcher/service.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

namespace tessarine {

std::string service_base_address(std::string_view defaults_json) {
  const auto document = parse_json(defaults_json);
  if (!document || !document->is_object()) return {};
  // Example: " host/api/ " comes back as "host/api".
  return std::string(strip_trailing(trim_unicode(string_member(*document, "apiBase")), '/'));
}

}  // namespace tessarine
