/*
 * Checks LongTimeFormat, which builds a formatter of hours, minutes and seconds from a locale's
 * strftime-style time pattern, its 12-hour pattern and its AM and PM designators. The first test
 * feeds patterns in directly. The second sets LC_ALL to real locales, reads the format from the
 * environment, and then restores the variable.
 */
#include "conversation/TimeFormat.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lanchat {
namespace {

TEST(LongTimeFormat, FollowsTheLocalesPattern) {
    struct Case {
        const char* tFmt;
        const char* ampmFmt;
        const char* am;
        const char* pm;
        int h, m, s;
        const char* expected;
    };
    const Case cases[] = {
        // 24-hour patterns
        {"%H:%M:%S", "", "", "", 9, 5, 7, "09:05:07"},
        {"%T", "", "", "", 14, 30, 0, "14:30:00"},
        {"%-H:%M:%S", "", "", "", 9, 5, 7, "9:05:07"},
        {"%k.%M.%S", "", "", "", 0, 0, 9, "0.00.09"},
        {"%H%M%S", "", "", "", 23, 59, 59, "23:59:59"},  // no separator given: ":"
        {"%OH h %M m %S", "", "", "", 8, 1, 2, "08 h 01 h 02"},
        // 12-hour patterns: 12, 1, 2 ... 11
        {"%r", "%I:%M:%S %p", "AM", "PM", 0, 15, 0, "12:15:00 AM"},
        {"%r", "%I:%M:%S %p", "AM", "PM", 12, 0, 0, "12:00:00 PM"},
        {"%l:%M:%S %p", "", "", "", 13, 4, 5, "1:04:05 pm"},  // no designators: am/pm
        {"%p %I:%M:%S", "", "\xE4\xEF", "\xEF\xEF", 23, 0, 0, "\xEF\xEF 11:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tFmt);
        const auto fmt = LongTimeFormat::parse(c.tFmt, c.ampmFmt, c.am, c.pm);
        EXPECT_EQ(fmt.format(c.h, c.m, c.s), c.expected);
    }
}

// The real locales of the C library, when they are installed.
TEST(LongTimeFormat, ReadsTheUsersTimeLocale) {
    struct Case {
        const char* locale;
        int h;
        const char* expected;
    };
    const Case cases[] = {
        {"C", 14, "14:30:00"},
        {"ru_RU.UTF-8", 14, "14:30:00"},
        {"en_US.UTF-8", 14, "02:30:00 PM"},
        {"en_US.UTF-8", 9, "09:30:00 AM"},
    };
    const char* saved = std::getenv("LC_ALL");
    // The value is copied at once, because a later setenv may invalidate the pointer getenv
    // returned.
    const std::string restore = saved ? saved : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(LongTimeFormat::fromEnvironment().format(c.h, 30, 0), c.expected);
    }
    if (saved) {
        setenv("LC_ALL", restore.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace
}  // namespace lanchat
