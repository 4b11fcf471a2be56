#include "AddComp.h"

#include "contacts/ContactBook.h"
#include "platform/IniFile.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Form.h"
#include "platform/qt/Handler.h"
#include "platform/qt/Help.h"
#include "platform/qt/QtText.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <utility>

namespace lanchat {
namespace {

constexpr int kClientWidth = 257;
constexpr int kClientHeight = 97;

QPushButton* button(QWidget* parent, const char* name, QRect bounds, const QString& text) {
    auto* b = place<QPushButton>(parent, name, bounds);
    b->setText(text);
    // No default button: in a QDialog an auto-default button becomes the default while focused
    // and would take Enter from the boxes.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, QRect bounds) {
    auto* e = place<QLineEdit>(parent, name, bounds);
    e->setMaxLength(32767);  // the widest a line edit goes; the boxes have no limit of their own
    return e;
}

}  // namespace

TForm2::TForm2(QListWidget* contacts, Services services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      contacts_(contacts),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Добавить компьютер"));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    Label2 = place<QLabel>(this, "Label2", {16, 16, 96, 13});
    Label2->setText(QStringLiteral("Имя пользователя"));
    Edit1 = edit(this, "Edit1", {16, 32, 105, 21});
    Label1 = place<QLabel>(this, "Label1", {144, 16, 88, 13});
    Label1->setText(QStringLiteral("Имя компьютера"));
    Edit2 = edit(this, "Edit2", {144, 32, 105, 21});
    // "ОК" in Cyrillic letters.
    Button1 = button(this, "Button1", {16, 64, 89, 25}, QStringLiteral("ОК"));
    Button2 = button(this, "Button2", {112, 64, 89, 25}, QStringLiteral("Отмена"));
    for (QLabel* l : {Label1, Label2})
        l->setTextFormat(Qt::PlainText);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);
    Edit1->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] {
        if (services_.dialogs) runHandler(*services_.dialogs, this, [this] { Button1Click(); });
    });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    bindHelpKey(this, services_.help, services_.dialogs);
}

void TForm2::Button1Click() {
    // The book object of this press alone.
    TIniFile book = openContactBook(services_.profileDirectory);
    if (Edit2->text().isEmpty()) {
        // Nothing is listed or stored; the dialog stays open for the computer name.
        services_.dialogs->notice(this, QStringLiteral("Введите имя компьютера."));
        Edit2->setFocus();
        return;
    }
    // Listed first, then stored: when the write fails the nickname stays listed for this run and
    // the dialog stays open.
    contacts_->addItem(Edit1->text());
    storeContact(book, toCp1251(Edit1->text()), toCp1251(Edit2->text()));
    accept();
}

void TForm2::Button2Click() {
    reject();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Escape:
                // There is no cancel button.
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Only a focused button takes Enter; there is no default button.
                if (auto* b = qobject_cast<QPushButton*>(focusWidget())) b->click();
                return;
            default:
                break;
        }
    }
    QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
}

}  // namespace lanchat
