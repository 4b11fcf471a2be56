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
    while (request.GetState() == TRequestParser::State::NeedMore) {
        const std::size_t wanted = request.Wanted();
        const std::string piece = connection.ReadWithin(static_cast<int>(wanted), deadline);
        if (piece.size() < wanted)
            return;  // closed before the request was whole
        request.Feed(piece);
    }
    if (request.GetState() != TRequestParser::State::Complete)
        return;  // a length that does not convert
    connection.WriteWithin(wire::kReply, deadline);
    if (OnMSG)
        OnMSG(connection, request.From(), request.Text());
    connection.WaitForPeerClose(TServerConnection::deadlineAfter(IdleTimeout));
}

}  // namespace lanchat
