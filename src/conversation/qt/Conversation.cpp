#include "Conversation.h"

#include "contacts/ContactBook.h"
#include "conversation/Conversation.h"
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/QtText.h"
#include "transport/MsgSender.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <utility>
#include <vector>

namespace lanchat {

Conversation::Conversation(Controls controls, TIniFile& book, Dialogs& dialogs, Options options,
                           QObject* parent)
    : QObject(parent),
      controls_(controls),
      book_(book),
      dialogs_(dialogs),
      options_(std::move(options)),
      timeFormat_(LongTimeFormat::fromEnvironment()) {}

Conversation::~Conversation() = default;

void Conversation::appendLog(const std::string& text) {
    QPlainTextEdit* log = controls_.log;
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(toQString(toLogLineBreaks(text)) + QLatin1Char('\n'));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void Conversation::send() {
    const QList<QListWidgetItem*> selected = controls_.contacts->selectedItems();
    if (selected.isEmpty()) {
        dialogs_.notice(controls_.window, QStringLiteral("Выберите получателя."));
        return;
    }
    const std::string contact = toCp1251(selected.front()->text());
    const std::string nickname = toCp1251(controls_.nickname->text());
    const std::string composed = toWireLineBreaks(toCp1251(controls_.compose->toPlainText()));
    appendLog(sentHeader(nickname, contact));
    appendLog(composed);

    // Each send has a sender of its own for as long as it runs, released however it ends.
    senders_.push_back(std::make_unique<TMsgSender>());
    const auto mine = std::prev(senders_.end());
    struct Release {
        std::list<std::unique_ptr<TMsgSender>>& list;
        std::list<std::unique_ptr<TMsgSender>>::iterator it;
        ~Release() { list.erase(it); }
    } release{senders_, mine};
    TMsgSender& sender = **mine;

    sender.Host = lookUpComputer(book_, contact);
    sender.FromName = makeFromField(sender.LocalAddress(), nickname);
    sender.Port = options_.port;
    // The window stays live while the send waits for the network.
    sender.WaitHook = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    const QTime now = options_.clock();
    sender.SendText(
        makeMessageText(timeFormat_.format(now.hour(), now.minute(), now.second()), composed));
    controls_.compose->clear();
}

void Conversation::enqueue(std::string from, std::string text, std::string peerAddress) {
    incoming_.push_back({std::move(from), std::move(text), std::move(peerAddress)});
    if (receiving_) return;
    receiving_ = true;
    while (!incoming_.empty()) {
        const Incoming m = std::move(incoming_.front());
        incoming_.pop_front();
        try {
            receive(m.from, m.text, m.peerAddress);
        } catch (const std::exception&) {
            // A message that cannot be handled is dropped without a report; the next goes on.
        }
    }
    receiving_ = false;
}

void Conversation::receive(const std::string& from, const std::string& text,
                           const std::string& peerAddress) {
    const FromField sender = splitFromField(from);
    QWidget* window = controls_.window;
    // A window that was just hidden may still count as active until the system says otherwise.
    const bool looking = window->isVisible() && !window->isMinimized() && window->isActiveWindow();
    if (options_.bringBack && !looking) options_.bringBack();

    std::vector<std::string> known = contactNicknames(book_);
    if (!containsNickname(known, sender.nickname)) {
        if (dialogs_.ask(controls_.window, QStringLiteral("Сообщение"),
                         QStringLiteral("Добавить в список Юзеров."))) {
            // The address the connection came from, not the one the sender claims. A key ends at
            // its first "=", so a nickname holding one would store the rest of it as the
            // computer: such a sender is listed for this run only.
            if (sender.nickname.find('=') == std::string::npos) {
                storeContact(book_, sender.nickname, peerAddress);
            }
        }
        controls_.contacts->addItem(toQString(sender.nickname));
    }
    appendLog(receivedHeader(sender.nickname));
    appendLog(text);
}

void Conversation::cancelSends() {
    for (auto& sender : senders_)
        sender->Cancel();
}

void Conversation::reloadTimeFormat() {
    timeFormat_ = LongTimeFormat::fromEnvironment();
}

}  // namespace lanchat
