#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace trovex::testsupport {

// The on-line database stand-in (tools/standin) as a real process on a free loopback port, for the length
// of a test. Starting it points the service hosts of the test's private settings at it; it is ended by its
// process id when this object goes.
class StandinServer {
public:
    StandinServer();
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    bool isRunning() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The older whole-collection service, on a port of its own.
    int connectPort() const { return connectPort_; }
    std::string connectBaseURL() const { return "http://127.0.0.1:" + std::to_string(connectPort_); }
    std::string connectURL() const { return connectBaseURL() + "/sync/movies"; }
    // Sets kServiceHostMovieXML, …OnlineDatabase, …MakerSite and …CloudSync to this server, and
    // kServiceHostConnect to its whole-collection service.
    void pointHostsHere() const;

    // What the server received, oldest first: method, path, query, body, headers, decoded.
    nlohmann::json journal() const;
    // Asks for a fault: {"pattern", "fault", "count", "delayMs", "code", "location"}.
    void fault(const nlohmann::json& fault) const;
    void reset() const;
    // The sync account's collection: {"updateCount", "clearCount", "coverFetches" (covers served, all told),
    // "items": [{"hash", "usn", "deleted", "xml", "frontCoverBytes", "backCoverBytes"}]}.
    nlohmann::json syncState() const;
    // A sync control route: "clear", "clearcount" or "config" (with {"sizechunk", "sizedeletes"}).
    void syncControl(const std::string& route, const nlohmann::json& body = nlohmann::json::object()) const;
    std::string syncURL() const { return baseURL() + "/sync/movies"; }
    // Ends the process now (for tests of a refused connection).
    void stop();

private:
    std::string control(const std::string& method, const std::string& path, const std::string& body) const;

    pid_t pid_ = -1;
    int port_ = 0;
    int connectPort_ = 0;
    int stdinFd_ = -1;
};

}  // namespace trovex::testsupport
