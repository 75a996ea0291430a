/*
 * Runs each task on its own thread and keeps every thread joinable until it is joined: start reaps
 * the finished ones and join_all waits for the rest.
 */
#include "host/task_threads.hpp"

#include <atomic>
#include <utility>

namespace tessarine {

void TaskThreads::start(std::function<void()> task) {
  std::vector<Worker> finished;
  {
    std::scoped_lock guard(lock_);
    std::erase_if(workers_, [&finished](Worker& worker) {
      // Finished workers are moved out under the lock but joined after the lock is released, so a
      // join never holds up other starts.
      if (!worker.done->load()) return false;
      finished.push_back(std::move(worker));
      return true;
    });
    // Reserving first means the later push_back can't fail to allocate while it holds a live
    // thread; a joinable std::thread destroyed that way ends the program.
    workers_.reserve(workers_.size() + 1);  // so a joinable thread is never dropped
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([task = std::move(task), done]() mutable {
      task();
      task = nullptr;  // the answer's captures go before the thread counts as done
      done->store(true);
    });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
  }
  for (Worker& worker : finished) worker.thread.join();
}

void TaskThreads::join_all() {
  for (;;) {
    std::vector<Worker> workers;
    {
      std::scoped_lock guard(lock_);
      // Swapping and then looping again catches tasks started while the previous batch was being
      // joined, such as ones a running task starts.
      workers.swap(workers_);
    }
    if (workers.empty()) return;
    for (Worker& worker : workers) worker.thread.join();
  }
}

}  // namespace tessarine
