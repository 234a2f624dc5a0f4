/*
 * Checks a service browser that looks nothing up but reports the one service it was built with,
 * and the parser that reads a host and port from text. Starting the browser hands the service to
 * the callback as two events, found and then resolved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/net/FixedServiceBrowser.h"

namespace trovex::platform::net {

TEST(FixedServiceBrowser, ReportsItsServiceFoundAndResolvedWhenBrowsingStarts) {
    FixedServiceBrowser browser("Receiver", "127.0.0.1", 4711, {{"type", "movie"}});
    std::vector<ServiceEvent> events;
    std::string error;
    ASSERT_TRUE(browser.start(
        "_vantoria._tcp", "local", [&](const ServiceEvent& e) { events.push_back(e); }, &error));
    // The events are counted right after start returns, with no waiting, so the callback must have
    // run during the call.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ServiceEvent::Kind::Found);
    EXPECT_EQ(events[0].name, "Receiver");
    EXPECT_EQ(events[1].kind, ServiceEvent::Kind::Resolved);
    EXPECT_EQ(events[1].hostName, "127.0.0.1");
    EXPECT_EQ(events[1].port, 4711);
    EXPECT_EQ(events[1].txtRecord.at("type"), "movie");
}

TEST(FixedServiceBrowser, ReadsAHostAndPortAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // Ports run from 1 to 65535: 65536 would wrap to 0 in a uint16_t, and 12x is refused as a
    // whole rather than read as 12.
    const Case cases[] = {
        {"127.0.0.1:4711", true, "127.0.0.1", 4711},
        {"phone.local:1", true, "phone.local", 1},
        {"127.0.0.1", false, "", 0},
        {":4711", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12x", false, "", 0},
        {"host:-1", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(FixedServiceBrowser::parseAddress(c.text, host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

}  // namespace trovex::platform::net
