#pragma once

#include <QTime>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace lanchat {

class Conversation;
class Dialogs;
class Help;
class TIniFile;
class TMsgListener;
class TMsgSender;
class TTrayIcon;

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
        int listenPort = 560;  // where messages arrive; 0 takes a free port (tests)
        int sendPort = 560;    // where messages go
        std::function<QTime()> clock = [] { return QTime::currentTime(); };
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
    std::unique_ptr<TMsgListener> MsgListener1;
    std::unique_ptr<TMsgSender> MsgSender1;  // from the design; every send has a sender of its own
    TTrayIcon* TrayIcon1;                    // hidden at start; minimising hides to the tray
    QMenu* PopupMenu2;                       // the tray icon's menu
    QAction* N2;                             // "Закрыть" in it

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
    // An incoming message, on the window's thread; `peerAddress` is where it really came from.
    void MsgListener1MSG(const std::string& sFrom, const std::string& sMsg,
                         const std::string& peerAddress);

    // Brings the window back when the user is not looking at it: out of the minimised state or
    // the tray, shown, in front and active.
    void bringBack();

    TIniFile& book() { return *book_; }
    Dialogs& dialogs() { return *services_.dialogs; }
    Conversation& conversation() { return *conversation_; }

  signals:
    // The closing sequence went through and no send is under way any more: the application
    // should terminate.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void bindEvents();
    // Runs a handler the way the window runs every handler: a failure goes to the error box.
    bool handle(const std::function<void()>& handler);

    void startListening();

    Services services_;
    std::unique_ptr<TIniFile> book_;
    std::unique_ptr<Conversation> conversation_;
    void finishClosing();

    bool centred_ = false;
    bool closing_ = false;          // the closing sequence went through
    bool closedSignalled_ = false;  // closed() was emitted
};

}  // namespace lanchat
