// Helpers for tests that call through a Bridge: a runner that queues tasks
// until the test runs them, and a collector of every answer a call gets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"

namespace tessarine::testing {

using namespace std::chrono_literals;

// Tasks wait here until the test runs them, so the test sees exactly what
// happened on the caller's thread and what was left to the worker.
struct QueuedRunner {
  std::deque<std::function<void()>> tasks;
  TaskRunner runner() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run_all() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

// Collects every answer a call gets, from any thread.
struct Answers {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Result<std::string>> got;

  Reply reply() {
    return [this](Result<std::string> answer) {
      std::scoped_lock guard(lock);
      got.push_back(std::move(answer));
      changed.notify_all();
    };
  }
  std::size_t count() {
    std::scoped_lock guard(lock);
    return got.size();
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, [&] { return got.size() >= n; });
  }
  // The one answer, which the test expects to be exactly one.
  Result<std::string> only() {
    std::scoped_lock guard(lock);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? fail("no answer") : got.front();
  }
};

std::string error_of(const Result<std::string>& answer) {
  return answer ? "ok: " + *answer : answer.error().message;
}

// One call whose arguments the bridge must refuse, and the sentence it gives.
struct DecodeCase {
  std::string command;
  Json args;
  std::string message;
};
}  // namespace tessarine::testing
