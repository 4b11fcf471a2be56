/*
 * Tests TRequestParser, which reads a request made of two fields, sender then text, each given as
 * a four-character length and then that many bytes. `check` runs every case once for each point at
 * which the input can be split into two Feed calls, and adds up the bytes each call reports taken.
 * The second test feeds field by field and watches `Wanted`, the number of bytes the parser asks
 * for next.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/RequestParser.h"

namespace lanchat {
namespace {

using State = TRequestParser::State;

// One expected outcome: the final state, both fields when the state is Complete, and the total
// bytes that Feed reports taken.
struct Case {
    std::string bytes;
    State state;
    std::string from;
    std::string text;
    std::size_t consumed;
};

// Feeds the bytes whole, then split at every point, and expects the same outcome each time.
void check(const Case& c) {
    // `cut` runs up to and including the size, so both an empty first piece and an empty second
    // piece are tried; a 16-byte case gives 17 runs.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
        TRequestParser p;
        std::size_t taken = p.Feed(std::string_view(c.bytes).substr(0, cut));
        // The rest is offered only while the parser still wants bytes, so once it is Complete or
        // Malformed the count stops where the request ended; this is why the TRAILING case expects
        // 16.
        if (p.GetState() == State::NeedMore) taken += p.Feed(std::string_view(c.bytes).substr(cut));
        EXPECT_EQ(p.GetState(), c.state) << c.bytes << " cut " << cut;
        EXPECT_EQ(taken, c.consumed) << c.bytes << " cut " << cut;
        if (c.state == State::Complete) {
            EXPECT_EQ(p.From(), c.from) << c.bytes;
            EXPECT_EQ(p.Text(), c.text) << c.bytes;
            EXPECT_EQ(p.Wanted(), 0u);
        }
    }
}

TEST(RequestParser, ReadsRequestsInAnyPieces) {
    // Lengths follow the text-to-integer rule: "  02" and "+003" read as 2 and 3, and "$003" reads
    // as hex, so 4+2+4+3 gives 13. "12ab" is no number and stops at 4, and "12  " stops at 4+3+4 =
    // 11.
    const Case cases[] = {
        {"0003abc0005hello", State::Complete, "abc", "hello", 16},
        {"00000000", State::Complete, "", "", 8},
        {"-0010000", State::Complete, "", "", 8},  // a negative length is an empty field
        {"  02ab$003xyz", State::Complete, "ab", "xyz", 13},
        {"0x02ab+003xyz", State::Complete, "ab", "xyz", 13},
        {"0003abc0005helloTRAILING", State::Complete, "abc", "hello", 16},  // the rest unread
        {"0002\r\n0004\r\n\r\n", State::Complete, "\r\n", "\r\n\r\n", 14},
        {std::string("0001\0"
                     "0001\0",
                     10),
         State::Complete, std::string(1, '\0'), std::string(1, '\0'), 10},
        {"12abhello", State::Malformed, "", "", 4},
        {"0003abc12  rest", State::Malformed, "", "", 11},
        {"0003abc0005hel", State::NeedMore, "", "", 14},
        {"000", State::NeedMore, "", "", 3},
        {"", State::NeedMore, "", "", 0},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(RequestParser, LongestFieldsAndWhatItWants) {
    const std::string from(9999, 'f');
    const std::string text(9999, '\xe9');
    TRequestParser p;
    // A fresh parser asks for a four-character length, then for the field's length, and after the
    // partial "99" only for the 2 characters still missing.
    EXPECT_EQ(p.Wanted(), 4u);
    p.Feed("9999");
    EXPECT_EQ(p.Wanted(), 9999u);
    p.Feed(from);
    EXPECT_EQ(p.Wanted(), 4u);
    p.Feed("99");
    EXPECT_EQ(p.Wanted(), 2u);
    p.Feed("99");
    p.Feed(text);
    ASSERT_EQ(p.GetState(), State::Complete);
    EXPECT_EQ(p.From(), from);
    EXPECT_EQ(p.Text(), text);
    // Once complete, the parser takes no further bytes.
    EXPECT_EQ(p.Feed("more"), 0u);
}

}  // namespace
}  // namespace lanchat
