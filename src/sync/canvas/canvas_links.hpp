// Where a list's next page is, in Canvas's Link headers. Pure text work,
// fed by the network, so fuzzed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::sync {

// The rel="next" target among Link header values, as given (opaque).
std::optional<std::string> next_link(const std::vector<std::string_view>& link_values);

}  // namespace tessarine::sync
