/*
 * Parses one request step by step through FromLength, From, TextLength, Text and Done. Feed gives
 * each step at most Wanted() bytes, and finishLength turns a full length into the next step. Once
 * state_ leaves NeedMore for Complete or Malformed, Feed takes nothing more.
 */
#include "transport/RequestParser.h"

#include <algorithm>

#include "transport/WireFormat.h"

namespace lanchat {

std::size_t TRequestParser::Wanted() const {
    switch (step_) {
        case Step::FromLength:
        case Step::TextLength:
            return wire::kLengthWidth - length_.size();
        case Step::From:
            return fieldSize_ - from_.size();
        case Step::Text:
            return fieldSize_ - text_.size();
        case Step::Done:
            break;
    }
    return 0;
}

void TRequestParser::finishLength() {
    const auto value = wire::textToInt(length_);
    length_.clear();
    if (!value) {
        state_ = State::Malformed;
        step_ = Step::Done;
        return;
    }
    const bool fromStep = step_ == Step::FromLength;
    if (*value <= 0) {
        // An empty field: nothing follows its length.
        step_ = fromStep ? Step::TextLength : Step::Done;
    } else {
        fieldSize_ = static_cast<std::size_t>(*value);
        step_ = fromStep ? Step::From : Step::Text;
    }
    // An empty text field ends the request here, without waiting for another byte.
    if (step_ == Step::Done) state_ = State::Complete;
}

std::size_t TRequestParser::Feed(std::string_view bytes) {
    std::size_t taken = 0;
    while (state_ == State::NeedMore && taken < bytes.size()) {
        // Example: with Wanted() at 5 and 3 bytes left, Feed takes those 3; the step stays where
        // it is and the next Feed supplies the other 2.
        const std::size_t n = std::min(Wanted(), bytes.size() - taken);
        const std::string_view piece = bytes.substr(taken, n);
        taken += n;
        switch (step_) {
            case Step::FromLength:
            case Step::TextLength:
                length_.append(piece);
                if (length_.size() == wire::kLengthWidth) finishLength();
                break;
            case Step::From:
                from_.append(piece);
                // fieldSize_ is set again from the text's length before the Text step uses it.
                if (from_.size() == fieldSize_) step_ = Step::TextLength;
                break;
            case Step::Text:
                text_.append(piece);
                if (text_.size() == fieldSize_) {
                    step_ = Step::Done;
                    state_ = State::Complete;
                }
                break;
            case Step::Done:
                break;
        }
    }
    return taken;
}

}  // namespace lanchat
