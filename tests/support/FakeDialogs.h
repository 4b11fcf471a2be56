#pragma once

#include "platform/qt/Dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace lanchat::testing {

// Records every box instead of showing it, and answers questions from a queue (Yes when empty).
class FakeDialogs final : public Dialogs {
  public:
    void error(QWidget*, const QString& message) override { errors << message; }
    void notice(QWidget*, const QString& message, const QString& caption) override {
        notices << message;
        noticeCaptions << caption;
    }
    bool ask(QWidget*, const QString& caption, const QString& message) override {
        questions << caption + QStringLiteral("|") + message;
        if (onAsk) return onAsk();
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList errors;
    QStringList notices;
    QStringList noticeCaptions;
    QStringList questions;
    std::deque<bool> answers;
    std::function<bool()> onAsk;  // when set, answers every question
};

}  // namespace lanchat::testing
