#pragma once

#include <string>

#include "transport/SockComponent.h"

namespace lanchat {

// Sends one message: connects to the listener at Host:Port, writes FromName and the text as a
// request (WireFormat.h), reads the 16-byte reply and closes. Each send should have a sender of
// its own; see TSockComponent for the waits and the WaitHook.
class TMsgSender : public TSockComponent {
  public:
    TMsgSender() = default;
    ~TMsgSender() override;

    std::string FromName;        // the from field
    TNotifyEvent OnMessageSent;  // after both fields were written, before the reply is read

    // Returns the reply (normally "OK" and 14 blanks; the caller may ignore it). A field that
    // cannot travel fails with ESockError before anything is connected or written. Once the
    // connection stood it is closed before SendText returns or fails; a Connect failure goes to
    // the caller as it is.
    std::string SendText(const std::string& text);

    // This computer's IPv4 address in dotted form, never a loopback address while another IPv4
    // address is up. Blocks during the host-name lookup; needs no connection.
    std::string LocalAddress() const;

    void Abort() override;
};

}  // namespace lanchat
