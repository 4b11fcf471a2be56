/*
 * Builds and runs the main sending window: it places the designed controls, wires buttons,
 * shortcuts and the tray icon to handlers, starts the listener, and fills the contact list and the
 * nickname from the contact book. Every handler runs through handle(), which shows a failure in
 * the error box and then checks whether a pending close can end the program. Incoming messages go
 * from listener workers to the window's thread by queued calls, then to the Conversation, which
 * sends and keeps the log. Closing saves the nickname, stops the listener and removes the icon,
 * and emits closed() only once no send is in progress.
 */
#include "TForm1.h"

#include "contacts/ContactBook.h"
#include "contacts/qt/AddComp.h"
#include "conversation/qt/Conversation.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Form.h"
#include "platform/qt/Handler.h"
#include "platform/qt/Help.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TTrayIcon.h"
#include "transport/MsgListener.h"
#include "transport/MsgSender.h"
#include "transport/ServerConnection.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <utility>
#include <vector>

namespace lanchat {
namespace {

// The fixed client size in pixels; setFixedSize makes the window unresizable, so the designed
// bounds below always fit.
constexpr int kClientWidth = 494;
constexpr int kClientHeight = 348;
// Every hint set through button() or hint() stays 2.5 seconds.
constexpr int kHintDurationMs = 2500;

QLabel* label(QWidget* parent, const char* name, QRect r, const QString& text) {
    auto* l = place<QLabel>(parent, name, r);
    l->setText(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, QRect r, const QString& text,
                    const QString& hint) {
    auto* b = place<QPushButton>(parent, name, r);
    b->setText(text);
    // Enter presses the focused button, as on any dialog-like window.
    b->setAutoDefault(true);
    // An empty hint leaves the button with no tooltip at all, as Button1 is made.
    if (!hint.isEmpty()) {
        b->setToolTip(hint);
        b->setToolTipDuration(kHintDurationMs);
    }
    return b;
}

void hint(QWidget* w, const QString& text) {
    w->setToolTip(text);
    w->setToolTipDuration(kHintDurationMs);
}

bool isPlainEnter(const QKeyEvent* key) {
    // Only the keypad flag is dropped, so keypad Enter counts as plain; Ctrl+Enter or Shift+Enter
    // does not.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

}  // namespace

// The order of steps matters: bindEvents connects to the controls buildControls made, FormCreate
// fills those controls and creates book_, and the Conversation, which takes book_ by reference, is
// made last. Messages reach MsgListener1MSG only through queued calls, which run once the event
// loop runs.
TForm1::TForm1(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Отправка сообщений"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pen.svg")));
    setFixedSize(kClientWidth, kClientHeight);
    buildControls();
    bindEvents();
    startListening();
    FormCreate();
    conversation_ = std::make_unique<Conversation>(
        Conversation::Controls{this, ListBox1, Edit1, Memo2, Memo1}, *book_, dialogs(),
        Conversation::Options{services_.sendPort, services_.clock, [this] { bringBack(); }});
}

TForm1::~TForm1() {
    // Every worker is joined before the window's controls and the conversation go.
    MsgListener1.reset();
}

void TForm1::startListening() {
    // Each port comes from Services, the sender's and the listener's apart.
    MsgSender1 = std::make_unique<TMsgSender>();
    MsgSender1->Port = services_.sendPort;
    MsgListener1 = std::make_unique<TMsgListener>();
    MsgListener1->Port = services_.listenPort;
    // Raised on a connection's worker: carry the message to the window's thread by value.
    MsgListener1->OnMSG = [this](TServerConnection& sender, const std::string& sFrom,
                                 const std::string& sMsg) {
        // The queued call runs later on the window's thread, so it holds copies of the texts and
        // of the peer address, which is read now while the connection is at hand.
        QMetaObject::invokeMethod(
            this,
            [this, sFrom, sMsg, peer = sender.PeerAddress()] {
                MsgListener1MSG(sFrom, sMsg, peer);
            },
            Qt::QueuedConnection);
    };
    // After construction runProgram asks Listening() and ListenError() so that a port that could
    // not be taken is reported on standard error.
    MsgListener1->Loaded();
}

void TForm1::buildControls() {
    Label1 = label(this, "Label1", {8, 8, 109, 13}, QStringLiteral("Написать сообщение"));
    Label2 = label(this, "Label2", {368, 8, 58, 13}, QStringLiteral("Псевдоним"));
    Label3 = label(this, "Label3", {368, 56, 79, 13}, QStringLiteral("Список Юзеров"));
    Button1 = button(this, "Button1", {80, 312, 89, 25}, QStringLiteral("Выход"), {});
    Button2 = button(this, "Button2", {80, 280, 89, 25}, QStringLiteral("&Отправить"),
                     QStringLiteral("Отправить сообщение выбранному компьютеру (Ctrl+S)"));
    // Marked default so it is shown as the button Enter presses; keyPressEvent clicks it for an
    // Enter that no control took.
    Button2->setDefault(true);

    Memo1 = place<QPlainTextEdit>(this, "Memo1", {8, 152, 353, 121});
    Memo1->setReadOnly(true);
    // The log wraps at its width and never scrolls sideways; its vertical bar is always shown, so
    // the width does not change as lines arrive.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Read-only, but the user can still select and copy with keys and mouse.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette logPalette = Memo1->palette();
    logPalette.setColor(QPalette::Base, QColor(0xC8, 0xC8, 0xC8));  // the scroll bar grey
    Memo1->setPalette(logPalette);
    hint(Memo1, QStringLiteral("Окно сообщений"));

    Memo2 = place<QPlainTextEdit>(this, "Memo2", {8, 24, 353, 121});
    Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the compose box instead of typing a tab, which the designed tab order needs.
    Memo2->setTabChangesFocus(true);
    hint(Memo2, QStringLiteral("Напишите текст сообщения."));

    Edit1 = place<QLineEdit>(this, "Edit1", {368, 24, 121, 21});
    Edit1->setMaxLength(
        32767);  // the widest a line edit goes; the nickname has no limit of its own
    hint(Edit1, QStringLiteral("Имя для идентификации"));

    ListBox1 = place<QListWidget>(this, "ListBox1", {368, 72, 121, 201});
    // Single selection, as Button4Click removes only the first selected item.
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    hint(ListBox1, QStringLiteral("Список компьютеров"));

    Button3 = button(this, "Button3", {368, 280, 121, 25}, QStringLiteral("Добавить компьютер"),
                     QStringLiteral("Добавить компьютер в список"));
    Button4 = button(this, "Button4", {368, 312, 121, 25}, QStringLiteral("Удалить компьютер"),
                     QStringLiteral("Удалить компьютер из списка"));
    Button5 = button(this, "Button5", {176, 280, 97, 25}, QStringLiteral("Спрятать"),
                     QStringLiteral("Перевести в режим ожидания (Ctrl+M)"));
    Button6 = button(this, "Button6", {176, 312, 97, 25}, QStringLiteral("Очистить"),
                     QStringLiteral("Очистить окно сообщений"));

    ListBox2 = place<QListWidget>(this, "ListBox2", {184, 0, 121, 17});
    // Never shown: it holds the nickname keys read from the book, which FormClose hands back so
    // the nickname is stored only when it changed.
    ListBox2->setVisible(false);

    // The designed tab order: compose, Send, Hide, Exit, log, nickname, contacts, Add, Delete,
    // Clear.
    QWidget* order[] = {Memo2, Button2,  Button5, Button1, Memo1,
                        Edit1, ListBox1, Button3, Button4, Button6};
    // i + 1 < size keeps order[i + 1] in range: ten widgets give nine setTabOrder calls.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // The hidden main menu only carries two shortcuts. A window-wide shortcut sees the key before
    // the focused control, so Ctrl+M puts no line break into the compose box.
    send1 = new QAction(QStringLiteral("send"), this);
    send1->setObjectName(QStringLiteral("send1"));
    send1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    N1 = new QAction(QStringLiteral("Свернуть"), this);
    N1->setObjectName(QStringLiteral("N1"));
    N1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // Added to the window itself, so their shortcuts work with no visible menu.
    for (QAction* a : {send1, N1}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    // The tray icon and its menu; no icon at start.
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N2 = PopupMenu2->addAction(QStringLiteral("Закрыть"));
    N2->setObjectName(QStringLiteral("N2"));
    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setHint(QStringLiteral("Ожидание сообщения"));
    TrayIcon1->setIcon(QIcon(QStringLiteral(":/icons/lanchat.svg")));
    TrayIcon1->setPopupMenu(PopupMenu2);
    // With this on, any minimising of the window hides it to the tray through TTrayIcon's event
    // filter.
    TrayIcon1->setMinimizeToTray(true);

    bindHelpKey(this, services_.help, services_.dialogs);

    for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(Button1),
                       static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                       static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button5),
                       static_cast<QWidget*>(Button6)}) {
        // Only the log and the six buttons get this filter: eventFilter gives the log its Tab and
        // Enter rules and the buttons focus moves on arrow keys.
        w->installEventFilter(this);
    }
}

void TForm1::bindEvents() {
    // Each click goes through handle(), so a thrown failure shows in the error box and
    // finishClosing runs after every handler.
    const auto bind = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { handle([this, handler] { (this->*handler)(); }); });
    };
    bind(Button1, &TForm1::Button1Click);
    bind(Button2, &TForm1::Button2Click);
    bind(Button3, &TForm1::Button3Click);
    bind(Button4, &TForm1::Button4Click);
    bind(Button5, &TForm1::Button5Click);
    bind(Button6, &TForm1::Button6Click);
    connect(send1, &QAction::triggered, this, [this] { handle([this] { send1Click(); }); });
    connect(N1, &QAction::triggered, this, [this] { handle([this] { N1Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { handle([this] { N2Click(); }); });
    // A click and a double click on the icon do the same.
    TrayIcon1->OnClick = [this] { handle([this] { TrayIcon1DblClick(); }); };
    // A copy of the same function, so both a click and a double click bring the window back and
    // remove the icon.
    TrayIcon1->OnDblClick = TrayIcon1->OnClick;
}

// False when the handler threw; closeEvent uses this to refuse a close whose nickname saving
// failed.
bool TForm1::handle(const std::function<void()>& handler) {
    const bool done = runHandler(dialogs(), this, handler);
    // A close that came while a send waited ends the program once that send is over.
    finishClosing();
    return done;
}

void TForm1::Button1Click() {
    // close() goes through closeEvent, which saves the nickname; N2 closes the same way.
    close();
}

void TForm1::Button2Click() {
    conversation_->send();
}

void TForm1::Button3Click() {
    // A new dialog for every opening, so both boxes start empty; it goes when it closes.
    TForm2 dialog(ListBox1, {services_.profileDirectory, services_.dialogs, services_.help}, this);
    // exec() is modal and returns when the dialog closes; the dialog, given ListBox1 and the
    // profile directory, goes when this method returns.
    dialog.exec();
}

void TForm1::Button4Click() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // With nothing selected this throws; handle() shows the message in the error box and nothing
    // is removed.
    if (selected.isEmpty()) throw EStringListError("List index out of bounds (-1)");
    QListWidgetItem* item = selected.front();
    // A book that cannot be written keeps the entry unreported; the line goes all the same.
    removeContact(*book_, toCp1251(item->text()));
    // Deleting the item also takes it out of ListBox1.
    delete item;
}

void TForm1::Button5Click() {
    TrayIcon1->hideWindowToTray();
}

void TForm1::Button6Click() {
    Memo1->clear();
}

void TForm1::TrayIcon1DblClick() {
    bringBack();
    // Undoes hideWindowToTray: the window is shown again and the icon is removed.
    TrayIcon1->setIconVisible(false);
}

void TForm1::send1Click() {
    // Ctrl+S sends exactly as the Send button does.
    Button2Click();
}

void TForm1::N1Click() {
    TrayIcon1->hideWindowToTray();
}

void TForm1::N2Click() {
    close();
}

void TForm1::MsgListener1MSG(const std::string& sFrom, const std::string& sMsg,
                             const std::string& peerAddress) {
    if (closing_) return;  // the window is going away; the listener has stopped
    conversation_->enqueue(sFrom, sMsg, peerAddress);
}

void TForm1::bringBack() {
    // Once a close has begun nothing is brought back, so a late tray click or a request from the
    // conversation cannot show a closing window again.
    if (closing_) return;
    // showNormal clears the minimised state that hideWindowToTray leaves, which show() alone would
    // keep.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void TForm1::FormCreate() {
    // The book is made here, after the lists exist and before the Conversation that refers to it.
    book_ = std::make_unique<TIniFile>(std::string(kBookFileName), services_.profileDirectory);
    for (const auto& nickname : contactNicknames(*book_))
        ListBox1->addItem(toQString(nickname));
    for (const auto& nickname : readUserKeys(*book_))
        ListBox2->addItem(toQString(nickname));
    // Only the first stored nickname fills the nickname box; with none stored it stays empty.
    if (ListBox2->count() > 0) Edit1->setText(ListBox2->item(0)->text());
}

void TForm1::FormClose() {
    std::vector<std::string> storedKeys;
    for (int i = 0; i < ListBox2->count(); ++i)
        storedKeys.push_back(toCp1251(ListBox2->item(i)->text()));
    // The stored keys go back as 1251 bytes, like the edited nickname, so both are compared in the
    // same encoding.
    storeNicknameIfChanged(*book_, storedKeys, toCp1251(Edit1->text()));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A failure while saving refuses the close: the window stays and the error box says why.
    if (!handle([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    event->accept();
    // closeEvent can come more than once (Exit, the menu's Close, the close box); the listener is
    // stopped and the icon removed only the first time.
    if (!closing_) {
        closing_ = true;
        // Nothing more arrives and the icon goes at once; a send under way still finishes,
        // and may still report its failure, before the program ends.
        TrayIcon1->setIconVisible(false);
        MsgListener1.reset();
    }
    // A close with no send under way ends here at once; otherwise a later handle() emits closed().
    finishClosing();
}

void TForm1::finishClosing() {
    // closed() is emitted at most once, and only when no send is in progress: with one send under
    // way closeEvent emits nothing, and a later call that sees zero emits it.
    if (closing_ && !closedSignalled_ && conversation_->sendsInProgress() == 0) {
        closedSignalled_ = true;
        // runProgram connects this to quit with a queued connection, so the program ends after the
        // current handler returns.
        emit closed();
    }
}

void TForm1::changeEvent(QEvent* event) {
    // conversation_ is checked because it is set only at the end of the constructor.
    if (event->type() == QEvent::LocaleChange && conversation_) conversation_->reloadTimeFormat();
    QWidget::changeEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter that no control took (the nickname box, the contact list) presses the default button.
    if (isPlainEnter(event)) {
        // click() emits clicked, so the send still goes through handle() and its error box.
        Button2->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centred on the first show only; later shows, after hiding to the tray, keep the window where
    // it was.
    if (!centred_) {
        centred_ = true;
        centreOnScreen(this);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are ignored, so Shift+Tab (Backtab) counts as plain; Ctrl or Alt
    // lets the key through.
    const bool plain = (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
    if (watched == Memo1) {
        // The log wants Tab for itself and does nothing with Enter.
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) return true;
        if (isPlainEnter(key)) return true;
        // Every other key reaches the log, so its selection and copy keys still work.
        return false;
    }
    // On a button the arrows move focus along the tab order, Right and Down forwards, Left and Up
    // backwards; the key is consumed, so the button never sees it.
    if (plain && qobject_cast<QPushButton*>(watched)) {
        switch (key->key()) {
            case Qt::Key_Right:
            case Qt::Key_Down:
                focusNextChild();
                return true;
            case Qt::Key_Left:
            case Qt::Key_Up:
                focusPreviousChild();
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lanchat
