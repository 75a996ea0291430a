// The headless host's command line: test-only replacements for the pieces the
// launcher carries.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

namespace tessarine {

struct HostOptions {
  std::optional<std::string> api_base;     // --api-base URL
  std::optional<std::string> ca_file;      // --ca-file PEM
  std::optional<std::string> engine_file;  // --engine FILE
};

// The options, or the one sentence that says what is wrong with them.
std::expected<HostOptions, std::string> parse_host_options(std::span<const char* const> args);

}  // namespace tessarine
