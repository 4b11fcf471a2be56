#include "platform/qt/TTrayIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lanchat {
namespace {

// Lets timers that are due, and the reports they queue, run.
void settle(int ms) {
    QTest::qWait(ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class TrayIconTest : public ::testing::Test {
  protected:
    TrayIconTest() { tray = makeIcon(); }

    // A component on `window` that counts its reports.
    TTrayIcon* makeIcon() {
        auto* icon = new TTrayIcon(&window);  // owned by the window
        icon->setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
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
                    settle(4 * doubleClickMs);
                    break;
            }
        }
        settle(4 * doubleClickMs);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(doubleClicks, c.doubleClicks);
    }
}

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

TEST_F(TrayIconTest, AHeldClickIsReportedAtTheRelease) {
    tray->leftButtonDown();
    settle(4 * doubleClickMs);
    EXPECT_EQ(clicks, 0) << "nothing before the release";
    tray->leftButtonUp();
    EXPECT_EQ(clicks, 0) << "never from inside the mouse event";
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1) << "at the release, without waiting again";
}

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

}  // namespace
}  // namespace lanchat
