#include "Project1.h"

#include "TForm1.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Help.h"
#include "platform/qt/QtText.h"
#include "transport/MsgListener.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QProxyStyle>

#include <iostream>

namespace lanchat {
namespace {

// Hints show after the mouse has rested half a second.
class HintTimingStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void setUpApplication(QApplication& app) {
    app.setApplicationName(QStringLiteral("lanchat"));
    // Ties the window to its menu entry, lanchat.desktop.
    app.setDesktopFileName(QStringLiteral("lanchat"));
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/lanchat.svg")));
    app.setStyle(new HintTimingStyle);
    // A sans serif close to the designed one in width, so the Cyrillic captions fit their
    // designed boxes; 11 pixels is the designed 8 points at 96 dots per inch.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    app.setFont(font);
    // Hiding to the tray leaves no visible window; only the closing sequence ends the program.
    app.setQuitOnLastWindowClosed(false);
}

QString startupErrorText(const std::exception& error, const QString& module, const void* address) {
    const auto* own = dynamic_cast<const Exception*>(&error);
    const QString className = own ? toQString(own->ClassName()) : QStringLiteral("Exception");
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4")
        .arg(className, module,
             QStringLiteral("%1")
                 .arg(reinterpret_cast<quintptr>(address), 8, 16, QChar('0'))
                 .toUpper(),
             toQString(withTrailingStop(error.what())));
}

int runProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    setUpApplication(app);
    MessageBoxes boxes;
    const auto profile = profileDirectory();
    const Help help = Help::standard(QString::fromStdString(profile.string()));
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(TForm1::Services{profile, &boxes, &help});
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        startupErrorText(e, QFileInfo(app.applicationFilePath()).fileName(), &e),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    if (!form->MsgListener1->Listening()) {
        // Sending still works; the user of a terminal learns why nothing arrives.
        std::cerr << "lanchat: cannot receive messages on port " << form->MsgListener1->Port << ": "
                  << form->MsgListener1->ListenError() << std::endl;
    }
    QObject::connect(form.get(), &TForm1::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    form->show();
    return app.exec();
}

}  // namespace lanchat
