/*
 * Tests a host in two stages that share one deadline: a name look-up on a helper thread, then TCP
 * connections to the addresses found, one after another until one opens. The deadline is fixed
 * before the look-up, so whatever that takes is lost to the connections. The URL form only
 * extracts host and port and hands them to the same check.
 */
#include "platform/net/Reachability.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/TcpStream.h"

namespace trovex::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// A name look-up has no time-out of its own: it runs on a thread of its own, which the caller stops waiting
// for at the deadline (the thread ends on its own later).
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<std::string> addresses;  // numeric
};

// The thread and the caller share ownership of the Lookup, so a thread that finishes after the
// deadline still writes to live memory. A failed look-up and a late one both give nullopt.
std::optional<std::vector<std::string>> resolve(const std::string& host, Clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo may list the same address once per type, and each
        // would be tried again.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        std::vector<std::string> addresses;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                char text[NI_MAXHOST];
                if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
                    addresses.emplace_back(text);
            }
            ::freeaddrinfo(found);
        }
        std::lock_guard lock(lookup->mutex);
        lookup->addresses = std::move(addresses);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers a look-up that finished before the wait began, as well as spurious
    // wake-ups.
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) return std::nullopt;
    if (lookup->addresses.empty()) return std::nullopt;
    return lookup->addresses;
}

}  // namespace

std::optional<uint32_t> reachabilityFlags(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    if (host.empty()) return std::nullopt;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::optional<std::vector<std::string>> addresses = resolve(host, deadline);
    if (!addresses) return std::nullopt;
    for (const std::string& address : *addresses) {
        // Each address gets all the time left: with a 3000 ms timeout and a 1200 ms look-up, the
        // first may use about 1800 ms. Less than a whole millisecond rounds down to 0 and ends the
        // loop.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (std::unique_ptr<TcpStream> stream = TcpStream::connect(address, port, left)) return kReachabilityReachable;
    }
    return kReachabilityConnectionRequired;
}

std::optional<uint32_t> reachabilityFlagsForURL(std::string_view url, std::chrono::milliseconds timeout) {
    std::string host = HttpClient::host(url);
    std::optional<uint16_t> port = HttpClient::port(url);
    if (host.empty() || !port) return std::nullopt;
    // A bracketed IPv6 literal is looked up without its brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return reachabilityFlags(host, *port, timeout);
}

}  // namespace trovex::platform::net
