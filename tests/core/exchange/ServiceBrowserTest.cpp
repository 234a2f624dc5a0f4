#include <gtest/gtest.h>

#include <chrono>

#include "core/exchange/CBServiceBrowser.h"
#include "platform/MainQueue.h"
#include "support/DebugLogCapture.h"

namespace trovex {

namespace {

using platform::net::ServiceEvent;

// The network's browser played by the test: it keeps the handler so the test can report services.
class ScriptedBrowser : public platform::net::ServiceBrowser {
public:
    explicit ScriptedBrowser(Handler* handler) : handler_(handler) {}
    bool start(const std::string& type, const std::string& domain, Handler handler, std::string*) override {
        started = type + "." + domain;
        *handler_ = std::move(handler);
        return true;
    }
    void stop() override {}
    std::string started;

private:
    Handler* handler_;
};

ServiceEvent event(ServiceEvent::Kind kind, const std::string& name) {
    ServiceEvent e;
    e.kind = kind;
    e.name = name;
    return e;
}

}  // namespace

TEST(ServiceBrowser, ListsEachServiceOnceAndFollowsItsResolveTXTAndRemoval) {
    platform::net::ServiceBrowser::Handler report;
    CBServiceBrowser browser(std::make_unique<ScriptedBrowser>(&report));
    int changes = 0;
    browser.servicesChanged = [&changes] { ++changes; };
    ASSERT_TRUE(browser.start());
    EXPECT_TRUE(browser.start());  // once only

    // Events come from the browser's thread and are applied in a later turn of the main queue.
    report(event(ServiceEvent::Kind::Found, "Kitchen"));
    EXPECT_TRUE(browser.services().empty());
    platform::MainQueue::runUntilIdle();
    ASSERT_EQ(browser.services().size(), 1u);
    EXPECT_EQ(browser.services()[0]->displayName(), "Getting information...");
    EXPECT_FALSE(browser.services()[0]->isValid());

    browser.handle(event(ServiceEvent::Kind::Found, "Kitchen"));
    browser.handle(event(ServiceEvent::Kind::Found, "Hall"));
    EXPECT_EQ(browser.services().size(), 2u);
    ServiceEvent resolved = event(ServiceEvent::Kind::Resolved, "Kitchen");
    resolved.hostName = "kitchen-pad.local";
    resolved.port = 4711;
    resolved.txtRecord = {{"type", "movie"}, {"device", "ipad"}};
    browser.handle(resolved);
    EXPECT_EQ(browser.serviceNamed("Kitchen")->displayName(), "Kitchen on iPad: kitchen-pad");
    EXPECT_TRUE(browser.serviceNamed("Kitchen")->isValid());
    EXPECT_EQ(browser.serviceNamed("Kitchen")->port(), 4711);

    ServiceEvent txt = event(ServiceEvent::Kind::TxtUpdated, "Kitchen");
    txt.txtRecord = {{"type", "movie"}, {"device", "androidlores"}};
    browser.handle(txt);
    EXPECT_EQ(browser.serviceNamed("Kitchen")->imageResolution(), 1);

    browser.handle(event(ServiceEvent::Kind::ResolveFailed, "Hall"));
    browser.handle(event(ServiceEvent::Kind::Removed, "Kitchen"));
    browser.handle(event(ServiceEvent::Kind::Removed, "Nowhere"));
    ASSERT_EQ(browser.services().size(), 1u);
    EXPECT_EQ(browser.services()[0]->name(), "Hall");
    EXPECT_EQ(changes, 5);  // found twice, resolved, TXT, removed
}

// Each TXT report is logged with its record; one for a listed device is logged once more as it changes that device.
// A resolve brings the record too, so it is logged the same way, an empty one as well: that device shows its record
// is wrong rather than waiting for one that will not come.
TEST(ServiceBrowser, TXTReportsAreLoggedAndOnlyAListedDeviceTakesThem) {
    testsupport::DebugLogCapture log;
    platform::net::ServiceBrowser::Handler report;
    CBServiceBrowser browser(std::make_unique<ScriptedBrowser>(&report));
    int changes = 0;
    browser.servicesChanged = [&changes] { ++changes; };
    ASSERT_TRUE(browser.start());
    browser.handle(event(ServiceEvent::Kind::Found, "Kitchen"));
    ASSERT_EQ(changes, 1);

    ServiceEvent stranger = event(ServiceEvent::Kind::TxtUpdated, "Nowhere");
    stranger.txtRecord = {{"type", "movie"}, {"device", "iphone"}};
    browser.handle(stranger);
    EXPECT_EQ(log.count("TXT Data updated: {device = iphone; type = movie}"), 1);
    EXPECT_EQ(log.count("TXT gaat lekker displayname veranderen"), 0);
    EXPECT_EQ(changes, 1);

    ServiceEvent txt = event(ServiceEvent::Kind::TxtUpdated, "Kitchen");
    txt.txtRecord = {{"type", "movie"}, {"device", "ipad"}};
    browser.handle(txt);
    EXPECT_EQ(log.count("TXT Data updated: {device = ipad; type = movie}"), 1);
    EXPECT_EQ(log.count("TXT gaat lekker displayname veranderen"), 1);
    EXPECT_EQ(browser.serviceNamed("Kitchen")->displayName(), "Kitchen on iPad: ");
    EXPECT_EQ(changes, 2);

    ServiceEvent resolved = event(ServiceEvent::Kind::Resolved, "Kitchen");
    resolved.hostName = "kitchen-pad.local.";
    resolved.txtRecord = {{"type", "movie"}, {"device", "androidlores"}};
    browser.handle(resolved);
    const std::string text = log.text();
    const size_t resolvedAt = text.find("resolved: 'Kitchen'");
    const size_t dataAt = text.find("TXT Data updated: {device = androidlores; type = movie}");
    ASSERT_NE(resolvedAt, std::string::npos) << text;
    ASSERT_NE(dataAt, std::string::npos) << text;
    EXPECT_LT(resolvedAt, dataAt);
    EXPECT_NE(text.find("TXT gaat lekker displayname veranderen", dataAt), std::string::npos) << text;
    EXPECT_EQ(browser.serviceNamed("Kitchen")->displayName(), "Kitchen on Android: kitchen-pad");
    EXPECT_EQ(changes, 3);

    browser.handle(event(ServiceEvent::Kind::Found, "Hall"));
    ServiceEvent bare = event(ServiceEvent::Kind::Resolved, "Hall");
    bare.hostName = "hall-pad.local.";
    browser.handle(bare);
    EXPECT_EQ(log.count("TXT Data updated: {}"), 1);
    EXPECT_EQ(log.count("TXT gaat lekker displayname veranderen"), 3);
    EXPECT_EQ(browser.serviceNamed("Hall")->displayName(), "TXT Record error");
    EXPECT_FALSE(browser.serviceNamed("Hall")->isValid());
    EXPECT_EQ(changes, 5);
}

TEST(ServiceBrowser, TheSystemBrowserNeverWaitsForADaemon) {
    // Containers and CI run no discovery daemon: starting answers at once, and an empty list means no devices.
    CBServiceBrowser browser;
    const auto before = std::chrono::steady_clock::now();
    const bool started = browser.start();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    platform::MainQueue::runUntilIdle();
    if (!started) {
        EXPECT_TRUE(browser.services().empty());
    }
}

}  // namespace trovex
