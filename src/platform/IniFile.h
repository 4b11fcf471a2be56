#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The INI file behind the contact book. Text is Windows-1251 bytes, stored without conversion.
//
// File layout
// - Lines end with CR LF when written; LF alone and CR alone are also taken as line ends when read.
// - A line whose first byte is "[" is a section header; the name runs to the line's last "]" (or
//   to its end when there is none). Nothing before the "[" is allowed: an indented "[" is not a
//   header.
// - A line whose first byte is ";" is a comment. A line without "=" is not an entry. Both, blank
//   lines and lines before the first header are ignored when reading and kept as they are when
//   the file is rewritten.
// - Every other line is an entry: the key is the text before the first "=", the value the rest.
//   Nothing is trimmed and quote marks mean nothing: blanks and quotes around keys and values are
//   part of them, so whatever was written reads back byte for byte.
// - Section names and keys match with letter case ignored (cp1251::equalNoCase). Where a file
//   edited by hand holds a section or a key twice, the first one counts: later copies are neither
//   listed nor read nor written; RemoveSection removes every copy of the section and RemoveKey
//   every copy of the key in it, so that no stale copy comes to light.
//
// What a write does to unsafe bytes, so that no key or value can add or hide a line:
// - CR, LF and NUL in section names, keys and values are stored as blanks. The same mapping is
//   applied to the names given to every operation, so a name holding them still finds its entry.
// - A key whose first byte is "[", ";" or "\" is stored with a "\" in front, which reading drops.
//   Such keys thus read back exactly as written and are never taken for a header or a comment.
// - A "=" in a key ends the key: WriteValue(s, "a=b", v) stores the line "a=b=v", read back as key
//   "a" with value "b=v". The key "a=b" itself matches no entry, so when the section already has
//   an "a" the new line is a later copy that changes nothing that is read.
// - An empty key is an entry like any other: it is listed by ReadKeys and does not hide the keys
//   after it.
//
// Every operation reads the file afresh; there is no cache, so any number of objects on the same
// name agree. A write goes to a temporary file in the same directory, is flushed to the disk and
// renamed over the book, so the book is always either the old or the new one. A new book gets
// mode 0600; a rewritten one keeps its mode. A book that exists but cannot be read reads as empty
// and is never overwritten: writes to it fail.
namespace lanchat {

// The per-user directory of the book: $XDG_CONFIG_HOME/lanchat when that variable holds an
// absolute path, otherwise $HOME/.config/lanchat, with the home directory from the password
// database when HOME is not an absolute path. It is not created here.
std::filesystem::path profileDirectory();

class TIniFile {
  public:
    // A bare name lives in `directory`. Creating the object touches no file.
    explicit TIniFile(std::string fileName, std::filesystem::path directory = profileDirectory());

    // The name the object was created on ("Names.prm"), as named in "Unable to write to %s".
    const std::string& FileName() const { return fileName_; }
    std::filesystem::path Path() const;

    // The entry's value, cut to its first kMaxValue bytes, or `def` (as given) when the file,
    // section or entry is missing. Never fails.
    std::string ReadValue(std::string_view section, std::string_view key,
                          std::string_view def) const;

    // Replaces the entry's value where it stands (the key keeps its stored letter case), or adds
    // the entry after the section's last entry, adding the section at the end of the file and
    // creating the file and its directory where missing. Throws Exception("Unable to write to
    // <file name>") when the file cannot be written.
    void WriteValue(std::string_view section, std::string_view key, std::string_view value);

    // Empties `keys`, then appends the section's keys in file order, each key once, within the
    // listing bound: when the keys, each followed by one terminating byte, take more than
    // kMaxKeyListing bytes, only those in the first kMaxKeyListing - 1 bytes are listed, and a key
    // that crosses that point is listed cut short. Never fails.
    void ReadKeys(std::string_view section, std::vector<std::string>& keys) const;

    // Empties `sections`, then appends the file's section names in file order, each once.
    void ReadSections(std::vector<std::string>& sections) const;

    // Removes the section's header and all its lines. A missing section or file is no error and
    // writes nothing. Throws as WriteValue does when the file cannot be written.
    void RemoveSection(std::string_view section);

    // Removes the section's entry with that key. A missing entry writes nothing; a failure to
    // write is not reported.
    void RemoveKey(std::string_view section, std::string_view key);

    static constexpr size_t kMaxValue = 2047;
    static constexpr size_t kMaxKeyListing = 16383;

  private:
    std::string fileName_;
    std::filesystem::path directory_;
};

}  // namespace lanchat
