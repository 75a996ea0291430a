// check_updates: fetch, verify, cache and apply a newer plugin release.
#pragma once

#include <string>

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

}  // namespace tessarine
