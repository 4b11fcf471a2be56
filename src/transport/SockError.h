#pragma once

#include "platform/Exception.h"

namespace lanchat {

// A failure of the socket layer or of a message exchange. The message is either one of the
// transport's fixed phrases ("Null Remote Address", "Connection Failed", ...) or a socket error
// in the form "<Windows Sockets number>:<text>", e.g. "10061:Connection refused".
class ESockError : public Exception {
  public:
    using Exception::Exception;
    std::string_view ClassName() const override { return "ESockError"; }
};

}  // namespace lanchat
