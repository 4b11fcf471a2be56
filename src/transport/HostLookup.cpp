/*
 * Runs an IPv4 name lookup on a detached thread, when one can be started, and lets the caller wait
 * for the answer in bounded steps. The thread keeps its own share of State, so it can store the
 * answer and wake waiters even after the lookup object is gone. WaitFor and Address read that
 * state under its mutex.
 */
#include "transport/HostLookup.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "transport/LocalAddress.h"

namespace lanchat {

struct THostLookup::State {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<std::uint32_t> address;
};

THostLookup::THostLookup(std::string name) : state_(std::make_shared<State>()) {
    auto run = [state = state_, name = std::move(name)] {
        const auto address = net::lookUpIPv4(name);
        const std::lock_guard lock(state->mutex);
        state->address = address;
        state->done = true;
        state->answered.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // The answer is then already stored, so the first WaitFor returns true at once.
        run();  // no thread to be had: look up in place rather than fail
    }
}

bool THostLookup::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    return state_->answered.wait_for(lock, wait, [this] { return state_->done; });
}

std::optional<std::uint32_t> THostLookup::Address() const {
    const std::lock_guard lock(state_->mutex);
    return state_->address;
}

}  // namespace lanchat
