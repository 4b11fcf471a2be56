#pragma once

#include <functional>

class QWidget;

namespace lanchat {

class Dialogs;

// Runs a window's event handler. A failure that leaves it ends it, keeps what it had done, and is
// shown in the error box (full stop rule applied); the program goes on. Returns false on failure.
bool runHandler(Dialogs& dialogs, QWidget* parent, const std::function<void()>& handler);

}  // namespace lanchat
