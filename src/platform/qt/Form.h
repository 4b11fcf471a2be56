#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace lanchat {

class Dialogs;
class Help;

// What the program's designed windows share.

// A control of the design: made on `parent` with its designed name and bounds.
template <typename W>
W* place(QWidget* parent, const char* name, QRect bounds) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(bounds);
    return widget;
}

// Centres a window on its screen.
void centreOnScreen(QWidget* window);

// F1 anywhere in `window` asks `help` for the windows' topic, context 20 of "help.hlp".
void bindHelpKey(QWidget* window, const Help* help, Dialogs* dialogs);

}  // namespace lanchat
