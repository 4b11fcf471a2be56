#pragma once

#include <QDialog>

#include <filesystem>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace lanchat {

class Dialogs;
class Help;

// The add-computer dialog: a nickname and its computer. OK lists the nickname at the end of the
// main window's contact list and stores the pair in the contact book; Cancel and the close box
// store nothing. Without a computer name OK only says so and leaves the dialog open. Neither
// button is the default or the cancel button: Enter presses only a focused button, Escape does
// nothing.
//
// Each opening is a new dialog, so both boxes start empty; open it with exec() and let it go
// when exec() returns.
class TForm2 : public QDialog {
    Q_OBJECT

  public:
    struct Services {
        std::filesystem::path profileDirectory;  // where the contact book lives
        Dialogs* dialogs = nullptr;
        const Help* help = nullptr;
    };

    // `contacts` is the main window's contact list, which OK appends to.
    TForm2(QListWidget* contacts, Services services, QWidget* parent = nullptr);

    // Controls, under their designed names.
    QLabel* Label2;        // "Имя пользователя"
    QLineEdit* Edit1;      // the contact's nickname
    QLabel* Label1;        // "Имя компьютера"
    QLineEdit* Edit2;      // the contact's computer: a name or a dotted IPv4 address
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cancel

    // OK. Throws when the book cannot be written; the nickname, already listed, stays listed.
    void Button1Click();
    // Cancel.
    void Button2Click();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QListWidget* contacts_;
    Services services_;
};

}  // namespace lanchat
