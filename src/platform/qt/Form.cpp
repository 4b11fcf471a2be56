/*
 * Helpers the designed windows share: centring a window on its screen's available area, and
 * binding F1 to context 20 of the program's help file.
 */
#include "Form.h"

#include "Dialogs.h"
#include "Help.h"

#include <QScreen>
#include <QShortcut>

namespace lanchat {

void centreOnScreen(QWidget* window) {
    // A window that is on no screen yet keeps its position.
    if (!window->screen()) return;
    const QRect area = window->screen()->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void bindHelpKey(QWidget* window, const Help* help, Dialogs* dialogs) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window, help, dialogs] {
        if (help && dialogs) help->show(window, *dialogs, QStringLiteral("help.hlp"), 20);
    });
}

}  // namespace lanchat
