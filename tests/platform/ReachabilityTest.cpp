/*
 * Checks the reachability lookups, by host and port and by URL, against real sockets on the
 * loopback interface, so no outside network is needed. One port listens and one is closed, which
 * separates a plain reachable result from one that needs a connection, while names that cannot be
 * resolved give no flags.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/LoopbackPort.h"

using namespace trovex::platform::net;
using namespace std::chrono_literals;

namespace {

// A loopback port that listens; a connection is taken by the backlog, never accepted.
struct ListeningPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    uint16_t port = 0;
    // The port stays zero for bind, so the system picks a free one; getsockname can read that
    // number only after bind has succeeded.
    ListeningPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~ListeningPort() { ::close(fd); }
};

}  // namespace

TEST(Reachability, AnsweringHostIsReachableAClosedPortNeedsAConnectionAnUnknownNameFails) {
    ListeningPort open;
    const uint16_t closed = trovex::testsupport::closedLoopbackPort();
    EXPECT_EQ(reachabilityFlags("127.0.0.1", open.port, 5s), kReachabilityReachable);
    EXPECT_EQ(reachabilityFlags("localhost", open.port, 5s), kReachabilityReachable);
    EXPECT_EQ(reachabilityFlagsForURL("http://127.0.0.1:" + std::to_string(open.port) + "/movie", 5s),
              kReachabilityReachable);
    EXPECT_EQ(reachabilityFlags("127.0.0.1", closed, 5s), kReachabilityConnectionRequired);
    // ".invalid" never resolves.
    EXPECT_EQ(reachabilityFlags("no-such-host.invalid", 80, 5s), std::nullopt);
    // An empty host and a text that is no URL give nullopt, not a flag value, so callers can tell
    // failure from a closed port.
    EXPECT_EQ(reachabilityFlags("", 80, 5s), std::nullopt);
    EXPECT_EQ(reachabilityFlagsForURL("not an address", 5s), std::nullopt);
}
