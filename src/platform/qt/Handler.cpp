#include "Handler.h"

#include "Dialogs.h"
#include "QtText.h"
#include "platform/Exception.h"

#include <exception>

namespace lanchat {

bool runHandler(Dialogs& dialogs, QWidget* parent, const std::function<void()>& handler) {
    std::string message;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        // Our own messages are 1251 bytes; the standard library's are ASCII, a subset of it.
        message = e.what();
    }
    dialogs.error(parent, toQString(withErrorBoxStop(message)));
    return false;
}

}  // namespace lanchat
