#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace lanchat {

class Dialogs;

// Our stand-in for the system help: asked for a topic (context number) of a help file given
// without a directory. The file is searched in a list of directories; a missing file, or one
// that no viewer opens, is told to the user in a notice instead of failing silently.
class Help {
  public:
    // Opens `path` at `context`; false when nothing could show it.
    using Viewer = std::function<bool(const QString& path, int context)>;

    Help(QStringList searchDirectories, Viewer viewer);

    // The program's own: next to the executable and in the user's profile directory, shown by
    // the desktop's handler for the file.
    static Help standard(const QString& profileDirectory);

    void show(QWidget* parent, Dialogs& dialogs, const QString& fileName, int context) const;

  private:
    QStringList directories_;
    Viewer viewer_;
};

}  // namespace lanchat
