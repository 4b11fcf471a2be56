/*
 * Checks the conversation helpers on Windows-1251 text. cp converts each UTF-8 literal, so both
 * the inputs and the expectations are in the encoding the program handles. The cases cover
 * splitting and building the from field, the fixed header lines of the log, nickname search
 * without regard to letter case, and line-break conversion for the wire and for the log.
 */
#include "conversation/Conversation.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

namespace lanchat {
namespace {

std::string cp(const char* utf8) {
    return cp1251::fromUtf8(utf8);
}

TEST(FromField, SplitsAtTheFirstBar) {
    struct Case {
        const char* from;
        const char* address;
        const char* nickname;
    };
    // Only the first "|" splits. A field with no bar at all gives two empty parts, not the whole
    // field as an address.
    const Case cases[] = {
        {"10.0.0.5|Шеф", "10.0.0.5", "Шеф"},
        {"10.0.0.5|a|b|", "10.0.0.5", "a|b|"},
        {"|Шеф", "", "Шеф"},
        {"10.0.0.5|", "10.0.0.5", ""},
        {"no bar at all", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const FromField f = splitFromField(cp(c.from));
        EXPECT_EQ(f.address, cp(c.address)) << c.from;
        EXPECT_EQ(f.nickname, cp(c.nickname)) << c.from;
    }
    EXPECT_EQ(makeFromField("10.0.0.5", ""), "10.0.0.5|");
}

TEST(MessageLines, AreTheProgramsOwnTexts) {
    EXPECT_EQ(makeMessageText("9:05:07", cp("привет")), cp("Время 9:05:07 - привет"));
    EXPECT_EQ(makeMessageText("9:05:07", ""), cp("Время 9:05:07 - "));
    // A sent header ends in 31 plus signs. A received one ends in 52 minus signs and a blank, with
    // nothing extra for an empty nickname.
    EXPECT_EQ(sentHeader(cp("Склад"), cp("Шеф")), cp("Склад> Кому: Шеф:") + std::string(31, '+'));
    EXPECT_EQ(sentHeader("", "x"), cp("> Кому: x:") + std::string(31, '+'));
    EXPECT_EQ(receivedHeader(cp("Шеф")), cp("Шеф:") + std::string(52, '-') + " ");
    EXPECT_EQ(receivedHeader(""), ":" + std::string(52, '-') + " ");
}

TEST(Nicknames, AreFoundWhateverTheirLetterCase) {
    std::vector<std::string> keys = {cp("Шеф"), "BUH", cp("ёлка"), "anna", ""};
    EXPECT_TRUE(containsNickname(keys, cp("шЕФ")));
    EXPECT_TRUE(containsNickname(keys, "buh"));
    EXPECT_TRUE(containsNickname(keys, cp("ЁЛКА")));
    EXPECT_TRUE(containsNickname(keys, "ANNA"));
    EXPECT_TRUE(containsNickname(keys, ""));
    // Ё and Е are different letters, not two cases of one letter.
    EXPECT_FALSE(containsNickname(keys, cp("елка")));
    EXPECT_FALSE(containsNickname(keys, "ann"));
    std::vector<std::string> none;
    // An empty list holds not even the empty nickname.
    EXPECT_FALSE(containsNickname(none, ""));
}

TEST(LineBreaks, WireUsesCrLfTheLogOneBreakEach) {
    EXPECT_EQ(toWireLineBreaks("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(toWireLineBreaks("one line"), "one line");
    // A CR LF, a lone CR and a lone LF each become one LF in the log.
    EXPECT_EQ(toLogLineBreaks("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(toLogLineBreaks("a\r\n\r\n"), "a\n\n");
}

}  // namespace
}  // namespace lanchat
