/*
 * Each of the three hourly-task operations returns a failure result reading "not yet" and does
 * nothing with the place it is given.
 */
#include "sync/hourly_task.hpp"

namespace tessarine {
Result<HourlyTaskPlace> hourly_task_place_of_this_process() {
  return fail("not yet");
}
Result<std::string> install_hourly_task(const HourlyTaskPlace&) {
  return fail("not yet");
}
Result<std::string> uninstall_hourly_task(const HourlyTaskPlace&) {
  return fail("not yet");
}
}  // namespace tessarine
