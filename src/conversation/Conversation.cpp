/*
 * Builds and parses the bytes of one message: the from field, the timed text, the log's header
 * lines, and conversions between line-break conventions. Everything is in 1251 bytes; each
 * Cyrillic literal is converted from UTF-8 once, on its first use, and kept in a function-local
 * static.
 */
#include "Conversation.h"

#include "platform/Cp1251.h"

#include <algorithm>

namespace lanchat {

std::string makeFromField(std::string_view address, std::string_view nickname) {
    std::string from(address);
    from += '|';
    from += nickname;
    return from;
}

FromField splitFromField(std::string_view from) {
    const size_t bar = from.find('|');
    if (bar == std::string_view::npos)
        return {};
    return {std::string(from.substr(0, bar)), std::string(from.substr(bar + 1))};
}

std::string makeMessageText(std::string_view time, std::string_view composed) {
    static const std::string kTime = cp1251::fromUtf8("Время ");
    std::string text = kTime;
    text += time;
    text += " - ";
    text += composed;
    return text;
}

std::string sentHeader(std::string_view ownNickname, std::string_view contact) {
    static const std::string kTo = cp1251::fromUtf8("> Кому: ");
    std::string line(ownNickname);
    line += kTo;
    line += contact;
    line += ':';
    // For "me" and "bob", the line is "me> Кому: bob:" followed by 31 plus signs.
    line.append(31, '+');
    return line;
}

std::string receivedHeader(std::string_view nickname) {
    std::string line(nickname);
    line += ':';
    // After the nickname and colon come 52 dashes and then one space.
    line.append(52, '-');
    line += ' ';
    return line;
}

bool containsNickname(std::vector<std::string>& keys, std::string_view nickname) {
    // Sorting and searching must use the same case-ignoring order, or binary_search gives wrong
    // answers.
    const auto less = [](std::string_view a, std::string_view b) {
        return cp1251::collateNoCase(a, b) < 0;
    };
    std::sort(keys.begin(), keys.end(), less);
    return std::binary_search(keys.begin(), keys.end(), nickname, less);
}

std::string toWireLineBreaks(std::string_view text) {
    std::string out;
    // Room is reserved for about one added CR per 16 bytes.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string toLogLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // The LF after a CR is skipped so that "\r\n" yields a single "\n"; a lone "\n" falls
            // through to the else branch and is copied as is.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace lanchat
