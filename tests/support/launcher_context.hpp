// The launcher's world for its tests: a Context over the real carried
// files, with the events a command sends recorded.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher/context.hpp"

namespace tessarine::testing {

// Events a command sent, in order.
struct RecordedEvents {
  std::mutex lock;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::pair<std::string, Json>> snapshot() {
    std::scoped_lock guard(lock);
    return events;
  }
};

// The product's carried data, no progress pause, events recorded when asked.
Context test_context(std::shared_ptr<RecordedEvents> recorder = nullptr);

}  // namespace tessarine::testing
