#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lanchat {

// The program's failures: an exception that carries only its message (1251 bytes). Handlers let
// it go up to the window, which shows it in the error box; ClassName() names it in the box that
// reports a failure during start-up.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual std::string_view ClassName() const { return "Exception"; }
};

// A list index out of range ("List index out of bounds (-1)").
class EStringListError : public Exception {
  public:
    using Exception::Exception;
    std::string_view ClassName() const override { return "EStringListError"; }
};

// The error box shows a message with a full stop added when its last character has a higher code
// than "." (letters and digits get one; ".", "!" and the like do not).
std::string withErrorBoxStop(std::string_view message);

// The start-up failure box adds a full stop unless the message already ends with one.
std::string withTrailingStop(std::string_view message);

}  // namespace lanchat
