#include "transport/WorkerPool.h"

#include <limits.h>

#include <algorithm>

namespace lanchat {

TWorkerPool::TWorkerPool(std::size_t stackSize, std::chrono::milliseconds linger)
    : stackSize_(std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN)), linger_(linger) {}

TWorkerPool::~TWorkerPool() {
    Stop();
}

bool TWorkerPool::Run(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    // Every queued job needs an idle thread of its own; idle_ counts those not yet woken.
    if (idle_ >= queue_.size()) {
        lock.unlock();  // so that the woken thread does not block on the lock at once
        work_.notify_one();
        return true;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize_);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &TWorkerPool::threadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        queue_.pop_back();
        return false;
    }
    ++live_;
    return true;
}

void* TWorkerPool::threadMain(void* self) {
    static_cast<TWorkerPool*>(self)->loop();
    return nullptr;
}

void TWorkerPool::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            const bool woken =
                work_.wait_for(lock, linger_, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woken) break;  // lingered long enough
            continue;
        }
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job reports its own failures; nothing may end the thread.
        }
        job = nullptr;  // release what the job held before the lock is taken again
        lock.lock();
    }
    finished_.push_back(pthread_self());
    --live_;
    ended_.notify_all();
}

void TWorkerPool::Reap() {
    std::vector<pthread_t> done;
    {
        const std::lock_guard lock(mutex_);
        done.swap(finished_);
    }
    for (pthread_t t : done)
        pthread_join(t, nullptr);
}

void TWorkerPool::Stop() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        work_.notify_all();
        ended_.wait(lock, [this] { return live_ == 0; });
    }
    Reap();
}

std::size_t TWorkerPool::LiveThreads() const {
    const std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace lanchat
