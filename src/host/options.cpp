/*
 * Parses the host's command line as pairs of option and value into the replacement settings.
 */
#include "host/options.hpp"

#include <string_view>

namespace tessarine {

std::expected<HostOptions, std::string> parse_host_options(std::span<const char* const> args) {
  HostOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    // `slot` points at the member the next argument fills, so a repeated option keeps its last
    // value.
    std::optional<std::string>* slot = nullptr;
    if (name == "--api-base") {
      slot = &options.api_base;
    } else if (name == "--ca-file") {
      slot = &options.ca_file;
    } else if (name == "--engine") {
      slot = &options.engine_file;
    } else {
      return std::unexpected("Unknown option " + std::string(name) + ".");
    }
    // An option given as the last argument has no value and fails the whole parse.
    if (i + 1 >= args.size()) {
      return std::unexpected("Option " + std::string(name) + " needs a value.");
    }
    *slot = args[++i];
  }
  return options;
}

}  // namespace tessarine
