// check_updates: fetch, verify, cache and apply a newer plugin release.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

struct UpdateOutcome {
  std::string currentVersion;
  std::string latestVersion;
  bool updated = false;
  bool appliedToVault = false;
};
Json to_json(const UpdateOutcome& outcome);

Result<UpdateOutcome> check_updates(const Context& context);

// The service's release answer, read strictly: one JSON value, no member
// twice, "version" a string, "files" and "sha256" (when present) objects of
// strings. Nothing when it is anything else.
struct Release {
  std::string version;
  Json files;   // object of strings
  Json sha256;  // object of strings, possibly empty
};
std::optional<Release> read_release(std::string_view body);

}  // namespace tessarine
