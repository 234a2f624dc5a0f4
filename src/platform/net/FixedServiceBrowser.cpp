/*
 * Answers a browse with one preset service. Both events are delivered from inside start(), on the
 * caller's thread, so the handler has finished with them before start() returns and must not be
 * empty.
 */
#include "platform/net/FixedServiceBrowser.h"

#include <charconv>

namespace trovex::platform::net {

FixedServiceBrowser::FixedServiceBrowser(std::string name, std::string hostName, uint16_t port,
                                         std::map<std::string, std::string> txtRecord) {
    resolved_.kind = ServiceEvent::Kind::Resolved;
    resolved_.name = std::move(name);
    resolved_.hostName = std::move(hostName);
    resolved_.port = port;
    resolved_.txtRecord = std::move(txtRecord);
}

bool FixedServiceBrowser::start(const std::string&, const std::string&, Handler handler, std::string*) {
    ServiceEvent found;
    found.kind = ServiceEvent::Kind::Found;
    found.name = resolved_.name;
    handler(found);
    handler(resolved_);
    return true;
}

bool FixedServiceBrowser::parseAddress(const std::string& address, std::string& host, uint16_t& port) {
    // The last colon separates the port, so a bracketed IPv6 host keeps its own colons. "tv:7000"
    // gives "tv" and 7000, while "tv:", ":7000", "tv:70x" and "tv:65536" fail and leave host and
    // port untouched.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) return false;
    unsigned value = 0;
    const char* first = address.data() + colon + 1;
    const char* last = address.data() + address.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || value == 0 || value > 65535) return false;
    host = address.substr(0, colon);
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace trovex::platform::net
