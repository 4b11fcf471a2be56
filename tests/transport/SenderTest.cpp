// TMsgSender against raw-socket peers on loopback: the request bytes it writes and every
// failure that loopback can produce.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "transport/AbortError.h"
#include "transport/MsgSender.h"
#include "transport/SockError.h"

namespace lanchat {
namespace {

using namespace test;

// The reply that a peer sends: "OK" padded with spaces to 16 bytes.
const std::string kOkReply = "OK" + std::string(14, ' ');

// The message of the ESockError that `f` throws, with its class name; "" when nothing is thrown.
std::string failure(const std::function<void()>& f, std::string* className = nullptr) {
    // Only ESockError is caught here, so any other exception escapes and fails the test. The cases
    // that expect "EAbortError" show that an abort reaches this handler too.
    try {
        f();
    } catch (const ESockError& e) {
        // The class name is stored only when the caller asks for it.
        if (className != nullptr) *className = std::string(e.ClassName());
        return e.what();
    }
    return "";
}

// A peer that takes one connection, reads `requestSize` bytes and then acts out `after`.
class RawPeer {
  public:
    // `listening_` is built from `port_`, which `listenLoopback` fills in, so `port_` has to stay
    // declared before `listening_` for the port to be set before it is read.
    explicit RawPeer(std::size_t requestSize, std::function<void(Fd&)> after)
        : listening_(listenLoopback(port_)) {
        thread_ = std::thread([this, requestSize, after = std::move(after)] {
            Fd c = acceptWithin(listening_);
            // When no connection arrives in time the thread ends with `request_` left empty.
            if (!c) return;
            request_ = receive(c, requestSize).bytes;
            after(c);
        });
    }
    // Joining here keeps the thread from outliving the members it writes.
    ~RawPeer() {
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    // Valid once the sender's call has returned.
    const std::string& request() {
        // The join orders the thread's write of `request_` before this read.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

  private:
    int port_ = 0;
    Fd listening_;
    std::string request_;
    std::thread thread_;
};

void aimAt(TMsgSender& s, int port) {
    s.Host = "127.0.0.1";
    s.Port = port;
}

TEST(Sender, DefaultsAfterCreation) {
    TMsgSender s;
    EXPECT_EQ(s.Port, 6711);
    EXPECT_EQ(s.TimeOut, 0);
    EXPECT_EQ(s.ReportLevel, 0);
    EXPECT_TRUE(s.Host.empty());
    EXPECT_TRUE(s.FromName.empty());
    EXPECT_FALSE(s.Connected());
}

TEST(Sender, WritesTheRequestBytesAndReturnsTheReply) {
    // The peer reads exactly 16 bytes, the length of "0003abc0005hello".
    RawPeer peer(16, [](Fd& c) { sendAll(c, "OK              "); });
    TMsgSender s;
    aimAt(s, peer.port());
    s.FromName = "abc";
    std::vector<std::string> events;
    s.OnConnect = [&](TSockComponent&) { events.push_back("connect"); };
    s.OnMessageSent = [&](TSockComponent&) { events.push_back("sent"); };
    s.OnDisconnect = [&](TSockComponent&) { events.push_back("disconnect"); };
    EXPECT_EQ(s.SendText("hello"), kOkReply);
    EXPECT_EQ(peer.request(), "0003abc0005hello");
    // The events come in order: connect, then sent, then disconnect, all within the one SendText
    // call.
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "sent", "disconnect"}));
    EXPECT_FALSE(s.Connected());
    // The peer's address is still reported after the connection is closed.
    EXPECT_EQ(s.PeerAddress(), "127.0.0.1");
}

TEST(Sender, ProgressReportsUpToReportLevel) {
    for (int level : {0, 1, 2}) {
        // Nine bytes is "00000001x": a zero-length from field, then a one-byte text.
        RawPeer peer(9, [](Fd& c) { sendAll(c, kOkReply); });
        TMsgSender s;
        aimAt(s, peer.port());
        s.ReportLevel = level;
        std::vector<std::string> reports;
        s.OnStatus = [&](TSockComponent& sender, const std::string& status) {
            EXPECT_EQ(&sender, &s);
            reports.push_back(status);
        };
        s.SendText("x");
        const auto has = [&](const std::string& prefix) {
            for (const auto& r : reports)
                if (r.rfind(prefix, 0) == 0) return true;
            return false;
        };
        // Level 0 reports nothing, level 1 adds the connect and disconnect lines, and level 2 adds
        // the sent line. Reports are matched by their prefix only.
        EXPECT_EQ(reports.empty(), level == 0) << level;
        EXPECT_EQ(has("Connected"), level >= 1) << level;
        EXPECT_EQ(has("Disconnected"), level >= 1) << level;
        EXPECT_EQ(has("Sent 5 bytes"), level >= 2) << level;
    }
}

// Without a socket to be had, creating a component fails with the fixed text.
[[noreturn]] void createWithoutFiles() {
    // With the open-file limit at zero the component cannot get a socket. The exit code tells the
    // parent what happened: 0 for the expected text, 1 for other text, 2 for no throw.
    // `std::_Exit` ends the child without running exit handlers.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    try {
        TMsgSender s;
    } catch (const ESockError& e) {
        std::_Exit(std::string(e.what()) == "Initializaton of windows sockets failed" ? 0 : 1);
    }
    std::_Exit(2);
}

TEST(SenderDeathTest, NoSocketToBeHad) {
#ifdef LANCHAT_UBSAN
    // The sanitizer's checks need descriptors, which the zero limit takes away.
    GTEST_SKIP() << "the type checks of UndefinedBehaviorSanitizer need free file descriptors";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is lowered only inside the death-test child, so the rest of the run keeps its
    // descriptors.
    EXPECT_EXIT(createWithoutFiles(), ::testing::ExitedWithCode(0), "");
}

TEST(Sender, AReplyThatCameWhileTheHookRanLongIsNoTimeOut) {
    // The hook stands for a modal box that stays open past the reply limit while the peer
    // answers: the reply waiting in the socket is taken, not reported as a time-out.
    RawPeer peer(9, [](Fd& c) {
        // The answer arrives 50 ms in, while the hook is still blocked for 400 ms, well past the
        // 200 ms reply limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sendAll(c, kOkReply);
    });
    TMsgSender s;
    aimAt(s, peer.port());
    s.ReplyTimeout = 200;
    bool blocked = false;
    s.WaitHook = [&] {
        // The hook blocks once, and only after the connection is up, so it is the wait for the
        // reply that overruns and not the set-up.
        if (!blocked && s.Connected()) {
            blocked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    };
    EXPECT_EQ(s.SendText("x"), kOkReply);
    EXPECT_TRUE(blocked);
}

TEST(Sender, EmptyFromFieldStartsWithFourZeros) {
    RawPeer peer(9, [](Fd& c) { sendAll(c, kOkReply); });
    TMsgSender s;
    aimAt(s, peer.port());
    s.SendText("x");
    // An empty FromName still sends its length as "0000".
    EXPECT_EQ(peer.request(), "00000001x");
}

TEST(Sender, NullRemoteAddress) {
    // An empty host, the any-address and a name that does not resolve all fail before any
    // connection is tried, so OnConnectionFailed is never raised.
    for (const std::string& host : {std::string(), std::string("0.0.0.0"), kUnresolvableHost}) {
        TMsgSender s;
        s.Host = host;
        int failed = 0;
        s.OnConnectionFailed = [&](TSockComponent&) { ++failed; };
        EXPECT_EQ(failure([&] { s.SendText("x"); }), "Null Remote Address") << host;
        EXPECT_EQ(failed, 0) << "only the connection set-up raises OnConnectionFailed";
    }
}

TEST(Sender, OnInvalidHostMayRepairTheHostOnce) {
    RawPeer peer(9, [](Fd& c) { sendAll(c, kOkReply); });
    TMsgSender s;
    s.Port = peer.port();
    int asked = 0;
    // The handler repairs Host and sets `handled`, so the sender resolves again, raises
    // OnHostResolved once and completes the send.
    s.OnInvalidHost = [&](bool& handled) {
        ++asked;
        s.Host = "localhost";
        handled = true;
    };
    int resolved = 0;
    s.OnHostResolved = [&](TSockComponent& sender) {
        EXPECT_EQ(&sender, &s);
        ++resolved;
    };
    EXPECT_EQ(s.SendText("x"), kOkReply);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(resolved, 1);

    TMsgSender t;
    t.Host = kUnresolvableHost;
    asked = 0;
    t.OnInvalidHost = [&](bool& handled) {
        ++asked;
        handled = true;  // "repaired", but the host still gives no address
    };
    EXPECT_EQ(failure([&] { t.SendText("x"); }), "Null Remote Address");
    // Even when the handler claims a repair that still gives no address, it is asked exactly once
    // and the send fails.
    EXPECT_EQ(asked, 1);

    TMsgSender u;
    u.OnInvalidHost = [&](bool&) {};  // leaves Handled false
    EXPECT_EQ(failure([&] { u.SendText("x"); }), "Null Remote Address");
}

TEST(Sender, ClosedPortIsConnectionFailed) {
    TMsgSender s;
    aimAt(s, closedPort());
    int failed = 0;
    s.OnConnectionFailed = [&](TSockComponent&) { ++failed; };
    // A refused connection raises OnConnectionFailed once and leaves the sender disconnected.
    EXPECT_EQ(failure([&] { s.SendText("x"); }), "Connection Failed");
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(s.Connected());

    // A failed set-up leaves the sender able to try again.
    RawPeer peer(9, [](Fd& c) { sendAll(c, kOkReply); });
    // The same sender object then succeeds against a listening port.
    s.Port = peer.port();
    EXPECT_EQ(s.SendText("x"), kOkReply);
}

TEST(Sender, ResetInsteadOfReplyIsSocketError10054AfterClosing) {
    // The peer resets the connection after reading the request. The failure text carries the
    // number 10054, and OnDisconnect still fires once.
    RawPeer peer(9, [](Fd& c) { c.resetAbortively(); });
    TMsgSender s;
    aimAt(s, peer.port());
    int disconnects = 0;
    s.OnDisconnect = [&](TSockComponent&) { ++disconnects; };
    EXPECT_EQ(failure([&] { s.SendText("x"); }), "10054:Connection reset by peer");
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(s.Connected());
}

TEST(Sender, OrderlyCloseWithoutReplyIsAnEmptyReply) {
    // Closing the connection without a reply gives an empty reply and no exception.
    RawPeer peer(9, [](Fd& c) { c.reset(); });
    TMsgSender s;
    aimAt(s, peer.port());
    EXPECT_EQ(s.SendText("x"), "");
}

TEST(Sender, AlreadyConnected) {
    // The peer reads nothing and keeps the connection until the sender ends it.
    RawPeer peer(0, [](Fd& c) { waitEnd(c); });
    TMsgSender s;
    aimAt(s, peer.port());
    s.Connect();
    EXPECT_TRUE(s.Connected());
    // A second Connect, or a send on a connected sender, is refused and leaves the connection as
    // it was.
    EXPECT_EQ(failure([&] { s.Connect(); }), "Already connected");
    EXPECT_EQ(failure([&] { s.SendText("x"); }), "Already connected");
    EXPECT_TRUE(s.Connected());
    // Disconnecting lets the peer's `waitEnd` return, so the join in RawPeer's destructor can
    // finish.
    s.Disconnect();
}

// A peer that reads the request and then says nothing; the send is stopped in each of the ways
// that a caller can stop it.
TEST(Sender, StoppedWhileWaitingForTheReply) {
    struct Case {
        const char* name;
        // `helper` may be given a thread, which is joined once the send has ended.
        std::function<void(TMsgSender&, std::thread& helper)> arrange;
        std::string message;
        std::string className;
    };
    const Case cases[] = {
        {"Cancel in OnMessageSent",
         [](TMsgSender& s, std::thread&) {
             // OnMessageSent fires after the request is written, so the cancel lands while the
             // sender waits for the reply.
             s.OnMessageSent = [&s](TSockComponent&) { s.Cancel(); };
         },
         "Socket send aborted", "EAbortError"},
        {"Cancel in the wait hook",
         [](TMsgSender& s, std::thread&) {
             s.WaitHook = [&s] {
                 // The hook also runs during connection set-up; checking Connected makes the
                 // cancel land in the reply wait.
                 if (s.Connected()) s.Cancel();
             };
         },
         "Socket send aborted", "EAbortError"},
        {"Abort in the wait hook",
         [](TMsgSender& s, std::thread&) {
             s.WaitHook = [&s] {
                 if (s.Connected()) s.Abort();
             };
         },
         "Socket send aborted", "EAbortError"},
        {"Cancel from another thread",
         [](TMsgSender& s, std::thread& helper) {
             s.OnMessageSent = [&s, &helper](TSockComponent&) {
                 // `helper` is started inside the callback and joined after SendText returns. A
                 // std::thread still joinable when destroyed would end the program.
                 helper = std::thread([&s] {
                     std::this_thread::sleep_for(50ms);
                     s.Cancel();
                 });
             };
         },
         "Socket send aborted", "EAbortError"},
        {"reply time limit", [](TMsgSender& s, std::thread&) { s.ReplyTimeout = 200; },
         "10060:Connection timed out", "ESockError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `end` lives outside the inner block, so it is read only after RawPeer's destructor has
        // joined the thread that sets it.
        Received end;
        {
            RawPeer peer(9, [&end](Fd& conn) { end = waitEnd(conn); });
            TMsgSender s;
            aimAt(s, peer.port());
            std::thread helper;
            c.arrange(s, helper);
            std::string className;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(failure([&] { s.SendText("x"); }, &className), c.message);
            if (helper.joinable()) helper.join();
            EXPECT_EQ(className, c.className);
            // A stopped send has to return within 5 s rather than wait on the silent peer.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
            EXPECT_FALSE(s.Connected());
            // Reporting the cancel clears the mark, so it does not stay set for the next send.
            EXPECT_FALSE(s.Cancelled()) << "reporting the cancel clears the mark";
        }
        // The first socket of a sender closes abortively.
        EXPECT_EQ(end.error, ECONNRESET);
    }
}

// Connections that the peer's system never completes: a listening socket that accepts nothing
// and whose queue is full drops further connection requests.
class SilentPort {
  public:
    // The listener has a backlog of 0 and never accepts. Each pass starts one non-blocking connect
    // and waits up to 100 ms for it to finish. The first connect that does not finish shows the
    // queue is full, and the loop stops there after at most 8 tries.
    SilentPort() : listening_(listenLoopback(port_, 0)) {
        for (int i = 0; i < 8; ++i) {
            Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            const sockaddr_in sa = loopback(port_);
            ::connect(c.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
            pollfd p{c.get(), POLLOUT, 0};
            const bool done = ::poll(&p, 1, 100) > 0;
            // Each socket is kept, finished or not, so the queue stays full for as long as this
            // object lives.
            fillers_.push_back(std::move(c));
            if (!done) return;
        }
    }
    int port() const { return port_; }

  private:
    // As in RawPeer, `port_` is declared before `listening_` so the port is set when the listener
    // is built.
    int port_ = 0;
    Fd listening_;
    std::vector<Fd> fillers_;
};

TEST(Sender, ConnectionSetUpTimedOutOrCancelled) {
    SilentPort silent;
    {
        TMsgSender s;
        aimAt(s, silent.port());
        // With a 200 ms set-up limit the connect to the full queue fails as a time-out and raises
        // OnConnectionFailed once.
        s.TimeOut = 200;
        int failed = 0;
        s.OnConnectionFailed = [&](TSockComponent&) { ++failed; };
        EXPECT_EQ(failure([&] { s.SendText("x"); }), "Connection Timed out");
        EXPECT_EQ(failed, 1);
    }
    {
        TMsgSender s;
        aimAt(s, silent.port());
        int checks = 0;
        s.WaitHook = [&] {
            // Cancelling on the 20th hook call gives "Connection Canceled". The count ending at
            // exactly 20 shows the hook is not called again after the cancel.
            if (++checks == 20) s.Cancel();
        };
        EXPECT_EQ(failure([&] { s.SendText("x"); }), "Connection Canceled");
        EXPECT_EQ(checks, 20);
    }
}

TEST(Sender, FieldThatCannotTravelFailsBeforeAnythingIsSent) {
    struct Case {
        std::string from;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {std::string(10000, 'f'), "x", "From field not sent: 10000 bytes"},
        {"abc", std::string(10000, 't'), "Message text not sent: 10000 bytes"},
        {"abc", std::string("a\0b", 3), "Message text not sent: holds a NUL byte"},
        {std::string("\0", 1), "x", "From field not sent: holds a NUL byte"},
    };
    // One listener serves all cases, and afterwards it must have seen no connection at all.
    int port = 0;
    Fd listening = listenLoopback(port);
    for (const Case& c : cases) {
        TMsgSender s;
        aimAt(s, port);
        s.FromName = c.from;
        const std::string message = failure([&] { s.SendText(c.text); });
        // Only the start of the message is compared, since it goes on with more detail.
        EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
    }
    // A connection attempt would be queued on the listener, so an empty accept after 100 ms shows
    // the field check ran before connecting.
    EXPECT_FALSE(acceptWithin(listening, 100ms)) << "nothing may even connect";
}

// The hook may run a whole send of another sender while this one waits.
TEST(Sender, WaitHookMayRunAnotherSend) {
    RawPeer inner(9, [](Fd& c) { sendAll(c, kOkReply); });
    // The outer peer holds back its reply until the nested send has finished, or for 5 s, so the
    // outer reply arrives while the hook is still running.
    std::promise<void> innerDone;
    RawPeer outer(9, [&](Fd& c) {
        innerDone.get_future().wait_for(5s);
        sendAll(c, kOkReply);
    });
    TMsgSender s;
    aimAt(s, outer.port());
    std::string innerReply;
    std::string nestedRefusal;
    int calls = 0;
    s.WaitHook = [&] {
        // Only the first hook call runs the nested send; later calls return at once.
        if (++calls != 1) return;
        TMsgSender nested;
        aimAt(nested, inner.port());
        // A second exchange on the outer sender while it is busy is refused and leaves it be.
        nested.WaitHook = [&] {
            // Inside the nested send's wait, a send on the busy outer sender is refused and
            // recorded once.
            if (nestedRefusal.empty()) nestedRefusal = failure([&] { s.SendText("y"); });
        };
        try {
            innerReply = nested.SendText("x");
        } catch (const ESockError& e) {
            innerReply = e.what();
        }
        // Releases the outer peer to reply.
        innerDone.set_value();
    };
    EXPECT_EQ(s.SendText("x"), kOkReply);
    EXPECT_EQ(innerReply, kOkReply);
    EXPECT_EQ(nestedRefusal, "Already connected");
    EXPECT_EQ(inner.request(), "00000001x");
    EXPECT_EQ(outer.request(), "00000001x");
}

}  // namespace
}  // namespace lanchat
