#include "support/StandinServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

#include "platform/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "trovex/BuildPaths.h"

extern char** environ;

namespace trovex::testsupport {

namespace {

std::string standinPath() {
    const char* path = std::getenv("TROVEX_STANDIN_PATH");
    return path && *path ? path : TROVEX_STANDIN_PATH;
}

}  // namespace

StandinServer::StandinServer() {
    int in[2];
    int out[2];
    // Close-on-exec keeps our pipe ends out of the child; the dup2 copies on 0 and 1 lose the flag
    // and stay open there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for the stand-in";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string path = standinPath();
    char* argv[] = {path.data(), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends must go: with out[1] still open here, readLine would block
    // instead of seeing end of file when the child dies.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        ADD_FAILURE() << "cannot start " << path;
        return;
    }
    // The first line names the port, the second the older whole-collection service's.
    auto readLine = [&] {
        std::string line;
        // One byte at a time, so nothing of the second line is swallowed by the first call.
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    };
    std::string line = readLine();
    std::string connectLine = readLine();
    close(out[0]);
    if (std::sscanf(line.c_str(), "listening 127.0.0.1:%d", &port_) != 1 ||
        std::sscanf(connectLine.c_str(), "connect 127.0.0.1:%d", &connectPort_) != 1) {
        ADD_FAILURE() << "the stand-in did not start: " << line << " " << connectLine;
        // The first line may have parsed before the second failed; zero keeps isRunning() false.
        // pid_ stays set, so stop() still ends the child.
        port_ = 0;
        return;
    }
    pointHostsHere();
}

StandinServer::~StandinServer() { stop(); }

// Resetting both members lets the destructor follow an explicit stop() without signalling a reused
// process id. The ports keep their values, so the URLs still name the old address.
void StandinServer::stop() {
    if (stdinFd_ >= 0) close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

void StandinServer::pointHostsHere() const {
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key :
         {"kServiceHostMovieXML", "kServiceHostOnlineDatabase", "kServiceHostMakerSite", "kServiceHostCloudSync"})
        defaults.setObject(platform::Value(baseURL()), key);
    defaults.setObject(platform::Value(connectBaseURL()), "kServiceHostConnect");
}

std::string StandinServer::control(const std::string& method, const std::string& path, const std::string& body) const {
    platform::net::HttpRequest request;
    request.method = method;
    request.url = baseURL() + path;
    request.body.assign(body.begin(), body.end());
    request.timeoutSeconds = 10;
    // The control calls keep their own pace, whatever scale a test gave the time-outs.
    double scale = platform::net::HttpClient::timeoutScale();
    // Dividing cancels the scaling: at a scale of 0.1 the request carries 100 seconds, which
    // scales back to 10.
    request.timeoutSeconds /= scale;
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    EXPECT_FALSE(result.error) << path << ": " << (result.error ? result.error->message : "");
    return std::string(result.body.begin(), result.body.end());
}

nlohmann::json StandinServer::journal() const {
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    return nlohmann::json::parse(control("GET", "/_standin/journal", ""), nullptr, false);
}

void StandinServer::fault(const nlohmann::json& fault) const { control("POST", "/_standin/fault", fault.dump()); }

void StandinServer::reset() const { control("POST", "/_standin/reset", ""); }

nlohmann::json StandinServer::syncState() const {
    return nlohmann::json::parse(control("GET", "/_standin/sync/state", ""), nullptr, false);
}

void StandinServer::syncControl(const std::string& route, const nlohmann::json& body) const {
    control("POST", "/_standin/sync/" + route, body.dump());
}

}  // namespace trovex::testsupport
