/*
 * Keeps a 1251 INI file under the user's configuration directory and reads it afresh from disk on
 * every call. Each line becomes a Line that keeps its original text and is classified as header,
 * entry or other, so comments and layout survive a rewrite. Sections and keys match with letter
 * case ignored, and a lookup uses the first section of a name. A change rebuilds the whole text
 * with CRLF line ends and puts it in place through replaceFile. Text headed into the file first
 * passes through safeText, and keys that would read as a header or comment get a leading
 * backslash.
 */
#include "IniFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "Cp1251.h"
#include "Exception.h"

namespace lanchat {
namespace fs = std::filesystem;

namespace {

// ---- names -----------------------------------------------------------------------------------

bool isAbsolute(const char* value) {
    return value != nullptr && value[0] == '/';
}

// HOME comes first, then the password database entry for the current user, then "/"; only a value
// starting with "/" counts.
fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); isAbsolute(home))
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && isAbsolute(pw->pw_dir))
        return pw->pw_dir;
    // No home at all: a fixed place all the same, where writes fail plainly.
    return "/";
}

// ---- lines -----------------------------------------------------------------------------------

enum class Kind { Other, Header, Entry };

// One line of the file; name and eq are filled only for headers and entries.
struct Line {
    std::string text;  // without its line end
    Kind kind = Kind::Other;
    std::string name;  // a header's section name or an entry's key, as the caller sees it
    size_t eq = 0;     // an entry's first "="
};

// A key starting with "[", ";" or this byte is written with this byte in front and read back
// without it: key "[x" is stored as \[x=... and read as "[x".
constexpr char kKeyEscape = '\\';

// CR, LF and NUL would end or split a line; they are stored as blanks.
std::string safeText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return out;
}

bool keyNeedsEscape(std::string_view key) {
    return !key.empty() && (key.front() == '[' || key.front() == ';' || key.front() == kKeyEscape);
}

Line classify(std::string text) {
    Line line;
    line.text = std::move(text);
    const std::string_view t = line.text;
    if (t.empty() || t.front() == ';')
        return line;
    if (t.front() == '[') {
        // The last "]" closes the name, so "[a]b]" names section "a]b"; with no "]", the name is
        // the rest of the line.
        const size_t close = t.rfind(']');
        line.kind = Kind::Header;
        line.name =
            std::string(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1));
        return line;
    }
    // The first "=" splits key from value, so "a=b=c" has key "a" and value "b=c"; nothing is
    // trimmed, so "a = b" has key "a ".
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return line;
    line.kind = Kind::Entry;
    line.eq = eq;
    std::string_view key = t.substr(0, eq);
    if (!key.empty() && key.front() == kKeyEscape)
        key.remove_prefix(1);
    line.name = std::string(key);
    return line;
}

Line headerLine(std::string_view section) {
    // Going through classify gives the new line the same kind and name that a reread would give
    // it.
    return classify("[" + safeText(section) + "]");
}

Line entryLine(std::string_view key, std::string_view value) {
    std::string text;
    const std::string safeKey = safeText(key);
    if (keyNeedsEscape(safeKey))
        text.push_back(kKeyEscape);
    text += safeKey;
    text.push_back('=');
    text += safeText(value);
    return classify(std::move(text));
}

// CR, LF and CRLF each end one line; a line end at the very end adds no empty line, while "a", LF,
// LF, "b" gives three lines with an empty middle one.
std::vector<Line> splitLines(std::string_view bytes) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(classify(std::string(bytes.substr(start))));
            break;
        }
        lines.push_back(classify(std::string(bytes.substr(start, end - start))));
        start = end + 1;
        // A CR directly followed by LF is one line end, not two.
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    return lines;
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& line : lines) {
        out += line.text;
        // Every line ends in CRLF, the last one too, so any rewrite turns every line end in the
        // file into CRLF.
        out += "\r\n";
    }
    return out;
}

// ---- sections ----------------------------------------------------------------------------------

// The first section of a name: its header line and the end of its lines (the next header).
struct Block {
    size_t header;
    size_t end;
};

size_t nextHeader(const std::vector<Line>& lines, size_t from) {
    while (from < lines.size() && lines[from].kind != Kind::Header)
        ++from;
    return from;
}

std::optional<Block> findSection(const std::vector<Line>& lines, std::string_view safeName) {
    for (size_t i = nextHeader(lines, 0); i < lines.size(); i = nextHeader(lines, i + 1)) {
        // The first matching section wins; later sections of the same name are reached only by
        // RemoveSection.
        if (cp1251::equalNoCase(lines[i].name, safeName))
            return Block{i, nextHeader(lines, i + 1)};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line>& lines, const Block& block,
                              std::string_view safeKey) {
    for (size_t i = block.header + 1; i < block.end; ++i) {
        if (lines[i].kind == Kind::Entry && cp1251::equalNoCase(lines[i].name, safeKey))
            return i;
    }
    return std::nullopt;
}

// Lowers every byte, so the sets in ReadKeys and ReadSections count "Foo" and "FOO" once.
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(cp1251::toLower(static_cast<unsigned char>(c)));
    return out;
}

// ---- the file ----------------------------------------------------------------------------------

enum class State { Missing, Read, Unreadable };

// Missing and Unreadable both carry no lines; only WriteValue tells them apart.
struct Contents {
    State state = State::Missing;
    std::vector<Line> lines;
};

Contents load(const fs::path& path) {
    Contents contents;
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat check then turns away as
    // not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // No file, or a path component that is not a directory, counts as Missing, so reads give
        // their defaults and a write starts a new file; any other open failure counts as
        // Unreadable.
        contents.state = errno == ENOENT || errno == ENOTDIR ? State::Missing : State::Unreadable;
        return contents;
    }
    contents.state = State::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                contents.state = State::Read;
                contents.lines = splitLines(bytes);
                break;
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
    return contents;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Creates a missing directory and its missing parents, private to the user as the XDG base
// directory rules ask.
bool makeDirectories(const fs::path& dir) {
    struct stat st {};
    // An existing path succeeds only as a directory; an empty path, a file name with no directory,
    // needs nothing.
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0)
        return dir.empty() || S_ISDIR(st.st_mode);
    // Parents are made first; the recursion stops at the root, whose parent is itself.
    if (dir.parent_path() != dir && !makeDirectories(dir.parent_path()))
        return false;
    // EEXIST counts as success, for a directory made by another process in the meantime.
    return ::mkdir(dir.c_str(), S_IRWXU) == 0 || errno == EEXIST;
}

// Replaces the file at `path` with `bytes` all at once: a temporary file beside it, flushed to the
// disk, then renamed over it. Returns false when any step fails; the old file is then untouched.
bool replaceFile(const fs::path& path, std::string_view bytes) {
    // Write through a symbolic link rather than replace it.
    fs::path target = path;
    std::error_code ec;
    // Errors are left in ec rather than thrown; when the link cannot be resolved, the link itself
    // is replaced.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        const fs::path resolved = fs::canonical(path, ec);
        if (!ec)
            target = resolved;
    }

    // A new file is private to the user; an existing one keeps its permission bits.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // A file that could not be opened for writing is not replaced either.
        if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)
            return false;
        mode = st.st_mode & 07777;
    }

    // The temporary file goes in the target's own directory, so the rename never crosses file
    // systems.
    const fs::path dir = target.parent_path();
    if (!makeDirectories(dir))
        return false;

    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp fills in the XXXXXX in place and creates the file exclusively.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data reaches the disk before the rename, so the target name never shows a partly written
    // file.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself last; the new book is in place either way.
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

fs::path profileDirectory() {
    // XDG_CONFIG_HOME is used only when it is absolute; otherwise the directory goes under
    // ~/.config.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); isAbsolute(config))
        return fs::path(config) / "lanchat";
    return homeDirectory() / ".config" / "lanchat";
}

TIniFile::TIniFile(std::string fileName, fs::path directory)
    : fileName_(std::move(fileName)), directory_(std::move(directory)) {}

fs::path TIniFile::Path() const {
    return directory_ / fileName_;
}

std::string TIniFile::ReadValue(std::string_view section, std::string_view key,
                                std::string_view def) const {
    // A missing or unreadable file, section or key all give `def`.
    const Contents contents = load(Path());
    const auto block = findSection(contents.lines, safeText(section));
    if (!block)
        return std::string(def);
    const auto entry = findKey(contents.lines, *block, safeText(key));
    if (!entry)
        return std::string(def);
    const Line& line = contents.lines[*entry];
    // The value is everything after the first "=", cut to at most kMaxValue bytes.
    return line.text.substr(line.eq + 1, kMaxValue);
}

void TIniFile::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
    Contents contents = load(Path());
    // Refusing here keeps a file that could not be read from being replaced by one that holds only
    // the new entry; a Missing file starts empty.
    if (contents.state == State::Unreadable)
        throw Exception("Unable to write to " + fileName_);
    std::vector<Line>& lines = contents.lines;
    const std::string safeSection = safeText(section);
    if (const auto block = findSection(lines, safeSection)) {
        if (const auto entry = findKey(lines, *block, safeText(key))) {
            Line& line = lines[*entry];
            // The stored key text is kept, escape and spelling included, and only the value is
            // replaced.
            line = classify(line.text.substr(0, line.eq) + "=" + safeText(value));
        } else {
            // A new key goes after the block's last entry, ahead of trailing comments or blank
            // lines: under [S] with a=1 then ;note, it lands between a=1 and ;note; with no
            // entries, it goes right after the header.
            size_t at = block->header + 1;
            for (size_t i = at; i < block->end; ++i) {
                if (lines[i].kind == Kind::Entry)
                    at = i + 1;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entryLine(key, value));
        }
    } else {
        // With no such section, a new one is appended at the end of the file in the caller's
        // spelling.
        lines.push_back(headerLine(safeSection));
        lines.push_back(entryLine(key, value));
    }
    if (!replaceFile(Path(), joinLines(lines)))
        throw Exception("Unable to write to " + fileName_);
}

// Lists the distinct keys of the first section of the name in file order, keeping the first
// spelling, within kMaxKeyListing bytes that count one terminating byte per key.
void TIniFile::ReadKeys(std::string_view section, std::vector<std::string>& keys) const {
    keys.clear();
    const Contents contents = load(Path());
    const auto block = findSection(contents.lines, safeText(section));
    if (!block)
        return;
    std::unordered_set<std::string> seen;
    size_t used = 0;  // bytes of the listing so far, each key with its terminating byte
    for (size_t i = block->header + 1; i < block->end; ++i) {
        const Line& line = contents.lines[i];
        if (line.kind != Kind::Entry || !seen.insert(folded(line.name)).second)
            continue;
        keys.push_back(line.name);
        used += line.name.size() + 1;
        if (used > kMaxKeyListing)
            break;
    }
    if (used <= kMaxKeyListing)
        return;
    // Over the bound: keep what lies in the first kMaxKeyListing - 1 bytes.
    constexpr size_t room = kMaxKeyListing - 1;
    // With a bound of 10: "abcd" and "efgh" make used 10 and "ij" makes 13; room is 9 and "ij"
    // starts at 10, so "ij" is dropped and start falls to 5, the start of "efgh", which is then
    // cut to min(4, 9 - 5) = 4 bytes.
    size_t start = used - keys.back().size() - 1;  // where the last key begins
    while (start >= room) {
        keys.pop_back();
        start -= keys.back().size() + 1;
    }
    keys.back().resize(std::min(keys.back().size(), room - start));
}

void TIniFile::ReadSections(std::vector<std::string>& sections) const {
    // Distinct section names in file order, keeping the first spelling; a missing or unreadable
    // file gives none.
    sections.clear();
    const Contents contents = load(Path());
    std::unordered_set<std::string> seen;
    for (const Line& line : contents.lines) {
        if (line.kind == Kind::Header && seen.insert(folded(line.name)).second)
            sections.push_back(line.name);
    }
}

void TIniFile::RemoveSection(std::string_view section) {
    Contents contents = load(Path());
    std::vector<Line>& lines = contents.lines;
    const std::string safeSection = safeText(section);
    bool removed = false;
    // findSection returns only the first match, so this repeats until no section of the name is
    // left; each one goes from its header up to the next header.
    while (const auto block = findSection(lines, safeSection)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(block->header),
                    lines.begin() + static_cast<std::ptrdiff_t>(block->end));
        removed = true;
    }
    // The file is rewritten only when something was removed; an unreadable file has no lines, so
    // nothing is removed and nothing is thrown.
    if (removed && !replaceFile(Path(), joinLines(lines)))
        throw Exception("Unable to write to " + fileName_);
}

void TIniFile::RemoveKey(std::string_view section, std::string_view key) {
    try {
        Contents contents = load(Path());
        std::vector<Line>& lines = contents.lines;
        const auto block = findSection(lines, safeText(section));
        if (!block)
            return;
        const std::string safeKey = safeText(key);
        size_t end = block->end;
        bool removed = false;
        // Every entry of the key in the first section is removed; end shrinks with each erase so
        // the search stays inside the block.
        while (const auto entry = findKey(lines, Block{block->header, end}, safeKey)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*entry));
            --end;
            removed = true;
        }
        // The result of replaceFile is not checked; a failed write goes unreported, like any
        // exception here.
        if (removed)
            replaceFile(Path(), joinLines(lines));
    } catch (...) {
        // Not reported, by design: the caller goes on as if the entry were gone.
    }
}

}  // namespace lanchat
