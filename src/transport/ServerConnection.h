#pragma once

#include <cstdint>

#include "transport/SockComponent.h"

namespace lanchat {

class TGeneralServer;

// One connection that a listener accepted, served by a worker of its own. It lives while the
// worker serves it; the listener removes and destroys it when the worker is done, and closes it
// abortively then (the peer sees a reset unless it has closed first).
//
// Its waits block on the socket alone (no 2 ms checks, no hook): Cancel() wakes a wait by
// shutting the socket down for reading, which sends nothing to the peer.
class TServerConnection : public TSockComponent {
  public:
    TServerConnection(TGeneralServer& server, int acceptedFd, std::uint32_t peerAddress);
    ~TServerConnection() override;

    TGeneralServer& Server() const { return server_; }

    void Connect() override {}  // a connection that was accepted never connects
    // Counts as not connected and raises OnDisconnect; the socket stays until destruction.
    void Disconnect() override;
    // Thread-safe while the connection is in its listener's client list.
    void Cancel() override;

    // The worker's steps, each bounded by `deadline` (kNoDeadline: none). A stalled step fails
    // with "10060:Connection timed out", a cancelled one with "Socket send aborted".
    void WriteWithin(std::string_view text, Clock::time_point deadline);
    // Whatever has arrived, up to `size` bytes, once something has; 0 when the peer has closed.
    std::size_t ReadSome(char* buffer, std::size_t size, Clock::time_point deadline);
    // Hands the socket over to the caller, who closes it; the connection then has none.
    int ReleaseSocket() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Waits for the peer's orderly close, skipping whatever else arrives, then Disconnect().
    void WaitForPeerClose(Clock::time_point deadline);

    using TSockComponent::deadlineAfter;
    using TSockComponent::kNoDeadline;

  private:
    TGeneralServer& server_;
};

}  // namespace lanchat
