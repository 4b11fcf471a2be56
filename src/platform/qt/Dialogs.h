#pragma once

#include <QString>

class QWidget;

namespace lanchat {

// Every modal box the program shows goes through here, so that tests can answer them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // The error box: application title, error icon, OK. `message` is shown as it is given.
    virtual void error(QWidget* parent, const QString& message) = 0;
    // A notice: application title unless a caption is given, no icon, OK.
    virtual void notice(QWidget* parent, const QString& message, const QString& caption = {}) = 0;
    // A question with Yes and No, Yes the default, no icon. True for Yes.
    virtual bool ask(QWidget* parent, const QString& caption, const QString& message) = 0;
};

// The real boxes, with QMessageBox.
class MessageBoxes final : public Dialogs {
  public:
    void error(QWidget* parent, const QString& message) override;
    void notice(QWidget* parent, const QString& message, const QString& caption = {}) override;
    bool ask(QWidget* parent, const QString& caption, const QString& message) override;
};

// The caption of the program's boxes.
QString applicationTitle();

}  // namespace lanchat
