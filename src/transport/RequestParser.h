#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lanchat {

// Reads one request (see WireFormat.h) from bytes as they arrive, in pieces of any size. It
// never takes a byte beyond the request: Wanted() tells how many bytes the current step still
// lacks, so a reader that asks for exactly that many leaves whatever follows unread.
//
// A length that does not convert makes the request Malformed. A length of zero or below means
// an empty field, with no bytes behind it.
class TRequestParser {
  public:
    enum class State { NeedMore, Complete, Malformed };

    // Takes bytes from the front of `bytes` up to the end of the request or until it turns
    // Malformed; returns how many it took.
    std::size_t Feed(std::string_view bytes);

    State GetState() const { return state_; }
    std::size_t Wanted() const;

    const std::string& From() const { return from_; }
    const std::string& Text() const { return text_; }

  private:
    enum class Step { FromLength, From, TextLength, Text, Done };

    void finishLength();

    State state_ = State::NeedMore;
    Step step_ = Step::FromLength;
    std::string length_;         // digits of the length being read
    std::size_t fieldSize_ = 0;  // byte count of the field being read
    std::string from_;
    std::string text_;
};

}  // namespace lanchat
