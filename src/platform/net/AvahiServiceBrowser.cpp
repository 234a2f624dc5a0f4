// The system's service browser through the Avahi client library, on Avahi's own thread.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include "platform/net/ServiceBrowser.h"

namespace trovex::platform::net {

namespace {

// Turns a TXT record into a map. When a key occurs twice the later entry of the list wins, and a
// key without a value looks the same as one with an empty value.
std::map<std::string, std::string> txtMap(AvahiStringList* list) {
    std::map<std::string, std::string> out;
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
        // The value is taken by its size, not up to a zero byte, because TXT values may hold
        // binary data.
        out[key] = value ? std::string(value, size) : std::string();
        // avahi_string_list_get_pair hands out copies from Avahi's allocator, so they go back
        // through avahi_free.
        avahi_free(key);
        avahi_free(value);
    }
    return out;
}

class SystemServiceBrowser : public ServiceBrowser {
public:
    // stop() may run again after an explicit stop: it checks each pointer and clears it once
    // freed.
    ~SystemServiceBrowser() override { stop(); }

    bool start(const std::string& type, const std::string& domain, Handler handler, std::string* error) override {
        // A second start while browsing answers true but changes nothing: the new handler, type
        // and domain are ignored until stop() has run.
        if (poll_) return true;
        // Set before the client exists, because avahi_client_new already calls onClient from
        // inside the call.
        handler_ = std::move(handler);
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return failed(error, "no event loop for the service browser");
        int code = 0;
        // Without AVAHI_CLIENT_NO_FAIL the client fails at once when no daemon runs, instead of waiting for one.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &SystemServiceBrowser::onClient,
                                   this, &code);
        if (!client_) return failed(error, std::string("no service discovery: ") + avahi_strerror(code));
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), domain.c_str(),
                                             AvahiLookupFlags(0), &SystemServiceBrowser::onBrowse, this);
        if (!browser_)
            return failed(error, std::string("cannot browse: ") + avahi_strerror(avahi_client_errno(client_)));
        // The thread starts last, when client and browser are in place, so the set-up above needs
        // no lock. From here on the callbacks, and with them the handler, run on Avahi's thread.
        if (avahi_threaded_poll_start(poll_) < 0) return failed(error, "cannot start the service browser");
        running_ = true;
        return true;
    }

    void stop() override {
        // Stopping waits for Avahi's thread, so no callback is running when the client is freed.
        // For the same reason the handler must not call stop(): it runs on that thread. The event
        // loop goes last because the client is attached to it.
        if (poll_ && running_) avahi_threaded_poll_stop(poll_);
        running_ = false;
        // Freeing the client frees its browser and resolvers too.
        if (client_) avahi_client_free(client_);
        client_ = nullptr;
        browser_ = nullptr;
        if (poll_) avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
    }

private:
    // Releases whatever start() had built so far, so that a later start() begins anew. The text is
    // complete before stop() frees the client whose error code it was made from.
    bool failed(std::string* error, const std::string& text) {
        if (error) *error = text;
        stop();
        return false;
    }
    void emit(const ServiceEvent& event) {
        if (handler_) handler_(event);
    }

    static void onClient(AvahiClient*, AvahiClientState state, void* self) {
        if (state == AVAHI_CLIENT_FAILURE) {
            ServiceEvent event;
            event.kind = ServiceEvent::Kind::BrowseFailed;
            event.error = "the service discovery daemon went away";
            static_cast<SystemServiceBrowser*>(self)->emit(event);
        }
    }

    static void onBrowse(::AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent what,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<SystemServiceBrowser*>(data);
        ServiceEvent event;
        // Avahi passes no name with events that concern the browser as a whole, such as a failure.
        event.name = name ? name : "";
        switch (what) {
            case AVAHI_BROWSER_NEW:
                // Found goes out before the resolver is created, so it precedes the Resolved or
                // ResolveFailed of the same sighting. A service seen on two interfaces, or over
                // both IPv4 and IPv6, is reported for each of them.
                event.kind = ServiceEvent::Kind::Found;
                self->emit(event);
                // The resolver frees itself in its callback.
                avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                           AvahiLookupFlags(0), &SystemServiceBrowser::onResolve, self);
                break;
            case AVAHI_BROWSER_REMOVE:
                event.kind = ServiceEvent::Kind::Removed;
                self->emit(event);
                break;
            case AVAHI_BROWSER_FAILURE:
                event.kind = ServiceEvent::Kind::BrowseFailed;
                event.error = avahi_strerror(avahi_client_errno(self->client_));
                self->emit(event);
                break;
            // The remaining events only tell how far the search has come and are not passed on.
            default: break;
        }
    }

    // The numeric address, with the interface a link-local IPv6 address needs to be reached.
    static std::string numericAddress(const AvahiAddress* address, AvahiIfIndex interface) {
        if (!address) return {};
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        if (!avahi_address_snprint(text, sizeof text, address)) return {};
        std::string out = text;
        // For example, fe80::1 seen on interface 3 becomes fe80::1%3. An unspecified interface is
        // negative and adds no suffix.
        if (address->proto == AVAHI_PROTO_INET6 && out.rfind("fe80:", 0) == 0 && interface >= 0)
            out += "%" + std::to_string(interface);
        return out;
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent what, const char* name, const char*, const char*, const char* hostName,
                          const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                          void* data) {
        auto* self = static_cast<SystemServiceBrowser*>(data);
        ServiceEvent event;
        event.name = name ? name : "";
        if (what == AVAHI_RESOLVER_FOUND) {
            event.kind = ServiceEvent::Kind::Resolved;
            event.hostName = hostName ? hostName : "";
            event.port = port;
            event.address = numericAddress(address, interface);
            event.txtRecord = txtMap(txt);
        } else {
            event.kind = ServiceEvent::Kind::ResolveFailed;
            event.error = avahi_strerror(avahi_client_errno(self->client_));
        }
        self->emit(event);
        // Freed after either outcome, so each resolver reports once. Later changes of the address
        // or the TXT record are not followed. The event holds its own copies of the strings.
        avahi_service_resolver_free(resolver);
    }

    Handler handler_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    ::AvahiServiceBrowser* browser_ = nullptr;
    // Set only once the thread has started, so that stop() after a failed start() does not stop a
    // loop that never ran.
    bool running_ = false;
};

}  // namespace

std::unique_ptr<ServiceBrowser> ServiceBrowser::makeSystemBrowser() { return std::make_unique<SystemServiceBrowser>(); }

}  // namespace trovex::platform::net
