// lanchat-listen: receives messages like the program's listener and prints them.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "CliText.h"
#include "conversation/Conversation.h"
#include "platform/Cp1251.h"
#include "transport/MsgListener.h"
#include "transport/ServerConnection.h"

namespace {

// Same default as lanchat-send, so the two tools meet without a --port option.
constexpr int kDefaultPort = 560;
// Put in front of each continuation line of a plain-text entry.
constexpr const char* kIndent = "    ";

const char* const kUsage = R"(Usage: lanchat-listen [OPTION]...
Receive lanchat messages on this computer and print each on standard output.

Listens on a TCP port of every local address, answers each message as the program does,
and prints one entry per message, converted from Windows-1251 to UTF-8:
  TIME  ADDRESS  NICKNAME: TEXT
TIME is the local time of receipt, ADDRESS the address the connection really came from,
NICKNAME the part of the from field after its first "|". The lines of a multi-line text
after the first are indented; control characters are shown as "?".

Options:
  -p, --port PORT   the TCP port to listen on (default 560; 0 takes any free port)
  -j, --json        print one JSON object per line instead, with the string keys "time"
                    (RFC 3339), "address", "from" (the from field as received),
                    "nickname" and "text"
  -h, --help        show this help and exit

The port in use is reported on standard error when listening starts. Stops on SIGINT,
SIGTERM or SIGHUP with exit status 0; exit status 1 when the port cannot be bound (ports
below 1024 need privileges), 2 for wrong usage.
)";

int usageError(const std::string& what) {
    return lanchat::cli::usageError("lanchat-listen", what);
}

// Held only around the write, so entries for messages handled at the same time each come out whole
// and never interleave.
std::mutex outputLock;

// Builds the whole entry before taking the lock and writes it in one call; the timestamp is read
// here, when the message is printed.
void print(const std::string& address, const std::string& from, const std::string& text,
           bool json) {
    using namespace lanchat;
    const long long now = static_cast<long long>(std::time(nullptr));
    const FromField split = splitFromField(from);
    std::string line;
    // The JSON form keeps the text's line breaks and control characters, escaped by jsonString,
    // and adds the full from field, which the plain form drops.
    if (json) {
        line = "{\"time\":" + cli::jsonString(cli::localTime(now, true)) +
               ",\"address\":" + cli::jsonString(address) +
               ",\"from\":" + cli::jsonString(cp1251::toUtf8(from)) +
               ",\"nickname\":" + cli::jsonString(cp1251::toUtf8(split.nickname)) +
               ",\"text\":" + cli::jsonString(cp1251::toUtf8(text)) + "}\n";
    } else {
        // Line breaks are changed before the Windows-1251 conversion, and masking comes after it,
        // so C1 controls are seen as UTF-8 pairs.
        const std::string body = cli::printable(cp1251::toUtf8(toLogLineBreaks(text)));
        line = cli::localTime(now, false) + "  " + address + "  " +
               cli::printable(cp1251::toUtf8(split.nickname)) + ": " +
               cli::indentFollowingLines(body, kIndent) + "\n";
    }
    const std::lock_guard lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per entry, so a reader on a pipe sees each message at once.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int port = kDefaultPort;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-j" || arg == "--json") {
            json = true;
        } else if (arg == "-p" || arg == "--port") {
            // Port 0 is accepted here, unlike in lanchat-send; ++i consumes the value, and a
            // missing value gives nullopt.
            const auto p =
                i + 1 < argc ? lanchat::cli::parseNumber(argv[++i], 0, 65535) : std::nullopt;
            if (!p) return usageError("--port needs a port number from 0 to 65535");
            port = *p;
        } else {
            return usageError("unexpected argument " + arg);
        }
    }

    // The signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // This must come before the listener is created: threads inherit the mask, so these signals
    // reach only sigwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    lanchat::TMsgListener listener;
    listener.Port = port;
    listener.OnMSG = [json](lanchat::TServerConnection& sender, const std::string& from,
                            const std::string& text) {
        // The address is the connection's peer, not the one written in the from field.
        print(sender.PeerAddress(), from, text, json);
    };
    // Loaded starts listening; Listening and ListenError report its outcome right after.
    listener.Loaded();
    if (!listener.Listening()) {
        std::cerr << "lanchat-listen: cannot listen on port " << port << ": "
                  << listener.ListenError() << '\n';
        return 1;
    }
    // BoundPort shows the real port when 0 was asked for; endl flushes standard error.
    std::cerr << "lanchat-listen: listening on port " << listener.BoundPort() << std::endl;

    int signal = 0;
    // The main thread waits here for one of the three signals; which one arrived is not used.
    sigwait(&stopSignals, &signal);
    return 0;  // the listener's destruction lets every message being served finish
}
