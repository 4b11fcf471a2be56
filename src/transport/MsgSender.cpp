#include "transport/MsgSender.h"

#include "transport/LocalAddress.h"
#include "transport/SockError.h"
#include "transport/WireFormat.h"

namespace lanchat {
namespace {

void checkField(const std::string& field, const char* what) {
    if (const auto problem = wire::fieldProblem(field))
        throw ESockError(std::string(what) + " not sent: " + *problem);
}

}  // namespace

TMsgSender::~TMsgSender() {
    destroying_ = true;
    try {
        TMsgSender::Abort();
    } catch (...) {
        // The base closes the socket in any case.
    }
}

void TMsgSender::Abort() {
    TSockComponent::Abort();
}

std::string TMsgSender::LocalAddress() const {
    return net::localIPv4Address();
}

std::string TMsgSender::SendText(const std::string& text) {
    checkField(FromName, "From field");
    checkField(text, "Message text");
    Connect();
    std::string reply;
    try {
        // Two writes as ever; the first waits for the second so both go in one segment.
        writeUntil(wire::encodeField(FromName), deadlineAfter(ReplyTimeout), true);
        writeUntil(wire::encodeField(text), deadlineAfter(ReplyTimeout), false);
        if (OnMessageSent) OnMessageSent(*this);
        reply = Read(static_cast<int>(wire::kReplySize));
    } catch (...) {
        try {
            Disconnect();
        } catch (...) {
            // The exchange's own failure is the one to report.
        }
        throw;
    }
    Disconnect();
    return reply;
}

}  // namespace lanchat
