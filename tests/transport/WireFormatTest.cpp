/*
 * Checks the wire helpers: lengths written as at least four zero-padded digits, lengths read back
 * by a lenient text-to-integer rule, requests built as two length-prefixed fields, the limits on
 * what a field may hold, and the mapping of errno values to numbered socket error texts. Each test
 * runs a table of inputs against one helper.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "transport/SocketErrors.h"
#include "transport/WireFormat.h"

namespace lanchat {
namespace {

TEST(WireFormat, LengthIsZeroPaddedToFourDigits) {
    const std::pair<int, const char*> cases[] = {
        {0, "0000"}, {3, "0003"}, {12, "0012"}, {999, "0999"}, {9999, "9999"}, {10000, "10000"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(wire::formatLength(value), text) << value;
}

TEST(WireFormat, LengthFieldsReadByTheTextToIntegerRule) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Leading spaces and one sign are allowed, and "$", "0x", "0X", "x" or "X" mark hex. Trailing
    // or inner spaces, tabs, a sign before "$" and hex letters without a mark all fail. The range
    // is signed 32-bit, so "2147483648" and "$80000000" fail while "-2147483648" is read.
    const Case cases[] = {
        {"0012", 12},
        {"  12", 12},
        {"+012", 12},
        {"$00C", 12},
        {"0x0C", 12},
        {"0X0c", 12},
        {"x00C", 12},
        {"X00c", 12},
        {"000C", std::nullopt},
        {"-001", -1},
        {"0000", 0},
        {"9999", 9999},
        {"12  ", std::nullopt},
        {"abcd", std::nullopt},
        {"    ", std::nullopt},
        {"12ab", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-$1", std::nullopt},
        {"+-1", std::nullopt},
        {" -0 ", std::nullopt},
        {"\t012", std::nullopt},
        {"1 2", std::nullopt},
        {"0", 0},
        {"$FFF", 4095},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wire::textToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(WireFormat, RequestBytes) {
    EXPECT_EQ(wire::encodeRequest("abc", "hello"), "0003abc0005hello");
    EXPECT_EQ(wire::encodeRequest("", ""), "00000000");
    const std::string crlf = "a\r\nb";
    EXPECT_EQ(wire::encodeField(crlf), "0004a\r\nb");
    const std::string cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2";  // "Привет" in 1251
    EXPECT_EQ(wire::encodeField(cyrillic), "0006" + cyrillic);
    // A 9999-byte field still gets a four-digit length followed directly by its data.
    EXPECT_EQ(wire::encodeField(std::string(9999, 'x')).substr(0, 5), "9999x");
    EXPECT_EQ(wire::kReply, "OK" + std::string(14, ' '));
}

TEST(WireFormat, FieldsThatCannotTravel) {
    // The empty field and the 9999-byte field pass. The refusal for 10000 bytes names both the
    // size and the limit, and a NUL byte is refused at any length.
    EXPECT_FALSE(wire::fieldProblem(std::string(9999, 'x')));
    EXPECT_FALSE(wire::fieldProblem(""));
    const auto tooLong = wire::fieldProblem(std::string(10000, 'x'));
    ASSERT_TRUE(tooLong);
    EXPECT_NE(tooLong->find("10000 bytes"), std::string::npos) << *tooLong;
    EXPECT_NE(tooLong->find("9999"), std::string::npos) << *tooLong;
    EXPECT_TRUE(wire::fieldProblem(std::string("a\0b", 3)));
}

TEST(SocketErrors, MessagesCarryTheWindowsSocketsNumbers) {
    // Several errno values share a number: EPIPE with ECONNRESET as 10054, and EAGAIN with
    // EWOULDBLOCK as 10035.
    const std::pair<int, const char*> cases[] = {
        {ECONNREFUSED, "10061:Connection refused"},
        {ECONNRESET, "10054:Connection reset by peer"},
        {EPIPE, "10054:Connection reset by peer"},
        {ETIMEDOUT, "10060:Connection timed out"},
        {ECONNABORTED, "10053:Software caused connection abort"},
        {EADDRINUSE, "10048:Address already in use"},
        {EHOSTUNREACH, "10065:No route to Host"},
        {ENETUNREACH, "10051:Network is unreachable"},
        {EINVAL, "10022:Invalid argument"},
        {EMFILE, "10024:Too many open files"},
        {ENOTCONN, "10057:Socket is not connected"},
        {EISCONN, "10056:Socket is already connected"},
        {EWOULDBLOCK, "10035:Operation would block"},
        {EAGAIN, "10035:Operation would block"},
        {EADDRNOTAVAIL, "10049:Can't assign requested address"},
    };
    for (const auto& [errnum, text] : cases)
        EXPECT_EQ(sockerr::message(sockerr::fromErrno(errnum)), text) << errnum;
    EXPECT_EQ(sockerr::message(11001), "11001:Host not found");
    EXPECT_EQ(sockerr::message(10093), "10093:Successful WSAStartup not yet performed");
    // A number with no text of its own gets the "Unknown Error No." form. An errno with no
    // mapping, EILSEQ here, keeps its own value in that form.
    EXPECT_EQ(sockerr::message(10072), "Unknown Error No. 10072");
    EXPECT_EQ(sockerr::message(sockerr::fromErrno(EILSEQ)),
              "Unknown Error No. " + std::to_string(EILSEQ));
}

}  // namespace
}  // namespace lanchat
