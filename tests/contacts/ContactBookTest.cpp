/*
 * Tests the contact book functions on a real file in a temporary directory. openContactBook gives
 * a TIniFile on Names.prm, the lookup and listing calls read its Names and User sections, and
 * storeContact, removeContact and storeNicknameIfChanged write it. Each test lays down the exact
 * file bytes with putFile and compares the result byte for byte with fileBytes, CR LF line ends
 * included. The nickname test follows the window's order: User keys are read at open and the
 * changed check is made at close.
 */
#include "TempDir.h"
#include "TestFiles.h"
#include "contacts/ContactBook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/Exception.h"

namespace lanchat {
namespace {

using testing::crlf;
using testing::readFile;
using testing::w;

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;

class ContactBookTest : public ::testing::Test {
  protected:
    fs::path bookPath() const { return dir_ / kBookFileName; }
    // Returns empty when the book file does not exist, which lets a test tell a book that was
    // never created from one created empty.
    std::optional<std::string> fileBytes() const {
        if (!fs::exists(bookPath())) return std::nullopt;
        return readFile(bookPath());
    }
    void putFile(const std::string& bytes) const {
        std::ofstream(bookPath(), std::ios::binary) << bytes;
    }

    testing::TempDir tmp_;
    // Initialised after tmp_, because members are initialised in declaration order.
    const fs::path dir_ = tmp_.path();
};

TEST_F(ContactBookTest, FirstStartShowsNothingAndCreatesNothing) {
    const TIniFile book = openContactBook(dir_);
    EXPECT_EQ(book.FileName(), "Names.prm");
    EXPECT_EQ(contactNicknames(book), Keys{});
    EXPECT_EQ(readUserKeys(book), Keys{});
    EXPECT_EQ(storedNickname(book), "");
    // With no entry, the nickname itself serves as the computer name.
    EXPECT_EQ(lookUpComputer(book, "Bob"), "Bob");
    // Reading alone never creates the file.
    EXPECT_FALSE(fileBytes());
}

TEST_F(ContactBookTest, LooksUpComputers) {
    putFile(crlf(
        {"[Names]", "Бухгалтерия=BUH01", "Шеф=192.168.1.10", "Пустой=", "[User]", "Склад=PC9"}));
    const TIniFile book = openContactBook(dir_);
    // Only Names keys are contact nicknames; the User entry does not appear among them.
    EXPECT_EQ(contactNicknames(book), (Keys{w("Бухгалтерия"), w("Шеф"), w("Пустой")}));
    struct Case {
        const char* nickname;
        const char* computer;
    };
    const Case cases[] = {
        {"Шеф", "192.168.1.10"}, {"шЕФ", "192.168.1.10"},
        {"Пустой", ""},      // an empty computer, not the nickname
        {"Склад", "Склад"},  // User is not searched
        {"Никто", "Никто"},  // no entry: the nickname itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookUpComputer(book, w(c.nickname)), w(c.computer)) << c.nickname;
}

TEST_F(ContactBookTest, StoresAndRemovesContacts) {
    TIniFile book = openContactBook(dir_);
    storeContact(book, w("Шеф"), "PC1");
    storeContact(book, "Bob", "PC2");
    // The key is matched without regard to letter case. The value PC3 replaces PC1 where it
    // stands, and the first spelling of the key is kept.
    storeContact(book, w("ШЕФ"), "PC3");  // the same contact in other letter case
    EXPECT_EQ(fileBytes(), crlf({"[Names]", "Шеф=PC3", "Bob=PC2"}));
    removeContact(book, w("шеф"));
    // Removing a contact that is not there is not an error.
    removeContact(book, "Nobody");
    EXPECT_EQ(contactNicknames(book), Keys{"Bob"});
}

TEST_F(ContactBookTest, NicknameBoxShowsTheFirstUserKey) {
    struct Case {
        const char* file;
        const char* shown;
    };
    const Case cases[] = {
        {"[Names]\r\nBob=PC1\r\n", ""},
        {"[User]\r\nBob=Robert\r\n", "Bob"},  // the key, not the value
        {"[User]\r\nAnn=Ann\r\nBob=Bob\r\n", "Ann"},
        {"[User]\r\n=\r\nBob=Bob\r\n", ""},  // an emptied nickname
    };
    for (const auto& c : cases) {
        putFile(c.file);
        // Each case overwrites the same file and opens a fresh book, so nothing carries over from
        // the case before.
        EXPECT_EQ(storedNickname(openContactBook(dir_)), c.shown) << c.file;
    }
}

// The close rule, run as the window runs it: the User keys read at start, the nickname box's text
// at close.
TEST_F(ContactBookTest, StoresTheNicknameOnlyWhenChanged) {
    struct Case {
        const char* label;
        std::optional<std::string> before;  // none: no book
        const char* nickname;
        std::optional<std::string> after;  // none: the book is not touched
    };
    const Case cases[] = {
        {"empty box, no book", std::nullopt, "", std::nullopt},
        {"first nickname", std::nullopt, "Склад", crlf({"[User]", "Склад=Склад"})},
        {"unchanged", crlf({"[Names]", "Bob=PC1", "[User]", "Склад=Склад"}), "Склад", std::nullopt},
        {"letter case changed", crlf({"[User]", "Склад=Склад", "[Names]", "Bob=PC1"}), "склад",
         crlf({"[Names]", "Bob=PC1", "[User]", "склад=склад"})},
        {"Latin letter case changed", crlf({"[User]", "Bob=Bob"}), "bob",
         crlf({"[User]", "bob=bob"})},
        {"emptied", crlf({"[User]", "Bob=Bob"}), "", crlf({"[User]", "="})},
        {"still empty", crlf({"[User]", "="}), "", std::nullopt},
        {"empty box, book without User", crlf({"[Names]", "Bob=PC1"}), "", std::nullopt},
        {"value edited by hand", crlf({"[User]", "Bob=Robert"}), "Bob",
         crlf({"[User]", "Bob=Bob"})},
        {"several entries, first kept", crlf({"[User]", "Ann=Ann", "Bob=Bob"}), "Ann",
         std::nullopt},
        {"several entries collapse", crlf({"[User]", "Ann=Ann", "Bob=Bob"}), "Bob",
         crlf({"[User]", "Bob=Bob"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the file left by the previous case, so a case without `before` starts with no
        // book at all.
        fs::remove(bookPath());
        struct stat before {};
        if (c.before) {
            putFile(*c.before);
            // Sets both the access and the modification time to a fixed past second, so any
            // rewrite during the case shows up as a changed mtime as well as a changed inode.
            const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, bookPath().c_str(), old, 0), 0);
            ASSERT_EQ(::stat(bookPath().c_str(), &before), 0);
        }
        TIniFile book = openContactBook(dir_);
        const Keys userKeys = readUserKeys(book);  // at start

        storeNicknameIfChanged(book, userKeys, w(c.nickname));

        if (c.after) {
            EXPECT_EQ(fileBytes(), *c.after);
        } else if (!c.before) {
            EXPECT_FALSE(fs::exists(dir_ / kBookFileName));
        } else {
            struct stat after {};
            ASSERT_EQ(::stat(bookPath().c_str(), &after), 0);
            // The same inode and mtime prove the book was neither replaced nor rewritten when the
            // nickname did not change.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(fileBytes(), *c.before);
        }
    }
}

TEST_F(ContactBookTest, ComparesWithTheValueAtCloseNotAtStart) {
    putFile(crlf({"[User]", "Bob=Bob"}));
    TIniFile book = openContactBook(dir_);
    const Keys userKeys = readUserKeys(book);
    TIniFile other = openContactBook(dir_);
    // A second object writes the same file in between. "Bob" no longer equals the stored "Robert",
    // so the close writes Bob=Bob back.
    other.WriteValue(kUserSection, "Bob", "Robert");  // changed while the program ran

    storeNicknameIfChanged(book, userKeys, "Bob");
    EXPECT_EQ(fileBytes(), crlf({"[User]", "Bob=Bob"}));
}

TEST_F(ContactBookTest, UnwritableBookFailsTheClose) {
    std::ofstream(dir_ / "file") << "";
    // The directory path runs under a regular file, so it can never be created and the write must
    // fail.
    TIniFile book = openContactBook(dir_ / "file" / "lanchat");
    try {
        storeNicknameIfChanged(book, {}, "Bob");
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        // The message names only the file, not its full path.
        EXPECT_STREQ(e.what(), "Unable to write to Names.prm");
    }
}

}  // namespace
}  // namespace lanchat
