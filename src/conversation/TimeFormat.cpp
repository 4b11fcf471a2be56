/*
 * Reduces the C library's locale time format to the few fields the program uses to write a long
 * time: hour padding, 12- or 24-hour clock, the hour-minute separator and the AM/PM designators.
 * fromEnvironment reads the locale's strings and hands them to parse. parse expands composite
 * conversions, lists them with conversions(), and inspects only the first hour, minute and
 * designator conversion. format then builds hours, minutes and seconds from those fields alone, so
 * any other text in the locale format is dropped.
 */
#include "TimeFormat.h"

#include "platform/Cp1251.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <vector>

namespace lanchat {
namespace {

// Expands the composite conversions so that each field shows as its own conversion.
std::string expand(std::string_view fmt, std::string_view ampmFormat) {
    std::string out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        // A lone "%" at the very end is copied as plain text.
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out.push_back(fmt[i]);
            continue;
        }
        const char c = fmt[++i];
        if (c == 'T') {
            out += "%H:%M:%S";
        } else if (c == 'R') {
            out += "%H:%M";
        } else if (c == 'r') {
            // %r takes the locale's 12-hour format. When that format is empty or itself contains
            // %r, the fixed "%I:%M:%S %p" is used instead. The recursive call passes an empty
            // am/pm format, so any nested %r also falls back and the recursion stops.
            out += ampmFormat.empty() || ampmFormat.find("%r") != std::string_view::npos
                       ? std::string("%I:%M:%S %p")
                       : expand(ampmFormat, {});
        } else {
            // Every other conversion, "%%" included, is copied unchanged for conversions() to
            // read.
            out.push_back('%');
            out.push_back(c);
        }
    }
    return out;
}

struct Conversion {
    size_t begin = std::string::npos;  // where the "%" stands
    size_t end = std::string::npos;    // one past the conversion letter
    char flag = 0;                     // "-", "_", "0" or none
    char letter = 0;
};

// The conversions of an expanded format, in order; "%%" is a literal.
std::vector<Conversion> conversions(const std::string& fmt) {
    std::vector<Conversion> found;
    for (size_t i = 0; i + 1 < fmt.size(); ++i) {
        if (fmt[i] != '%')
            continue;
        size_t j = i + 1;
        if (fmt[j] == '%') {
            i = j;
            continue;
        }
        Conversion c;
        c.begin = i;
        if (fmt[j] == '-' || fmt[j] == '_' || fmt[j] == '0')
            c.flag = fmt[j++];
        // E and O modifiers are skipped, so "%OH" counts as an H conversion.
        if (j < fmt.size() && (fmt[j] == 'E' || fmt[j] == 'O'))
            ++j;
        // A format that ends after a flag or modifier has no letter, and the scan ends there.
        if (j >= fmt.size())
            break;
        c.letter = fmt[j];
        c.end = j + 1;
        found.push_back(c);
        i = j;
    }
    return found;
}

}  // namespace

LongTimeFormat LongTimeFormat::parse(std::string_view timeFormat, std::string_view ampmFormat,
                                     std::string_view am, std::string_view pm) {
    LongTimeFormat result;
    const std::string fmt = expand(timeFormat, ampmFormat);
    const std::vector<Conversion> conv = conversions(fmt);

    const Conversion* hour = nullptr;
    const Conversion* minute = nullptr;
    const Conversion* designator = nullptr;
    for (const Conversion& c : conv) {
        switch (c.letter) {
            case 'H':
            case 'k':
            case 'I':
            case 'l':
                // Only the first conversion of each kind counts; a later "%H", for example, is
                // ignored.
                if (!hour)
                    hour = &c;
                break;
            case 'M':
                if (!minute)
                    minute = &c;
                break;
            case 'p':
            case 'P':
                if (!designator)
                    designator = &c;
                break;
            default:
                break;
        }
    }
    if (hour) {
        const bool spacePadded = hour->letter == 'k' || hour->letter == 'l';
        // The hour gets a leading zero unless its letter pads with spaces or the "-" or "_" flag
        // is given; an explicit "0" flag forces it. For example, "%_H" gives no zero and "%0l"
        // gives a zero.
        result.leadingZero = !spacePadded && hour->flag != '-' && hour->flag != '_';
        if (hour->flag == '0')
            result.leadingZero = true;
        result.twelveHour = hour->letter == 'I' || hour->letter == 'l';
    }
    // No text between hours and minutes: the colon.
    if (hour && minute && minute->begin > hour->end) {
        result.separator = fmt.substr(hour->end, minute->begin - hour->end);
    }
    if (result.twelveHour) {
        // For "%p %I:%M:%S" the designator stands before the hour, so format writes it first.
        result.designatorFirst = designator && hour && designator->begin < hour->begin;
        // An empty am or pm string from the locale keeps the default already in result.
        if (!am.empty())
            result.am = std::string(am);
        if (!pm.empty())
            result.pm = std::string(pm);
    }
    return result;
}

LongTimeFormat LongTimeFormat::fromEnvironment() {
    // The empty name takes LC_TIME from the environment; when that locale cannot be made, "C" is
    // used.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
        loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    // LC_CTYPE decides the encoding of the texts the C library hands back; ask for UTF-8 ones.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", loc);
    if (utf8 != static_cast<locale_t>(nullptr))
        loc = utf8;
    const auto text = [loc](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
    // The format strings are parsed as returned; only the designators, which end up in the shown
    // text, are converted to 1251.
    LongTimeFormat result = parse(text(T_FMT), text(T_FMT_AMPM), cp1251::fromUtf8(text(AM_STR)),
                                  cp1251::fromUtf8(text(PM_STR)));
    freelocale(loc);
    return result;
}

std::string LongTimeFormat::format(int hours, int minutes, int seconds) const {
    int shown = hours;
    if (twelveHour) {
        // On the 12-hour clock, hour 0 shows as 12, 13 as 1, and 12 stays 12.
        shown = hours % 12;
        if (shown == 0)
            shown = 12;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, leadingZero ? "%02d" : "%d", shown);
    std::string time = buf;
    std::snprintf(buf, sizeof buf, "%02d", minutes);
    // Minutes and seconds always have two digits. For hours 21, minutes 5 and seconds 7, on a
    // 12-hour clock without a leading zero, the result is "9:05:07" followed by a space and pm.
    time += separator + buf;
    std::snprintf(buf, sizeof buf, "%02d", seconds);
    time += separator + buf;
    if (!twelveHour)
        return time;
    // Hours 0 to 11 take am; 12 to 23 take pm.
    const std::string& designator = hours < 12 ? am : pm;
    std::string out;
    if (designatorFirst) {
        out.append(designator).append(1, ' ').append(time);
    } else {
        out.append(time).append(1, ' ').append(designator);
    }
    return out;
}

}  // namespace lanchat
