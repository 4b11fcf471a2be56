// lanchat-send: sends one message the way the program's Send button does.

#include <cstdio>
#include <ctime>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CliText.h"
#include "contacts/ContactBook.h"
#include "conversation/Conversation.h"
#include "conversation/TimeFormat.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "transport/MsgSender.h"

namespace {

// Same default as lanchat-listen.
constexpr int kDefaultPort = 560;

const char* const kUsage = R"(Usage: lanchat-send [OPTION]... HOST|NICKNAME [TEXT]
Send one message to the lanchat program on another computer.

HOST is a computer name or a dotted IPv4 address. A NICKNAME from the contact book
($XDG_CONFIG_HOME/lanchat/Names.prm, else ~/.config/lanchat/Names.prm) stands for the
computer stored under it, as in the program; any other name is taken as a computer name.
Without TEXT the text is read from standard input, and one line break at its end is dropped.

The message goes out as the program sends it: the from field is this computer's address,
"|" and your nickname; the text is "Время <time> - " and TEXT, lines joined by CR LF,
all in Windows-1251 (converted from the terminal's UTF-8).

Options:
  -p, --port PORT     the receiver's TCP port (default 560)
  -t, --timeout MS    time limit in milliseconds for the name lookup, the connection
                      set-up and the reply, each on its own (default: the system's
                      limit for the set-up, 30000 for the reply)
  -f, --from NICK     the nickname to send as (default: the one stored in the contact book)
  -r, --raw           send the text exactly as given: no time in front, line
                      breaks as they are
  -h, --help          show this help and exit

Exit status: 0 when the receiver answered; 1 when the message could not be sent (the
reason is on standard error); 2 for wrong usage.
)";

int usageError(const std::string& what) {
    return lanchat::cli::usageError("lanchat-send", what);
}

// An empty timeout leaves the sender's own limits in place, and operands hold HOST or NICKNAME,
// then an optional TEXT.
struct Options {
    int port = kDefaultPort;
    std::optional<int> timeout;
    std::optional<std::string> from;  // UTF-8
    bool raw = false;
    std::vector<std::string> operands;
};

// Returns the exit status when the program should stop here.
std::optional<int> parse(int argc, char** argv, Options& o) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value by advancing i; gives nullopt when none
        // is left.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // After "--", and for "-" or an empty argument, the argument counts as an operand, so a
        // TEXT starting with "-" can follow "--".
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            o.operands.push_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            // An optional holding 0 still makes main stop, because main tests for a value, not for
            // non-zero.
            return 0;
        } else if (arg == "-r" || arg == "--raw") {
            o.raw = true;
        } else if (arg == "-p" || arg == "--port") {
            const auto v = value();
            // Port 0 is refused here, while lanchat-listen accepts it.
            const auto port = v ? lanchat::cli::parseNumber(*v, 1, 65535) : std::nullopt;
            if (!port) return usageError("--port needs a port number from 1 to 65535");
            o.port = *port;
        } else if (arg == "-t" || arg == "--timeout") {
            const auto v = value();
            // The upper bound, 86400000 ms, is one day.
            const auto ms = v ? lanchat::cli::parseNumber(*v, 1, 86400000) : std::nullopt;
            if (!ms) return usageError("--timeout needs a number of milliseconds");
            o.timeout = *ms;
        } else if (arg == "-f" || arg == "--from") {
            const auto v = value();
            if (!v) return usageError("--from needs a nickname");
            o.from = *v;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (o.operands.empty()) return usageError("no HOST or NICKNAME given");
    // An unquoted TEXT with blanks splits into several operands, which gives more than two.
    if (o.operands.size() > 2)
        return usageError("too many arguments; quote a TEXT that has blanks");
    return std::nullopt;
}

std::string readStandardInput() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // Drops one LF, then one CR, so "hi\r\n" and "hi\n" both give "hi", while "a\n\n" keeps one
    // line break.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Terminal lines end in LF, text from a Windows file in CR LF; the wire has CR LF.
std::string wireLineBreaks(const std::string& text) {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR is dropped only when an LF follows it, so Windows CR LF and terminal LF both reach
        // toWireLineBreaks as LF; a lone CR is kept.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    }
    return lanchat::toWireLineBreaks(lf);
}

std::string timeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // The hour, minute and second are formatted by LongTimeFormat as set up from the environment;
    // this runs only without --raw.
    return lanchat::LongTimeFormat::fromEnvironment().format(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lanchat;
    Options o;
    if (const auto status = parse(argc, argv, o)) return *status;
    // Every step that can fail sits inside the try, so an Exception or std::exception ends with
    // its message and status 1.
    try {
        const TIniFile book = openContactBook();
        const std::string target = cp1251::fromUtf8(o.operands[0]);
        // Standard input is read only when no TEXT operand was given.
        const std::string given =
            cp1251::fromUtf8(o.operands.size() > 1 ? o.operands[1] : readStandardInput());
        // --from takes the place of the nickname stored in the contact book.
        const std::string nickname = o.from ? cp1251::fromUtf8(*o.from) : storedNickname(book);

        TMsgSender sender;
        // The target is looked up in the contact book; by the usage text, names not found there
        // are used as computer names.
        sender.Host = lookUpComputer(book, target);
        sender.Port = o.port;
        // One limit feeds both the set-up and the reply; without -t both fields keep the sender's
        // defaults.
        if (o.timeout) {
            sender.TimeOut = *o.timeout;
            sender.ReplyTimeout = *o.timeout;
        }
        sender.FromName = makeFromField(sender.LocalAddress(), nickname);
        // Without --raw the text gets the time prefix from makeMessageText and wire line breaks.
        sender.SendText(o.raw ? given : makeMessageText(timeOfDay(), wireLineBreaks(given)));
        // This is reached only when SendText returned without throwing, which the usage text ties
        // to the receiver's answer.
        return 0;
    } catch (const Exception& e) {
        // Exception is caught first, so its Windows-1251 message is converted to UTF-8 for the
        // terminal; other exceptions are printed as they are.
        std::cerr << "lanchat-send: " << cp1251::toUtf8(e.what()) << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "lanchat-send: " << e.what() << '\n';
        return 1;
    }
}
