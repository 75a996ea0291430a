// Canvas's Link headers steer which address the sync asks next: any bytes,
// split into header values at NUL, must give a next address or none, and a
// next address is always one that stood between < and > in the input. The
// same bytes read as an address give an origin that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/address.hpp"
#include "sync/canvas/canvas_links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> values;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= input.size(); ++at) {
    if (at == input.size() || input[at] == '\0') {
      values.push_back(input.substr(start, at - start));
      start = at + 1;
    }
  }
  const auto next = tessarine::sync::next_link(values);
  if (next && (next->empty() || input.find("<" + *next + ">") == std::string_view::npos)) {
    std::abort();
  }
  // An origin, read again, is itself: the token's host check compares these.
  const auto origin = tessarine::origin_of(next.value_or(std::string(input)));
  if (origin && tessarine::origin_of(*origin) != origin) std::abort();
  return 0;
}
