/*
 * Checks the main window's layout, tab and key handling, log clearing, help key, and the contact
 * list and nickname kept in Names.prm. Each test builds a fresh window over a temp directory, with
 * fake dialogs that record errors and notices and a help object that records requests. openShown
 * also shows and activates the window, which focus and key tests need because keys go to the
 * active window. The book is written and read as raw bytes, so CRLF line endings and CP1251 keys
 * are compared exactly.
 */
#include "RecordingHelp.h"
#include "TestFiles.h"
#include "shell/TForm1.h"

#include "FakeDialogs.h"
#include "TempDir.h"
#include "platform/qt/Help.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace lanchat {
namespace {

using testing::readFile;
using testing::writeFile;

using testing::FakeDialogs;
using testing::TempDir;

class TForm1Test : public ::testing::Test {
  protected:
    std::filesystem::path book() const { return dir.path() / "Names.prm"; }

    // Replaces any earlier window. The fixture owns it, so it is destroyed with the test.
    TForm1& open() {
        form = std::make_unique<TForm1>(TForm1::Services{dir.path(), &dialogs, &help, 0, 0});
        return *form;
    }

    TForm1& openShown() {
        open();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    TempDir dir;
    FakeDialogs dialogs;
    // help and helpRequests refer into recordingHelp, and recordingHelp uses dir. The declaration
    // order dir, recordingHelp, help, helpRequests is therefore required for them to be
    // initialised from live objects.
    testing::RecordingHelp recordingHelp{dir.path()};
    const Help& help = recordingHelp.help;
    QStringList& helpRequests = recordingHelp.requests;
    std::unique_ptr<TForm1> form;
};

// The window has a fixed size, only a minimize button, and no maximize button. For every control,
// the geometry and tooltip are compared. Text is compared only for labels and push buttons, since
// the edits and lists have no caption here. Send is the default button, the log is read-only, and
// ListBox2 is hidden.
TEST_F(TForm1Test, ControlsStandWhereDesigned) {
    TForm1& f = open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Отправка сообщений"));
    EXPECT_EQ(f.size(), QSize(494, 348));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct Control {
        QWidget* widget;
        QRect bounds;
        QString text;
        QString hint;
    };
    const Control controls[] = {
        {f.Label1, {8, 8, 109, 13}, "Написать сообщение", ""},
        {f.Label2, {368, 8, 58, 13}, "Псевдоним", ""},
        {f.Label3, {368, 56, 79, 13}, "Список Юзеров", ""},
        {f.Button1, {80, 312, 89, 25}, "Выход", ""},
        {f.Button2,
         {80, 280, 89, 25},
         "&Отправить",
         "Отправить сообщение выбранному компьютеру (Ctrl+S)"},
        {f.Memo1, {8, 152, 353, 121}, "", "Окно сообщений"},
        {f.Memo2, {8, 24, 353, 121}, "", "Напишите текст сообщения."},
        {f.Edit1, {368, 24, 121, 21}, "", "Имя для идентификации"},
        {f.ListBox1, {368, 72, 121, 201}, "", "Список компьютеров"},
        {f.Button3, {368, 280, 121, 25}, "Добавить компьютер", "Добавить компьютер в список"},
        {f.Button4, {368, 312, 121, 25}, "Удалить компьютер", "Удалить компьютер из списка"},
        {f.Button5, {176, 280, 97, 25}, "Спрятать", "Перевести в режим ожидания (Ctrl+M)"},
        {f.Button6, {176, 312, 97, 25}, "Очистить", "Очистить окно сообщений"},
        {f.ListBox2, {184, 0, 121, 17}, "", ""},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.bounds);
        EXPECT_EQ(c.widget->toolTip(), c.hint);
        if (auto* l = qobject_cast<QLabel*>(c.widget)) {
            EXPECT_EQ(l->text(), c.text);
        }
        if (auto* b = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(b->text(), c.text);
        }
    }
    EXPECT_TRUE(f.Button2->isDefault());
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_TRUE(f.ListBox2->isHidden());
}

// From the compose box, Tab goes to Send, Hide, Exit and then the log, and a further Tab stays in
// the log, which is why Memo1 appears twice. A second run starts at the nickname box. Right on
// Hide moves to Exit, and Up moves back.
TEST_F(TForm1Test, TabVisitsTheDesignedOrderAndStopsInTheLog) {
    TForm1& f = openShown();
    f.Memo2->setFocus();
    const QWidget* expected[] = {f.Button2, f.Button5, f.Button1, f.Memo1, f.Memo1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Past the log the order goes on: nickname, contacts, Add, Delete, Clear, compose box.
    f.Edit1->setFocus();
    const QWidget* rest[] = {f.ListBox1, f.Button3, f.Button4, f.Button6, f.Memo2};
    for (const QWidget* next : rest) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Arrow keys on a button walk the same order.
    f.Button5->setFocus();
    QTest::keyClick(f.Button5, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), f.Button1);
    QTest::keyClick(f.Button1, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), f.Button5);
}

// Spies count Send clicks, the Ctrl+S and Ctrl+M actions, and closes. Each case resets the counts
// and sets the compose box to "ab" with the cursor at the end. Enter in the compose box therefore
// shows up as "ab\n", and every other key must leave "ab" unchanged. Enter in the nickname box,
// the list or on Send clicks Send. Enter on Clear, in the log, or Escape sends nothing, and Escape
// does not close.
TEST_F(TForm1Test, KeysReachTheirHandlers) {
    TForm1& f = openShown();
    QSignalSpy sendClicks(f.Button2, &QPushButton::clicked);
    QSignalSpy sendShortcuts(f.send1, &QAction::triggered);
    QSignalSpy hideShortcuts(f.N1, &QAction::triggered);
    QSignalSpy closes(&f, &TForm1::closed);
    f.ListBox1->addItem(QStringLiteral("Шеф"));

    struct Case {
        const char* what;
        QWidget* focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        int sendClicks, sendShortcuts, hideShortcuts;
        QString composeAfter;
    };
    const Case cases[] = {
        {"Enter in the nickname box", f.Edit1, Qt::Key_Return, {}, 1, 0, 0, "ab"},
        {"Enter in the contact list", f.ListBox1, Qt::Key_Return, {}, 1, 0, 0, "ab"},
        {"keypad Enter in the contact list", f.ListBox1, Qt::Key_Enter, Qt::KeypadModifier, 1, 0, 0,
         "ab"},
        {"Enter in the compose box", f.Memo2, Qt::Key_Return, {}, 0, 0, 0, "ab\n"},
        {"Enter in the log", f.Memo1, Qt::Key_Return, {}, 0, 0, 0, "ab"},
        {"Enter on Send", f.Button2, Qt::Key_Return, {}, 1, 0, 0, "ab"},
        {"Enter on Clear", f.Button6, Qt::Key_Return, {}, 0, 0, 0, "ab"},
        {"Alt+O (Cyrillic) anywhere", f.Memo2, 0x041E, Qt::AltModifier, 1, 0, 0, "ab"},
        {"Ctrl+S in the compose box", f.Memo2, Qt::Key_S, Qt::ControlModifier, 0, 1, 0, "ab"},
        {"Ctrl+S in the log", f.Memo1, Qt::Key_S, Qt::ControlModifier, 0, 1, 0, "ab"},
        {"Ctrl+M in the compose box", f.Memo2, Qt::Key_M, Qt::ControlModifier, 0, 0, 1, "ab"},
        {"Escape", f.Memo2, Qt::Key_Escape, {}, 0, 0, 0, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sendClicks.clear();
        sendShortcuts.clear();
        hideShortcuts.clear();
        f.Memo2->setPlainText(QStringLiteral("ab"));
        f.Memo2->moveCursor(QTextCursor::End);
        c.focus->setFocus();
        // Codes from 0x400 up to 0x4FF are sent with the character itself as text; all others go
        // through keyClick.
        if (c.key < 0x400 || c.key >= 0x500) {
            QTest::keyClick(c.focus, static_cast<Qt::Key>(c.key), c.modifiers);
        } else {
            // A letter outside ASCII needs its text given.
            QTest::sendKeyEvent(QTest::Click, c.focus, static_cast<Qt::Key>(c.key),
                                QString(QChar(c.key)), c.modifiers);
        }
        // A button pressed by its accelerator clicks after a short animation.
        if (c.modifiers & Qt::AltModifier) QTest::qWait(250);
        EXPECT_EQ(sendClicks.count(), c.sendClicks);
        EXPECT_EQ(sendShortcuts.count(), c.sendShortcuts);
        EXPECT_EQ(hideShortcuts.count(), c.hideShortcuts);
        EXPECT_EQ(f.Memo2->toPlainText(), c.composeAfter);
        // Ctrl+M hid the window. TrayIcon1DblClick shows it again, and it must be active before
        // the next case's keys.
        if (c.hideShortcuts > 0) {
            // Ctrl+M hid the window to the tray; the icon brings it back for the next key.
            EXPECT_FALSE(f.isVisible());
            f.TrayIcon1DblClick();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        }
    }
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(f.isVisible());

    // Enter on the focused Exit button closes the window.
    f.Button1->setFocus();
    // Exit's Enter emits closed once, after none of the earlier keys did.
    QTest::keyClick(f.Button1, Qt::Key_Return);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_FALSE(f.isVisible());
}

// Only the log is emptied; the draft, the nickname and the list stay. A second click on an empty
// log leaves it empty.
TEST_F(TForm1Test, ClearEmptiesTheLogOnly) {
    TForm1& f = open();
    f.Memo1->setPlainText(QStringLiteral("line one\nline two"));
    f.Memo2->setPlainText(QStringLiteral("draft"));
    f.Edit1->setText(QStringLiteral("me"));
    f.ListBox1->addItem(QStringLiteral("Шеф"));
    f.Button6->click();
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(f.Memo2->toPlainText(), QStringLiteral("draft"));
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("me"));
    EXPECT_EQ(f.ListBox1->count(), 1);
    f.Button6->click();
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
}

// Without help.hlp in the directory, F1 shows a notice naming the file and asks the help nothing.
// Once the file exists, F1 from another widget requests help.hlp at topic 20.
TEST_F(TForm1Test, F1AsksForTopic20OfTheHelpFile) {
    TForm1& f = openShown();
    QTest::keyClick(f.Memo2, Qt::Key_F1);
    ASSERT_EQ(dialogs.notices.size(), 1) << "a missing help file is told to the user";
    EXPECT_TRUE(dialogs.notices[0].contains(QStringLiteral("help.hlp")));
    EXPECT_TRUE(helpRequests.isEmpty());

    writeFile(dir.path() / "help.hlp", "topics");
    QTest::keyClick(f.ListBox1, Qt::Key_F1);
    ASSERT_EQ(helpRequests.size(), 1);
    EXPECT_TRUE(helpRequests[0].endsWith(QStringLiteral("help.hlp#20")));
}

TEST_F(TForm1Test, StartFillsTheListAndTheNickname) {
    // The list gets the keys of [Names] in file order, and the non-ASCII key appears as Unicode
    // text. [User] gives the nickname box its first key.
    writeFile(book(),
              "[Names]\r\nBUH=BUH01\r\n\xD8\xE5\xF4=192.168.1.10\r\n[User]\r\n\xD1\xEA\xEB\xE0\xE4="
              "other\r\nsecond=second\r\n");
    TForm1& f = open();
    ASSERT_EQ(f.ListBox1->count(), 2);
    EXPECT_EQ(f.ListBox1->item(0)->text(), QStringLiteral("BUH"));
    EXPECT_EQ(f.ListBox1->item(1)->text(), QStringLiteral("Шеф"));
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("Склад")) << "the first key of User, not its value";
}

// The nickname is written only when it differs from what the book holds. With no file and nothing
// typed, no file is created. A typed nickname is stored as key=key under [User]. A change in
// letter case alone rewrites the entry. A key whose value differs counts as changed even though
// the typed text equals the key.
TEST_F(TForm1Test, CloseStoresAChangedNicknameOnly) {
    struct Case {
        const char* what;
        std::string before;  // the book at start; empty: no file
        QString typed;
        std::string after;  // empty: no file
    };
    const Case cases[] = {
        {"first start, nothing typed", "", "", ""},
        {"first start, a nickname typed", "", "Склад",
         "[User]\r\n\xD1\xEA\xEB\xE0\xE4=\xD1\xEA\xEB\xE0\xE4\r\n"},
        {"only the letter case changed", "[User]\r\nanna=anna\r\n", "Anna",
         "[User]\r\nAnna=Anna\r\n"},
        {"a hand-edited value", "[User]\r\nanna=other\r\n", "anna", "[User]\r\nanna=anna\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one temp directory, so each starts from its own book or none.
        std::filesystem::remove(book());
        if (!c.before.empty()) writeFile(book(), c.before);
        TForm1& f = open();
        f.Edit1->setText(c.typed);
        EXPECT_TRUE(f.close());
        EXPECT_EQ(std::filesystem::exists(book()), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(readFile(book()), c.after);
        }
        EXPECT_TRUE(dialogs.errors.isEmpty());
    }
}

// An unchanged nickname must not rewrite the file. The same inode and modification time show it
// was neither replaced nor written.
TEST_F(TForm1Test, AnUnchangedNicknameLeavesTheFileUntouched) {
    writeFile(book(), "[Names]\r\nx=y\r\n[User]\r\nme=me\r\n");
    struct stat before {};
    ASSERT_EQ(stat(book().c_str(), &before), 0);
    TForm1& f = open();
    EXPECT_TRUE(f.close());
    struct stat after {};
    ASSERT_EQ(stat(book().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// A plain file in place of the directory makes the write fail. close returns false, the window
// stays visible, closed is not emitted, and exactly one error is shown. Exit runs the same
// sequence and adds a second error. After the directory is restored, close succeeds, emits closed
// once, and writes only [User].
TEST_F(TForm1Test, AFailingCloseKeepsTheWindowOpenAndTriesAgain) {
    TForm1& f = openShown();
    QSignalSpy closes(&f, &TForm1::closed);
    f.Edit1->setText(QStringLiteral("me"));
    // The book's directory cannot be made: a plain file stands where it should be.
    std::filesystem::remove_all(dir.path());
    std::ofstream(dir.path(), std::ios::binary) << "not a directory";

    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(closes.count(), 0);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("Unable to write to Names.prm."));

    f.Button1->click();  // Exit tries the whole sequence again
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(f.isVisible());

    std::filesystem::remove(dir.path());
    std::filesystem::create_directories(dir.path());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(readFile(book()), "[User]\r\nme=me\r\n");
}

}  // namespace
}  // namespace lanchat
