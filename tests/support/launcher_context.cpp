/*
 * Builds the Context that launcher tests run with: the product's own context with no progress
 * pause, and, when a recorder is given, each emitted event appended to it under its lock.
 */
#include "support/launcher_context.hpp"

#include <chrono>

#include "launcher/carried.hpp"

namespace tessarine::testing {

Context test_context(std::shared_ptr<RecordedEvents> recorder) {
  Context context = product_context(nullptr);
  context.progress_pause = std::chrono::milliseconds(0);
  if (recorder) {
    context.emit = [recorder](std::string_view name, const Json& payload) {
      std::scoped_lock guard(recorder->lock);
      recorder->events.emplace_back(std::string(name), payload);
    };
  }
  return context;
}

}  // namespace tessarine::testing
