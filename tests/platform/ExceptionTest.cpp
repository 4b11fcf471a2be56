/*
 * Checks the two full-stop rules for error texts on a fixed set of cases. withErrorBoxStop leaves
 * an empty text, or one ending in ".", "!" or ")", as it is. withTrailingStop adds a stop unless
 * the text already ends in ".", even to an empty text.
 */
#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace lanchat {
namespace {

TEST(ErrorText, FullStopRules) {
    struct Case {
        const char* message;
        const char* errorBox;
        const char* startup;
    };
    const Case cases[] = {
        {"Connection Failed", "Connection Failed.", "Connection Failed."},
        {"10061:Connection refused", "10061:Connection refused.", "10061:Connection refused."},
        {"Unknown Error No. 7", "Unknown Error No. 7.", "Unknown Error No. 7."},
        {"Done.", "Done.", "Done."},
        {"Stop!", "Stop!", "Stop!."},
        {"List index out of bounds (-1)", "List index out of bounds (-1)",
         "List index out of bounds (-1)."},
        {"\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0.", "\xCE\xF8\xE8\xE1\xEA\xE0."},
        {"", "", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withErrorBoxStop(c.message), c.errorBox) << c.message;
        EXPECT_EQ(withTrailingStop(c.message), c.startup) << c.message;
    }
}

}  // namespace
}  // namespace lanchat
