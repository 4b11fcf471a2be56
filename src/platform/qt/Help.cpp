/*
 * Looks a help file up in an ordered list of directories and hands the first match to a viewer
 * callback; when no file is found, or the viewer fails, the user gets a notice through Dialogs
 * instead.
 */
#include "Help.h"

#include "Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace lanchat {

Help::Help(QStringList searchDirectories, Viewer viewer)
    : directories_(std::move(searchDirectories)), viewer_(std::move(viewer)) {}

Help Help::standard(const QString& profileDirectory) {
    // A desktop handler cannot be told a topic, so the context only selects nothing here.
    return Help({QCoreApplication::applicationDirPath(), profileDirectory},
                [](const QString& path, int /*context*/) {
                    // The viewer's result is whether the desktop accepted the URL; false makes
                    // show() give the no-viewer notice.
                    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                });
}

void Help::show(QWidget* parent, Dialogs& dialogs, const QString& fileName, int context) const {
    // Directories are tried in order and the first one holding a regular file wins; the search
    // stops there even when its viewer fails.
    for (const QString& dir : directories_) {
        const QFileInfo file(QDir(dir), fileName);
        if (!file.isFile())
            continue;
        if (!viewer_(file.absoluteFilePath(), context)) {
            dialogs.notice(parent, QStringLiteral("Справка недоступна: нет программы для просмотра "
                                                  "файла \"%1\".")
                                       .arg(fileName));
        }
        return;
    }
    dialogs.notice(parent,
                   QStringLiteral("Справка недоступна: файл \"%1\" не найден.").arg(fileName));
}

}  // namespace lanchat
