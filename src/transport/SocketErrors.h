#pragma once

#include <string>

// Socket errors are reported with the Windows Sockets numbers and texts that the other copies of
// the program on the network use, so that a failure reads the same on every system.
namespace lanchat::sockerr {

constexpr int kWouldBlock = 10035;
constexpr int kConnReset = 10054;
constexpr int kTimedOut = 10060;
constexpr int kConnRefused = 10061;

// The Windows Sockets number of the same meaning as a POSIX errno value; an errno without such a
// number is returned unchanged (and then reads as "Unknown Error No. <errno>").
int fromErrno(int errnum);

// "<number>:<text>" for a number of the table, else "Unknown Error No. <number>".
std::string message(int wsaNumber);

// Throws ESockError with message(fromErrno(errnum)).
[[noreturn]] void raise(int errnum);

}  // namespace lanchat::sockerr
