/*
 * Tests the tray icon's click logic and the main window's use of it. TrayIconTest calls
 * TTrayIcon's button-down, button-up and double-click entry points directly, in the order the
 * platform delivers them. A double-click time supplied through a lambda keeps the timing short and
 * fixed, and the OnClick and OnDblClick callbacks count reports. Reports come from timers or
 * queued events rather than from inside the call, so tests let events run with settle before
 * counting. MainWindowTrayTest builds the real window and checks its moves between shown, in the
 * tray and shown with the icon.
 */
#include "platform/qt/TTrayIcon.h"

#include "FakeDialogs.h"
#include "TempDir.h"
#include "platform/qt/Help.h"
#include "shell/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace lanchat {
namespace {

// Lets timers that are due, and the reports they queue, run.
void settle(int ms) {
    // qWait lets due timers fire. The two processEvents passes then run reports those timers
    // queued, and any report queued while the first pass ran.
    QTest::qWait(ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class TrayIconTest : public ::testing::Test {
  protected:
    // Each test starts with one icon; tests that need a fresh one delete it and call makeIcon
    // again.
    TrayIconTest() { tray = makeIcon(); }

    // A component on `window` that counts its reports.
    TTrayIcon* makeIcon() {
        // The window is the parent and deletes any icon still alive. Deleting tray explicitly
        // before makeIcon removes the old one so only one is reporting.
        auto* icon = new TTrayIcon(&window);  // owned by the window
        icon->setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
        // The lambda reads doubleClickMs at each use, so a test that changes it after
        // construction, as AQuickClick does, is honoured.
        icon->setDoubleClickTime([this] { return doubleClickMs; });
        icon->OnClick = [this] { ++clicks; };
        icon->OnDblClick = [this] { ++doubleClicks; };
        return icon;
    }

    int doubleClickMs = 60;
    QWidget window;
    TTrayIcon* tray;
    int clicks = 0;
    int doubleClicks = 0;
};

// Each case runs on a fresh icon with zeroed counts, then waits four double-click times so a
// pending single click can fire. Example "DUDXUDU": the first press pair with X is one double
// click, and the following D then U is a lone click, giving 1 and 1. A release with no press
// before it, or a press never released, reports nothing.
TEST_F(TrayIconTest, EachSingleClickAndEachDoubleClickIsReportedOnce) {
    // D: left button down, U: up, X: the double click that Qt sends after the pair's second
    // press, W: more than the double-click time passes.
    struct Case {
        const char* what;
        const char* steps;
        int clicks, doubleClicks;
    };
    const Case cases[] = {
        {"a click", "DU", 1, 0},
        {"a double click", "DUDXU", 0, 1},
        {"a double click with its second press held", "DUDXWU", 0, 1},
        {"a click held past the double-click time", "DWU", 1, 0},
        {"a press not yet released", "DW", 0, 0},
        {"a release whose press the icon never saw", "U", 0, 0},
        {"two clicks the double-click time apart", "DUWDU", 2, 0},
        {"a triple click: a double click, then a click", "DUDXUDU", 1, 1},
        {"a double click, then a held click", "DUDXUDWU", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = doubleClicks = 0;
        delete tray;
        tray = makeIcon();
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
                case 'D':
                    tray->leftButtonDown();
                    break;
                case 'U':
                    tray->leftButtonUp();
                    break;
                case 'X':
                    tray->leftDoubleClick();
                    break;
                case 'W':
                    // Four times the double-click time lies well past it, so any timer tied to the
                    // first press has fired.
                    settle(4 * doubleClickMs);
                    break;
            }
        }
        settle(4 * doubleClickMs);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(doubleClicks, c.doubleClicks);
    }
}

// A 300 ms double-click time is measured from the press. Polling runs for at most about 5 seconds
// in 10 ms steps, and the click must not be reported before 300 ms have passed.
TEST_F(TrayIconTest, AQuickClickWaitsForTheDoubleClickTime) {
    doubleClickMs = 300;
    QElapsedTimer sincePress;
    qint64 reportedAt = -1;
    tray->OnClick = [&] { reportedAt = sincePress.elapsed(); };
    sincePress.start();
    tray->leftButtonDown();
    tray->leftButtonUp();
    QCoreApplication::processEvents();
    for (int i = 0; i < 500 && reportedAt < 0; ++i)
        QTest::qWait(10);
    EXPECT_GE(reportedAt, doubleClickMs);
}

// A press held past the double-click time reports nothing until the release. The release itself
// reports nothing synchronously; the click comes on the next event processing, without another
// double-click wait.
TEST_F(TrayIconTest, AHeldClickIsReportedAtTheRelease) {
    tray->leftButtonDown();
    settle(4 * doubleClickMs);
    EXPECT_EQ(clicks, 0) << "nothing before the release";
    tray->leftButtonUp();
    EXPECT_EQ(clicks, 0) << "never from inside the mouse event";
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1) << "at the release, without waiting again";
}

// The owner is a bare heap widget that the handler deletes, taking the child icon with it. The
// second leftDoubleClick queues another report, which must be dropped, so runs stays 1.
TEST_F(TrayIconTest, AHandlerMayDestroyTheComponent) {
    // The click handler of a window that closes for good takes the icon with it.
    QWidget* owner = new QWidget;
    auto* icon = new TTrayIcon(owner);
    icon->setDoubleClickTime([] { return 10; });
    int runs = 0;
    icon->OnDblClick = [&] {
        ++runs;
        delete owner;
    };
    icon->leftButtonDown();
    icon->leftButtonUp();
    icon->leftButtonDown();
    icon->leftDoubleClick();
    icon->leftDoubleClick();  // a second report already queued must not reach a deleted component
    settle(50);
    EXPECT_EQ(runs, 1);
}

// The assertion stops the test on a platform that has a tray. Without a tray, IconVisible returns
// the last value set, starting false.
TEST_F(TrayIconTest, IconVisibleReadsTheLastValueSetWithoutATray) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable())
        << "this test wants a platform without a tray";
    QMenu menu;
    tray->setPopupMenu(&menu);
    EXPECT_FALSE(tray->IconVisible()) << "no icon at start";
    tray->setIconVisible(true);
    EXPECT_TRUE(tray->IconVisible());
    tray->setIconVisible(true);
    EXPECT_TRUE(tray->IconVisible());
    tray->setIconVisible(false);
    EXPECT_FALSE(tray->IconVisible());
}

// With MinimizeToTray on, minimizing hides the window and shows the icon. With it off, the window
// stays visible and minimized and no icon appears. After that, with the icon already visible, a
// second minimize hides the window and the icon stays visible.
TEST_F(TrayIconTest, MinimisingHidesTheWindowToTheTray) {
    for (bool minimizeToTray : {true, false}) {
        SCOPED_TRACE(minimizeToTray ? "MinimizeToTray on" : "MinimizeToTray off");
        tray->setIconVisible(false);
        tray->setMinimizeToTray(minimizeToTray);
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        settle(20);
        EXPECT_EQ(window.isVisible(), !minimizeToTray);
        EXPECT_EQ(tray->IconVisible(), minimizeToTray);
    }
    // Shown again normal, and minimised again while the icon is still there: one icon, hidden.
    tray->setMinimizeToTray(true);
    tray->setIconVisible(true);
    window.showNormal();
    EXPECT_FALSE(window.isMinimized());
    window.showMinimized();
    settle(20);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tray->IconVisible());
}

// The main window in its three states: Shown, In the tray, Shown with icon.
class MainWindowTrayTest : public ::testing::Test {
  protected:
    // A 20 ms double-click time keeps doubleClickIcon's 60 ms settle well past it, so the double
    // click is fully handled before checks run.
    TForm1& openShown() {
        form = std::make_unique<TForm1>(TForm1::Services{dir.path(), &dialogs, &help, 0, 0});
        form->TrayIcon1->setDoubleClickTime([] { return 20; });
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    // The three predicates describe the window's states: hidden with the icon, visible with the
    // icon, and visible, not minimized and with no icon.
    bool inTray() const { return !form->isVisible() && form->TrayIcon1->IconVisible(); }
    bool shownWithIcon() const { return form->isVisible() && form->TrayIcon1->IconVisible(); }
    bool shown() const {
        return form->isVisible() && !form->isMinimized() && !form->TrayIcon1->IconVisible();
    }

    // A double click on the icon, as Qt delivers it.
    void doubleClickIcon() {
        TTrayIcon& icon = *form->TrayIcon1;
        icon.leftButtonDown();
        icon.leftButtonUp();
        icon.leftButtonDown();
        icon.leftDoubleClick();
        icon.leftButtonUp();
        settle(60);
    }

    testing::TempDir dir;
    testing::FakeDialogs dialogs;
    Help help{{}, [](const QString&, int) { return true; }};
    std::unique_ptr<TForm1> form;
};

// At start the icon is hidden but configured with a hint, an icon and MinimizeToTray on. Its menu
// holds only N2, titled "Закрыть", with no shortcut.
TEST_F(MainWindowTrayTest, TheIconIsSetUpAndHiddenAtStart) {
    TForm1& f = openShown();
    EXPECT_FALSE(f.TrayIcon1->IconVisible());
    EXPECT_EQ(f.TrayIcon1->Hint(), QStringLiteral("Ожидание сообщения"));
    EXPECT_FALSE(f.TrayIcon1->Icon().isNull());
    EXPECT_TRUE(f.TrayIcon1->MinimizeToTray());
    ASSERT_EQ(f.TrayIcon1->PopupMenu(), f.PopupMenu2);
    ASSERT_EQ(f.PopupMenu2->actions(), QList<QAction*>{f.N2});
    EXPECT_EQ(f.N2->text(), QStringLiteral("Закрыть"));
    EXPECT_TRUE(f.N2->shortcut().isEmpty());
}

// Each way of hiding must lead to the tray with the draft kept, and a double click must return the
// window, shown and active, with no icon. bringBack from the tray gives a visible, unminimized
// window with the icon still shown. Hiding again returns to the tray, and a later double click
// after bringBack ends with no icon.
TEST_F(MainWindowTrayTest, EveryWayOfHidingLeadsToTheTrayAndTheIconBringsTheWindowBack) {
    struct Way {
        const char* what;
        std::function<void(TForm1&)> hide;
    };
    const Way ways[] = {
        {"the Hide button", [](TForm1& f) { QTest::mouseClick(f.Button5, Qt::LeftButton); }},
        {"Ctrl+M in the compose box",
         [](TForm1& f) { QTest::keyClick(f.Memo2, Qt::Key_M, Qt::ControlModifier); }},
        {"minimising (the minimise box, the taskbar)", [](TForm1& f) { f.showMinimized(); }},
    };
    TForm1& f = openShown();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        f.Memo2->setPlainText(QStringLiteral("draft"));

        // Shown -> In the tray -> Shown.
        way.hide(f);
        settle(10);
        EXPECT_TRUE(inTray());
        EXPECT_EQ(f.Memo2->toPlainText(), QStringLiteral("draft"));
        doubleClickIcon();
        EXPECT_TRUE(shown());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));

        // In the tray -> (a message arrives) Shown with icon -> In the tray, the one icon kept.
        way.hide(f);
        settle(10);
        f.bringBack();
        EXPECT_TRUE(shownWithIcon());
        EXPECT_FALSE(f.isMinimized());
        way.hide(f);
        settle(10);
        EXPECT_TRUE(inTray());

        // Shown with icon -> (a click on the icon) Shown.
        f.bringBack();
        doubleClickIcon();
        EXPECT_TRUE(shown());
    }
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// While the window is in the tray, triggering N2 runs the closing sequence. closed is emitted once
// and the nickname is written to the book.
TEST_F(MainWindowTrayTest, CloseInTheIconsMenuRunsTheClosingSequenceOnce) {
    TForm1& f = openShown();
    QSignalSpy closes(&f, &TForm1::closed);
    f.Edit1->setText(QStringLiteral("me"));
    QTest::mouseClick(f.Button5, Qt::LeftButton);
    ASSERT_TRUE(inTray());

    f.N2->trigger();
    EXPECT_EQ(closes.count(), 1);
    std::ifstream book(dir.path() / "Names.prm", std::ios::binary);
    std::stringstream stored;
    stored << book.rdbuf();
    EXPECT_EQ(stored.str(), "[User]\r\nme=me\r\n") << "FormClose stored the nickname";
}

}  // namespace
}  // namespace lanchat
