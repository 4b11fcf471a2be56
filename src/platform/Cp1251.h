#pragma once

#include <string>
#include <string_view>

// Windows-1251 text. Every string that reaches the wire or the contact book is a std::string
// holding 1251 bytes, passed along byte for byte; only the screen and the terminal see Unicode.
namespace lanchat::cp1251 {

// UTF-8 to 1251. A character that 1251 cannot hold becomes "?", and so does each byte of a
// malformed UTF-8 sequence.
std::string fromUtf8(std::string_view utf8);

// 1251 to UTF-8. Every byte maps to exactly one character, so fromUtf8(toUtf8(s)) == s for any
// bytes; the one byte that 1251 leaves unassigned, 0x98, maps to U+0098.
std::string toUtf8(std::string_view bytes);

// The Unicode code point of one 1251 byte, and back (-1 when the character has no byte).
char32_t toUnicode(unsigned char byte);
int fromUnicode(char32_t ch);

// Letter case of every Latin and Cyrillic letter of 1251; other bytes stay as they are.
unsigned char toLower(unsigned char byte);
unsigned char toUpper(unsigned char byte);

// Byte-wise comparison with letter case ignored: the rule by which INI keys and sections match.
bool equalNoCase(std::string_view a, std::string_view b);

// Alphabetical comparison for people, letter case ignored: punctuation and digits first, then
// Latin letters a..z, then Cyrillic letters in alphabet order (ё after е, the other Slavonic
// letters beside their neighbours). Returns <0, 0 or >0; 0 exactly when equalNoCase holds.
int collateNoCase(std::string_view a, std::string_view b);

}  // namespace lanchat::cp1251
