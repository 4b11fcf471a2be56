#pragma once

#include <string>
#include <string_view>
#include <vector>

// What travels and what the log shows for one message, as 1251 bytes.
namespace lanchat {

// The from field: the sender's address, "|", the sender's nickname.
std::string makeFromField(std::string_view address, std::string_view nickname);

// Split at the first "|": the address before it, the nickname after it (further "|" belong to
// the nickname). Without a "|" both are empty.
struct FromField {
    std::string address;
    std::string nickname;
};
FromField splitFromField(std::string_view from);

// "Время ", the time of sending, " - ", the composed text.
std::string makeMessageText(std::string_view time, std::string_view composed);

// The log's header line of a message sent to `contact`.
std::string sentHeader(std::string_view ownNickname, std::string_view contact);

// The log's header line of a message received from `nickname`.
std::string receivedHeader(std::string_view nickname);

// Whether `nickname` is among `keys`, letter case ignored; sorts `keys` alphabetically.
bool containsNickname(std::vector<std::string>& keys, std::string_view nickname);

// The compose box gives lines joined by "\n"; the wire joins them with CR LF.
std::string toWireLineBreaks(std::string_view text);

// The log shows CR LF, a lone CR and a lone LF each as one line break ("\n").
std::string toLogLineBreaks(std::string_view text);

}  // namespace lanchat
