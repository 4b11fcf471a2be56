/*
 * Implements the real message boxes: error, notice and ask each build one modal QMessageBox
 * through runBox, set to plain text and given a default button, and wait until the user closes it.
 */
#include "Dialogs.h"

#include <QMessageBox>

namespace lanchat {

QString applicationTitle() {
    return QStringLiteral("Общение по сети");
}

namespace {

// Returns what exec() reports, the standard button that closed the box; ask counts only Yes as
// true, so every other way of closing reads as No.
int runBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& message,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, message, buttons, parent);
    // Texts from the contact book and the network are never markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

}  // namespace

void MessageBoxes::error(QWidget* parent, const QString& message) {
    runBox(parent, QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok,
           QMessageBox::Ok);
}

void MessageBoxes::notice(QWidget* parent, const QString& message, const QString& caption) {
    // An empty caption falls back to the application title, so a notice with no caption and one
    // with an empty caption look the same.
    runBox(parent, QMessageBox::NoIcon, caption.isEmpty() ? applicationTitle() : caption, message,
           QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxes::ask(QWidget* parent, const QString& caption, const QString& message) {
    return runBox(parent, QMessageBox::NoIcon, caption, message, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace lanchat
