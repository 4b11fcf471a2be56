#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace lanchat {

// Threads with small stacks that run one job at a time and are reused: a job never waits for
// another job to end, because Run() starts a new thread whenever no idle one is free to take it.
// A thread that stays idle for `linger` ends, so that threads go when the work goes.
class TWorkerPool {
  public:
    TWorkerPool(std::size_t stackSize, std::chrono::milliseconds linger);
    // Stop(), then nothing of the pool runs any more.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Hands the job to an idle thread or to a new one; false when no thread could be started.
    // Exceptions leaving a job are dropped.
    bool Run(std::function<void()> job);

    // Joins the threads that ended after lingering; cheap, call it now and then.
    void Reap();

    // Lets the running jobs finish, ends every thread and joins it. Jobs that are still queued
    // are run first.
    void Stop();

    std::size_t LiveThreads() const;

  private:
    static void* threadMain(void* self);
    void loop();

    const std::size_t stackSize_;
    const std::chrono::milliseconds linger_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    bool stopping_ = false;
    std::vector<pthread_t> finished_;  // ended, not yet joined
};

}  // namespace lanchat
