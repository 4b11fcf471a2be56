// lanchat-send and lanchat-listen as processes: against each other, and against raw-socket
// ends of the protocol written here.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Child.h"
#include "CliText.h"
#include "Loopback.h"
#include "platform/Cp1251.h"
#include "transport/MsgSender.h"

namespace lanchat {
namespace {

using namespace test;

// The tool paths come from build-time macros.
const std::string kSend = LANCHAT_SEND_PATH;
const std::string kListen = LANCHAT_LISTEN_PATH;
const std::string kOkReply = "OK" + std::string(14, ' ');

// `%04zu` pads to four digits, so sizes up to 9999 give exactly four. The 8-byte buffer holds up
// to seven digits and the terminator.
std::string lengthOf(const std::string& field) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04zu", field.size());
    return buf;
}

// A contact book of its own for each test, so that no user's book is read.
class Tools : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is named by process id and test name, so separate runs and separate tests
        // never share a book.
        config_ = std::filesystem::temp_directory_path() /
                  ("lanchat-tools-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(config_ / "lanchat");
    }
    void TearDown() override { std::filesystem::remove_all(config_); }

    // Child processes get XDG_CONFIG_HOME pointing at the directory, so they find the book at
    // lanchat/Names.prm under it.
    std::vector<std::string> env() const { return {"XDG_CONFIG_HOME=" + config_.string()}; }

    void writeBook(const std::string& bytes1251) {
        // Binary mode writes the bytes as given, CR LF pairs included.
        std::ofstream(config_ / "lanchat" / "Names.prm", std::ios::binary) << bytes1251;
    }

    std::filesystem::path config_;
};

// A raw peer that reads one request with plain four-digit lengths, then acts out `after`.
struct RawReceiver {
    // `port` is declared before `listening`, so `listenLoopback` fills it in during member
    // initialisation.
    int port = 0;
    Fd listening = listenLoopback(port);
    std::string request;
    std::thread thread;
    explicit RawReceiver(std::function<void(Fd&)> after) {
        thread = std::thread([this, after = std::move(after)] {
            Fd c = acceptWithin(listening, 10s);
            if (!c) return;
            // Each of the two fields is a four-byte length and then that many bytes. If fewer than
            // four bytes arrive, the body of that field is not read.
            for (int field = 0; field < 2; ++field) {
                const std::string len = receive(c, 4).bytes;
                request += len;
                if (len.size() == 4) request += receive(c, std::stoul(len)).bytes;
            }
            after(c);
        });
    }
    ~RawReceiver() {
        if (thread.joinable()) thread.join();
    }
    // Joins the thread before returning its request, so it can be called only once; the destructor
    // then finds nothing left to join.
    std::string take() {
        thread.join();
        return request;
    }
};

// The listener's first stderr line announces the port it got. Anything else gives 0, which the
// tests reject with ASSERT_GT.
int readPort(Child& listen) {
    const std::string line = listen.lineOfError();
    const std::string lead = "lanchat-listen: listening on port ";
    if (line.rfind(lead, 0) != 0) return 0;
    return cli::parseNumber(line.substr(lead.size()), 1, 65535).value_or(0);
}

// Whether `s` holds `mask` at `pos`, where "#" in the mask stands for any digit.
bool shaped(const std::string& s, std::size_t pos, std::string_view mask) {
    // Checks the bounds first, so a mask running past the end is a mismatch rather than a read out
    // of range.
    if (pos + mask.size() > s.size()) return false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = s[pos + i];
        if (mask[i] == '#' ? (c < '0' || c > '9') : c != mask[i]) return false;
    }
    return true;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Tools, SendAndListenTalkToEachOther) {
    // Port 0 lets the system choose a port, which `readPort` then takes from the listener's
    // announcement.
    Child listen({kListen, "--json", "--port", "0"}, env());
    const int port = readPort(listen);
    ASSERT_GT(port, 0);
    // The from field carries the sender's local address, then "|" and the nickname, so the
    // expected value is built from a sender's own LocalAddress.
    const std::string local = TMsgSender().LocalAddress();

    Child send({kSend, "--port", std::to_string(port), "--from", "Вася", "127.0.0.1",
                "Привет\nмир \"1\\2\""},
               env());
    EXPECT_EQ(send.wait(), 0) << send.allErrors();
    const std::string json = listen.lineOfOutput();
    EXPECT_NE(json.find("\"address\":\"127.0.0.1\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"from\":\"" + local + "|Вася\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"nickname\":\"Вася\""), std::string::npos) << json;
    const std::string textKey = "\"text\":\"Время ";
    const std::size_t text = json.find(textKey);
    ASSERT_NE(text, std::string::npos) << json;
    EXPECT_TRUE(shaped(json, text + textKey.size(), "#")) << json;
    // The line break sent as "\n" shows up in the JSON as "\r\n", and the quotes and backslash
    // come out escaped.
    EXPECT_TRUE(endsWith(json, " - Привет\\r\\nмир \\\"1\\\\2\\\"\"}")) << json;
    EXPECT_TRUE(shaped(json, 0, "{\"time\":\"####-##-##T##:##:##")) << json;
    // The offset 28 is the 9 characters of `{"time":"` plus the 19 of the date and time, so the
    // time-zone offset has to follow directly.
    EXPECT_TRUE(shaped(json, 28, "+##:##\"") || shaped(json, 28, "-##:##\"")) << json;

    // The text from standard input, its final line break dropped.
    Child piped({kSend, "--port", std::to_string(port), "--from", "", "127.0.0.1"}, env());
    piped.write("from a pipe\n");
    // Closing standard input gives the sender its end of text.
    piped.closeInput();
    EXPECT_EQ(piped.wait(), 0) << piped.allErrors();
    const std::string second = listen.lineOfOutput();
    EXPECT_NE(second.find(" - from a pipe\"}"), std::string::npos) << second;
    EXPECT_NE(second.find("\"nickname\":\"\""), std::string::npos) << second;

    listen.signal(SIGTERM);
    EXPECT_EQ(listen.wait(), 0);
}

TEST_F(Tools, SendWritesTheWireBytes) {
    RawReceiver peer([](Fd& c) { sendAll(c, kOkReply); });
    const std::string local = TMsgSender().LocalAddress();
    // With --raw the peer sees the wire bytes: the sender's "address|nickname" in code page 1251,
    // then "0008" and "hi\nthere" with its bare line break.
    Child send({kSend, "--raw", "--from", "Вася", "--port", std::to_string(peer.port), "127.0.0.1",
                "hi\nthere"},
               env());
    EXPECT_EQ(send.wait(), 0) << send.allErrors();
    const std::string from = local + "|" + cp1251::fromUtf8("Вася");
    EXPECT_EQ(peer.take(), lengthOf(from) + from + "0008hi\nthere");
}

TEST_F(Tools, SendLooksUpTheContactBook) {
    writeBook(cp1251::fromUtf8("[Names]\r\nДруг=127.0.0.1\r\n[User]\r\nЯ=Я\r\n"));
    RawReceiver peer([](Fd& c) { sendAll(c, kOkReply); });
    Child send({kSend, "--raw", "--port", std::to_string(peer.port), "Друг", "x"}, env());
    EXPECT_EQ(send.wait(), 0) << send.allErrors();
    const std::string from = TMsgSender().LocalAddress() + "|" + cp1251::fromUtf8("Я");
    EXPECT_EQ(peer.take(), lengthOf(from) + from + "0001x");
}

TEST_F(Tools, SendFailuresAndUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string stderrStart;
    };
    RawReceiver resetting([](Fd& c) { c.resetAbortively(); });
    const std::string closed = std::to_string(closedPort());
    // Transport failures exit with 1 and usage errors with 2; each is checked by the start of its
    // stderr text.
    const Case cases[] = {
        {{"--port", std::to_string(resetting.port), "127.0.0.1", "x"},
         "",
         1,
         "lanchat-send: 10054:Connection reset by peer"},
        {{"--port", closed, "127.0.0.1", "x"}, "", 1, "lanchat-send: Connection Failed"},
        {{"--port", closed, kUnresolvableHost, "x"}, "", 1, "lanchat-send: Null Remote Address"},
        {{"--port", closed, "127.0.0.1"},
         std::string(10000, 'x'),
         1,
         "lanchat-send: Message text not sent: "},
        {{}, "", 2, "lanchat-send: no HOST"},
        {{"--port", "abc", "h", "x"}, "", 2, "lanchat-send: --port needs"},
        {{"--bogus", "h"}, "", 2, "lanchat-send: unknown option --bogus"},
        {{"a", "b", "c"}, "", 2, "lanchat-send: too many arguments"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kSend};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child send(args, env());
        // Input is written and closed even when empty, so a sender reading standard input sees its
        // end.
        send.write(c.input);
        send.closeInput();
        const std::string errors = send.allErrors();
        EXPECT_EQ(send.wait(), c.status) << errors;
        EXPECT_EQ(errors.rfind(c.stderrStart, 0), 0u) << errors;
    }
}

TEST_F(Tools, HelpIsRealUsage) {
    for (const std::string& tool : {kSend, kListen}) {
        Child help({tool, "--help"}, env());
        const std::string out = help.allOutput();
        EXPECT_EQ(help.wait(), 0);
        // The usage text has to begin with the tool's own file name.
        EXPECT_EQ(out.rfind("Usage: " + std::filesystem::path(tool).filename().string(), 0), 0u)
            << out;
        EXPECT_NE(out.find("--port"), std::string::npos);
    }
}

TEST_F(Tools, ListenPrintsWhatARawSenderSent) {
    Child listen({kListen, "--port", "0"}, env());
    const int port = readPort(listen);
    ASSERT_GT(port, 0);

    // "12ab" is no length, so the listener resets the connection.
    Fd bad = connectLoopback(port);
    sendAll(bad, "12ab");
    EXPECT_EQ(waitEnd(bad).error, ECONNRESET);

    const std::string from = cp1251::fromUtf8("10.9.8.7|Вася|x");
    const std::string text = cp1251::fromUtf8("строка 1\r\nстрока 2\x1b[31m");
    Fd c = connectLoopback(port);
    sendAll(c, lengthOf(from) + from + lengthOf(text) + text);
    // A well-formed request gets the 16-byte reply.
    EXPECT_EQ(receive(c, 16).bytes, kOkReply);
    c.reset();
    const std::string first = listen.lineOfOutput();
    const std::string second = listen.lineOfOutput();
    const std::string shape = "####-##-## ##:##:##  127.0.0.1  Вася|x: строка 1";
    // Matching the size as well rules out anything after the first line of text.
    EXPECT_TRUE(shaped(first, 0, shape) && first.size() == shape.size()) << first;
    // The next line of text is indented four spaces, and the escape byte is shown as "?".
    EXPECT_EQ(second, "    строка 2?[31m");

    Child again({kListen, "--port", std::to_string(port)}, env());
    EXPECT_EQ(again.wait(), 1);
    // A second listener on a taken port exits with 1 and gives the numbered address-in-use text.
    EXPECT_EQ(again.allErrors(), "lanchat-listen: cannot listen on port " + std::to_string(port) +
                                     ": 10048:Address already in use\n");
    // SIGINT ends the listener with status 0, as SIGTERM does above.
    listen.signal(SIGINT);
    EXPECT_EQ(listen.wait(), 0);
}

TEST(CliText, JsonStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"Привет", "\"Привет\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cli::jsonString(in), out);
}

TEST(CliText, PrintableForATerminal) {
    // The escape byte and DEL become "?", while tab and newline are kept.
    EXPECT_EQ(cli::printable("a\x1b[2Jb\tc\nd\x7f"), "a?[2Jb\tc\nd?");
    // A two-byte sequence is replaced by one "?" while "Ё" is kept.
    EXPECT_EQ(cli::printable("\xc2\x9b"
                             "31m Ё"),
              "?31m Ё");
    EXPECT_EQ(cli::indentFollowingLines("a\nb\nc", "  "), "a\n  b\n  c");
    // parseNumber accepts only plain digits within the inclusive range and rejects out-of-range,
    // trailing or empty input.
    EXPECT_EQ(cli::parseNumber("560", 1, 65535), 560);
    EXPECT_FALSE(cli::parseNumber("0", 1, 65535));
    EXPECT_FALSE(cli::parseNumber("56x", 1, 65535));
    EXPECT_FALSE(cli::parseNumber("", 1, 65535));
}

}  // namespace
}  // namespace lanchat
