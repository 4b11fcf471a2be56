/*
 * Drives the add-computer dialog TForm2, and the main window TForm1's Add and Delete buttons,
 * through real Qt widgets with simulated mouse and key clicks. Each fixture builds its form over a
 * fresh temporary directory that holds the contact book Names.prm, with FakeDialogs recording
 * notices and errors in place of message boxes. A test fills the two edit boxes, presses a button
 * or key, then compares the contact list's lines and the book's exact bytes with expected text.
 * ContactEditingTest arms a polling timer before clicking Add, because that click returns only
 * after the modal dialog has closed.
 */
#include "RecordingHelp.h"
#include "TestFiles.h"
#include "contacts/qt/AddComp.h"

#include "FakeDialogs.h"
#include "TempDir.h"
#include "platform/qt/Help.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace lanchat {
namespace {

using testing::readFile;
using testing::writeFile;

using testing::FakeDialogs;
using testing::TempDir;

// Collects every item's text in list order so a whole list compares in one EXPECT_EQ; an empty
// list gives an empty QStringList.
QStringList lines(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

class AddCompTest : public ::testing::Test {
  protected:
    // The form is given dir.path(), and the tests expect it to keep the book under this name
    // there.
    std::filesystem::path book() const { return dir.path() / "Names.prm"; }

    // A dialog shown as the main window shows it, over a contact list.
    TForm2& open() {
        // Assigning the unique_ptr destroys any earlier dialog, so a loop calling open() gets a
        // new form per case while contacts, dialogs and dir carry over.
        form = std::make_unique<TForm2>(&contacts, TForm2::Services{dir.path(), &dialogs, &help});
        form->show();
        form->activateWindow();
        // Focus checks and key clicks need an active window; waiting here keeps them from racing
        // the window system.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    TempDir dir;
    FakeDialogs dialogs;
    // Declared after dir because members initialise in declaration order and this one reads
    // dir.path(); help and helpRequests are references into it, valid for the fixture's life.
    testing::RecordingHelp recordingHelp{dir.path()};
    const Help& help = recordingHelp.help;
    QStringList& helpRequests = recordingHelp.requests;
    QListWidget contacts;
    // Declared last so it is destroyed first, before the contacts list it points to.
    std::unique_ptr<TForm2> form;
};

TEST_F(AddCompTest, ControlsStandWhereDesigned) {
    TForm2& f = open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Добавить компьютер"));
    // Equal minimum and maximum sizes fix the dialog at 257 by 97.
    EXPECT_EQ(f.size(), QSize(257, 97));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "fixed size";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.font(), QApplication::font()) << "the main window's font";

    struct Control {
        QWidget* widget;
        QRect bounds;
        QString text;
    };
    // Bounds are parent-relative geometry; the text is checked only for labels, line edits and
    // push buttons, picked out by qobject_cast.
    const Control controls[] = {
        {f.Label2, {16, 16, 96, 13}, "Имя пользователя"}, {f.Edit1, {16, 32, 105, 21}, ""},
        {f.Label1, {144, 16, 88, 13}, "Имя компьютера"},  {f.Edit2, {144, 32, 105, 21}, ""},
        {f.Button1, {16, 64, 89, 25}, "\u041E\u041A"},  // Cyrillic О and К
        {f.Button2, {112, 64, 89, 25}, "Отмена"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.bounds);
        if (auto* l = qobject_cast<QLabel*>(c.widget)) {
            EXPECT_EQ(l->text(), c.text);
        }
        if (auto* e = qobject_cast<QLineEdit*>(c.widget)) {
            EXPECT_EQ(e->text(), c.text);
        }
        if (auto* b = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(b->text(), c.text);
            // With no default button, Enter in an edit box must not press OK, as
            // CancelTheCloseBoxAndKeysStoreNothing checks.
            EXPECT_FALSE(b->isDefault());
        }
    }

    // Tab order: user name, computer name, OK, Cancel.
    EXPECT_EQ(QApplication::focusWidget(), f.Edit1);
    // The fourth Tab wraps focus from Cancel back to the user-name box.
    for (QWidget* next : {static_cast<QWidget*>(f.Edit2), static_cast<QWidget*>(f.Button1),
                          static_cast<QWidget*>(f.Button2), static_cast<QWidget*>(f.Edit1)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }

    // With no help.hlp in the directory, F1 yields one notice and no request; once the file
    // exists, F1 records one request ending in help.hlp#20.
    QTest::keyClick(f.Edit2, Qt::Key_F1);
    ASSERT_EQ(dialogs.notices.size(), 1) << "a missing help file is told to the user";
    writeFile(dir.path() / "help.hlp", "topics");
    QTest::keyClick(f.Edit1, Qt::Key_F1);
    ASSERT_EQ(helpRequests.size(), 1);
    EXPECT_TRUE(helpRequests[0].endsWith(QStringLiteral("help.hlp#20")));
}

TEST_F(AddCompTest, OkListsAndStoresTheContact) {
    struct Case {
        const char* what;
        std::string before;  // the book; empty: no file
        QStringList listed;  // the contact list before
        QString user, computer;
        QStringList listedAfter;
        std::string after;
    };
    // CRLF line ends throughout; a new key goes at the end of [Names], before later sections; the
    // list compares case-sensitively while the book matches keys case-insensitively, so "BUH"
    // rewrites buh's value and keeps the stored spelling; an empty user name writes an empty key.
    const Case cases[] = {
        {"the first contact, no book yet",
         "",
         {},
         "Шеф",
         "192.168.1.10",
         {"Шеф"},
         "[Names]\r\n\xD8\xE5\xF4=192.168.1.10\r\n"},
        {"after the others",
         "[Names]\r\nBUH=BUH01\r\n[User]\r\nme=me\r\n",
         {"BUH"},
         "Склад",
         "SKLAD",
         {"BUH", "Склад"},
         "[Names]\r\nBUH=BUH01\r\n\xD1\xEA\xEB\xE0\xE4=SKLAD\r\n[User]\r\nme=me\r\n"},
        {"a nickname already listed, in another letter case: listed twice, stored once",
         "[Names]\r\nbuh=BUH01\r\n",
         {"buh"},
         "BUH",
         "BUH02",
         {"buh", "BUH"},
         "[Names]\r\nbuh=BUH02\r\n"},
        {"an empty user name", "", {}, "", "PC7", {""}, "[Names]\r\n=PC7\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The book and the list are reset per case because the fixture, and so the directory and
        // contacts, outlive each loop pass.
        std::filesystem::remove(book());
        if (!c.before.empty()) writeFile(book(), c.before);
        contacts.clear();
        contacts.addItems(c.listed);
        TForm2& f = open();
        f.Edit1->setText(c.user);
        f.Edit2->setText(c.computer);
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        EXPECT_FALSE(f.isVisible()) << "OK closes the dialog";
        // OK both hides the dialog and sets its result to Accepted.
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(lines(contacts), c.listedAfter);
        EXPECT_EQ(readFile(book()), c.after);
        EXPECT_TRUE(dialogs.errors.isEmpty());
        EXPECT_TRUE(dialogs.notices.isEmpty());
    }
}

TEST_F(AddCompTest, OkWithoutAComputerNameAsksForItAndStaysOpen) {
    TForm2& f = open();
    f.Edit1->setText(QStringLiteral("Шеф"));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs.notices, QStringList{QStringLiteral("Введите имя компьютера.")});
    // The caption passed with the notice is an empty string.
    EXPECT_EQ(dialogs.noticeCaptions, QStringList{QString()}) << "the application title";
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(contacts.count(), 0);
    // Nothing was listed or written, since the check on the computer name comes first.
    EXPECT_FALSE(std::filesystem::exists(book()));

    // The computer typed, OK goes through.
    f.Edit2->setText(QStringLiteral("192.168.1.10"));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(lines(contacts), QStringList{QStringLiteral("Шеф")});
    EXPECT_EQ(readFile(book()), "[Names]\r\n\xD8\xE5\xF4=192.168.1.10\r\n");
}

TEST_F(AddCompTest, AnUnwritableBookIsReportedAndTheDialogStaysOpen) {
    TForm2& f = open();
    // The book's directory cannot be made: a plain file stands where it should be.
    std::filesystem::remove_all(dir.path());
    // With a plain file at the directory's path, writing dir/Names.prm cannot succeed.
    std::ofstream(dir.path(), std::ios::binary) << "not a directory";
    f.Edit1->setText(QStringLiteral("Шеф"));
    f.Edit2->setText(QStringLiteral("PC1"));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("Unable to write to Names.prm.")});
    EXPECT_TRUE(f.isVisible());
    // The name is listed even though the write fails, so listing comes before storing.
    EXPECT_EQ(lines(contacts), QStringList{QStringLiteral("Шеф")}) << "listed before the write";
    // Puts a directory back where the file stood, undoing the setup before teardown.
    std::filesystem::remove(dir.path());
    std::filesystem::create_directories(dir.path());
}

TEST_F(AddCompTest, CancelTheCloseBoxAndKeysStoreNothing) {
    struct Case {
        const char* what;
        std::function<void(TForm2&)> act;
        bool closes;
    };
    // Cancel, the close box and Enter on a focused Cancel close the dialog; Escape and Enter or
    // keypad Enter in either box leave it open. In every case neither the list nor the book
    // changes.
    const Case cases[] = {
        {"Cancel", [](TForm2& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }, true},
        {"the close box", [](TForm2& f) { f.close(); }, true},
        {"Enter on Cancel",
         [](TForm2& f) {
             f.Button2->setFocus();
             QTest::keyClick(f.Button2, Qt::Key_Return);
         },
         true},
        {"Escape: there is no cancel button",
         [](TForm2& f) { QTest::keyClick(f.Edit2, Qt::Key_Escape); }, false},
        {"Enter in a box: there is no default button",
         [](TForm2& f) { QTest::keyClick(f.Edit2, Qt::Key_Return); }, false},
        {"Enter in the other box", [](TForm2& f) { QTest::keyClick(f.Edit1, Qt::Key_Enter); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TForm2& f = open();
        f.Edit1->setText(QStringLiteral("Шеф"));
        f.Edit2->setText(QStringLiteral("PC1"));
        c.act(f);
        // A case that closes must leave the dialog hidden; one that does not must leave it shown.
        EXPECT_EQ(f.isVisible(), !c.closes);
        EXPECT_EQ(contacts.count(), 0);
        EXPECT_FALSE(std::filesystem::exists(book()));
    }

    // Enter on the focused OK button presses it.
    TForm2& f = open();
    f.Edit1->setText(QStringLiteral("Шеф"));
    f.Edit2->setText(QStringLiteral("PC1"));
    f.Button1->setFocus();
    QTest::keyClick(f.Button1, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(contacts.count(), 1);
}

// Add and Delete on the main window.
class ContactEditingTest : public ::testing::Test {
  protected:
    std::filesystem::path book() const { return dir.path() / "Names.prm"; }

    TForm1& openShown() {
        form = std::make_unique<TForm1>(TForm1::Services{dir.path(), &dialogs, &help, 0, 0});
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    // Runs `act` on the add-computer dialog as soon as it is open and modal (within 5 s).
    static void whenDialogOpens(std::function<void(TForm2&)> act) {
        // A heap timer polls every 10 ms from inside the dialog's nested event loop; it must be
        // armed before the blocking click. A found TForm2, or the 500th empty try, stops it. The
        // counter sits in a shared_ptr so the copied lambda can increment shared state, and
        // deleteLater avoids deleting the timer while it is still emitting.
        auto* poll = new QTimer;
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, [poll, tries, act] {
            auto* dialog = qobject_cast<TForm2*>(QApplication::activeModalWidget());
            if (!dialog && ++*tries < 500) return;
            poll->stop();
            poll->deleteLater();
            if (dialog) act(*dialog);
        });
        poll->start(10);
    }

    TempDir dir;
    FakeDialogs dialogs;
    Help help{{}, [](const QString&, int) { return true; }};
    std::unique_ptr<TForm1> form;
};

TEST_F(ContactEditingTest, AddOpensANewEmptyModalDialogEachTime) {
    TForm1& f = openShown();
    QStringList boxesAtOpening;
    QPointer<TForm2> first;
    // QPointer goes null once the dialog object is deleted, which the check after the click relies
    // on.
    whenDialogOpens([&](TForm2& d) {
        first = &d;
        EXPECT_TRUE(d.isModal());
        boxesAtOpening << d.Edit1->text() + "|" + d.Edit2->text();
        d.Edit1->setText(QStringLiteral("Шеф"));
        d.Edit2->setText(QStringLiteral("PC1"));
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);  // returns when the dialog has closed
    EXPECT_TRUE(first.isNull()) << "a closed dialog goes";

    whenDialogOpens([&](TForm2& d) {
        boxesAtOpening << d.Edit1->text() + "|" + d.Edit2->text();
        d.Edit1->setText(QStringLiteral("other"));
        d.Edit2->setText(QStringLiteral("PC2"));
        QTest::mouseClick(d.Button2, Qt::LeftButton);
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);

    // Both openings saw empty boxes, so the second dialog did not keep the first one's text.
    EXPECT_EQ(boxesAtOpening, (QStringList{"|", "|"}));
    EXPECT_EQ(lines(*f.ListBox1), QStringList{QStringLiteral("Шеф")});
    EXPECT_EQ(readFile(book()), "[Names]\r\n\xD8\xE5\xF4=PC1\r\n");
    // Delete reaches the book through the window's own object, which sees the dialog's write.
    f.ListBox1->item(0)->setSelected(true);
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_EQ(readFile(book()), "[Names]\r\n");
}

TEST_F(ContactEditingTest, DeleteRemovesTheSelectedContactFromTheListAndTheBook) {
    struct Case {
        const char* what;
        std::string before;
        QStringList added;  // listed after the start, as an earlier OK may have
        std::function<void(QListWidget&)> select;
        QStringList listedAfter;
        std::string after;
        QStringList errors;
    };
    const auto none = [](QListWidget&) {};
    // Builds a selector that selects row r.
    const auto row = [](int r) { return [r](QListWidget& l) { l.item(r)->setSelected(true); }; };
    // With nothing selected, or only a current row, Delete reports "List index out of bounds (-1)"
    // and changes nothing. With a duplicate line, only the selected line goes, along with key A. A
    // case-different line removes buh, matched without case. A line the book lacks leaves the
    // list, with no error.
    const Case cases[] = {
        {"the selected one of two",
         "[Names]\r\nA=1\r\nB=2\r\n",
         {},
         row(0),
         {"B"},
         "[Names]\r\nB=2\r\n",
         {}},
        {"nothing selected",
         "[Names]\r\nA=1\r\n",
         {},
         none,
         {"A"},
         "[Names]\r\nA=1\r\n",
         {"List index out of bounds (-1)"}},
        {"a current line that is not selected",
         "[Names]\r\nA=1\r\n",
         {},
         [](QListWidget& l) { l.setCurrentRow(0, QItemSelectionModel::NoUpdate); },
         {"A"},
         "[Names]\r\nA=1\r\n",
         {"List index out of bounds (-1)"}},
        {"one of two equal lines: the other stays until the next start",
         "[Names]\r\nA=1\r\n",
         {"A"},
         row(1),
         {"A"},
         "[Names]\r\n",
         {}},
        {"a line that differs from the key in letter case",
         "[Names]\r\nbuh=1\r\nB=2\r\n",
         {"BUH"},
         row(2),
         {"buh", "B"},
         "[Names]\r\nB=2\r\n",
         {}},
        {"a line the book does not hold",
         "[Names]\r\nA=1\r\n",
         {"Z"},
         row(1),
         {"A"},
         "[Names]\r\nA=1\r\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case rewrites the book and clears errors. The new TForm1 lists the book's keys at
        // start; for example A and B list as A, B, and deleting row 0 leaves B in the list and B=2
        // in the book.
        writeFile(book(), c.before);
        dialogs.errors.clear();
        TForm1& f = openShown();
        f.ListBox1->addItems(c.added);
        c.select(*f.ListBox1);
        QTest::mouseClick(f.Button4, Qt::LeftButton);
        EXPECT_EQ(lines(*f.ListBox1), c.listedAfter);
        EXPECT_EQ(readFile(book()), c.after);
        EXPECT_EQ(dialogs.errors, c.errors);
    }
}

}  // namespace
}  // namespace lanchat
