/*
 * Builds and checks the two-field request that goes out on the wire, and reads length prefixes
 * back. fieldProblem decides whether a field may be sent at all. encodeField puts formatLength's
 * zero-padded byte count before it, and encodeRequest joins the from field and the message text in
 * that order. textToInt parses a received prefix by the same rules on both sides. The helpers
 * share no state.
 */
#include "transport/WireFormat.h"

#include <cstdio>
#include <limits>

namespace lanchat::wire {
namespace {

// Gives the value of one hexadecimal digit, or -1 for any other byte. The caller also rejects a
// value not below its base, so decimal text refuses 'a' to 'f'.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string formatLength(int length) {
    char buf[16];
    // "%.4d" pads with zeros up to four digits but writes more when needed: 7 gives "0007" and
    // 12345 gives "12345". Sixteen bytes hold any int with its sign.
    const int n = std::snprintf(buf, sizeof buf, "%.4d", length);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<int> textToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool hex = false;
    bool negative = false;
    // A single "$", "x" or "X" marks hex as well as "0x". A sign is allowed only before decimal
    // digits, so "-$1" fails at the "$".
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "   " and "0x" both end here, with blanks or a prefix read but no digit.
    if (i == text.size()) return std::nullopt;  // no digit at all
    const int base = hex ? 16 : 10;
    // One beyond INT_MAX so that INT_MIN converts.
    const long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
        // The check runs after each digit, so the long long never grows past limit*16+15 and
        // cannot overflow.
        if (value > limit) return std::nullopt;
    }
    if (negative) value = -value;
    // A positive value equal to limit fails here, so "2147483648" and "$80000000" are refused
    // while "-2147483648" becomes INT_MIN.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::string> fieldProblem(std::string_view field) {
    if (field.size() > kMaxFieldSize) {
        return std::to_string(field.size()) + " bytes, more than the " +
               std::to_string(kMaxFieldSize) + " that a message field can carry";
    }
    if (field.find('\0') != std::string_view::npos)
        return std::string("holds a NUL byte, which a message field cannot carry");
    return std::nullopt;
}

std::string encodeField(std::string_view field) {
    std::string out = formatLength(static_cast<int>(field.size()));
    out.append(field);
    return out;
}

std::string encodeRequest(std::string_view from, std::string_view text) {
    return encodeField(from) + encodeField(text);
}

}  // namespace lanchat::wire
