#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace lanchat {

// The screen speaks Unicode, everything else 1251: these two are the only crossings.
QString toQString(std::string_view cp1251Bytes);
std::string toCp1251(const QString& text);

}  // namespace lanchat
