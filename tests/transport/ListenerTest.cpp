// TMsgListener on loopback, against TMsgSender and against raw-socket peers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Inbox.h"
#include "Loopback.h"
#include "transport/MsgListener.h"
#include "transport/MsgSender.h"
#include "transport/ServerConnection.h"
#include "transport/SockError.h"

namespace lanchat {
namespace {

using namespace test;

// The fixed 16-byte reply: "OK" followed by 14 spaces.
const std::string kOkReply = "OK" + std::string(14, ' ');

// Polls pred every 5 ms and gives up once within has passed, returning false.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds within = 10s) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One complete exchange through TMsgSender on loopback; the returned string is compared with
// kOkReply, so it carries the listener's reply.
std::string send(int port, const std::string& from, const std::string& text) {
    TMsgSender s;
    s.Host = "127.0.0.1";
    s.Port = port;
    s.FromName = from;
    return s.SendText(text);
}

// The inbox outlives the listener: workers write to it until the listener is gone.
struct Listening {
    // Declared before listener, so it is destroyed after it, because members are destroyed in
    // reverse order.
    Inbox inbox;
    TMsgListener listener;
    explicit Listening(int idleTimeout = 30000) {
        // Port 0 asks for an ephemeral port; BoundPort() then tells which one was given.
        listener.Port = 0;
        listener.IdleTimeout = idleTimeout;
        inbox.attach(listener);
        listener.Loaded();
    }
    int port() const { return listener.BoundPort(); }
};

TEST(Listener, ListensOnlyOnceLoaded) {
    TMsgListener l;
    EXPECT_EQ(l.Port, 6711);
    l.Port = 0;
    EXPECT_FALSE(l.Listening());
    EXPECT_EQ(l.BoundPort(), 0);
    l.Loaded();
    EXPECT_TRUE(l.Listening());
    EXPECT_GT(l.BoundPort(), 0);
}

TEST(Listener, DeliversWhatTheSenderSent) {
    Listening l;
    std::string cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0!";  // "Привет, мир!" in 1251
    std::string allBytes;
    for (int b = 1; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    // The cases cover empty fields, '|' inside the name, CR LF inside the text, 9999-byte fields
    // and every byte value except zero.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "hello"},
        {"", ""},
        {"127.0.0.1|\xc2\xe0\xf1\xff", cyrillic},
        {"10.0.0.5|me", "line 1\r\nline 2\r\n\r\nline 4"},
        {std::string(9999, 'f'), std::string(9999, '\xe9')},
        {"x|y|z", allBytes},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(send(l.port(), cases[i].first, cases[i].second), kOkReply);
        // OnMSG follows the reply, so wait for it before the next message can overtake it.
        ASSERT_TRUE(l.inbox.waitFor(i + 1));
        const auto got = l.inbox.messages()[i];
        EXPECT_TRUE(got.from == cases[i].first) << i << ": " << got.from.size() << " bytes";
        EXPECT_TRUE(got.text == cases[i].second) << i << ": " << got.text.size() << " bytes";
        EXPECT_EQ(got.peer, "127.0.0.1") << i;
    }
}

// The independent end: raw bytes in, exactly the fixed reply out, OnMSG with the fields.
TEST(Listener, AnswersRawRequestBytes) {
    Listening l;
    // Each request is a 4-character length, the name, a 4-character length and the text. The
    // expected fields show that a length may carry leading spaces, a '+', a "$" or "0x" prefix,
    // and that "-001" yields an empty name.
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"0003abc0005hello", {"abc", "hello"}},
        {"00000000", {"", ""}},
        {"  03abc+005hello", {"abc", "hello"}},
        {"$003abc0x05hello", {"abc", "hello"}},
        {"-0010002hi", {"", "hi"}},
    };
    for (const auto& [bytes, fields] : cases) {
        Fd c = connectLoopback(l.port());
        // Split on purpose: the listener counts bytes, not writes.
        ASSERT_TRUE(sendAll(c, bytes.substr(0, 5)));
        std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(sendAll(c, bytes.substr(5)));
        // Asks for one byte more than the reply, so a timeout shows that nothing followed it and
        // the connection was not closed.
        const Received r = receive(c, 17, 100ms);
        EXPECT_EQ(r.bytes, kOkReply) << bytes;
        EXPECT_TRUE(r.timedOut) << "nothing after the reply while the connection stands";
    }
    ASSERT_TRUE(l.inbox.waitFor(std::size(cases)));
    std::multiset<std::pair<std::string, std::string>> expected, got;
    for (const auto& c : cases)
        expected.insert(c.second);
    for (const auto& m : l.inbox.messages())
        got.insert({m.from, m.text});
    EXPECT_EQ(got, expected);
}

TEST(Listener, MalformedLengthGetsNoReplyAResetAndNoMessage) {
    Listening l;
    // Each of these is rejected, for instance "000C" where a C has no "$" or "0x" before it.
    for (const char* bytes : {"12abhello", "abcd", "    ", "12  ", "0003abc000Chello", "0x"}) {
        Fd c = connectLoopback(l.port());
        ASSERT_TRUE(sendAll(c, bytes));
        if (std::string(bytes) == "0x")
            ::shutdown(c.get(), SHUT_WR);  // a length cut short by the close
        const Received r = waitEnd(c);
        EXPECT_EQ(r.bytes, "") << bytes;
        EXPECT_EQ(r.error, ECONNRESET) << bytes;
    }
    // The sender's view of it: the wait for the reply ends with a reset.
    EXPECT_EQ(send(l.port(), "ok", "still listening"), kOkReply);
    ASSERT_TRUE(l.inbox.waitFor(1));
    // Gives any wrongly raised message time to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(l.inbox.count(), 1u);
}

TEST(Listener, IncompleteRequestsRaiseNoMessage) {
    Listening l;
    for (const char* bytes : {"", "00", "0003ab", "0003abc", "0003abc0005hell"}) {
        Fd c = connectLoopback(l.port());
        ASSERT_TRUE(sendAll(c, bytes));
        // An orderly close partway through a request.
        c.reset();
    }
    EXPECT_EQ(send(l.port(), "ok", "after"), kOkReply);
    ASSERT_TRUE(l.inbox.waitFor(1));
    // Waits for every worker to end, so a late message could not still be on its way when the
    // count is checked.
    EXPECT_TRUE(eventually([&] { return l.listener.ClientCount() == 0; }));
    ASSERT_EQ(l.inbox.count(), 1u);
    EXPECT_EQ(l.inbox.messages()[0].text, "after");
}

TEST(Listener, ReplyGoesOutBeforeTheMessageIsHandedOn) {
    TMsgListener listener;
    listener.Port = 0;
    std::promise<void> replied;
    std::shared_future<void> repliedF = replied.get_future().share();
    std::atomic<bool> sawReplyFirst{false};
    // Blocks for up to 5 s until the test has the reply. Had the listener called OnMSG before
    // replying, the reply could not arrive, the wait would time out and sawReplyFirst would stay
    // false.
    listener.OnMSG = [&](TServerConnection&, const std::string&, const std::string&) {
        sawReplyFirst = repliedF.wait_for(5s) == std::future_status::ready;
    };
    listener.Loaded();
    EXPECT_EQ(send(listener.BoundPort(), "a", "b"), kOkReply);
    replied.set_value();
    EXPECT_TRUE(eventually([&] { return listener.ClientCount() == 0; }));
    EXPECT_TRUE(sawReplyFirst);
}

TEST(Listener, ConcurrentSendersEachGetTheirReply) {
    Listening l;
    // 8 threads times 25 sends gives 200 messages, each with its own from/text pair.
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                try {
                    // A failed send only lowers ok; it does not end the thread.
                    if (send(l.port(), "t" + std::to_string(t), std::to_string(i)) == kOkReply)
                        ++ok;
                } catch (const ESockError&) {
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, kThreads * kEach);
    ASSERT_TRUE(l.inbox.waitFor(kThreads * kEach));
    std::set<std::string> seen;
    for (const auto& m : l.inbox.messages())
        seen.insert(m.from + "/" + m.text);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Listener, SlowOrIdlePeersAreDropped) {
    // A 200 ms idle timeout. One peer sends nothing, one stops partway through a request with a
    // length of 10 and only 3 bytes, and one finishes a request and then stays open.
    Listening l(200);
    Fd silent = connectLoopback(l.port());
    Fd stalled = connectLoopback(l.port());
    sendAll(stalled, "0010abc");
    Fd lingering = connectLoopback(l.port());
    sendAll(lingering, "00000002hi");
    EXPECT_EQ(receive(lingering, 16).bytes, kOkReply);
    for (Fd* c : {&silent, &stalled, &lingering}) {
        const auto start = std::chrono::steady_clock::now();
        const Received r = waitEnd(*c, 5s);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.error, ECONNRESET);
        // Each of the three must be reset well within 3 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    ASSERT_TRUE(l.inbox.waitFor(1));
    EXPECT_EQ(l.inbox.count(), 1u);
    EXPECT_EQ(l.inbox.messages()[0].text, "hi");
}

TEST(Listener, PeerThatKeepsSendingAfterTheReplyIsDropped) {
    Listening l(200);
    Fd chatty = connectLoopback(l.port());
    sendAll(chatty, "00000002hi");
    ASSERT_EQ(receive(chatty, 16).bytes, kOkReply);
    const auto start = std::chrono::steady_clock::now();
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() - start < 3s) {
        // sendAll starts failing once the listener has reset the connection.
        dropped = !sendAll(chatty, std::string(64, 'x'));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Listener, DestroyedWhileAWorkerWaitsInRead) {
    Inbox inbox;
    auto listener = std::make_unique<TMsgListener>();
    listener->Port = 0;
    inbox.attach(*listener);
    listener->Loaded();
    Fd c = connectLoopback(listener->BoundPort());
    // Half a request, so the worker sits waiting in read when the listener is destroyed.
    sendAll(c, "0003ab");
    ASSERT_TRUE(eventually([&] { return listener->ClientCount() == 1; }));
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(waitEnd(c, 2s).error, ECONNRESET);
    EXPECT_EQ(inbox.count(), 0u);
}

TEST(Listener, DestructionWaitsForARunningHandler) {
    auto listener = std::make_unique<TMsgListener>();
    listener->Port = 0;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> releaseF = release.get_future().share();
    std::atomic<bool> handlerDone{false};
    listener->OnMSG = [&](TServerConnection& conn, const std::string&, const std::string&) {
        entered.set_value();
        releaseF.wait();
        std::this_thread::sleep_for(20ms);
        // Still alive: the connection and its listener are whole while the handler runs.
        EXPECT_EQ(conn.PeerAddress(), "127.0.0.1");
        handlerDone = true;
    };
    listener->Loaded();
    const int port = listener->BoundPort();
    std::thread sender([port] { send(port, "a", "b"); });
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    std::atomic<bool> destroyed{false};
    // Destruction runs on its own thread so the test can see that it is still blocked while the
    // handler waits for release.
    std::thread destroyer([&] {
        listener.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(100ms);
    // 100 ms in, the handler is still blocked, so the reset must not have returned yet.
    EXPECT_FALSE(destroyed);
    release.set_value();
    destroyer.join();
    sender.join();
    EXPECT_TRUE(handlerDone);
}

TEST(Listener, PortInUseIsNotReportedButCanBeAsked) {
    Listening first;
    TMsgListener second;
    second.Port = first.port();
    // Loaded does not throw when the port is taken; the failure is kept and can be read through
    // Listening() and ListenError().
    EXPECT_NO_THROW(second.Loaded());
    EXPECT_FALSE(second.Listening());
    EXPECT_EQ(second.ListenError(), "10048:Address already in use");
    EXPECT_EQ(send(first.port(), "a", "b"), kOkReply);
}

TEST(Listener, ClientContactGoesThroughTheDispatcher) {
    std::mutex m;
    std::vector<std::function<void()>> posted;
    std::function<void()> kept;
    {
        Listening l;
        int contacts = 0;
        l.listener.OnClientContact = [&](TSockComponent& sender) {
            EXPECT_EQ(&sender, &l.listener);
            ++contacts;
        };
        // The dispatcher only stores the calls, so the contact handler runs only when the test
        // thread calls them.
        l.listener.ContactDispatcher = [&](std::function<void()> call) {
            const std::lock_guard lock(m);
            posted.push_back(std::move(call));
        };
        send(l.port(), "a", "b");
        ASSERT_TRUE(eventually([&] {
            const std::lock_guard lock(m);
            return posted.size() == 1;
        }));
        EXPECT_EQ(contacts, 0) << "nothing runs until the owner's thread runs it";
        posted[0]();
        EXPECT_EQ(contacts, 1);
        send(l.port(), "a", "c");
        ASSERT_TRUE(eventually([&] {
            const std::lock_guard lock(m);
            return posted.size() == 2;
        }));
        kept = posted[1];
    }
    kept();  // after the listener has gone: does nothing
}

TEST(Listener, ConnectionsOverTheCapAreRefusedAtOnce) {
    Listening l;
    // Set after Loaded; the test shows that it applies to the connections that follow.
    l.listener.MaxConnections = 4;
    std::vector<Fd> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(connectLoopback(l.port()));
    ASSERT_TRUE(eventually([&] { return l.listener.ClientCount() == 4; }));
    Fd extra = connectLoopback(l.port());
    // The fifth connection is reset without waiting for any timeout.
    const Received r = waitEnd(extra, 2s);
    EXPECT_EQ(r.error, ECONNRESET);
    idle.clear();
    ASSERT_TRUE(eventually([&] { return l.listener.ClientCount() == 0; }));
    // Once the four have gone, new connections are served again.
    EXPECT_EQ(send(l.port(), "a", "b"), kOkReply);
}

// Each entry of /proc/self/task is one thread of this process on Linux.
std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A thousand idle connections hold a worker each; a message is still answered at once, and
// their threads go when they go.
TEST(Listener, ThousandIdleConnections) {
    constexpr std::size_t kIdle = 1000;
    Listening l;
    const std::size_t threadsBefore = threadsOfThisProcess();
    std::vector<Fd> idle;
    idle.reserve(kIdle);
    for (std::size_t i = 0; i < kIdle; ++i) {
        idle.push_back(connectLoopback(l.port()));
        ASSERT_TRUE(idle.back()) << i;
    }
    ASSERT_TRUE(eventually([&] { return l.listener.ClientCount() == kIdle; }, 30s));
    // At least one worker thread for each idle connection.
    EXPECT_GE(l.listener.WorkerThreads(), kIdle);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(l.port(), "a", "b"), kOkReply);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s) << std::chrono::duration<double>(took).count() << " s";
    idle.clear();
    EXPECT_TRUE(eventually([&] { return l.listener.ClientCount() == 0; }, 30s));
    EXPECT_TRUE(eventually([&] { return l.listener.WorkerThreads() == 0; }, 30s))
        << l.listener.WorkerThreads();
    // The threads really end once the connections close, not only the listener's count of them.
    EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() <= threadsBefore; }, 10s))
        << threadsOfThisProcess() << " threads, " << threadsBefore << " before";
}

}  // namespace
}  // namespace lanchat
