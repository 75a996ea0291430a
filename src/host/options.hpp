// The headless host's command line: test-only replacements for the pieces the
// launcher carries.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "launcher/carried.hpp"

namespace tessarine {

using HostOptions = CarriedReplacements;

// The options, or the one sentence that says what is wrong with them.
std::expected<HostOptions, std::string> parse_host_options(std::span<const char* const> args);

}  // namespace tessarine
