#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text helpers shared by lanchat-send and lanchat-listen.
namespace lanchat::cli {

// A JSON string literal (quotes included) for UTF-8 text: quote, backslash and every control
// character escaped, everything else as it is.
std::string jsonString(std::string_view utf8);

// For a terminal: C0 control characters other than line feed and tab, DEL and the C1 control
// characters become "?", so that a message cannot move the cursor or change the terminal's state.
std::string printable(std::string_view utf8);

// Lines after the first get `indent` in front, so a multi-line message stays one block.
std::string indentFollowingLines(std::string_view text, std::string_view indent);

// Tells a usage mistake on standard error, with a pointer to --help; returns exit status 2.
int usageError(std::string_view program, std::string_view what);

// A whole decimal number within [low, high]; empty when the text is anything else.
std::optional<int> parseNumber(std::string_view text, int low, int high);

// The local time of `t` as "YYYY-MM-DD HH:MM:SS", or with `iso` as RFC 3339
// ("YYYY-MM-DDTHH:MM:SS+hh:mm").
std::string localTime(long long t, bool iso);

}  // namespace lanchat::cli
