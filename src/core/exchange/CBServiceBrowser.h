#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/exchange/CBMobileDevice.h"
#include "platform/net/ServiceBrowser.h"

namespace trovex {

// The phones on the local network that advertise the phone application's service, in the order they were
// found. The network browser's events are applied on the main thread; every change of the list calls
// servicesChanged there (the export window redraws its device list). Main thread only.
class CBServiceBrowser {
public:
    static constexpr const char* kServiceType = "_vantoria._tcp";
    static constexpr const char* kDomain = "local";

    // browser: the network's browser (the system's when null); txtRecordTypeString: the application kind a
    // valid device serves.
    explicit CBServiceBrowser(std::unique_ptr<platform::net::ServiceBrowser> browser = nullptr,
                              std::string txtRecordTypeString = "movie");
    ~CBServiceBrowser();

    // Starts browsing once; false when the network's browser cannot start (the list stays empty: "no devices").
    bool start();
    void stop();

    const std::vector<std::shared_ptr<CBMobileDevice>>& services() const { return services_; }
    std::shared_ptr<CBMobileDevice> serviceNamed(const std::string& name) const;
    std::function<void()> servicesChanged;

    // One event of the network's browser (the main-thread half; tests call it directly).
    void handle(const platform::net::ServiceEvent& event);

private:
    void changed();
    // Logs a TXT record reported for a service and gives it to the listed device; false when none is listed.
    static bool txtRecordUpdated(CBMobileDevice* listed, const std::map<std::string, std::string>& record);

    std::unique_ptr<platform::net::ServiceBrowser> browser_;
    std::string txtRecordTypeString_;
    bool started_ = false;
    std::vector<std::shared_ptr<CBMobileDevice>> services_;
    std::map<std::string, std::shared_ptr<CBMobileDevice>> servicesDictionary_;
    // Events posted from the browser's thread reach only a living list.
    std::shared_ptr<CBServiceBrowser*> alive_;
};

}  // namespace trovex
