// Addresses in Canvas's answers: which host an address is on, and where a
// list's next page is. Pure text work, fed by the network, so fuzzed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::sync {

// "scheme://host[:port]" of an absolute address, lower-cased; nothing when
// the address is not absolute.
std::optional<std::string> origin_of(std::string_view address);

// The rel="next" target among Link header values, as given (opaque).
std::optional<std::string> next_link(const std::vector<std::string_view>& link_values);

}  // namespace tessarine::sync
