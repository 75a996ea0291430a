// Threads for asynchronous calls that the host can wait for before it exits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"

namespace tessarine {

// One thread per task, like thread_per_task, but every thread is joined:
// finished ones whenever a new task starts, the rest in join_all.
class TaskThreads {
 public:
  TaskThreads() = default;
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;
  ~TaskThreads() { join_all(); }

  void start(std::function<void()> task);
  // Waits for every task started so far.
  void join_all();

  // A runner for the bridge; this object must outlive it.
  TaskRunner runner() {
    return [this](std::function<void()> task) { start(std::move(task)); };
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex lock_;
  std::vector<Worker> workers_;
};

}  // namespace tessarine
