/*
 * Tests TIniFile, a file of sections and key=value lines in 1251 text, on real files in a
 * temporary directory. Reads never create anything. Each write or removal rewrites the whole book,
 * keeps the order of sections and entries, and compares section and key names without regard to
 * letter case. Further tests feed in hostile names from the network and hand-edited files, and
 * force write failures through file modes, a file size limit and directories that cannot be made,
 * checking that the old book survives untouched. The last test checks how the profile directory
 * follows XDG_CONFIG_HOME, HOME and the password database.
 */
#include "TempDir.h"
#include "TestFiles.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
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

// Runs f and returns the what() of the Exception it throws, or "<nothing thrown>", so a missing
// throw shows up as a readable mismatch.
template <class F>
std::string thrownMessage(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

class IniFileTest : public ::testing::Test {
  protected:
    // Each call makes a new object on the same file.
    TIniFile book() const { return TIniFile("Names.prm", dir_); }
    fs::path bookPath() const { return dir_ / "Names.prm"; }

    std::string fileBytes() const { return readFile(bookPath()); }
    // Written in binary mode, so CR LF and lone CR bytes reach the file exactly as given.
    void putFile(const std::string& bytes) const {
        std::ofstream(bookPath(), std::ios::binary) << bytes;
    }
    std::vector<std::string> dirEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static Keys keysOf(const TIniFile& ini, std::string_view section) {
        // Seeded with a stale entry, so the test fails unless ReadKeys replaces the list rather
        // than appending to it.
        Keys keys{"left over"};
        ini.ReadKeys(section, keys);
        return keys;
    }
    static Keys sectionsOf(const TIniFile& ini) {
        Keys sections{"left over"};
        ini.ReadSections(sections);
        return sections;
    }

    testing::TempDir tmp_;
    const fs::path dir_ = tmp_.path();
};

TEST_F(IniFileTest, FirstStartReadsEmptyAndCreatesNothing) {
    // The directory lies two levels below the temporary one, and neither level exists yet.
    TIniFile ini("Names.prm", dir_ / "config" / "lanchat");
    EXPECT_EQ(ini.ReadValue("Names", "Bob", "Bob"), "Bob");
    EXPECT_EQ(keysOf(ini, "Names"), Keys{});
    EXPECT_EQ(sectionsOf(ini), Keys{});
    ini.RemoveKey("Names", "Bob");
    ini.RemoveSection("User");
    // A read, a listing and two removals on a missing file leave no directory behind.
    EXPECT_FALSE(fs::exists(dir_ / "config"));
}

TEST_F(IniFileTest, FirstWriteCreatesDirectoryAndPrivateFile) {
    const fs::path where = dir_ / "config" / "lanchat";
    TIniFile ini("Names.prm", where);
    EXPECT_EQ(ini.FileName(), "Names.prm");
    EXPECT_EQ(ini.Path(), where / "Names.prm");

    ini.WriteValue("Names", w("Бухгалтерия"), "BUH01");
    EXPECT_EQ(readFile(where / "Names.prm"), crlf({"[Names]", "Бухгалтерия=BUH01"}));
    struct stat st {};
    ASSERT_EQ(::stat((where / "Names.prm").c_str(), &st), 0);
    // The book is created readable and writable by its owner only, and each new directory
    // accessible by its owner only. Masking with 07777 drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((dir_ / "config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(IniFileTest, KeepsSectionsAndEntriesInWriteOrder) {
    TIniFile ini = book();
    ini.WriteValue("Names", w("Бухгалтерия"), "BUH01");
    ini.WriteValue("User", w("Склад"), w("Склад"));
    // "names" matches the existing Names section, so the entry goes there rather than into a new
    // section after User.
    ini.WriteValue("names", w("Шеф"), "192.168.1.10");  // joins Names, before User
    EXPECT_EQ(fileBytes(),
              crlf({"[Names]", "Бухгалтерия=BUH01", "Шеф=192.168.1.10", "[User]", "Склад=Склад"}));

    // The same key in other letter case: the value changes where it stands, the key keeps its
    // spelling.
    ini.WriteValue("NAMES", w("бУХГАЛТЕРИЯ"), "BUH02");
    EXPECT_EQ(fileBytes(),
              crlf({"[Names]", "Бухгалтерия=BUH02", "Шеф=192.168.1.10", "[User]", "Склад=Склад"}));
    EXPECT_EQ(keysOf(ini, "Names"), (Keys{w("Бухгалтерия"), w("Шеф")}));

    // A removed section comes back at the end.
    ini.RemoveSection("Names");
    ini.WriteValue("Names", w("Шеф"), "PC2");
    // After RemoveSection, the next write to Names starts a new section at the end of the file.
    EXPECT_EQ(fileBytes(), crlf({"[User]", "Склад=Склад", "[Names]", "Шеф=PC2"}));
    EXPECT_EQ(sectionsOf(ini), (Keys{"User", "Names"}));

    ini.RemoveKey("names", w("шеф"));
    // Removing the last key leaves the section header standing on its own.
    EXPECT_EQ(fileBytes(), crlf({"[User]", "Склад=Склад", "[Names]"}));
}

TEST_F(IniFileTest, LooksUpWithLetterCaseIgnored) {
    putFile(crlf({"[Names]", "Шеф=192.168.1.10", "Ёлка=PC-YO", "Ґанок=PC-G", "bob=BOB01",
                  "Empty=", "[User]", "Me=Me"}));
    const TIniFile ini = book();
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Names", "Шеф", "192.168.1.10"}, {"nAMES", "шЕФ", "192.168.1.10"},
        {"Names", "ёЛКА", "PC-YO"},       {"Names", "Елка", "default"},  // Е is not Ё
        {"Names", "ґАНОК", "PC-G"},       {"Names", "BOB", "BOB01"},
        {"Names", "Empty", ""},  // an empty value, not the default
        {"Names", "Me", "default"},       {"User", "Шеф", "default"},
        {"Contacts", "Шеф", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadValue(w(c.section), w(c.key), "default"), w(c.expected))
            << c.section << "/" << c.key;
}

TEST_F(IniFileTest, ValuesReadBackCutTo2047Bytes) {
    TIniFile ini = book();
    // One byte under, at, over and far over the 2047-byte read limit. The stored value is longer
    // than what comes back.
    for (size_t length : {2046u, 2047u, 2048u, 5000u}) {
        std::string value;
        for (size_t i = 0; i < length; ++i)
            value.push_back(static_cast<char>('a' + i % 26));
        ini.WriteValue("Names", "Long", value);
        EXPECT_EQ(ini.ReadValue("Names", "Long", ""), value.substr(0, 2047)) << length;
    }
    // The default is returned as given.
    const std::string longDefault(3000, 'd');
    EXPECT_EQ(ini.ReadValue("Names", "Nobody", longDefault), longDefault);
}

TEST_F(IniFileTest, KeyListingStopsAtItsBound) {
    // 163 keys of 99 bytes take 16,300 bytes with their terminating bytes; the rows vary what
    // follows them.
    Keys first;
    for (int i = 0; i < 163; ++i) {
        // The four-digit number keeps each key distinct and in order, and padding with 'x' to 99
        // bytes gives every key the same size.
        std::string key = std::to_string(1000 + i) + "-";
        key.resize(99, 'x');
        first.push_back(key);
    }
    struct Case {
        size_t lastLength;        // a key of this many "L"s follows the 163
        const char* more;         // then this key, if any
        bool duplicateFirst;      // the first key is repeated in capitals before the last
        size_t listedLastLength;  // how much of the last key is listed
    };
    const Case cases[] = {
        {82, nullptr, false, 82},  // 16,383 bytes: everything fits
        {82, nullptr, true, 82},   // a repeated key is not listed and takes no room
        {83, nullptr, false, 82},  // one byte over: the last key crosses and is cut
        {200, "zz", false, 82},    // a long key is cut at the bound, the key after it dropped
        {81, "zz", false, 81},     // the last key ends with its terminator at the bound
        {81, "z", false, 81},      // only the key starting right at the bound is dropped
        {82, "zz", false, 82},     // the text fits, its terminator does not: listed whole
    };
    for (const auto& c : cases) {
        std::string file = "[Names]\r\n";
        for (const auto& key : first)
            file += key + "=v\r\n";
        // Five characters plus 94 capital X's make 99 bytes, the same as the first key apart from
        // letter case, so the book counts it as that key.
        if (c.duplicateFirst) file += "1000-" + std::string(94, 'X') + "=v\r\n";
        const std::string last(c.lastLength, 'L');
        file += last + "=v\r\n";
        if (c.more) file += std::string(c.more) + "=v\r\n";
        putFile(file);

        const Keys keys = keysOf(book(), "Names");
        // There are always 164 keys: the 163 fixed ones and the last, whatever the case cuts or
        // drops after it.
        ASSERT_EQ(keys.size(), 164u) << c.lastLength;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), keys.begin()));
        EXPECT_EQ(keys.back(), last.substr(0, c.listedLastLength)) << c.lastLength;
    }
}

TEST_F(IniFileTest, EmptyKeyIsListedAndHidesNothing) {
    putFile(crlf({"[Names]", "Ann=PC1", "=PC0", "Bob=PC2"}));
    TIniFile ini = book();
    EXPECT_EQ(keysOf(ini, "Names"), (Keys{"Ann", "", "Bob"}));
    // An empty key is an ordinary key. It can be read, overwritten where it stands and removed,
    // and the keys around it stay.
    EXPECT_EQ(ini.ReadValue("Names", "", "none"), "PC0");

    ini.WriteValue("Names", "", "PC9");
    ini.WriteValue("Names", "Cid", "PC3");
    EXPECT_EQ(fileBytes(), crlf({"[Names]", "Ann=PC1", "=PC9", "Bob=PC2", "Cid=PC3"}));

    ini.RemoveKey("Names", "");
    EXPECT_EQ(keysOf(ini, "Names"), (Keys{"Ann", "Bob", "Cid"}));
}

TEST_F(IniFileTest, EqualsSignEndsTheKey) {
    TIniFile ini = book();
    ini.WriteValue("Names", "a=b", "PC");
    // The key is written as given, but on reading the first "=" ends it. The entry becomes key "a"
    // with value "b=PC", and the name "a=b" no longer finds it.
    EXPECT_EQ(fileBytes(), crlf({"[Names]", "a=b=PC"}));
    EXPECT_EQ(keysOf(ini, "Names"), Keys{"a"});
    EXPECT_EQ(ini.ReadValue("Names", "a", ""), "b=PC");
    EXPECT_EQ(ini.ReadValue("Names", "a=b", "none"), "none");
}

// Nicknames come from the network. Whatever their bytes, writing one adds exactly one entry, and
// removing that entry gives back the book as it was.
TEST_F(IniFileTest, HostileNamesAddExactlyTheirOwnEntry) {
    const std::string original = crlf({"[Names]", "Alice=PC1", "[User]", "Me=Me"});
    using namespace std::string_literals;
    struct Case {
        const char* label;
        std::string key;
        std::string value;
        std::optional<std::string> listedKey;  // none: no new key may appear
        std::string readValue;
    };
    // Each CR, LF or NUL in a key or value is stored as one blank, so a name cannot start a line
    // of its own. Brackets, semicolons, backslashes, quotes and blanks are kept, and an "=" in a
    // key ends it.
    const Case cases[] = {
        {"CR LF and a header", "Eve\r\n[User]", "x", "Eve  [User]", "x"},
        {"LF and an entry", "Bob\nAlice=evil", "x", "Bob Alice", "evil=x"},
        {"lone CR", "Bob\r", "x", "Bob ", "x"},
        {"NUL", "Bo\0b"s, "x", "Bo b", "x"},
        {"header", "[User]", "x", "[User]", "x"},
        {"header and more", "[Evil]x", "x", "[Evil]x", "x"},
        {"indented header", " [Evil]", "x", " [Evil]", "x"},
        {"closing bracket", "]", "x", "]", "x"},
        {"comment", ";Bob", "x", ";Bob", "x"},
        {"escape byte", "\\Bob", "x", "\\Bob", "x"},
        {"escape then header", "\\[x", "x", "\\[x", "x"},
        {"blanks around", "  Bob \t", "x", "  Bob \t", "x"},
        {"equals sign", "Zed=1", "x", "Zed", "1=x"},
        {"equals sign first", "=", "x", "", "=x"},
        {"equals sign on a stored key", "Alice=evil", "x", std::nullopt, "PC1"},
        {"empty", "", "x", "", "x"},
        {"high and control bytes", "\x98\xFF\xA8\x1A\x7F", "x", "\x98\xFF\xA8\x1A\x7F", "x"},
        {"value with lines", "Val", "PC\r\n[Evil]\r\nx=y", "Val", "PC  [Evil]  x=y"},
        {"value with NUL", "Val", "a\0b"s, "Val", "a b"},
        {"value with quotes and blanks", "Val", " \"PC\" ;c ", "Val", " \"PC\" ;c "},
        {"value like a header", "Val", "[Evil]", "Val", "[Evil]"},
        {"empty value", "Val", "", "Val", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        putFile(original);
        TIniFile ini = book();
        ini.WriteValue("Names", c.key, c.value);

        // Whatever was written, the sections and the User entry stay exactly as they were.
        EXPECT_EQ(sectionsOf(ini), (Keys{"Names", "User"}));
        EXPECT_EQ(keysOf(ini, "User"), Keys{"Me"});
        EXPECT_EQ(ini.ReadValue("User", "Me", ""), "Me");
        Keys names{"Alice"};
        if (c.listedKey) names.push_back(*c.listedKey);
        EXPECT_EQ(keysOf(ini, "Names"), names);
        // Alice keeps PC1 in every case, even when the new key would read back as Alice.
        EXPECT_EQ(ini.ReadValue("Names", "Alice", ""), c.listedKey ? "PC1" : c.readValue);
        if (!c.listedKey) continue;
        EXPECT_EQ(ini.ReadValue("Names", *c.listedKey, "none"), c.readValue);
        // The name as given finds its entry too, unless "=" cut it.
        const bool cut = c.key.find('=') != std::string::npos;
        EXPECT_EQ(ini.ReadValue("Names", c.key, "none"), cut ? "none" : c.readValue);

        ini.RemoveKey("Names", *c.listedKey);
        // Removing the listed key brings back the exact original bytes, which shows the write
        // added one line and changed nothing else.
        EXPECT_EQ(fileBytes(), original);
    }
}

TEST_F(IniFileTest, HostileSectionNamesStayOneSection) {
    TIniFile ini = book();
    ini.WriteValue("A]\r\n[B", "k", "v");
    ini.WriteValue("[C]", "k", "v");
    // The CR LF in a section name becomes two blanks, and the brackets stay inside the name.
    EXPECT_EQ(sectionsOf(ini), (Keys{"A]  [B", "[C]"}));
    // Line feeds in a name that is read are blanked the same way, so "\n\n" finds the section
    // stored from "\r\n".
    EXPECT_EQ(ini.ReadValue("A]\n\n[B", "k", ""), "v");
    EXPECT_EQ(keysOf(ini, "[C]"), Keys{"k"});
}

TEST_F(IniFileTest, FileEditedByHand) {
    putFile(
        "; written by hand\n"
        "stray=before any header\n"
        "\n"
        "[Names]\n"
        "Bob = PC1\n"
        "Quoted=\"PC 2\"\r\n"
        "no equals sign\n"
        "; Carol=PC9\n"
        "  [Indented]=x\n"
        "BOB =second\n"
        "Dave=PC4\rEve=PC5\n"
        "\n"
        "[names]\n"
        "Zed=PC6\n"
        "[User]\n"
        "Me=Me");
    TIniFile ini = book();
    EXPECT_EQ(sectionsOf(ini), (Keys{"Names", "User"}));
    // Blanks around a key are part of it. Lines without "=", and ";" lines, are not listed. A lone
    // CR ends a line. A later key equal apart from letter case ("BOB ") is not listed again.
    EXPECT_EQ(keysOf(ini, "Names"), (Keys{"Bob ", "Quoted", "  [Indented]", "Dave", "Eve"}));
    EXPECT_EQ(ini.ReadValue("Names", "bob ", ""), " PC1");  // the first of a key counts
    EXPECT_EQ(ini.ReadValue("Names", "Bob", "none"), "none");
    EXPECT_EQ(ini.ReadValue("Names", "Quoted", ""), "\"PC 2\"");
    EXPECT_EQ(ini.ReadValue("Names", "Zed", "none"), "none");  // only the first [Names] counts
    EXPECT_EQ(ini.ReadValue("Names", "stray", "none"), "none");
    EXPECT_EQ(ini.ReadValue("User", "Me", ""), "Me");

    // A write changes one line; the rest stays, with CR LF line ends.
    ini.WriteValue("Names", "Frank", "PC7");
    // Frank goes after the section's last entry and before the blank line that ends it, and the
    // lone CR between Dave and Eve is written as its own CR LF line end.
    EXPECT_EQ(fileBytes(), crlf({"; written by hand", "stray=before any header", "", "[Names]",
                                 "Bob = PC1", "Quoted=\"PC 2\"", "no equals sign", "; Carol=PC9",
                                 "  [Indented]=x", "BOB =second", "Dave=PC4", "Eve=PC5",
                                 "Frank=PC7", "", "[names]", "Zed=PC6", "[User]", "Me=Me"}));

    // Removing a key removes its later copy too, so that it does not come back.
    ini.RemoveKey("Names", "bob ");
    EXPECT_EQ(keysOf(ini, "Names"), (Keys{"Quoted", "  [Indented]", "Dave", "Eve", "Frank"}));
    ini.RemoveSection("NAMES");
    // RemoveSection drops both [Names] and the later [names] together with the lines under them.
    EXPECT_EQ(fileBytes(),
              crlf({"; written by hand", "stray=before any header", "", "[User]", "Me=Me"}));
}

TEST_F(IniFileTest, ObjectsOnOneNameAgree) {
    TIniFile a = book();
    const TIniFile b = book();
    a.WriteValue("Names", "Bob", "PC1");
    EXPECT_EQ(b.ReadValue("Names", "Bob", ""), "PC1");
    // An object built from a std::string name reaches the same file.
    TIniFile(std::string("Names.prm"), dir_).WriteValue("Names", "bob", "PC2");
    // a sees the value another object wrote after a's own write.
    EXPECT_EQ(a.ReadValue("Names", "Bob", ""), "PC2");
    a.RemoveKey("Names", "Bob");
    EXPECT_EQ(keysOf(b, "Names"), Keys{});
}

TEST_F(IniFileTest, WriteReplacesTheBookWholeAndKeepsItsMode) {
    TIniFile ini = book();
    ini.WriteValue("Names", "Bob", "PC1");
    // The mode differs from the one a new book gets, so the check below shows that the rewrite
    // carries the mode over.
    ASSERT_EQ(::chmod(bookPath().c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(bookPath().c_str(), &before), 0);

    ini.WriteValue("Names", "Ann", "PC2");
    struct stat after {};
    ASSERT_EQ(::stat(bookPath().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(dirEntries(), Keys{"Names.prm"});  // no temporary file left
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
    fs::create_directory(dir_ / "real");
    std::ofstream(dir_ / "real" / "book.ini", std::ios::binary) << crlf({"[Names]", "Bob=PC1"});
    // A relative link target resolves against the directory that holds the link.
    fs::create_symlink("real/book.ini", bookPath());
    book().WriteValue("Names", "Ann", "PC2");
    EXPECT_TRUE(fs::is_symlink(bookPath()));
    EXPECT_EQ(fileBytes(), crlf({"[Names]", "Bob=PC1", "Ann=PC2"}));
}

// Lowers the largest file this process may write, so that writing a new book fails partway
// through, for any user including root.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered, so the destructor can raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Ignoring SIGXFSZ makes an oversized write fail with an error instead of ending the
        // process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

TEST_F(IniFileTest, FailedWriteLeavesTheOldBook) {
    std::string original = "[Names]\r\n";
    for (int i = 0; i < 20; ++i)
        original += "Contact" + std::to_string(i) + "=192.168.1." + std::to_string(i) + "\r\n";
    original += "[User]\r\nMe=Me\r\n";
    putFile(original);
    TIniFile ini = book();
    {
        // 64 bytes is far below the size of the book, so writing the new copy stops partway
        // through.
        const FileSizeLimit limit(64);
        EXPECT_EQ(thrownMessage([&] { ini.WriteValue("Names", "Bob", "PC1"); }),
                  "Unable to write to Names.prm");
        EXPECT_EQ(thrownMessage([&] { ini.RemoveSection("User"); }),
                  "Unable to write to Names.prm");
        // RemoveKey reports no failure, although Contact3 stays in the file, as the check below
        // shows.
        EXPECT_NO_THROW(ini.RemoveKey("Names", "Contact3"));
    }
    EXPECT_EQ(fileBytes(), original);
    // The failed writes leave no temporary file behind.
    EXPECT_EQ(dirEntries(), Keys{"Names.prm"});
}

TEST_F(IniFileTest, DirectoryThatCannotBeCreated) {
    putFile("");
    // The directory path runs through the regular file that putFile just made, so it can never be
    // created.
    TIniFile ini("Names.prm", bookPath() / "lanchat");  // under a regular file
    EXPECT_EQ(thrownMessage([&] { ini.WriteValue("Names", "Bob", "PC1"); }),
              "Unable to write to Names.prm");
    EXPECT_NO_THROW(ini.RemoveKey("Names", "Bob"));
    EXPECT_NO_THROW(ini.RemoveSection("Names"));  // nothing to remove
    EXPECT_EQ(ini.ReadValue("Names", "Bob", "none"), "none");
}

TEST_F(IniFileTest, DirectoryWithoutWriteAccess) {
    putFile(crlf({"[Names]", "Bob=PC1", "[User]", "Me=Me"}));
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    // For a user the mode does not restrict, the failure cannot be forced, so the test is skipped.
    if (::access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "file modes do not restrict this user";
    TIniFile ini = book();
    EXPECT_EQ(thrownMessage([&] { ini.WriteValue("Names", "Ann", "PC2"); }),
              "Unable to write to Names.prm");
    EXPECT_EQ(thrownMessage([&] { ini.RemoveSection("User"); }), "Unable to write to Names.prm");
    EXPECT_NO_THROW(ini.RemoveKey("Names", "Bob"));
    EXPECT_EQ(fileBytes(), crlf({"[Names]", "Bob=PC1", "[User]", "Me=Me"}));
}

TEST_F(IniFileTest, ReadOnlyBookIsNotReplaced) {
    putFile(crlf({"[Names]", "Bob=PC1"}));
    ASSERT_EQ(::chmod(bookPath().c_str(), 0444), 0);
    if (::access(bookPath().c_str(), W_OK) == 0)
        GTEST_SKIP() << "file modes do not restrict this user";
    TIniFile ini = book();
    EXPECT_EQ(thrownMessage([&] { ini.WriteValue("Names", "Ann", "PC2"); }),
              "Unable to write to Names.prm");
    // RemoveKey neither throws nor changes the read-only book.
    ini.RemoveKey("Names", "Bob");
    EXPECT_EQ(fileBytes(), crlf({"[Names]", "Bob=PC1"}));
}

TEST_F(IniFileTest, BookThatCannotBeReadIsNeverOverwritten) {
    // A directory stands where the book should be, so it can be neither read nor replaced. The
    // entry inside it shows afterwards that it was not removed.
    fs::create_directory(bookPath());
    fs::create_directory(bookPath() / "keep");
    TIniFile ini = book();
    EXPECT_EQ(ini.ReadValue("Names", "Bob", "none"), "none");
    EXPECT_EQ(keysOf(ini, "Names"), Keys{});
    EXPECT_EQ(thrownMessage([&] { ini.WriteValue("Names", "Bob", "PC1"); }),
              "Unable to write to Names.prm");
    EXPECT_TRUE(fs::is_directory(bookPath() / "keep"));
}

// Sets or unsets an environment variable for one scope.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value unsets the variable.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the old value, or unsets the variable when there was none.
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ProfileDirectory, FollowsXdgThenHome) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const fs::path fromPasswd = fs::path(pw->pw_dir) / ".config" / "lanchat";
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // Only an absolute XDG_CONFIG_HOME counts. An empty or relative one falls back to HOME's
    // .config, and a missing or relative HOME falls back to the home directory in the password
    // database.
    const Case cases[] = {
        {"/cfg/x", "/users/u", "/cfg/x/lanchat"},
        {"relative/cfg", "/users/u", "/users/u/.config/lanchat"},
        {"", "/users/u", "/users/u/.config/lanchat"},
        {nullptr, "/users/u", "/users/u/.config/lanchat"},
        {nullptr, nullptr, fromPasswd},
        {nullptr, "relative", fromPasswd},
    };
    for (const auto& c : cases) {
        const EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        const EnvVar home("HOME", c.home);
        EXPECT_EQ(profileDirectory(), c.expected)
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
        // A TIniFile built without a directory uses the profile directory.
        EXPECT_EQ(TIniFile("Names.prm").Path(), c.expected / "Names.prm");
    }
}

}  // namespace
}  // namespace lanchat
