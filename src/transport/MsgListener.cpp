#include "transport/MsgListener.h"

#include "transport/RequestParser.h"
#include "transport/ServerConnection.h"
#include "transport/WireFormat.h"

namespace lanchat {

TMsgListener::~TMsgListener() {
    Shutdown();
}

void TMsgListener::ServeConnection(TServerConnection& connection) {
    // The whole request and the reply share one time limit, so a peer that sends a byte now
    // and then cannot hold the worker longer than IdleTimeout.
    const auto deadline = TServerConnection::deadlineAfter(IdleTimeout);
    TRequestParser request;
    // Whatever has arrived is read at once: bytes beyond the request carry nothing, and the
    // parser takes none of them.
    char buffer[1024];
    while (request.GetState() == TRequestParser::State::NeedMore) {
        const std::size_t n = connection.ReadSome(buffer, sizeof buffer, deadline);
        if (n == 0) return;  // closed before the request was whole
        request.Feed(std::string_view(buffer, n));
    }
    if (request.GetState() != TRequestParser::State::Complete)
        return;  // a length that does not convert
    connection.WriteWithin(wire::kReply, deadline);
    if (OnMSG) OnMSG(connection, request.From(), request.Text());
    connection.WaitForPeerClose(TServerConnection::deadlineAfter(IdleTimeout));
}

}  // namespace lanchat
