#include "QtText.h"

#include "platform/Cp1251.h"

namespace lanchat {

QString toQString(std::string_view cp1251Bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(cp1251Bytes.size()));
    for (char c : cp1251Bytes) {
        text.append(QChar(static_cast<char16_t>(cp1251::toUnicode(static_cast<unsigned char>(c)))));
    }
    return text;
}

std::string toCp1251(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        // A surrogate half is never a 1251 character, so a pair turns into "??" like any other
        // character that has no byte.
        const int byte = cp1251::fromUnicode(ch.unicode());
        bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}

}  // namespace lanchat
