// Figures for the message transport on loopback; prints, never fails.
//
//   messages/s and p50/p99 latency of whole sends (TMsgSender -> TMsgListener, OnMSG counted)
//   with 1, 8 and 64 senders in flight, beside a baseline of the same exchange done by plain
//   blocking system calls on one thread with no delivery, the figures taking turns;
//   memory per idle connection held by the listener;
//   wall time of one lanchat-send run.
//
// Each figure runs for a bounded time and count; the whole run takes well under a minute.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "transport/MsgListener.h"
#include "transport/MsgSender.h"
#include "transport/SockError.h"
#include "transport/WireFormat.h"

// Passed to posix_spawn so that lanchat-send runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using lanchat::TMsgListener;
using lanchat::TMsgSender;
using lanchat::TServerConnection;

// Each figure is measured in kRounds slices of kSlice, the figures taking turns, so that a
// change in the machine's other load during the run falls on all of them alike.
constexpr auto kSlice = 500ms;
// With 4 slices of 500 ms, each figure gets about 2 s of measured time. Four figures (the baseline
// and three in-flight counts) make about 8 s, plus the pauses, the memory figure and the tool
// runs.
constexpr int kRounds = 4;
// Upper bound on attempts in one slice. In throughSenderAndListener it is shared by all threads of
// that slice.
constexpr std::size_t kMaxMessages = 400000;
const std::string kFrom = "192.0.2.10|bench";
const std::string kText = "Time 12:00:00 - a short message of the usual size";

// Samples accumulate across rounds: latencies and failures are appended and seconds are summed, so
// summarise sees all slices of one figure together.
struct Samples {
    std::vector<double> latencies;  // microseconds
    std::size_t failures = 0;
    double seconds = 0;
};

struct Figures {
    double perSecond = 0;
    double p50us = 0;
    double p99us = 0;
    std::size_t count = 0;
    std::size_t failures = 0;
};

// Sorts the caller's latencies in place. Percentiles are taken by index: with 1000 samples, p50 is
// element 500 and p99 element 990. The min keeps the index in range for small counts; with one
// sample, both are element 0. perSecond counts only successes over the summed wall time.
Figures summarise(Samples& s) {
    Figures f;
    f.count = s.latencies.size();
    f.failures = s.failures;
    f.perSecond = s.seconds > 0 ? static_cast<double>(f.count) / s.seconds : 0;
    if (!s.latencies.empty()) {
        std::sort(s.latencies.begin(), s.latencies.end());
        f.p50us = s.latencies[f.count / 2];
        f.p99us = s.latencies[std::min(f.count - 1, f.count * 99 / 100)];
    }
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf("%-26s %10.0f msg/s   p50 %7.1f us   p99 %8.1f us   (%zu sent, %zu failed)\n", name,
                f.perSecond, f.p50us, f.p99us, f.count, f.failures);
}

// Port 0 lets bind choose a free port; the caller reads the chosen one back.
sockaddr_in loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// recv may return fewer bytes than asked, so the loop continues until n bytes have arrived. A
// return of 0 (peer closed) or -1 gives false, leaving buf partly filled.
bool readExactly(int fd, char* buf, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const ssize_t r = ::recv(fd, buf + have, n - have, 0);
        if (r <= 0) return false;
        have += static_cast<std::size_t>(r);
    }
    return true;
}

// The same exchange as a send, both ends on this one thread with blocking calls: connect,
// accept, the two writes, the listener's four reads, the reply, and the two abortive closes.
void baseline(Samples& out) {
    // One listening socket serves every exchange of the slice; bind on port 0 and then getsockname
    // put the port actually chosen into sa for connect.
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(0);
    ::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(lfd, 128);
    socklen_t len = sizeof sa;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
    // Both fields are encoded once, outside the loop, so the timed part holds only the exchange's
    // system calls.
    const std::string first = lanchat::wire::encodeField(kFrom);
    const std::string second = lanchat::wire::encodeField(kText);
    // A linger time of zero makes close reset the connection instead of shutting it down in order,
    // so hundreds of thousands of loopback connections leave no TIME_WAIT sockets behind.
    const linger lg{1, 0};
    const int one = 1;
    std::vector<double>& latencies = out.latencies;
    std::size_t& failures = out.failures;
    const auto start = Clock::now();
    std::size_t done = 0;
    // The time check comes first; done++ compares the old value, so at most kMaxMessages exchanges
    // run.
    while (Clock::now() - start < kSlice && done++ < kMaxMessages) {
        const auto t0 = Clock::now();
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        bool ok = ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        // accept4 runs only after connect succeeded. The completed connection already waits in the
        // backlog, so this one thread does not block there.
        const int s = ok ? ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        ok = ok && s >= 0;
        // The length is read as four characters of text, so a field fits in these 10000 bytes.
        char buf[10000];
        ok = ok && ::send(c, first.data(), first.size(), MSG_NOSIGNAL) > 0 &&
             ::send(c, second.data(), second.size(), MSG_NOSIGNAL) > 0;
        // Mirrors the listener's reads: each field is a 4-byte length followed by that many bytes.
        // A length that does not parse becomes 0, and the field is then taken as empty rather than
        // as a failure.
        for (int field = 0; ok && field < 2; ++field) {
            ok = readExactly(s, buf, 4);
            const int n = ok ? lanchat::wire::textToInt(std::string_view(buf, 4)).value_or(0) : 0;
            ok = ok && (n <= 0 || readExactly(s, buf, static_cast<std::size_t>(n)));
        }
        // The 16-byte reply goes back from the accepted socket and is read in full on the client
        // side, completing the round trip.
        ok = ok && ::send(s, lanchat::wire::kReply.data(), 16, MSG_NOSIGNAL) == 16 &&
             readExactly(c, buf, 16);
        ::close(c);
        // The accepted side gets the zero linger too, but only when accept succeeded; otherwise s
        // is -1.
        if (s >= 0) {
            ::setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            ::close(s);
        }
        // Only a whole successful exchange adds a latency; any failed step adds one failure.
        if (ok)
            latencies.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        else
            ++failures;
    }
    // The elapsed time includes failed attempts, so perSecond means successes per elapsed second.
    out.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ::close(lfd);
}

// inFlight threads each send one message after another, through a new TMsgSender each time, until
// the slice ends. Each thread has its own vectors, which are merged into out only after all
// threads have joined.
void throughSenderAndListener(int port, int inFlight, Samples& out) {
    std::atomic<bool> stop{false};
    // fetch_add reserves one attempt across all threads, so together they make at most
    // kMaxMessages attempts; the counter may go past the bound, which only ends the loops.
    std::atomic<std::size_t> total{0};
    std::vector<std::vector<double>> perThread(static_cast<std::size_t>(inFlight));
    std::vector<std::size_t> failures(static_cast<std::size_t>(inFlight));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < inFlight; ++t) {
        // Everything captured by reference outlives the threads, because they are joined before
        // the function returns.
        threads.emplace_back([&, t] {
            auto& mine = perThread[static_cast<std::size_t>(t)];
            while (!stop && total.fetch_add(1) < kMaxMessages) {
                const auto t0 = Clock::now();
                try {
                    // Each latency covers constructing the sender and one whole SendText.
                    TMsgSender s;
                    s.Host = "127.0.0.1";
                    s.Port = port;
                    s.FromName = kFrom;
                    s.SendText(kText);
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                } catch (const lanchat::ESockError&) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // The main thread only times the slice. stop is checked before each send, so a send in
    // progress finishes, and the seconds measured after join include it.
    std::this_thread::sleep_for(kSlice);
    stop = true;
    for (auto& t : threads)
        t.join();
    out.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (std::size_t t = 0; t < perThread.size(); ++t) {
        out.latencies.insert(out.latencies.end(), perThread[t].begin(), perThread[t].end());
        out.failures += failures[t];
    }
}

// Reads the VmRSS line of /proc/self/status: for "VmRSS:     12345 kB", stol skips the spaces and
// stops at " kB", giving 12345. Returns 0 when the line is absent.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Measured on a listener of its own before anything else has run, so that no thread stack or
// buffer of an earlier figure is already resident.
void idleConnectionMemory() {
    // The loop stops at the first failed connect, so fds may hold fewer than 1000 sockets; the
    // per-connection figure divides by the actual count.
    constexpr int kIdle = 1000;
    TMsgListener listener;
    listener.Port = 0;
    // Port 0 is set before Loaded(); the connections then use BoundPort() to reach the listener.
    listener.Loaded();
    // Taken after the listener has started, so the figure counts only growth from the connections.
    const long before = residentKiB();
    std::vector<int> fds;
    for (int i = 0; i < kIdle; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = loopback(listener.BoundPort());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    // Waits up to 20 s for the listener to count every connection, so memory is read only after it
    // has taken them all.
    const auto deadline = Clock::now() + 20s;
    while (listener.ClientCount() < fds.size() && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const long after = residentKiB();
    std::printf(
        "idle connections: %zu held by %zu workers, resident memory %+ld KiB, "
        "%.1f KiB per connection (user space of this process; kernel socket buffers "
        "not counted)\n",
        listener.ClientCount(), listener.WorkerThreads(), after - before,
        static_cast<double>(after - before) / static_cast<double>(fds.size()));
    for (int fd : fds)
        ::close(fd);
    // After the sockets are closed, waits up to 10 s more for the listener to drop them before it
    // goes out of scope.
    while (listener.ClientCount() > 0 && Clock::now() < deadline + 10s)
        std::this_thread::sleep_for(5ms);
}

// Runs the tool kRuns times against the listener and reports the mean and best of the runs that
// exited with 0.
void oneToolRun(const std::string& tool, int port) {
    if (!std::filesystem::exists(tool)) {
        std::printf("lanchat-send: not built\n");
        return;
    }
    const std::string portText = std::to_string(port);
    constexpr int kRuns = 5;
    // Starts at 1e9 ms so that the first successful run replaces it.
    double best = 1e9;
    double sum = 0;
    int ok = 0;
    for (int i = 0; i < kRuns; ++i) {
        std::vector<std::string> args = {tool,        "--port", portText,    "--from", "bench",
                                         "--timeout", "5000",   "127.0.0.1", "hello"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto t0 = Clock::now();
        pid_t pid = 0;
        // A spawn failure ends the series; runs already finished are still reported.
        if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) break;
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Only a normal exit with status 0 counts; other runs are left out of the mean and best.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++ok;
            sum += ms;
            best = std::min(best, ms);
        }
    }
    if (ok > 0)
        std::printf("lanchat-send, one run: %.2f ms mean, %.2f ms best (%d of %d runs)\n", sum / ok,
                    best, ok, kRuns);
    else
        std::printf("lanchat-send: failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The tool's path is the first argument, else the LANCHAT_SEND_PATH macro.
    const std::string tool = argc > 1 ? argv[1] : LANCHAT_SEND_PATH;
    std::printf("message transport on loopback, %u cores, %d slices of %lld ms per figure\n",
                std::thread::hardware_concurrency(), kRounds,
                static_cast<long long>(std::chrono::milliseconds(kSlice).count()));

    idleConnectionMemory();

    std::atomic<std::size_t> delivered{0};
    TMsgListener listener;
    listener.Port = 0;
    // Only counts deliveries. Relaxed order is enough, since the count is read after every sender
    // thread has joined.
    listener.OnMSG = [&](TServerConnection&, const std::string&, const std::string&) {
        delivered.fetch_add(1, std::memory_order_relaxed);
    };
    listener.Loaded();
    // Without a listening socket there is nothing to measure; the error is printed and main
    // returns 0, so the run never fails.
    if (!listener.Listening()) {
        std::printf("listener: %s\n", listener.ListenError().c_str());
        return 0;
    }
    constexpr int kInFlight[] = {1, 8, 64};
    Samples base;
    // One Samples per in-flight count, indexed like kInFlight.
    Samples through[std::size(kInFlight)];
    // In each round the baseline and then each in-flight count take one slice, so the figures take
    // turns as the header describes.
    for (int round = 0; round < kRounds; ++round) {
        baseline(base);
        for (std::size_t i = 0; i < std::size(kInFlight); ++i) {
            throughSenderAndListener(listener.BoundPort(), kInFlight[i], through[i]);
            // A 50 ms pause between figures, outside any measured time.
            std::this_thread::sleep_for(50ms);
        }
    }
    const Figures b = summarise(base);
    print("baseline (1 thread)", b);
    std::size_t sent = 0;
    // sent adds up the successful sends of the three figures, to set beside the delivered count.
    for (std::size_t i = 0; i < std::size(kInFlight); ++i) {
        const Figures f = summarise(through[i]);
        sent += f.count;
        char name[64];
        std::snprintf(name, sizeof name, "sender+listener, %2d", kInFlight[i]);
        print(name, f);
        // This figure's throughput as a fraction of the baseline's; 0 when the baseline has none.
        std::printf("%-26s %10.2f of the baseline's msg/s\n", "",
                    b.perSecond > 0 ? f.perSecond / b.perSecond : 0.0);
    }
    std::printf("OnMSG raised %zu times for %zu replies\n", static_cast<std::size_t>(delivered),
                sent);
    // The tool runs after the OnMSG count is printed, so its messages do not enter that figure.
    oneToolRun(tool, listener.BoundPort());
    return 0;
}
