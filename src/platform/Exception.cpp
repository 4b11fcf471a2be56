/*
 * Builds the message endings of the two error boxes: one judged by the last byte's code, the other
 * by a missing full stop.
 */
#include "Exception.h"

namespace lanchat {

std::string withErrorBoxStop(std::string_view message) {
    std::string text(message);
    // The comparison is unsigned, so 1251 letters above 0x7F get a stop; an empty message gets
    // none.
    if (!text.empty() &&
        static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
        text.push_back('.');
    }
    return text;
}

std::string withTrailingStop(std::string_view message) {
    std::string text(message);
    if (text.empty() || text.back() != '.')
        text.push_back('.');
    return text;
}

}  // namespace lanchat
