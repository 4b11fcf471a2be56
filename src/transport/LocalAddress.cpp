/*
 * Works out the IPv4 address this computer gives to others. localIPv4Address passes the host
 * name's lookup and the addresses of the interfaces that are up to chooseLocalAddress, then
 * formats the chosen address as dotted text.
 */
#include "transport/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "transport/SockError.h"

namespace lanchat::net {

std::string formatIPv4(std::uint32_t address) {
    std::array<unsigned char, 4> b{};
    static_assert(sizeof address == 4);
    std::memcpy(b.data(), &address, 4);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return std::string(buf, static_cast<std::size_t>(n));
}

bool isLoopback(std::uint32_t address) {
    return (ntohl(address) >> 24) == 127;
}

std::optional<std::uint32_t> chooseLocalAddress(std::optional<std::uint32_t> byHostName,
                                                const std::vector<std::uint32_t>& upInterfaces) {
    if (byHostName && !isLoopback(*byHostName)) return byHostName;
    for (std::uint32_t a : upInterfaces) {
        if (!isLoopback(a) && a != 0) return a;
    }
    if (byHostName) return byHostName;
    for (std::uint32_t a : upInterfaces) {
        if (a != 0) return a;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> lookUpIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
        return std::nullopt;
    std::optional<std::uint32_t> found;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        // The length check keeps the copy below within the entry's address.
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin{};
            std::memcpy(&sin, ai->ai_addr, sizeof sin);
            found = sin.sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

std::vector<std::uint32_t> upInterfaceAddresses() {
    std::vector<std::uint32_t> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
        if ((ifa->ifa_flags & IFF_UP) == 0) continue;
        sockaddr_in sin{};
        std::memcpy(&sin, ifa->ifa_addr, sizeof sin);
        out.push_back(sin.sin_addr.s_addr);
    }
    ::freeifaddrs(list);
    return out;
}

std::string localIPv4Address() {
    // Host names are at most 200 bytes here, as on the other copies of the program.
    std::array<char, 201> name{};
    std::optional<std::uint32_t> byName;
    // Only 200 bytes are offered, so the last of the 201 stays zero and the name stays terminated
    // even if it is cut short.
    if (::gethostname(name.data(), 200) == 0) byName = lookUpIPv4(name.data());
    const auto chosen = chooseLocalAddress(byName, upInterfaceAddresses());
    if (!chosen) throw ESockError("Local address not found");
    return formatIPv4(*chosen);
}

}  // namespace lanchat::net
