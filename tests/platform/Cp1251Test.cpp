/*
 * Tests the Windows-1251 conversion and letter-case functions against the C library. Each byte's
 * UTF-8 form is compared with iconv's. Each letter's case mapping is compared with towlower and
 * towupper under C.UTF-8, and collation with a hand-ordered list of names. Round trips cover all
 * 256 bytes, and characters without a 1251 byte must become question marks.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <string>
#include <vector>

namespace lanchat::cp1251 {
namespace {

// All 256 byte values in order, starting at 0.
std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// What the system's iconv makes of one 1251 byte, as UTF-8; empty when it refuses the byte.
std::string iconvToUtf8(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    // An iconv_t of -1 means the system offers no CP1251 conversion.
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    // Eight bytes are more than the UTF-8 form of one character needs.
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return {};
    // Keeps only the bytes iconv wrote: the buffer size less what was left over.
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp1251, EveryByteMatchesTheSystemTable) {
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        const std::string ours = toUtf8(std::string(1, static_cast<char>(byte)));
        const std::string system = iconvToUtf8(byte);
        if (byte == 0x98) {
            // Unassigned in 1251: the system refuses it, we keep it as U+0098 so it survives.
            EXPECT_TRUE(system.empty());
            EXPECT_EQ(ours, "\xC2\x98");
        } else {
            EXPECT_EQ(ours, system) << "byte " << i;
        }
    }
}

TEST(Cp1251, AnyBytesSurviveTheRoundTrip) {
    const std::string bytes = allBytes();
    // Every byte, 0 included, must come back from UTF-8 unchanged.
    EXPECT_EQ(fromUtf8(toUtf8(bytes)), bytes);
}

TEST(Cp1251, CharactersWithoutAByteBecomeQuestionMarks) {
    struct Case {
        const char* utf8;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Привет, мир", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
        {"Ёж №5 €",
         "\xA8\xE6 \xB9"
         "5 \x88"},
        {"日本", "??"},                 // no 1251 byte
        {"a\xF0\x9F\x98\x80z", "a?z"},  // a four-byte character
        {"a\xC3z", "a?z"},              // truncated sequence
        {"\xFF", "?"},                  // not UTF-8 at all
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromUtf8(c.utf8), c.expected) << c.utf8;
}

TEST(Cp1251, LetterCaseAgreesWithTheSystemForEveryLetter) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int letters = 0;
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        // Each byte is mapped to its code point, so the system's wide-character functions can
        // judge it.
        const auto wc = static_cast<wint_t>(toUnicode(byte));
        if (!std::iswalpha(wc) || wc == 0xB5)
            continue;  // µ has no capital in 1251
        ++letters;
        const int lower = fromUnicode(static_cast<char32_t>(std::towlower(wc)));
        const int upper = fromUnicode(static_cast<char32_t>(std::towupper(wc)));
        EXPECT_EQ(toLower(byte), lower) << "byte " << i;
        EXPECT_EQ(toUpper(byte), upper) << "byte " << i;
    }
    // 26 Latin and 32 Cyrillic letters in each case, plus 15 more pairs from the upper half of the
    // table, with µ left out.
    EXPECT_EQ(letters, 2 * 26 + 2 * 32 + 2 * 15);
    EXPECT_EQ(toLower('1'), '1');
    EXPECT_EQ(toUpper(0xB5), 0xB5);
}

TEST(Cp1251, EqualNoCase) {
    EXPECT_TRUE(equalNoCase("Names", "NAMES"));
    EXPECT_TRUE(equalNoCase(fromUtf8("Шеф Ёлкин ґ"), fromUtf8("шЕФ ёЛКИН Ґ")));
    EXPECT_FALSE(equalNoCase(fromUtf8("Ёлка"), fromUtf8("Елка")));
    EXPECT_FALSE(equalNoCase("Name", "Names"));
}

TEST(Cp1251, CollationIsAlphabeticalAndIgnoresCase) {
    // Put real names in an order a Russian reader expects, then shuffle and sort.
    std::vector<std::string> sorted;
    for (const char* s : {"", "1st", "abc", "Abd", "zed", "Анна", "бухгалтерия", "Егор", "ёж",
                          "Жанна", "Іван", "Яков"}) {
        sorted.push_back(fromUtf8(s));
    }
    std::vector<std::string> shuffled(sorted.rbegin(), sorted.rend());
    // Reversing and then rotating by five leaves an order far from sorted, so the sort has real
    // work to do.
    std::rotate(shuffled.begin(), shuffled.begin() + 5, shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return collateNoCase(a, b) < 0; });
    EXPECT_EQ(shuffled, sorted);

    EXPECT_EQ(collateNoCase(fromUtf8("ШЕФ"), fromUtf8("шеф")), 0);
    // A prefix sorts before the longer text.
    EXPECT_LT(collateNoCase("ab", "abc"), 0);
    // Cyrillic letters sort after all Latin ones.
    EXPECT_GT(collateNoCase(fromUtf8("е"), "z"), 0);
}

}  // namespace
}  // namespace lanchat::cp1251
