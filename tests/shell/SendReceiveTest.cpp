/*
 * Tests the main window's send and receive paths end to end over loopback TCP. The fixture starts
 * a test listener (`peer`) on a free port and gathers what it receives in an Inbox. It then builds
 * the window with a fixed clock and points the window's sends at that listener, so sent text
 * carries a known time. Contacts are written to Names.prm in the temp directory and also added to
 * the open list, so the book and the list agree. Fake dialogs record errors, notices and questions
 * and answer questions from a queue. Incoming traffic comes from a plain TMsgSender aimed at the
 * window's own listener, and tests wait on the log text because delivery runs through the event
 * loop.
 */
#include "FakeDialogs.h"
#include "Inbox.h"
#include "Loopback.h"
#include "TempDir.h"
#include "conversation/qt/Conversation.h"
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "shell/TForm1.h"
#include "transport/MsgListener.h"
#include "transport/MsgSender.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lanchat {
namespace {

using lanchat::testing::FakeDialogs;
using lanchat::testing::TempDir;

// Turns UTF-8 source literals into the CP1251 bytes that the transport and the book carry, so
// expectations compare byte for byte with what travels.
std::string cp(const char* utf8) {
    return cp1251::fromUtf8(utf8);
}

// The main window with the real transport on loopback: it listens on a free port and sends to
// `peerPort`, where a test listener may stand.
class SendReceiveTest : public ::testing::Test {
  protected:
    // The inbox is attached before the listener is loaded. Port 0 lets the system choose a free
    // port, and BoundPort then tells the window where to send. A failed ASSERT here stops the test
    // before any window exists.
    void SetUp() override {
        inbox.attach(peer);
        peer.Port = 0;
        peer.Loaded();
        ASSERT_TRUE(peer.Listening());
        open(peer.BoundPort());
    }

    // The previous window is destroyed before the new one is built, so only one window and one
    // listener exist at a time. The clock is fixed at 14:30:05, which makes the time prefix of
    // sent text predictable.
    void open(int sendPort) {
        form.reset();
        TForm1::Services services{dir.path(), &dialogs, nullptr, 0, sendPort};
        services.clock = [] { return QTime(14, 30, 5); };
        form = std::make_unique<TForm1>(services);
        ASSERT_TRUE(form->MsgListener1->Listening());
    }

    // Writes nickname=computer under [Names] in the book the window uses. The window is already
    // open, so the nickname is added to its list here as well, converted from CP1251 for display.
    void addContact(const std::string& nickname, const std::string& computer) {
        TIniFile(std::string("Names.prm"), dir.path()).WriteValue("Names", nickname, computer);
        form->ListBox1->addItem(QString::fromStdString(cp1251::toUtf8(nickname)));
    }

    // Sends one message to the window's listener, as another copy of the program would.
    void sendToWindow(const std::string& from, const std::string& text) {
        // A separate sender stands in for another copy of the program. FromName is the raw
        // "address|nickname" field the receiver parses.
        TMsgSender sender;
        sender.Host = "127.0.0.1";
        sender.Port = form->MsgListener1->BoundPort();
        sender.FromName = from;
        sender.SendText(text);
    }

    // Polls the log for up to 5 seconds while events run, because a received message reaches the
    // log only through the event loop.
    bool waitForLog(const QString& text) {
        return QTest::qWaitFor([&] { return form->Memo1->toPlainText().contains(text); }, 5000);
    }

    TempDir dir;
    FakeDialogs dialogs;
    TMsgListener peer;
    test::Inbox inbox;
    std::unique_ptr<TForm1> form;
};

// Sends to a selected contact and checks the wire fields. The sender field is the local address,
// then "|", then the nickname; the "|" inside the nickname is sent as it stands. The text gets the
// prefix "Время 14:30:05 - " from the fixed clock, and its \n becomes \r\n on the wire. The log
// echoes the message under a header line with 31 plus signs, using plain \n.
TEST_F(SendReceiveTest, SendCarriesTheExactFieldsAndEmptiesTheComposeBox) {
    addContact(cp("Шеф"), "127.0.0.1");
    form->ListBox1->setCurrentRow(0);
    form->Edit1->setText(QStringLiteral("Склад|2"));
    form->Memo2->setPlainText(QStringLiteral("Привет\nвторая строка"));
    form->Button2->click();

    // Any error text is joined into the failure message, so a failed send shows its cause.
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("; ").toStdString();
    ASSERT_TRUE(inbox.waitFor(1));
    const auto m = inbox.messages().front();
    // A fresh sender's LocalAddress is what the window is expected to put before the nickname.
    const std::string local = TMsgSender().LocalAddress();
    EXPECT_EQ(m.from, local + "|" + cp("Склад|2"));
    EXPECT_EQ(m.text, cp("Время 14:30:05 - Привет\r\nвторая строка"));
    EXPECT_TRUE(form->Memo2->toPlainText().isEmpty());
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("Склад|2> Кому: Шеф:") + QString(31, '+') +
                                              QStringLiteral("\nПривет\nвторая строка\n"));
}

// With no row selected, Send only shows a notice. Nothing is logged, the compose text stays, and
// the 200 ms wait confirms that no message arrives.
TEST_F(SendReceiveTest, SendWithoutASelectionOnlyAsks) {
    addContact("x", "127.0.0.1");
    form->Memo2->setPlainText(QStringLiteral("text"));
    form->send1->trigger();  // Ctrl+S behaves like the button
    EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Выберите получателя.")});
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form->Memo2->toPlainText(), QStringLiteral("text"));
    EXPECT_FALSE(inbox.waitFor(1, std::chrono::milliseconds(200)));
}

// The window now sends to a port nobody listens on. An empty computer name gives "Null Remote
// Address." instead of a connection failure. In each case, exactly one error is shown, the compose
// text is kept, the text is still echoed to the log, and no send remains counted as in progress.
TEST_F(SendReceiveTest, AFailedSendKeepsTheTextAndShowsTheError) {
    open(test::closedPort());
    struct Case {
        const char* what;
        std::string computer;
        QString error;
    };
    const Case cases[] = {
        {"nobody listens", "127.0.0.1", QStringLiteral("Connection Failed.")},
        {"no such computer", "", QStringLiteral("Null Remote Address.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one window, so the list, the log and the errors are reset. WriteValue
        // overwrites the book entry for "peer" with the case's computer.
        form->ListBox1->clear();
        form->Memo1->clear();
        dialogs.errors.clear();
        addContact("peer", c.computer);
        form->ListBox1->setCurrentRow(0);
        form->Memo2->setPlainText(QStringLiteral("keep me"));
        form->Button2->click();
        EXPECT_EQ(dialogs.errors, QStringList{c.error});
        EXPECT_EQ(form->Memo2->toPlainText(), QStringLiteral("keep me"));
        EXPECT_TRUE(form->Memo1->toPlainText().endsWith(QStringLiteral("\nkeep me\n")));
        EXPECT_EQ(form->conversation().sendsInProgress(), 0);
    }
}

TEST_F(SendReceiveTest, AMessageReachesTheLog) {
    addContact(cp("Шеф"), "10.0.0.9");
    sendToWindow(cp("10.0.0.9|шЕФ"), cp("Время 9:05:07 - строка 1\r\nстрока 2"));
    ASSERT_TRUE(waitForLog(QStringLiteral("строка 2")));
    EXPECT_EQ(form->Memo1->toPlainText(),
              QStringLiteral("шЕФ:") + QString(52, '-') +
                  QStringLiteral(" \nВремя 9:05:07 - строка 1\nстрока 2\n"));
    EXPECT_TRUE(dialogs.questions.isEmpty())
        << "a known nickname in another letter case asks nothing";
    EXPECT_EQ(form->ListBox1->count(), 1);
}

TEST_F(SendReceiveTest, AnUnknownSenderIsOfferedAndStoredWithItsRealAddress) {
    dialogs.answers = {false, true};
    // The sender claims another computer; the book gets the address it really came from.
    sendToWindow(cp("192.0.2.7|Гость"), "first");
    ASSERT_TRUE(waitForLog(QStringLiteral("first")));
    sendToWindow(cp("192.0.2.7|Гость"), "second");
    ASSERT_TRUE(waitForLog(QStringLiteral("second")));
    sendToWindow(cp("192.0.2.7|гость"), "third");
    ASSERT_TRUE(waitForLog(QStringLiteral("third")));

    const QString question = QStringLiteral("Сообщение|Добавить в список Юзеров.");
    EXPECT_EQ(dialogs.questions, (QStringList{question, question}))
        << "No asks again next time; after Yes the sender is known";
    ASSERT_EQ(form->ListBox1->count(), 2);
    EXPECT_EQ(form->ListBox1->item(0)->text(), QStringLiteral("Гость"));
    EXPECT_EQ(form->ListBox1->item(1)->text(), QStringLiteral("Гость"));
    TIniFile book(std::string("Names.prm"), dir.path());
    std::vector<std::string> keys;
    book.ReadKeys("Names", keys);
    EXPECT_EQ(keys, std::vector<std::string>{cp("Гость")});
    EXPECT_EQ(book.ReadValue("Names", cp("Гость"), "none"), "127.0.0.1");
}

TEST_F(SendReceiveTest, ANicknameWithAnEqualsSignIsListedButNeverStored) {
    // Stored, its line would read as key "Boss" with a computer of the sender's choosing.
    sendToWindow("192.0.2.7|Boss=192.0.2.66 ", "hi");
    // One question is asked as for any unknown sender. The text is listed exactly as sent,
    // trailing space included, yet the book gets no key at all.
    ASSERT_TRUE(waitForLog(QStringLiteral("hi")));
    EXPECT_EQ(dialogs.questions.size(), 1);
    ASSERT_EQ(form->ListBox1->count(), 1);
    EXPECT_EQ(form->ListBox1->item(0)->text(), QStringLiteral("Boss=192.0.2.66 "));
    std::vector<std::string> keys;
    TIniFile(std::string("Names.prm"), dir.path()).ReadKeys("Names", keys);
    EXPECT_TRUE(keys.empty());
}

// The first question's handler sends two more messages and lets events run for 100 ms. The log
// must not show "second" yet, which proves that later messages wait behind an open question. Each
// sender is new and every answer is No, so all three are asked.
TEST_F(SendReceiveTest, MessagesAreHandledOneAtATimeInArrivalOrder) {
    // While the first question is open, two more messages arrive; they wait for it.
    bool first = true;
    dialogs.onAsk = [&] {
        if (first) {
            first = false;
            sendToWindow("1.1.1.1|b", "second");
            sendToWindow("1.1.1.1|c", "third");
            QTest::qWait(100);  // as a modal box would, let the window handle its events
            EXPECT_FALSE(form->Memo1->toPlainText().contains(QStringLiteral("second")));
        }
        return false;
    };
    sendToWindow("1.1.1.1|a", "first");
    ASSERT_TRUE(waitForLog(QStringLiteral("third")));
    const QString log = form->Memo1->toPlainText();
    EXPECT_LT(log.indexOf("first"), log.indexOf("second"));
    EXPECT_LT(log.indexOf("second"), log.indexOf("third"));
    EXPECT_EQ(dialogs.questions.size(), 3);
}

// After show and hide, an incoming message must make the window visible again and not minimized.
TEST_F(SendReceiveTest, AHiddenWindowComesBackForAMessage) {
    form->show();
    form->hide();
    ASSERT_FALSE(form->isVisible());
    sendToWindow("127.0.0.1|me", "wake up");
    ASSERT_TRUE(waitForLog(QStringLiteral("wake up")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

// listenLoopback gives a listener that accepts but never replies, so the send blocks waiting for a
// reply. The timer fires inside that wait and delivers a message from elsewhere, then resets the
// silent peer so the send ends with one error. The single No answer covers the question about the
// unknown sender "other".
TEST_F(SendReceiveTest, TheWindowStaysLiveDuringASend) {
    // A peer that accepts and never answers: the send waits for the reply while a message
    // from elsewhere is received and logged.
    int silentPort = 0;
    test::Fd silent = test::listenLoopback(silentPort);
    open(silentPort);
    addContact("silent", "127.0.0.1");
    form->ListBox1->setCurrentRow(0);
    form->Memo2->setPlainText(QStringLiteral("waiting"));
    const int listenPort = form->MsgListener1->BoundPort();
    QTimer::singleShot(50, [&] {
        TMsgSender sender;
        sender.Host = "127.0.0.1";
        sender.Port = listenPort;
        sender.FromName = "127.0.0.1|other";
        sender.SendText("meanwhile");
        EXPECT_TRUE(waitForLog(QStringLiteral("meanwhile")));
        // The send under way ends when its peer goes away.
        silent.resetAbortively();
    });
    dialogs.answers = {false};
    form->Button2->click();
    EXPECT_TRUE(form->Memo1->toPlainText().contains(QStringLiteral("meanwhile")));
    EXPECT_EQ(dialogs.errors.size(), 1);
}

// The timer closes the window in the middle of a send. close must succeed, but closed must not be
// emitted until the send ends. The listener must already refuse connections. The slow peer then
// accepts, reads the request, and either replies or resets. The sentinel -1 means closed has not
// fired. When click returns, closed has fired and the error count at that moment equals the case's
// errors, so the error was shown before the program's end.
TEST_F(SendReceiveTest, ClosingDuringASendLetsItFinishBeforeTheProgramEnds) {
    // The peer answers, or resets, only after the window was closed.
    struct Case {
        const char* what;
        bool reply;
        QStringList errors;
    };
    const Case cases[] = {
        {"the peer answers", true, {}},
        {"the peer resets", false, {QStringLiteral("10054:Connection reset by peer.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int slowPort = 0;
        test::Fd slow = test::listenLoopback(slowPort);
        open(slowPort);
        dialogs.errors.clear();
        int errorsWhenClosed = -1;
        // Records how many errors had been shown at the moment closed is emitted.
        QObject::connect(form.get(), &TForm1::closed,
                         [&] { errorsWhenClosed = static_cast<int>(dialogs.errors.size()); });
        addContact("slow", "127.0.0.1");
        form->ListBox1->setCurrentRow(0);
        form->Memo2->setPlainText(QStringLiteral("last words"));
        const int listenPort = form->MsgListener1->BoundPort();
        std::string request;
        test::Fd connection;
        // Runs inside the send's wait, as any event does meanwhile.
        QTimer::singleShot(50, [&] {
            EXPECT_TRUE(form->close());
            EXPECT_EQ(errorsWhenClosed, -1) << "the program must not end while a send runs";
            // Nothing arrives any more: a message now would be answered and then lost.
            EXPECT_FALSE(test::connectLoopback(listenPort));
            connection = test::acceptWithin(slow);
            // Reads the window's request with a byte limit and a 300 ms time limit, so the test
            // can check that it carries the compose text.
            request = test::receive(connection, 8 + 200, std::chrono::milliseconds(300)).bytes;
            if (c.reply) {
                // The window accepts this reply as success, as the empty error list for this case
                // shows.
                test::sendAll(connection, "OK              ");
            } else {
                connection.resetAbortively();
            }
        });
        form->Button2->click();
        EXPECT_EQ(errorsWhenClosed, c.errors.size()) << "ends after the send, its error shown";
        EXPECT_EQ(dialogs.errors, c.errors);
        EXPECT_NE(request.find("last words"), std::string::npos);
        EXPECT_FALSE(form->isVisible());
    }
}

// Setting LC_ALL and sending a LocaleChange event makes the time format follow the new locale:
// en_US gives "02:30:05 PM" and C gives "14:30:05". The compose box is empty, so each message is
// only the time prefix.
TEST_F(SendReceiveTest, TheTimeFollowsALocaleChange) {
    addContact("x", "127.0.0.1");
    const QByteArray saved = qgetenv("LC_ALL");
    struct Case {
        const char* locale;
        const char* time;
    };
    const Case cases[] = {{"en_US.UTF-8", "02:30:05 PM"}, {"C", "14:30:05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        qputenv("LC_ALL", c.locale);
        QEvent change(QEvent::LocaleChange);
        QApplication::sendEvent(form.get(), &change);
        form->ListBox1->setCurrentRow(0);
        form->Button2->click();
    }
    // A null saved value means LC_ALL was unset before, so it is unset again rather than set to
    // empty; other tests then see the original environment.
    if (saved.isNull()) {
        qunsetenv("LC_ALL");
    } else {
        qputenv("LC_ALL", saved);
    }
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(inbox.messages()[0].text, cp("Время 02:30:05 PM - "));
    EXPECT_EQ(inbox.messages()[1].text, cp("Время 14:30:05 - "));
}

}  // namespace
}  // namespace lanchat
