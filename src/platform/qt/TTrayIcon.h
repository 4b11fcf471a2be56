#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QSystemTrayIcon;
class QWidget;

namespace lanchat {

// The program's icon in the notification area, over QSystemTrayIcon, attached to one window.
//
// - IconVisible shows or removes the icon. Reading it gives the last value set, whether or not a
//   tray took the icon: where no tray runs nothing shows. While it is true the icon follows the
//   tray host: it appears when a host starts, and comes back when the host is restarted (Qt's
//   tray icon tracks the host's selection for us).
// - MinimizeToTray: every minimising of the window (the minimise box, the taskbar) hides the
//   window and its taskbar entry and shows the icon.
// - The right button opens PopupMenu at the mouse; the left button never does.
// - A single left click and a double click are told apart with the double-click time: OnClick
//   runs once per single click, when that time has passed or when the button is released,
//   whichever is later; OnDblClick runs once per double click, and the first click of the pair
//   reports nothing. Both run from the event loop, never from inside the tray's mouse event, so a
//   handler may remove the icon. With QT_LOGGING_RULES="lanchat.tray.debug=true" each report is
//   also written to standard error.
// - The icon leaves the tray when the component is destroyed (with its window).
class TTrayIcon : public QObject {
    Q_OBJECT

  public:
    // Attaches to `window`, which also owns the component. The icon starts hidden.
    explicit TTrayIcon(QWidget* window);
    ~TTrayIcon() override;

    QString Hint() const;
    void setHint(const QString& hint);

    QIcon Icon() const;
    void setIcon(const QIcon& icon);

    // The menu of the right button; not owned.
    QMenu* PopupMenu() const;
    void setPopupMenu(QMenu* menu);

    bool IconVisible() const { return iconVisible_; }
    void setIconVisible(bool visible);

    bool MinimizeToTray() const { return minimizeToTray_; }
    void setMinimizeToTray(bool on) { minimizeToTray_ = on; }

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

    // The double-click time in milliseconds; the system's (QStyleHints) unless set.
    void setDoubleClickTime(std::function<int()> milliseconds);

    // The left button on the icon, as the tray reports it. Public so that the click rules can be
    // driven where no tray runs; a double click arrives as its second press followed by
    // leftDoubleClick(), as Qt delivers it.
    void leftButtonDown();
    void leftButtonUp();
    void leftDoubleClick();

    // Hides the window and its taskbar entry and shows the icon; an icon already shown stays, so
    // there is never a second one. A minimised window stays minimised while hidden (clearing that
    // on X11 would map it again): bring it back with showNormal().
    void hideWindowToTray();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void clickTimedOut();
    void report(std::function<void()> TTrayIcon::*handler);

    QPointer<QWidget> window_;
    QSystemTrayIcon* tray_;
    bool iconVisible_ = false;
    bool minimizeToTray_ = false;

    std::function<int()> doubleClickTime_;
    QTimer clickTimer_;
    bool clickStarted_ = false;  // left button down, not yet up
    bool clickPending_ = false;  // a single click waiting for the double-click time to pass

    // The icon's own window inside the tray host; its button releases tell a held click. Found
    // as the window that took the press that the tray reported.
    QPointer<QWidget> lastPressed_;
    QPointer<QWidget> trayWindow_;
};

}  // namespace lanchat
