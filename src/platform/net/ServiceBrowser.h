#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace trovex::platform::net {

// What a browse for a service type reports.
struct ServiceEvent {
    enum class Kind { Found, Removed, Resolved, ResolveFailed, TxtUpdated, BrowseFailed };
    Kind kind = Kind::Found;
    std::string name;
    std::string hostName;                          // Resolved
    uint16_t port = 0;                             // Resolved
    std::string address;                           // Resolved: numeric, with the interface for link-local
    std::map<std::string, std::string> txtRecord;  // Resolved, TxtUpdated
    std::string error;                             // ResolveFailed, BrowseFailed
};

// Browses the local network for a service type ("_vantoria._tcp") in a domain ("local"), resolving each
// service it finds. Events arrive on the browser's own thread; the receiver moves them where it needs them.
class ServiceBrowser {
public:
    using Handler = std::function<void(const ServiceEvent& event)>;
    virtual ~ServiceBrowser() = default;
    // Starts browsing; false (with error filled) when it cannot start, never waiting for a daemon that is not
    // there.
    virtual bool start(const std::string& type, const std::string& domain, Handler handler, std::string* error) = 0;
    virtual void stop() = 0;

    // The system's browser (the Avahi daemon's, through its client library).
    static std::unique_ptr<ServiceBrowser> makeSystemBrowser();
};

}  // namespace trovex::platform::net
