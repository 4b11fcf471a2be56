/*
 * Gathers each message a TMsgListener hands to OnMSG, with the sender's name, the text and the
 * peer address, under a mutex, and notifies a condition variable so a test can wait for a count
 * with a time limit. attach replaces OnMSG with a lambda holding this, so the Inbox must outlive
 * the listener.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "transport/MsgListener.h"
#include "transport/ServerConnection.h"

namespace lanchat::test {

// What a listener's OnMSG delivered, from any number of workers.
class Inbox {
  public:
    struct Message {
        std::string from;
        std::string text;
        std::string peer;
    };

    void attach(TMsgListener& listener) {
        listener.OnMSG = [this](TServerConnection& sender, const std::string& from,
                                const std::string& text) {
            const std::lock_guard lock(mutex_);
            messages_.push_back({from, text, sender.PeerAddress()});
            arrived_.notify_all();
        };
    }

    // Waits until `count` messages have arrived; false when `within` passes first.
    bool waitFor(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate is checked again after every wake-up, so messages that came before the
        // wait began count too.
        return arrived_.wait_for(lock, within, [&] { return messages_.size() >= count; });
    }

    std::vector<Message> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    std::size_t count() const {
        const std::lock_guard lock(mutex_);
        return messages_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
};

}  // namespace lanchat::test
