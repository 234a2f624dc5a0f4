#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace trovex::testsupport {

// The phone receiver's stand-in (tools/phonestandin) as a real process on a free loopback port for the length
// of a test, misbehaving as `fault` says (see the tool). With keep, each package it takes is written to that file
// before its report. Ended when this object goes.
class PhoneReceiver {
public:
    explicit PhoneReceiver(const std::string& fault = "ok", const std::string& keep = "");
    ~PhoneReceiver();
    PhoneReceiver(const PhoneReceiver&) = delete;
    PhoneReceiver& operator=(const PhoneReceiver&) = delete;

    bool isRunning() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    // The receiver's next report line ("package bytes=… md5=… zip=… entries=…"); nullopt when none comes in time.
    std::optional<std::string> nextReport(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
};

}  // namespace trovex::testsupport
