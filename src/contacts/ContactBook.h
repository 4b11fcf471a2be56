#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

// The contact book "Names.prm": section Names maps each contact's nickname to its computer, and
// section User holds the user's own nickname as key and value.
namespace lanchat {

inline constexpr std::string_view kBookFileName = "Names.prm", kNamesSection = "Names",
                                  kUserSection = "User";

// The book in the per-user directory (or in `directory`, for tests). Touches no file.
TIniFile openContactBook(std::filesystem::path directory = profileDirectory());

// The contacts' nicknames in file order.
std::vector<std::string> contactNicknames(const TIniFile& book);

// The computer to send to: the one stored under the nickname, else the nickname itself.
std::string lookUpComputer(const TIniFile& book, std::string_view nickname);

// Adds the contact, or gives a nickname already in the book (in any letter case) the new computer.
void storeContact(TIniFile& book, std::string_view nickname, std::string_view computer);

// Removes the contact; a failure to write is not reported.
void removeContact(TIniFile& book, std::string_view nickname);

// The keys of User, as read at start; the first is the stored own nickname.
std::vector<std::string> readUserKeys(const TIniFile& book);

// What the nickname box shows at start: the first key of User (not its value), or "".
std::string storedNickname(const TIniFile& book);

// The close rule: the stored nickname is "" when `storedUserKeys` (as read at start) is empty,
// else the value of its first key as the file holds it now. When `nickname` differs from it byte
// for byte, User is removed and written again with the single entry nickname=nickname; otherwise
// nothing is written. Throws Exception("Unable to write to Names.prm") when the book cannot be
// written.
void storeNicknameIfChanged(TIniFile& book, const std::vector<std::string>& storedUserKeys,
                            std::string_view nickname);

}  // namespace lanchat
