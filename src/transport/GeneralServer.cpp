#include "transport/GeneralServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "transport/ServerConnection.h"
#include "transport/SocketErrors.h"

namespace lanchat {
namespace {

// One lock for the whole socket layer, shared by every listener of the process: held while a
// connection is taken in and while a worker removes and destroys its connection.
std::mutex& listenerLock() {
    static std::mutex lock;
    return lock;
}

// Idle workers that get no new connection within this time end.
constexpr std::chrono::milliseconds kWorkerLinger{1000};

// Sanitizers need several times the stack of a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kStackFactor = 4;
#else
constexpr std::size_t kStackFactor = 1;
#endif
#else
constexpr std::size_t kStackFactor = 1;
#endif

void closeAbortively(int fd) {
    const linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
}

// The default soft limit of 1024 open files would cap the connections far below
// MaxConnections; the hard limit is the ceiling.
void raiseOpenFileLimit(rlim_t wanted) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= wanted) return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, lim.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

TGeneralServer::TGeneralServer() = default;

TGeneralServer::~TGeneralServer() {
    Shutdown();
}

void TGeneralServer::Loaded() {
    Listen();
}

void TGeneralServer::Listen() {
    if (listening_ || shutDown_) return;
    if (Port < 0 || Port > 65535) {
        listenError_ = sockerr::message(sockerr::fromErrno(EINVAL));
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(Port));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd_, SOMAXCONN) != 0) {
        listenError_ = sockerr::message(sockerr::fromErrno(errno));
        report(1, "Not listening: " + listenError_);
        return;
    }
    listenError_.clear();
    raiseOpenFileLimit(static_cast<rlim_t>(MaxConnections) + 64);
    reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pool_ = std::make_unique<TWorkerPool>(WorkerStackSize * kStackFactor, kWorkerLinger);
    listening_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    report(1, "Listening on port " + std::to_string(BoundPort()));
}

int TGeneralServer::BoundPort() const {
    if (!listening_) return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

std::string TGeneralServer::ListenError() const {
    return listenError_;
}

std::size_t TGeneralServer::ClientCount() const {
    const std::lock_guard lock(clientsMutex_);
    return clients_.size();
}

std::size_t TGeneralServer::WorkerThreads() const {
    return pool_ ? pool_->LiveThreads() : 0;
}

void TGeneralServer::ServeConnection(TServerConnection&) {}

void TGeneralServer::Abort() {
    const std::lock_guard lock(clientsMutex_);
    for (TServerConnection* c : clients_)
        c->Cancel();
}

void TGeneralServer::acceptLoop() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int r = ::poll(fds, 2, 1000);
        pool_->Reap();
        if (r < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) != 0) {
            // A burst is taken in a batch; the poll above then sees what is left.
            for (int i = 0; i < 64 && acceptOne(); ++i) {
            }
        }
    }
}

// One accept step. False when no connection was pending.
bool TGeneralServer::acceptOne() {
    {
        const std::lock_guard lock(listenerLock());
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd =
            ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            takeIn(fd, peer.sin_addr.s_addr);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return false;
        } else if ((errno == EMFILE || errno == ENFILE)) {
            // Out of files: the pending connection would wake the loop for ever. Give up the
            // reserve for a moment to take it and turn it away.
            if (reserveFd_ >= 0) {
                ::close(reserveFd_);
                const int turnedAway = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (turnedAway >= 0) closeAbortively(turnedAway);
                reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // Any other failure drops that one connection; the listener goes on.
    }
    raiseClientContact();
    return true;
}

// An accepted socket takes linger-0 (abortive close) and TCP_NODELAY from the listening socket.
bool TGeneralServer::takeIn(int fd, std::uint32_t peer) {
    if (cancelled_) {  // "Accepting Canceled"
        closeAbortively(fd);
        return false;
    }
    {
        const std::lock_guard lock(clientsMutex_);
        if (clients_.size() >= MaxConnections) {
            closeAbortively(fd);
            return false;
        }
    }
    TServerConnection* connection = nullptr;
    try {
        connection = new TServerConnection(*this, fd, peer);
        connection->OnConnect = OnConnect;
        connection->OnDisconnect = OnDisconnect;
        const std::lock_guard lock(clientsMutex_);
        clients_.insert(connection);
    } catch (...) {
        if (connection != nullptr)
            delete connection;  // closes fd
        else
            closeAbortively(fd);
        return false;
    }
    const bool started = pool_->Run([this, connection] {
        try {
            ServeConnection(*connection);
        } catch (...) {
            // Any failure ends the serving of this connection, without a report.
        }
        finished(connection);
    });
    if (!started) {
        {
            const std::lock_guard lock(clientsMutex_);
            clients_.erase(connection);
        }
        delete connection;
    }
    return started;
}

void TGeneralServer::finished(TServerConnection* connection) {
    int fd = -1;
    {
        const std::lock_guard lock(listenerLock());
        {
            const std::lock_guard clients(clientsMutex_);
            clients_.erase(connection);
            if (clients_.empty()) clientsEmpty_.notify_all();
        }
        fd = connection->ReleaseSocket();
        delete connection;
    }
    ::close(fd);  // abortive (linger 0); the system call need not hold up the other threads
}

void TGeneralServer::raiseClientContact() {
    if (!OnClientContact) return;
    if (!ContactDispatcher) {
        try {
            OnClientContact(*this);
        } catch (...) {
            // Nothing on the accept thread can report it.
        }
        return;
    }
    ContactDispatcher([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock() && OnClientContact) OnClientContact(*this);
    });
}

void TGeneralServer::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    cancelled_ = true;  // whatever is still accepted now is turned away
    if (acceptThread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        acceptThread_.join();
    }
    Abort();
    {
        std::unique_lock lock(clientsMutex_);
        clientsEmpty_.wait(lock, [this] { return clients_.empty(); });
    }
    if (pool_) pool_->Stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (reserveFd_ >= 0) ::close(reserveFd_);
    wakeFd_ = reserveFd_ = -1;
    alive_.reset();
    listening_ = false;
}

}  // namespace lanchat
