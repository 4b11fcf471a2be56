#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "transport/SockComponent.h"
#include "transport/WorkerPool.h"

namespace lanchat {

class TServerConnection;

// Listens on a TCP port of every local address and serves each connection on a worker of its
// own, through ServeConnection.
//
// Threads: an accept thread of the server's own takes the connections in (the listener lock is
// held for each) and hands each to a worker from a pool (TWorkerPool). A worker runs
// ServeConnection, then removes its connection from the client list and destroys it under the
// listener lock. OnClientContact goes through ContactDispatcher, so that the owner can carry it
// to its own thread.
//
// A class that derives from this one must call Shutdown() first thing in its destructor, so that
// no worker is still inside its ServeConnection when its part of the object goes.
class TGeneralServer : public TSockComponent {
  public:
    using TDispatcher = std::function<void(std::function<void()>)>;
    static constexpr int kDefaultIdleTimeout = 30000;
    static constexpr std::size_t kDefaultMaxConnections = 4096;
    static constexpr std::size_t kDefaultWorkerStackSize = 256 * 1024;

    TGeneralServer();
    ~TGeneralServer() override;

    // ms that a peer may take to send its request and, after the reply, to close; a peer that
    // takes longer is dropped. 0: no limit.
    int IdleTimeout = kDefaultIdleTimeout;
    // Connections served at once; one more is closed (reset) as soon as it is accepted.
    std::size_t MaxConnections = kDefaultMaxConnections;
    std::size_t WorkerStackSize = kDefaultWorkerStackSize;
    // After each incoming connection, taken in or not, on the thread ContactDispatcher picks.
    TNotifyEvent OnClientContact;
    // Runs the call it is given; when empty, the call runs at once on the accept thread. A call
    // that runs after the server was destroyed on that same thread does nothing.
    TDispatcher ContactDispatcher;

    // Starts listening (see Listen). The owner calls it once it has set Port and the events.
    virtual void Loaded();
    // Binds 0.0.0.0:Port and listens; reports nothing when that fails (see Listening and
    // ListenError). Does nothing when already listening.
    void Listen();
    void Connect() override {}  // a listener never connects
    // Cancels every connection that is being served; the listener goes on accepting.
    void Abort() override;
    // The per-connection routine, on the connection's worker.
    virtual void ServeConnection(TServerConnection& connection);

    bool Listening() const { return listening_; }
    int BoundPort() const;            // the port bound (for Port 0, the one chosen); 0 if none
    std::string ListenError() const;  // the socket error that kept Listen from binding
    std::size_t ClientCount() const;  // connections being served
    std::size_t WorkerThreads() const;

  protected:
    // Stops accepting, cancels every connection, waits until every worker is done with its
    // connection and joins every thread. Idempotent.
    void Shutdown();

  private:
    void acceptLoop();
    bool acceptOne();
    bool takeIn(int fd, std::uint32_t peer);
    void finished(TServerConnection* connection);
    void raiseClientContact();

    std::atomic<bool> listening_{false};
    std::string listenError_;
    int wakeFd_ = -1;     // eventfd that ends the accept thread
    int reserveFd_ = -1;  // given up for a moment to turn away a connection when out of files
    std::thread acceptThread_;
    std::unique_ptr<TWorkerPool> pool_;
    bool shutDown_ = false;

    mutable std::mutex clientsMutex_;  // the client list's own lock
    std::condition_variable clientsEmpty_;
    std::unordered_set<TServerConnection*> clients_;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lanchat
