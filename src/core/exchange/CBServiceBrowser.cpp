/*
 * Keeps a list of the devices that a Bonjour search reports. Events from the platform browser are
 * posted to the main queue, where handle applies them to the list and calls servicesChanged. The
 * dictionary finds a device by service name and the vector keeps the order of discovery; both hold
 * the same objects and must change together. A device is listed as soon as it is found and gets
 * its host, port, address and TXT record from later events.
 */
#include "core/exchange/CBServiceBrowser.h"

#include <algorithm>

#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"

namespace trovex {

using platform::net::ServiceEvent;

// A null browser selects the system one. alive_ holds a pointer back to this object, which queued
// events check before they use it.
CBServiceBrowser::CBServiceBrowser(std::unique_ptr<platform::net::ServiceBrowser> browser,
                                   std::string txtRecordTypeString)
    : browser_(browser ? std::move(browser) : platform::net::ServiceBrowser::makeSystemBrowser()),
      txtRecordTypeString_(std::move(txtRecordTypeString)),
      alive_(std::make_shared<CBServiceBrowser*>(this)) {}

// Events already on the main queue can outlive this object; they then find the token gone or null
// and do nothing. That check takes no lock, so destruction belongs on the main thread.
CBServiceBrowser::~CBServiceBrowser() {
    stop();
    *alive_ = nullptr;
}

bool CBServiceBrowser::start() {
    if (started_) {
        CB_DEBUG("Bonjour browser already started!");
        return true;
    }
    CB_DEBUG("Starting bonjour browser");
    std::weak_ptr<CBServiceBrowser*> weak = alive_;
    std::string error;
    // A failed start leaves started_ false, so start can be called again.
    started_ = browser_->start(
        kServiceType, kDomain,
        [weak](const ServiceEvent& event) {
            // The event is captured by value because the block runs after the callback has
            // returned.
            platform::MainQueue::async([weak, event] {
                if (std::shared_ptr<CBServiceBrowser*> self = weak.lock(); self && *self) (*self)->handle(event);
            });
        },
        &error);
    if (!started_) CB_DEBUG("NOT searched: " + std::string(kServiceType) + " error: " + error);
    return started_;
}

// Listed devices stay listed, and events queued before the stop are still handled.
void CBServiceBrowser::stop() {
    if (!started_) return;
    CB_DEBUG("Stopping bonjour browser");
    browser_->stop();
    started_ = false;
}

std::shared_ptr<CBMobileDevice> CBServiceBrowser::serviceNamed(const std::string& name) const {
    auto found = servicesDictionary_.find(name);
    return found == servicesDictionary_.end() ? nullptr : found->second;
}

void CBServiceBrowser::changed() {
    if (servicesChanged) servicesChanged();
}

namespace {

// "{device = ipad; type = movie}"
std::string describeTxtRecord(const std::map<std::string, std::string>& record) {
    std::string text = "{";
    for (const auto& [key, value] : record) {
        if (text.size() > 1) text += "; ";
        text += key + " = " + value;
    }
    return text + "}";
}

}  // namespace

// Returns whether a listed device took the record and leaves the notification to the caller, so a
// resolve can announce all its changes at once.
bool CBServiceBrowser::txtRecordUpdated(CBMobileDevice* listed, const std::map<std::string, std::string>& record) {
    CB_DEBUG("TXT Data updated: " + describeTxtRecord(record));
    if (!listed) return false;
    CB_DEBUG("TXT gaat lekker displayname veranderen");
    listed->setTxtRecord(record);
    return true;
}

void CBServiceBrowser::handle(const ServiceEvent& event) {
    std::shared_ptr<CBMobileDevice> listed = serviceNamed(event.name);
    switch (event.kind) {
        case ServiceEvent::Kind::Found:
            CB_DEBUG("found service: '" + event.name + "'");
            // A service reported again keeps its listed device.
            if (listed) return;
            // Only the name is known at this point; the empty host and port 0 stand until a
            // Resolved event fills them in.
            listed = std::make_shared<CBMobileDevice>(CBNetService{event.name, "", 0, std::nullopt, {}},
                                                      txtRecordTypeString_);
            servicesDictionary_[event.name] = listed;
            services_.push_back(listed);
            changed();
            return;
        case ServiceEvent::Kind::Removed:
            CB_DEBUG("removed service: '" + event.name + "'");
            if (!listed) return;
            // listed still holds the device here, so it survives both erasures until the function
            // returns.
            services_.erase(std::remove(services_.begin(), services_.end(), listed), services_.end());
            servicesDictionary_.erase(event.name);
            changed();
            return;
        case ServiceEvent::Kind::Resolved:
            CB_DEBUG("resolved: '" + event.name + "'");
            if (listed) listed->setResolved(event.hostName, event.port, event.address);
            // A resolve carries the TXT record as well: the network reports it no other way. An empty one is
            // taken too, so the device shows that its record is wrong instead of waiting for one.
            txtRecordUpdated(listed.get(), event.txtRecord);
            // One notification covers both the address and the TXT record, sent after both are
            // set.
            if (listed) changed();
            return;
        case ServiceEvent::Kind::TxtUpdated:
            if (txtRecordUpdated(listed.get(), event.txtRecord)) changed();
            return;
        // The device stays listed with whatever it had before, and no change is announced.
        case ServiceEvent::Kind::ResolveFailed:
            CB_DEBUG("NOT resolved: '" + event.name + "' error: " + event.error);
            return;
        case ServiceEvent::Kind::BrowseFailed:
            CB_DEBUG("NOT searched: " + std::string(kServiceType) + " error: " + event.error);
            return;
    }
}

}  // namespace trovex
