#pragma once

#include <QWidget>

#include <filesystem>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace lanchat {

class Dialogs;
class Help;
class TIniFile;

// The main window: lays out the designed controls, binds their events and runs the start and
// closing sequences. What Send, Add, Delete, Hide and an incoming message do lives elsewhere;
// the handlers here only call it.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // What the window needs from outside, injected so that tests can replace it.
    struct Services {
        std::filesystem::path profileDirectory;  // where the contact book lives
        Dialogs* dialogs = nullptr;
        const Help* help = nullptr;
    };

    explicit TForm1(Services services, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, under their designed names.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Button1;   // Exit
    QPushButton* Button2;   // Send, the default button
    QPlainTextEdit* Memo1;  // message log
    QPlainTextEdit* Memo2;  // compose box
    QLineEdit* Edit1;       // own nickname
    QListWidget* ListBox1;  // contacts
    QPushButton* Button3;   // Add computer
    QPushButton* Button4;   // Delete computer
    QPushButton* Button5;   // Hide
    QPushButton* Button6;   // Clear
    QListWidget* ListBox2;  // never shown: the stored own nicknames as read at start
    QAction* send1;         // Ctrl+S
    QAction* N1;            // Ctrl+M

    // Handlers, bound to their controls' events.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void TrayIcon1DblClick();
    void send1Click();
    void N1Click();
    void N2Click();
    void FormCreate();
    void FormClose();

    TIniFile& book() { return *book_; }
    Dialogs& dialogs() { return *services_.dialogs; }

  signals:
    // The closing sequence went through: the application should terminate.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void bindEvents();
    // Runs a handler the way the window runs every handler: a failure goes to the error box.
    bool handle(const std::function<void()>& handler);

    Services services_;
    std::unique_ptr<TIniFile> book_;
    bool centred_ = false;
};

}  // namespace lanchat
