/*
 * Serves an accepted connection on its worker. ReadSome, WriteWithin and WaitForPeerClose carry
 * the exchange within a deadline, and Cancel from another thread ends any of their waits. With
 * pollSliceMs_ at -1, a wait blocks in poll until the socket is ready, the deadline nears or a
 * shutdown wakes it.
 */
#include "transport/ServerConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "transport/SockError.h"
#include "transport/SocketErrors.h"

namespace lanchat {

TServerConnection::TServerConnection(TGeneralServer& server, int acceptedFd,
                                     std::uint32_t peerAddress)
    : TSockComponent(acceptedFd, peerAddress), server_(server) {
    pollSliceMs_ = -1;
}

TServerConnection::~TServerConnection() {
    destroying_ = true;
    // With connected_ false, the base destructor's Abort does nothing, which leaves only its close
    // of the socket.
    connected_ = false;  // the base closes the socket without raising OnDisconnect
}

void TServerConnection::Disconnect() {
    if (!connected_) return;
    connected_ = false;
    if (reports(1)) report(1, "Disconnected");
    if (!destroying_ && OnDisconnect) OnDisconnect(*this);
}

void TServerConnection::Cancel() {
    // The mark is set before the shutdown so that the recv it wakes, which returns 0, raises
    // "Socket send aborted" instead of reporting a close.
    TSockComponent::Cancel();
    ::shutdown(fd_, SHUT_RD);
}

void TServerConnection::WriteWithin(std::string_view text, Clock::time_point deadline) {
    writeUntil(text, deadline, false);
}

std::size_t TServerConnection::ReadSome(char* buffer, std::size_t size,
                                        Clock::time_point deadline) {
    for (;;) {
        if (cancelled_) raiseAborted();
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            // After a Cancel, a 0 comes from the shutdown, not from the peer.
            if (cancelled_) raiseAborted();
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) sockerr::raise(errno);
        awaitSocket(POLLIN, deadline, false);
    }
}

void TServerConnection::WaitForPeerClose(Clock::time_point deadline) {
    std::array<char, 256> scratch{};
    // The peer closes after it has read the reply, never at once: wait before the first recv.
    bool waitFirst = true;
    for (;;) {
        if (cancelled_) raiseAborted();
        if (waitFirst) {
            waitFirst = false;
            awaitSocket(POLLIN, deadline, false);
        }
        const ssize_t n = ::recv(fd_, scratch.data(), scratch.size(), 0);
        if (n > 0) {
            // Bytes after the request carry nothing; a peer that keeps sending them is still
            // held to the time limit.
            if (deadline != kNoDeadline && Clock::now() >= deadline)
                throw ESockError(sockerr::message(sockerr::kTimedOut));
            continue;
        }
        if (n == 0) {
            if (cancelled_) raiseAborted();
            Disconnect();
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) sockerr::raise(errno);
        awaitSocket(POLLIN, deadline, false);
    }
}

}  // namespace lanchat
