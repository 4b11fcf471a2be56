#pragma once

#include <string>
#include <string_view>

namespace lanchat {

// The time of day in the user's long time format: hours, separator, minutes, separator,
// seconds, and in a 12-hour locale the morning or afternoon designator.
struct LongTimeFormat {
    std::string separator = ":";
    bool leadingZero = false;  // hours below 10 written with two digits
    bool twelveHour = false;
    bool designatorFirst = false;
    std::string am = "am";
    std::string pm = "pm";

    // From the strftime-style time formats of a locale: `timeFormat` is its time format
    // (T_FMT), `ampmFormat` its 12-hour format (T_FMT_AMPM), `am`/`pm` its designators; an
    // empty designator falls back to "am"/"pm".
    static LongTimeFormat parse(std::string_view timeFormat, std::string_view ampmFormat,
                                std::string_view am, std::string_view pm);

    // The format of the user's time locale (LC_ALL, LC_TIME, LANG), as the C library sees it
    // now; "C" when that locale is not installed. Texts come back in 1251.
    static LongTimeFormat fromEnvironment();

    // For example 9:05:07, 14:30:00 or 2:30:00 pm. Hours 0..23.
    std::string format(int hours, int minutes, int seconds) const;
};

}  // namespace lanchat
