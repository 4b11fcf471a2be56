/*
 * Converts between Windows-1251 bytes and Unicode, and gives letter case and an alphabetical order
 * for 1251 text. Bytes below 0x80 map to themselves, 0xC0..0xFF map to one run of consecutive code
 * points, and 0x80..0xBF go through a 64-entry table. fromUnicode undoes the same three ranges,
 * and the two UTF-8 functions pass each character through them. The case and collation tables are
 * built once, on first use, and collateNoCase lowers each byte with the case table before it looks
 * up a weight.
 */
#include "Cp1251.h"

#include <array>
#include <cstdint>

namespace lanchat::cp1251 {
namespace {

// Code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kHighTable = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Capital/small pairs among 0x80..0xBF.
constexpr std::array<std::pair<unsigned char, unsigned char>, 15> kHighCasePairs = {{
    {0x80, 0x90},  // Ђ ђ
    {0x81, 0x83},  // Ѓ ѓ
    {0x8A, 0x9A},  // Љ љ
    {0x8C, 0x9C},  // Њ њ
    {0x8D, 0x9D},  // Ќ ќ
    {0x8E, 0x9E},  // Ћ ћ
    {0x8F, 0x9F},  // Џ џ
    {0xA1, 0xA2},  // Ў ў
    {0xA3, 0xBC},  // Ј ј
    {0xA5, 0xB4},  // Ґ ґ
    {0xA8, 0xB8},  // Ё ё
    {0xAA, 0xBA},  // Є є
    {0xAF, 0xBF},  // Ї ї
    {0xB2, 0xB3},  // І і
    {0xBD, 0xBE},  // Ѕ ѕ
}};

// Every byte starts mapped to itself in both directions; each capital/small pair then overwrites
// lower[capital] and upper[small], so a byte in no pair keeps mapping to itself.
struct CaseTables {
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};
    CaseTables() {
        for (int i = 0; i < 256; ++i) {
            lower[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
            upper[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
        }
        auto pair = [this](int cap, int small) {
            lower[static_cast<size_t>(cap)] = static_cast<unsigned char>(small);
            upper[static_cast<size_t>(small)] = static_cast<unsigned char>(cap);
        };
        // Latin capitals sit 32 below their smalls: 'A' is 0x41, 'a' is 0x61.
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 32);
        // The 32 Cyrillic capitals 0xC0..0xDF pair with 0xE0..0xFF at the same distance, so 0xC0
        // lowers to 0xE0.
        for (int c = 0xC0; c <= 0xDF; ++c)
            pair(c, c + 32);
        // These letters are not a fixed distance apart, so each pair comes from the list.
        for (auto [cap, small] : kHighCasePairs)
            pair(cap, small);
    }
};

const CaseTables& caseTables() {
    static const CaseTables tables;
    return tables;
}

// Primary alphabetical weight of a small letter or other byte (see collateNoCase).
struct CollationTable {
    std::array<uint16_t, 256> weight{};
    CollationTable() {
        // Non-letters keep their byte value, so they sort before every letter.
        for (int i = 0; i < 256; ++i)
            weight[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
        // Letter weights start at 0x200, above every byte value, so any letter sorts after any
        // non-letter: a gets 0x200, z gets 0x219, and the first Cyrillic letter in the order gets
        // 0x21A.
        uint16_t next = 0x200;
        for (int c = 'a'; c <= 'z'; ++c)
            weight[static_cast<size_t>(c)] = next++;
        // Cyrillic small letters in alphabet order, Ukrainian, Belarusian, Serbian and
        // Macedonian letters placed after the Russian letter they follow.
        constexpr std::array<unsigned char, 47> order = {
            0xE0, 0xE1, 0xE2, 0xE3, 0xB4, 0xE4, 0x90, 0x83, 0xE5, 0xB8, 0xBA, 0xE6,
            0xE7, 0xBE, 0xE8, 0xB3, 0xBF, 0xE9, 0xBC, 0xEA, 0xEB, 0x9A, 0xEC, 0xED,
            0x9C, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0x9E, 0x9D, 0xF3, 0xA2, 0xF4, 0xF5,
            0xF6, 0xF7, 0x9F, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
        // A letter's weight is its position in the order; capitals are never looked up, because
        // collateNoCase lowers each byte first.
        for (unsigned char c : order)
            weight[c] = next++;
    }
};

}  // namespace

char32_t toUnicode(unsigned char byte) {
    // Through the second range, 0xC1 gives U+0411; 0x80..0xBF use the table.
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return static_cast<char32_t>(0x0410 + (byte - 0xC0));
    return kHighTable[byte - 0x80u];
}

int fromUnicode(char32_t ch) {
    if (ch < 0x80)
        return static_cast<int>(ch);
    if (ch >= 0x0410 && ch <= 0x044F)
        return static_cast<int>(0xC0 + (ch - 0x0410));
    // Linear search of the 64 entries; anything not found, including every code point above
    // U+FFFF, gives -1.
    for (size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == ch)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

std::string fromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        // The lead byte decides the sequence length; a byte that is neither ASCII nor a 2-, 3- or
        // 4-byte lead leaves len at 0 and fails the check below.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t len = 0;
        char32_t ch = 0;
        if (lead < 0x80) {
            len = 1;
            ch = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            len = 2;
            ch = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3;
            ch = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            len = 4;
            ch = lead & 0x07u;
        }
        bool ok = len > 0 && i + len <= utf8.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            ok = (cont & 0xC0) == 0x80;
            ch = (ch << 6) | (cont & 0x3Fu);
        }
        // A bad sequence costs one byte: for 0xD0 followed by 'A', the 0xD0 becomes "?" and 'A' is
        // then read as a lead of its own.
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        const int byte = fromUnicode(ch);
        // A well-formed character with no 1251 byte, such as one from a 4-byte sequence, becomes a
        // single "?".
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
        i += len;
    }
    return out;
}

std::string toUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const char32_t ch = toUnicode(static_cast<unsigned char>(c));
        if (ch < 0x80) {
            out.push_back(static_cast<char>(ch));
        } else if (ch < 0x800) {
            // Code points 0x80..0x7FF take two bytes: U+0410 becomes 0xD0 0x90.
            out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
            out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        } else {
            // toUnicode never yields more than U+FFFF, so the four-byte form is never needed.
            out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
            out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        }
    }
    return out;
}

unsigned char toLower(unsigned char byte) {
    return caseTables().lower[byte];
}
unsigned char toUpper(unsigned char byte) {
    return caseTables().upper[byte];
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toLower(static_cast<unsigned char>(a[i])) != toLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int collateNoCase(std::string_view a, std::string_view b) {
    static const CollationTable table;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Distinct lowered bytes have distinct weights, so the loop finds no difference exactly
        // when all the lowered bytes match.
        const int wa = table.weight[toLower(static_cast<unsigned char>(a[i]))];
        const int wb = table.weight[toLower(static_cast<unsigned char>(b[i]))];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // One string is a prefix of the other, and the shorter sorts first: "ab" comes before "abc".
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace lanchat::cp1251
