#pragma once

#include "platform/Cp1251.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace lanchat::testing {

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a file, making its directory first.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// UTF-8 source text as the 1251 bytes the program holds.
inline std::string w(const char* utf8) {
    return cp1251::fromUtf8(utf8);
}

// The bytes of a book whose lines are given in UTF-8, each ended with CR LF.
inline std::string crlf(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines)
        out += w(line) + "\r\n";
    return out;
}

}  // namespace lanchat::testing
