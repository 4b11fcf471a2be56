#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One message per TCP connection. The request is two fields, each a four-digit decimal byte
// count ("%.4d") followed by that many bytes of Windows-1251 text, the from field first and the
// message text second, with nothing before, between or after them. The listener answers with
// the fixed 16 bytes kReply, and only then hands the message on.
namespace lanchat::wire {

constexpr std::size_t kLengthWidth = 4;
constexpr std::size_t kMaxFieldSize = 9999;  // the most that four digits can count
constexpr std::string_view kReply = "OK              ";
constexpr std::size_t kReplySize = 16;
static_assert(kReply.size() == kReplySize);

// The length prefix: at least four decimal digits, zero-padded on the left ("%.4d").
std::string formatLength(int length);

// The standard text-to-integer rule by which a listener reads a length: leading blanks (0x20)
// skipped; then either "$", "x", "X", "0x" or "0X" and hexadecimal digits, or an optional sign
// and decimal digits; nothing after the digits. Empty when the text does not convert or the
// value does not fit an int.
std::optional<int> textToInt(std::string_view text);

// Empty when the field can travel; otherwise why not. A field must fit the four-digit length,
// and may hold no NUL byte (other copies of the program end a field at the first NUL and would
// then read the rest of the stream out of step).
std::optional<std::string> fieldProblem(std::string_view field);

// Length prefix and field. The caller has checked the field with fieldProblem.
std::string encodeField(std::string_view field);

// The whole request for a from field and a message text.
std::string encodeRequest(std::string_view from, std::string_view text);

}  // namespace lanchat::wire
