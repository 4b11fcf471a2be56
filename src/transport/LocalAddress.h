#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// IPv4 addresses are held as uint32_t in network byte order, as in struct in_addr.
namespace lanchat::net {

// "%d.%d.%d.%d" of the four bytes in network order, without leading zeros.
std::string formatIPv4(std::uint32_t address);

bool isLoopback(std::uint32_t address);

// Which address to tell other computers: the host name's address unless it is a loopback
// address (Debian maps the host name to 127.0.1.1, which no other computer can reach); then the
// first non-loopback address of an interface that is up; loopback only when nothing else is.
std::optional<std::uint32_t> chooseLocalAddress(std::optional<std::uint32_t> byHostName,
                                                const std::vector<std::uint32_t>& upInterfaces);

// The first IPv4 address of a blocking lookup of `name`.
std::optional<std::uint32_t> lookUpIPv4(const std::string& name);

// The IPv4 addresses of the interfaces that are up, in the system's order.
std::vector<std::uint32_t> upInterfaceAddresses();

// This computer's address by the rule of chooseLocalAddress; throws ESockError
// "Local address not found" when there is none at all.
std::string localIPv4Address();

}  // namespace lanchat::net
