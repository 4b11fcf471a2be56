/*
 * Formats text for the two command-line tools: JSON string literals, terminal text with control
 * characters masked, indented continuation lines, usage errors, bounded integer parsing and local
 * timestamps. The functions share no state, and each works only on its own arguments.
 */
#include "CliText.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace lanchat::cli {

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    // Bytes from 0x80 up pass through unescaped, so multi-byte UTF-8 sequences stay whole in the
    // literal.
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (u < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto u = static_cast<unsigned char>(utf8[i]);
        // At the last byte next is 0, which fails the range test, so a lone trailing 0xC2 is
        // copied.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += '?';  // a C1 control character, U+0080..U+009F
            ++i;
        } else if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7F) {
            // Carriage return lands here, so "a\r\nb" prints as "a?\nb".
            out += '?';
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::string indentFollowingLines(std::string_view text, std::string_view indent) {
    std::string out;
    for (const char c : text) {
        out += c;
        // A text ending in a line feed also ends with the indent; "a\nb" with "  " gives "a\n  b".
        if (c == '\n') out += indent;
    }
    return out;
}

int usageError(std::string_view program, std::string_view what) {
    std::cerr << program << ": " << what << "\nTry '" << program << " --help' for more.\n";
    return 2;
}

std::optional<int> parseNumber(std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The ptr != end test rejects trailing characters such as "80x" or "0x10". from_chars takes no
    // "+" and no leading blanks, and it reads a leading "-", which low then judges.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string localTime(long long t, bool iso) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, iso ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%d %H:%M:%S", &tm);
    const std::string s = buf;
    // Only the ISO form is changed: %z gives +hhmm, so a colon goes in before the last two
    // characters.
    if (!iso || s.size() < 5) return s;
    return s.substr(0, s.size() - 2) + ":" + s.substr(s.size() - 2);  // +0300 -> +03:00
}

}  // namespace lanchat::cli
