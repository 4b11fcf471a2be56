/*
 * Runs one non-blocking TCP connection for a client, together with the waits that accepted
 * connections share. Connect resolves Host (a dotted address at once, otherwise a THostLookup
 * checked every 2 ms), replaces a dropped socket and waits for the non-blocking connect.
 * writeUntil and readUntil loop on send and recv and call awaitSocket whenever the socket would
 * block. Every wait goes through waitSocket, which polls in slices of pollSliceMs_, runs WaitHook
 * after each slice when asked, and checks cancelled_ before and after, so a Cancel from the hook
 * or another thread ends the wait. Deadlines are steady_clock points, with kNoDeadline for none.
 */
#include "transport/SockComponent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "transport/AbortError.h"
#include "transport/HostLookup.h"
#include "transport/LocalAddress.h"
#include "transport/SockError.h"
#include "transport/SocketErrors.h"

namespace lanchat {
namespace {

// Failures of the set-up itself, which count as "Connection Failed" whether the system reports
// them at once or after a wait.
bool isSetUpFailure(int err) {
    // Any other error from connect, apart from one still in progress, goes to the caller as a
    // socket error.
    return err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT ||
           err == EHOSTDOWN || err == ENETDOWN || err == ECONNRESET;
}

// Sets the flag for its scope and clears it on every exit, exceptions included.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;
};

}  // namespace

int TSockComponent::newSocket(bool abortiveClose) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (abortiveClose) {
        // Linger on with time 0: close discards unsent data and resets the connection.
        const linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    // A request goes out as two writes; without this the second can wait for the first's ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

TSockComponent::TSockComponent() : fd_(newSocket(true)) {
    if (fd_ < 0) throw ESockError("Initializaton of windows sockets failed");
}

TSockComponent::TSockComponent(int connectedFd, std::uint32_t peerAddress)
    : fd_(connectedFd), connected_(true), peerAddress_(peerAddress) {}

TSockComponent::~TSockComponent() {
    // destroying_ keeps Disconnect from raising OnDisconnect. The qualified call runs the base
    // Abort, which closes a connected socket through Disconnect and sets fd_ to -1 before the
    // check below.
    destroying_ = true;
    try {
        TSockComponent::Abort();
    } catch (...) {
        // The socket is closed below in any case.
    }
    cancelled_ = true;
    if (fd_ >= 0) ::close(fd_);
}

std::string TSockComponent::PeerAddress() const {
    return net::formatIPv4(peerAddress_);
}

TSockComponent::Clock::time_point TSockComponent::deadlineAfter(int ms) {
    // Zero or a negative value gives no deadline; 30000 gives now plus 30 s.
    if (ms <= 0) return kNoDeadline;
    return Clock::now() + std::chrono::milliseconds(ms);
}

void TSockComponent::report(int level, const std::string& text) {
    if (level <= ReportLevel && OnStatus) OnStatus(*this, text);
}

void TSockComponent::raiseAborted() {
    // Clearing the mark before throwing lets the next Write or Read on this component go ahead.
    cancelled_ = false;
    throw EAbortError("Socket send aborted");
}

void TSockComponent::Cancel() {
    cancelled_ = true;
}

void TSockComponent::Abort() {
    // Does nothing at all when not connected, not even setting the cancel mark.
    if (connected_) {
        Cancel();
        Disconnect();
    }
}

void TSockComponent::dropSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TSockComponent::ensureSocket() {
    if (fd_ >= 0) return;
    fd_ = newSocket(abortiveClose_);
    if (fd_ < 0) sockerr::raise(errno);
}

void TSockComponent::Disconnect() {
    if (!connected_) return;
    connected_ = false;
    const int rc = ::close(fd_);
    // errno is saved before the report and OnDisconnect can change it. The error is raised only
    // after the component counts as disconnected and the event has run.
    const int err = errno;
    fd_ = -1;
    if (reports(1)) report(1, "Disconnected");
    if (!destroying_) {
        // The fresh socket is taken when it is needed (ensureSocket), which nothing can tell
        // from taking it here; only the socket taken at creation closes abortively.
        abortiveClose_ = false;
        if (OnDisconnect) OnDisconnect(*this);
    }
    // EINTR from close still counts as closed.
    if (rc != 0 && err != EINTR) sockerr::raise(err);
}

TSockComponent::Wait TSockComponent::waitSocket(short events, Clock::time_point deadline,
                                                bool callHook) {
    for (;;) {
        if (cancelled_) return Wait::Cancelled;
        int timeout = pollSliceMs_;
        // A Cancel wakes a reader but not a writer (see TServerConnection::Cancel).
        if (timeout < 0 && (events & POLLOUT) != 0) timeout = 50;
        if (deadline != kNoDeadline) {
            // Rounded up, so 0.4 ms left polls for 1 ms rather than 0, and only a deadline that
            // has really passed reaches the last check below.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                // A hook that ran long may have let the answer arrive meanwhile: it counts.
                pollfd last{fd_, events, 0};
                if (::poll(&last, 1, 0) > 0) {
                    lastEvents_ = last.revents;
                    return Wait::Ready;
                }
                return Wait::TimedOut;
            }
            // Example: a 2 ms slice with 1 ms left polls for 1 ms; a blocking slice of -1 polls
            // for all the time that is left.
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        pollfd p{fd_, events, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno != EINTR) sockerr::raise(errno);
        // A poll interrupted by EINTR leaves r negative, so lastEvents_ becomes 0 and the loop
        // polls again.
        lastEvents_ = r > 0 ? p.revents : 0;
        if (callHook && WaitHook) {
            // A copy: the hook may replace WaitHook while it runs.
            const TWaitHook hook = WaitHook;
            hook();
        }
        // Checked again because the hook or another thread may have cancelled during the poll.
        if (cancelled_) return Wait::Cancelled;
        if (r > 0) return Wait::Ready;
    }
}

void TSockComponent::Write(std::string_view text) {
    writeUntil(text, deadlineAfter(ReplyTimeout), false);
}

std::string TSockComponent::Read(int count) {
    return readUntil(count, deadlineAfter(ReplyTimeout));
}

void TSockComponent::awaitSocket(short events, Clock::time_point deadline, bool callHook) {
    switch (waitSocket(events, deadline, callHook)) {
        case Wait::Cancelled:
            // raiseAborted never returns, so this case cannot fall into the next.
            raiseAborted();
        case Wait::TimedOut:
            throw ESockError(sockerr::message(sockerr::kTimedOut));
        case Wait::Ready:
            break;
    }
}

void TSockComponent::writeUntil(std::string_view text, Clock::time_point deadline, bool more) {
    if (cancelled_) raiseAborted();
    std::size_t sent = 0;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal that
    // ends the process; MSG_MORE holds the bytes back for the send that follows.
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (sent < text.size()) {
        if (fd_ < 0) sockerr::raise(ENOTCONN);
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, flags);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) sockerr::raise(errno);
        awaitSocket(POLLOUT, deadline, false);
    }
    if (reports(2)) report(2, "Sent " + std::to_string(text.size()) + " bytes");
}

std::string TSockComponent::readUntil(int count, Clock::time_point deadline) {
    // A count outside 1..65535 fails with EINVAL before any wait.
    if (count < 1 || count > 65535) sockerr::raise(EINVAL);
    if (cancelled_) raiseAborted();
    const auto wanted = static_cast<std::size_t>(count);
    std::string out(wanted, '\0');
    std::size_t have = 0;
    // The peer has to answer first, so the wait comes before the first recv, which saves a
    // call that could only say "would block".
    bool waitFirst = true;
    while (have < wanted) {
        if (waitFirst) {
            waitFirst = false;
            awaitSocket(POLLIN, deadline, true);
        }
        // A hook run during the wait may have disconnected this component, which leaves fd_ at -1.
        if (fd_ < 0) sockerr::raise(ENOTCONN);
        const ssize_t n = ::recv(fd_, out.data() + have, wanted - have, 0);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            if (cancelled_) raiseAborted();  // a cancelled connection's reads end like a close
            // The peer closed: the bytes received so far are returned, for example 10 of the 16
            // asked for, or none.
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) sockerr::raise(errno);
        awaitSocket(POLLIN, deadline, true);
    }
    out.resize(have);
    if (reports(2)) report(2, "Received " + std::to_string(have) + " bytes");
    return out;
}

std::uint32_t TSockComponent::resolveHost() {
    // A copy, since a WaitHook run during the lookup may change Host.
    const std::string host = Host;
    if (host.empty()) return 0;
    in_addr dotted{};
    if (::inet_aton(host.c_str(), &dotted) != 0)
        return dotted.s_addr;  // "0.0.0.0" gives 0 like an empty Host

    report(2, "Looking up " + host);
    THostLookup lookup(host);
    const auto deadline = deadlineAfter(TimeOut);
    // After every 2 ms of lookup the hook runs, then the deadline and the cancel mark are checked,
    // in that order.
    while (!lookup.WaitFor(std::chrono::milliseconds(2))) {
        if (WaitHook) {
            const TWaitHook hook = WaitHook;
            hook();
        }
        if (deadline != kNoDeadline && Clock::now() >= deadline) {
            timedOut_ = true;
            Abort();
            break;
        }
        if (cancelled_) break;
    }
    if (timedOut_) throw ESockError("Host Lookup Timed Out");
    if (cancelled_) throw ESockError("Host Lookup Canceled");
    const auto address = lookup.Address();
    if (!address) {
        report(2, "Host Lookup Failed");
        return 0;  // dropped: the caller reports "Null Remote Address"
    }
    if (OnHostResolved) OnHostResolved(*this);
    return *address;
}

void TSockComponent::Connect() {
    // A hook that re-enters during the set-up must not start a second one on the same socket.
    if (connecting_) throw ESockError("Already connected");
    // The cancel mark is cleared only after the re-entry check, so a nested Connect cannot wipe a
    // cancel meant for the outer one; a Cancel made before Connect is forgotten here.
    cancelled_ = false;
    if (connected_) throw ESockError("Already connected");
    const FlagGuard busy(connecting_);
    timedOut_ = false;

    std::uint32_t address = 0;
    // At most two lookups: a second one happens only after OnInvalidHost sets Handled, and a
    // second zero address fails for good.
    for (int run = 0;; ++run) {
        address = resolveHost();
        if (address != 0) break;
        if (run > 0 || !OnInvalidHost) throw ESockError("Null Remote Address");
        bool handled = false;
        OnInvalidHost(handled);
        if (!handled) throw ESockError("Null Remote Address");
    }
    // Kept so that PeerAddress names the target even while the connection is being set up or after
    // it has failed.
    peerAddress_ = address;
    if (Port < 0 || Port > 65535) sockerr::raise(EINVAL);

    // A socket dropped by Disconnect or by a failed Connect is replaced here; it closes abortively
    // until a Disconnect has cleared abortiveClose_.
    ensureSocket();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(Port));
    sa.sin_addr.s_addr = address;
    if (reports(1))
        report(1, "Connecting to " + net::formatIPv4(address) + ":" + std::to_string(Port));

    bool up = false;
    bool failed = false;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        up = true;
    } else if (errno == EINPROGRESS || errno == EAGAIN || errno == EINTR) {
        // goes on below
    } else if (isSetUpFailure(errno)) {
        failed = true;
    } else {
        sockerr::raise(errno);
    }

    // TimeOut is counted again from here, separately from the lookup's.
    const auto deadline = deadlineAfter(TimeOut);
    while (!up && !failed) {
        const Wait w = waitSocket(POLLOUT, deadline, true);
        if (w == Wait::TimedOut) {
            timedOut_ = true;
            Abort();
            break;
        }
        if (w == Wait::Cancelled) break;
        if ((lastEvents_ & (POLLERR | POLLHUP)) == 0 && (lastEvents_ & POLLOUT) != 0) {
            up = true;  // writable without an error: the connection stands
            break;
        }
        // Otherwise the socket's pending error decides: 0 means the connection stands, anything
        // else means it failed.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == 0)
            up = true;
        else
            failed = true;
    }

    if (up) {
        connected_ = true;
        if (reports(1)) report(1, "Connected");
        if (OnConnect) OnConnect(*this);
        // If OnConnect cancelled, the connection is undone and counts as a failure.
        if (!timedOut_ && !cancelled_) return;
        connected_ = false;
    }
    // A fresh socket (taken at the next Connect), so that the component can try again.
    dropSocket();
    if (OnConnectionFailed) OnConnectionFailed(*this);
    // A timeout takes precedence over a cancel, and either one over a plain failure.
    if (timedOut_) throw ESockError("Connection Timed out");
    if (cancelled_) throw ESockError("Connection Canceled");
    throw ESockError("Connection Failed");
}

}  // namespace lanchat
