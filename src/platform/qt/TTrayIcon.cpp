#include "TTrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWidget>

#include <utility>

namespace lanchat {
namespace {

Q_LOGGING_CATEGORY(lcTray, "lanchat.tray", QtWarningMsg)

}  // namespace

TTrayIcon::TTrayIcon(QWidget* window)
    : QObject(window),
      window_(window),
      tray_(new QSystemTrayIcon(this)),
      doubleClickTime_([] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }) {
    clickTimer_.setSingleShot(true);
    // A coarse timer may fire a little early; a click must not be reported before its time.
    clickTimer_.setTimerType(Qt::PreciseTimer);
    connect(&clickTimer_, &QTimer::timeout, this, &TTrayIcon::clickTimedOut);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                    case QSystemTrayIcon::Trigger:
                        // Qt reports the press. Its release comes to the icon's window, the one
                        // that has just taken the press. A tray that reports no presses of its
                        // own (one spoken to over D-Bus) sends a whole click: it is released.
                        trayWindow_ = lastPressed_;
                        leftButtonDown();
                        if (!trayWindow_ || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
                            leftButtonUp();
                        break;
                    case QSystemTrayIcon::DoubleClick:
                        leftDoubleClick();
                        break;
                    default:
                        // The right button opens the context menu inside Qt; the middle button
                        // means nothing here.
                        break;
                }
            });
    // The icon's window inside the tray host is Qt's own and is made anew whenever the icon is
    // shown or the host restarts, so its presses and releases are watched application-wide.
    qApp->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() {
    tray_->hide();
}

QString TTrayIcon::Hint() const {
    return tray_->toolTip();
}

void TTrayIcon::setHint(const QString& hint) {
    tray_->setToolTip(hint);
}

QIcon TTrayIcon::Icon() const {
    return tray_->icon();
}

void TTrayIcon::setIcon(const QIcon& icon) {
    tray_->setIcon(icon);
}

QMenu* TTrayIcon::PopupMenu() const {
    return tray_->contextMenu();
}

void TTrayIcon::setPopupMenu(QMenu* menu) {
    tray_->setContextMenu(menu);
}

void TTrayIcon::setIconVisible(bool visible) {
    iconVisible_ = visible;
    // Showing a shown icon or hiding a hidden one does nothing. While shown, Qt's icon follows the
    // tray host: it is added when a host starts and again when the host is restarted.
    tray_->setVisible(visible);
}

void TTrayIcon::setDoubleClickTime(std::function<int()> milliseconds) {
    doubleClickTime_ = std::move(milliseconds);
}

void TTrayIcon::hideWindowToTray() {
    if (window_) window_->hide();
    setIconVisible(true);
}

void TTrayIcon::leftButtonDown() {
    clickStarted_ = true;
    clickTimer_.start(doubleClickTime_());
}

void TTrayIcon::leftButtonUp() {
    if (!clickStarted_) return;
    clickStarted_ = false;
    clickPending_ = true;
    if (!clickTimer_.isActive()) {
        // Held longer than the double-click time: no double click can follow any more.
        clickPending_ = false;
        report(&TTrayIcon::OnClick);
    }
}

void TTrayIcon::leftDoubleClick() {
    // Qt delivers the second press of the pair as a press first: neither it nor the first click
    // is a single click.
    clickStarted_ = false;
    clickPending_ = false;
    clickTimer_.stop();
    report(&TTrayIcon::OnDblClick);
}

void TTrayIcon::clickTimedOut() {
    if (!clickPending_) return;
    clickPending_ = false;
    report(&TTrayIcon::OnClick);
}

void TTrayIcon::report(std::function<void()> TTrayIcon::*handler) {
    qCDebug(lcTray).noquote() << (handler == &TTrayIcon::OnClick ? "click" : "double click");
    // Never from inside the tray's mouse event: the handler may remove the icon, and with it the
    // window that is handling the event.
    QMetaObject::invokeMethod(
        this,
        [this, handler] {
            if (this->*handler) (this->*handler)();
        },
        Qt::QueuedConnection);
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                lastPressed_ = static_cast<QWidget*>(watched);
            break;
        case QEvent::MouseButtonRelease:
            if (watched == trayWindow_ &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                leftButtonUp();
            break;
        case QEvent::WindowStateChange:
            // Every way of minimising the window ends here: the minimise box, the taskbar,
            // showMinimized(). The hiding waits for the event loop, after the window system has
            // finished with the minimising.
            if (watched == window_ && minimizeToTray_ && window_->isMinimized()) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (window_ && window_->isMinimized() && minimizeToTray_)
                            hideWindowToTray();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lanchat
