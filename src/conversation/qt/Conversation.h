#pragma once

#include "conversation/TimeFormat.h"

#include <QObject>
#include <QTime>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QWidget;

namespace lanchat {

class Dialogs;
class TIniFile;
class TMsgSender;

// Sending the composed text to the chosen contact, and receiving a message into the window.
// Works on the main window's controls and contact book; runs on the window's thread, except
// post(), which any thread may call.
class Conversation : public QObject {
    Q_OBJECT

  public:
    struct Controls {
        QWidget* window = nullptr;
        QListWidget* contacts = nullptr;
        QLineEdit* nickname = nullptr;
        QPlainTextEdit* compose = nullptr;
        QPlainTextEdit* log = nullptr;
    };
    struct Options {
        int port = 560;
        // The local clock's time of day.
        std::function<QTime()> clock = [] { return QTime::currentTime(); };
        // Brings the window back when the user is not looking at it.
        std::function<void()> bringBack;
    };

    Conversation(Controls controls, TIniFile& book, Dialogs& dialogs, Options options,
                 QObject* parent = nullptr);
    ~Conversation() override;

    // Send: logs the header and the text, sends them to the selected contact's computer, and
    // empties the compose box when the send went through. Throws on failure; the log lines and
    // the composed text stay. Other events are handled while it waits for the network.
    void send();

    // An incoming message, on the window's thread: handled in arrival order, one at a time; one
    // that comes while another is being handled (its question open) waits its turn.
    // `peerAddress` is where the connection really came from.
    void enqueue(std::string from, std::string text, std::string peerAddress);

    // Handles one message now (window thread): brings the window back, offers to store an
    // unknown sender, logs the message.
    void receive(const std::string& from, const std::string& text, const std::string& peerAddress);

    // Cancels every send under way (the window is going away).
    void cancelSends();

    // Reads the time format from the user's locale again (the locale has changed).
    void reloadTimeFormat();

    // Appends 1251 text to the log, followed by a line break.
    void appendLog(const std::string& text);

    int sendsInProgress() const { return static_cast<int>(senders_.size()); }

  private:
    struct Incoming {
        std::string from;
        std::string text;
        std::string peerAddress;
    };

    Controls controls_;
    TIniFile& book_;
    Dialogs& dialogs_;
    Options options_;
    LongTimeFormat timeFormat_;
    std::list<std::unique_ptr<TMsgSender>> senders_;  // one per send under way
    std::deque<Incoming> incoming_;
    bool receiving_ = false;
};

}  // namespace lanchat
