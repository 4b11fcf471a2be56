#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lanchat {

class TSockComponent;

// Events follow the component convention: a method reference whose first argument is the object
// that raises it; an event that is not set is skipped.
using TNotifyEvent = std::function<void(TSockComponent& Sender)>;
using THandlerEvent = std::function<void(bool& Handled)>;
using TOnHostResolved = std::function<void(TSockComponent& Sender)>;
using TOnStatus = std::function<void(TSockComponent& Sender, const std::string& Status)>;
using TWaitHook = std::function<void()>;

// One TCP connection over a POSIX socket, with the operations that a message exchange needs:
// Connect, Write, Read(count), Disconnect and Cancel.
//
// The socket is non-blocking. Every wait polls it in steps of about 2 ms when a WaitHook is set
// or for a connecting or reading sender, and calls the WaitHook after each step (not during
// Write), so that a window that sends on its own thread can keep handling its events. The hook
// may re-enter: it may run whole sends of other components, and it may call Cancel() or Abort()
// on this one, which then stops its wait with the matching failure. It must not destroy this
// component while it waits, nor start a second exchange on it.
//
// Cancel() may be called from any thread; everything else belongs to the thread that uses the
// component.
class TSockComponent {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kDefaultPort = 6711;
    static constexpr int kDefaultReplyTimeout = 30000;

    // Takes its socket at once, set for an abortive close (linger on, time 0). Throws ESockError
    // "Initializaton of windows sockets failed" when no socket can be had.
    TSockComponent();
    // Cancels and closes without raising OnDisconnect.
    virtual ~TSockComponent();
    TSockComponent(const TSockComponent&) = delete;
    TSockComponent& operator=(const TSockComponent&) = delete;

    std::string Host;         // dotted IPv4 address or computer name
    int Port = kDefaultPort;  // the peer's TCP port
    int TimeOut = 0;          // ms for the name lookup and for the connection set-up; 0: none
    int ReportLevel = 0;      // reports up to this level go to OnStatus; 0: none
    // ms that one Read or Write may take before it fails with "10060:Connection timed out";
    // 0: no limit. Keeps a sender from waiting for ever on a peer that neither replies nor closes.
    int ReplyTimeout = kDefaultReplyTimeout;

    TNotifyEvent OnDisconnect;        // after the connection was closed (not during destruction)
    TNotifyEvent OnConnect;           // when the connection has come up, before Connect returns
    THandlerEvent OnInvalidHost;      // once per Connect when Host gives no address
    TOnHostResolved OnHostResolved;   // after a computer name was looked up
    TOnStatus OnStatus;               // progress reports
    TNotifyEvent OnConnectionFailed;  // the set-up failed, timed out or was cancelled
    TWaitHook WaitHook;               // called at each check of a wait (see above)

    // Clears the cancel mark, then connects to Host:Port. Fails with ESockError "Already
    // connected", "Null Remote Address", "Host Lookup Timed Out", "Host Lookup Canceled",
    // "Connection Failed", "Connection Timed out", "Connection Canceled" or a socket error.
    virtual void Connect();
    // Closes the connection if there is one, takes a fresh socket (orderly close) and raises
    // OnDisconnect. Nothing when not connected.
    virtual void Disconnect();
    // If connected: Cancel, then Disconnect.
    virtual void Abort();
    // Marks the component cancelled: a Write or Read under way or started later fails with
    // EAbortError "Socket send aborted" (which clears the mark); a waiting Connect stops.
    virtual void Cancel();

    // Hands every byte to the connection.
    void Write(std::string_view text);
    // Waits until `count` bytes (1..65535) have arrived and returns them. When the peer has
    // closed, returns what is left, which is empty when nothing is.
    std::string Read(int count);

    bool Connected() const { return connected_; }
    bool Cancelled() const { return cancelled_; }
    // The peer's IPv4 address in dotted form: for a sender the address it connects to, for a
    // connection that a listener accepted the address the connection came from.
    std::string PeerAddress() const;

  protected:
    static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();
    enum class Wait { Ready, Cancelled, TimedOut };

    // Takes over a connected socket (a connection that a listener accepted).
    TSockComponent(int connectedFd, std::uint32_t peerAddress);

    static Clock::time_point deadlineAfter(int ms);
    // `more`: more bytes follow at once, so they may leave in one segment with these.
    void writeUntil(std::string_view text, Clock::time_point deadline, bool more);
    std::string readUntil(int count, Clock::time_point deadline);
    Wait waitSocket(short events, Clock::time_point deadline, bool callHook);
    // waitSocket for a step that cannot go on without the socket: a cancel fails with "Socket
    // send aborted", the deadline with "10060:Connection timed out".
    void awaitSocket(short events, Clock::time_point deadline, bool callHook);
    bool reports(int level) const { return level <= ReportLevel && OnStatus != nullptr; }
    void report(int level, const std::string& text);
    [[noreturn]] void raiseAborted();

    int fd_ = -1;
    // Longest single poll of a wait, in ms; -1 when only the socket's readiness (or a Cancel
    // that wakes it) ends a step.
    int pollSliceMs_ = 2;
    short lastEvents_ = 0;  // what the last poll of waitSocket reported
    std::atomic<bool> connected_{false};
    std::atomic<bool> cancelled_{false};
    bool destroying_ = false;

  private:
    static int newSocket(bool abortiveClose);
    void dropSocket();
    void ensureSocket();
    std::uint32_t resolveHost();

    bool abortiveClose_ = true;
    bool connecting_ = false;
    bool timedOut_ = false;
    std::atomic<std::uint32_t> peerAddress_{0};
};

}  // namespace lanchat
