#pragma once

#include "transport/SockError.h"

namespace lanchat {

// A Write or Read that stopped because the component was cancelled ("Socket send aborted").
class EAbortError : public ESockError {
  public:
    using ESockError::ESockError;
    std::string_view ClassName() const override { return "EAbortError"; }
};

}  // namespace lanchat
