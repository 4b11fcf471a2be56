#pragma once

// Raw-socket ends of the message protocol for tests, written straight on the system calls and
// independent of the transport library: a check on its wire bytes. Loopback only, port 0.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace lanchat::test {

using namespace std::chrono_literals;

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of the orderly close.
    void resetAbortively() {
        const linger lg{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        reset();
    }

  private:
    int fd_ = -1;
};

// A computer name that does not exist and that is never sent to a name server: its first label
// is longer than the 63 bytes DNS allows, so the resolver gives up before asking anyone.
inline const std::string kUnresolvableHost = "no-such-host-" + std::string(60, 'x') + ".invalid";

inline sockaddr_in loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// A listening socket on 127.0.0.1 and an ephemeral port, which is stored in `port`.
inline Fd listenLoopback(int& port, int backlog = 16) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = loopback(0);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd.get(), backlog) != 0)
        return Fd();
    socklen_t len = sizeof sa;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// A port on which nothing listens (bound for a moment, then given back).
inline int closedPort() {
    int port = 0;
    listenLoopback(port);
    return port;
}

inline bool readable(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
}

inline Fd acceptWithin(const Fd& listening, std::chrono::milliseconds within = 5s) {
    if (!readable(listening.get(), within)) return Fd();
    return Fd(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

inline Fd connectLoopback(int port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in sa = loopback(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fd();
    return fd;
}

inline bool sendAll(const Fd& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Received {
    std::string bytes;
    int error = 0;        // errno of a failed recv (ECONNRESET for a reset)
    bool closed = false;  // orderly close seen
    bool timedOut = false;
};

// Reads until `count` bytes, an orderly close, an error or `within` has passed.
inline Received receive(const Fd& fd, std::size_t count, std::chrono::milliseconds within = 5s) {
    Received r;
    const auto end = std::chrono::steady_clock::now() + within;
    char buf[4096];
    while (r.bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd.get(), left)) {
            r.timedOut = true;
            break;
        }
        const std::size_t want = std::min(sizeof buf, count - r.bytes.size());
        const ssize_t n = ::recv(fd.get(), buf, want, 0);
        if (n < 0) {
            r.error = errno;
            break;
        }
        if (n == 0) {
            r.closed = true;
            break;
        }
        r.bytes.append(buf, static_cast<std::size_t>(n));
    }
    return r;
}

// Waits for the peer to end the connection: the outcome of the first read that does not block.
inline Received waitEnd(const Fd& fd, std::chrono::milliseconds within = 5s) {
    return receive(fd, 1u << 20, within);
}

}  // namespace lanchat::test
