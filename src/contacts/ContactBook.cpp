/*
 * Thin wrappers over TIniFile that keep the book's two sections: Names maps nickname to computer,
 * and User holds the own nickname. readUserKeys is meant to be called at start, and its result is
 * passed later to storeNicknameIfChanged, which compares it with the value the file holds at that
 * later moment.
 */
#include "ContactBook.h"

#include <utility>

namespace lanchat {

TIniFile openContactBook(std::filesystem::path directory) {
    return TIniFile(std::string(kBookFileName), std::move(directory));
}

std::vector<std::string> contactNicknames(const TIniFile& book) {
    std::vector<std::string> nicknames;
    book.ReadKeys(kNamesSection, nicknames);
    return nicknames;
}

std::string lookUpComputer(const TIniFile& book, std::string_view nickname) {
    // The nickname is also the default, so a contact missing from Names is sent to a computer of
    // that name.
    return book.ReadValue(kNamesSection, nickname, nickname);
}

void storeContact(TIniFile& book, std::string_view nickname, std::string_view computer) {
    book.WriteValue(kNamesSection, nickname, computer);
}

void removeContact(TIniFile& book, std::string_view nickname) {
    book.RemoveKey(kNamesSection, nickname);
}

std::vector<std::string> readUserKeys(const TIniFile& book) {
    std::vector<std::string> keys;
    book.ReadKeys(kUserSection, keys);
    return keys;
}

std::string storedNickname(const TIniFile& book) {
    const std::vector<std::string> keys = readUserKeys(book);
    return keys.empty() ? std::string() : keys.front();
}

void storeNicknameIfChanged(TIniFile& book, const std::vector<std::string>& storedUserKeys,
                            std::string_view nickname) {
    std::string stored;
    if (!storedUserKeys.empty()) {
        const std::string& first = storedUserKeys.front();
        // The value under the first key is compared, not the key; when the value is absent, the
        // key itself stands in.
        stored = book.ReadValue(kUserSection, first, first);
    }
    if (stored == nickname)
        return;
    // Removing the whole section first leaves User with exactly one entry after the write.
    book.RemoveSection(kUserSection);
    book.WriteValue(kUserSection, nickname, nickname);
}

}  // namespace lanchat
