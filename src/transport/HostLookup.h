#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lanchat {

// A name lookup that the caller can wait for in small steps and walk away from. getaddrinfo
// cannot be interrupted, so it runs on a detached thread of its own; the answer goes into state
// that the thread and this object share, and an abandoned lookup ends on its own time without
// touching anything of the caller's.
class THostLookup {
  public:
    explicit THostLookup(std::string name);

    // True once the lookup has answered; waits at most `wait` for it.
    bool WaitFor(std::chrono::milliseconds wait);

    // The first IPv4 address of the answer (network order); empty when the lookup failed or has
    // not answered yet.
    std::optional<std::uint32_t> Address() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lanchat
