#pragma once

#include <functional>
#include <string>

#include "transport/GeneralServer.h"

namespace lanchat {

class TServerConnection;

// Sender: the connection that served the request (valid only during the call); its
// PeerAddress() is where the connection really came from, whatever the from field claims.
using TMSGEvent = std::function<void(TServerConnection& Sender, const std::string& sFrom,
                                     const std::string& sMsg)>;

// Receives messages: reads each connection's request (WireFormat.h), writes the reply, then
// raises OnMSG on the connection's worker, outside every lock; two connections can raise it at
// the same time. A request that is malformed, incomplete or too slow gets no reply and no OnMSG,
// and its connection is reset.
//
// Usage: construct, set Port (default 6711) and the events, call Loaded(). Destruction cancels
// every connection and waits for every worker, OnMSG handlers included; so a handler must not
// destroy its own listener.
class TMsgListener final : public TGeneralServer {
  public:
    TMsgListener() = default;
    ~TMsgListener() override;

    TMSGEvent OnMSG;

    void ServeConnection(TServerConnection& connection) override;
};

}  // namespace lanchat
