#pragma once

#include "platform/qt/Help.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace lanchat::testing {

// The help stand-in looking in one directory, with a viewer that records what it was asked for
// as "path#context".
struct RecordingHelp {
    explicit RecordingHelp(const std::filesystem::path& directory)
        : help({QString::fromStdString(directory.string())},
               [this](const QString& path, int context) {
                   requests << QStringLiteral("%1#%2").arg(path).arg(context);
                   return true;
               }) {}
    RecordingHelp(const RecordingHelp&) = delete;
    RecordingHelp& operator=(const RecordingHelp&) = delete;

    QStringList requests;
    Help help;
};

}  // namespace lanchat::testing
