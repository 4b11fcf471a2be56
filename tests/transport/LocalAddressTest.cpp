/*
 * Checks the IPv4 address helpers: formatting a network-order address as dotted text, and choosing
 * the local address so that loopback is taken only when no other interface is up. The last test
 * runs the real lookup on this computer.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "transport/LocalAddress.h"
#include "transport/MsgSender.h"

namespace lanchat {
namespace {

// inet_aton stores the address in network byte order, so the helpers under test take network-order
// values.
std::uint32_t ip(const char* dotted) {
    in_addr a{};
    EXPECT_EQ(inet_aton(dotted, &a), 1) << dotted;
    return a.s_addr;
}

TEST(LocalAddress, FormatsEachByteWithoutLeadingZeros) {
    EXPECT_EQ(net::formatIPv4(ip("10.0.0.5")), "10.0.0.5");
    EXPECT_EQ(net::formatIPv4(ip("255.255.255.255")), "255.255.255.255");
    EXPECT_EQ(net::formatIPv4(0), "0.0.0.0");
}

TEST(LocalAddress, NeverLoopbackWhileAnotherAddressIsUp) {
    using Addrs = std::vector<std::uint32_t>;
    struct Case {
        std::optional<std::uint32_t> byName;
        Addrs up;
        std::optional<std::uint32_t> chosen;
    };
    // A non-loopback address from the name wins. A loopback one gives way to the first
    // non-loopback address that is up, and is kept only when nothing else is up. With no name, the
    // first non-loopback address is chosen, then loopback, then nothing.
    const Case cases[] = {
        {ip("192.168.1.20"), {ip("127.0.0.1"), ip("10.0.0.5")}, ip("192.168.1.20")},
        {ip("127.0.1.1"), {ip("127.0.0.1"), ip("10.0.0.5")}, ip("10.0.0.5")},
        {ip("127.0.1.1"), {ip("127.0.0.1")}, ip("127.0.1.1")},
        {std::nullopt, {ip("127.0.0.1"), ip("10.0.0.5"), ip("10.0.0.6")}, ip("10.0.0.5")},
        {std::nullopt, {ip("127.0.0.1")}, ip("127.0.0.1")},
        {std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::chooseLocalAddress(c.byName, c.up), c.chosen);
}

TEST(LocalAddress, OnThisComputer) {
    const std::string local = TMsgSender().LocalAddress();
    bool otherUp = false;
    for (std::uint32_t a : net::upInterfaceAddresses())
        otherUp = otherUp || !net::isLoopback(a);
    // The chosen address is loopback exactly when no other interface is up.
    EXPECT_EQ(net::isLoopback(ip(local.c_str())), !otherUp) << local;
}

}  // namespace
}  // namespace lanchat
