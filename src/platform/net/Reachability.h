#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovex::platform::net {

// What a reachability check reports, in the numbering the callers test for.
enum ReachabilityFlag : uint32_t {
    kReachabilityTransientConnection = 1,
    kReachabilityReachable = 2,
    kReachabilityConnectionRequired = 4,
    kReachabilityConnectionAutomatic = 8,
    kReachabilityInterventionRequired = 16,
    kReachabilityIsLocalAddress = 1u << 16,
    kReachabilityIsDirect = 1u << 17,
};

// Whether a host answers: its name is resolved and a TCP connection to port is opened (and closed at once),
// both within timeout. nullopt when the check could not be made (the name did not resolve in time);
// kReachabilityReachable when a connection opened; kReachabilityConnectionRequired when the name resolved but
// no address of it accepted a connection (refused, filtered or too slow). Blocks the calling thread.
std::optional<uint32_t> reachabilityFlags(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

// The same for the host and port of an http(s) address (the scheme's port when it names none); nullopt when
// the address names no host.
std::optional<uint32_t> reachabilityFlagsForURL(std::string_view url, std::chrono::milliseconds timeout);

}  // namespace trovex::platform::net
