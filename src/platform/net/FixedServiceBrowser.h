#pragma once

#include <map>
#include <string>

#include "platform/net/ServiceBrowser.h"

namespace trovex::platform::net {

// A browser that knows one service at a given address instead of asking the network: it reports it found and
// resolved, with its TXT record, as soon as browsing starts. For a receiver at a known address (a stand-in on
// this machine) and for tests.
class FixedServiceBrowser : public ServiceBrowser {
public:
    FixedServiceBrowser(std::string name, std::string hostName, uint16_t port,
                        std::map<std::string, std::string> txtRecord);
    bool start(const std::string& type, const std::string& domain, Handler handler, std::string* error) override;
    void stop() override {}

    // "host:port" → host and port; false when the text is not of that form.
    [[nodiscard]] static bool parseAddress(const std::string& address, std::string& host, uint16_t& port);

private:
    ServiceEvent resolved_;
};

}  // namespace trovex::platform::net
