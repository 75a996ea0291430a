#include "launcher/updates.hpp"

namespace tessarine {

Json to_json(const UpdateOutcome& outcome) {
  Json json = Json::object();
  json["currentVersion"] = outcome.currentVersion;
  json["latestVersion"] = outcome.latestVersion;
  json["updated"] = outcome.updated;
  json["appliedToVault"] = outcome.appliedToVault;
  return json;
}

Result<UpdateOutcome> check_updates(const Context&) {
  return fail("Checking for updates isn't built yet.");
}

}  // namespace tessarine
