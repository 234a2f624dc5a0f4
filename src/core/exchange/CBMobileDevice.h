#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace trovex {

namespace platform::net {
class TcpStream;
}

// A phone application's service as the local network advertises it: its name, where it answers, and its
// TXT record once reported.
struct CBNetService {
    std::string name;
    std::string hostName;  // "phone.local." once resolved; empty before
    uint16_t port = 0;
    std::optional<std::map<std::string, std::string>> txtRecord;
    // The numeric address the resolve reported ("192.168.1.20", "fe80::1%3"); the link goes there, so a network
    // without multicast name resolution still reaches the phone. Empty: the host name is used.
    std::string address;
};

// Told of an upload's progress (from the upload's own thread) and asked whether to stop.
class CBMobileDeviceUploadDelegate {
public:
    virtual ~CBMobileDeviceUploadDelegate() = default;
    virtual void setProgress(double percent, const std::string& message) = 0;
    virtual bool shouldCancel() = 0;
};

// One phone found on the network: how it is shown, whether it runs the right application, which cover size it
// wants, and the hand-over of a zipped package over its TCP link ("file <size> <md5> \n", the bytes, the reply
// "ok"). connect and uploadData run on a worker thread; the rest on the main thread.
class CBMobileDevice {
public:
    struct Timeouts {
        std::chrono::milliseconds connect{10000};
        std::chrono::milliseconds greeting{10000};
        // The phone unpacks the whole package before it answers.
        std::chrono::milliseconds reply{120000};
        // How long the phone may take no bytes at all before the upload fails.
        std::chrono::milliseconds stall{60000};
    };

    explicit CBMobileDevice(CBNetService service, std::string txtRecordTypeString = "movie");
    ~CBMobileDevice();

    // The shown name of a phone kind ("iphone4" → "iPhone 4"; unknown kinds "Unknown device").
    static std::string deviceDisplayName(const std::string& kind);

    // "Getting information...", "TXT Record error", or "<name> on <kind>: <host>".
    std::string displayName() const;
    const std::string& name() const { return service_.name; }
    const std::string& hostName() const { return service_.hostName; }
    uint16_t port() const { return service_.port; }
    // The TXT record's "type"; nullopt without record or key.
    std::optional<std::string> type() const;
    bool isValid() const;
    // 0 high, 1 low.
    int64_t imageResolution() const;

    void setTxtRecord(std::map<std::string, std::string> record) { service_.txtRecord = std::move(record); }
    void setResolved(const std::string& hostName, uint16_t port, const std::string& address = {}) {
        service_.hostName = hostName;
        service_.port = port;
        service_.address = address;
    }
    const std::string& address() const { return service_.address; }
    // A device of the same service, kind and time-outs, unconnected: an export works on its own copy, so the
    // browser may change this one meanwhile.
    std::shared_ptr<CBMobileDevice> snapshot() const;
    void setTimeouts(Timeouts timeouts) { timeouts_ = timeouts; }
    void setDelegate(CBMobileDeviceUploadDelegate* delegate) { delegate_ = delegate; }

    // Opens the link and reads the greeting; false with error filled when the phone cannot be reached or sends
    // no greeting in time.
    bool connect(std::string* error = nullptr);
    void disconnect();
    // The phone's reply (at most 1000 bytes, up to a zero byte), trimmed; nullopt when none came in time, it
    // is not UTF-8, or the delegate asked to cancel (heard within about 0.1 s). Waits out `timeout` only for the
    // first bytes: a reply the phone leaves unfinished (no line end, the link kept open) is taken once no more
    // comes for a moment.
    std::optional<std::string> readReply(std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Sends the zipped package at path; true when the phone answered "ok". Cancelling (through the delegate),
    // a failed read or write, or any other answer ends it with false and error filled.
    bool uploadData(const std::string& path, std::string* error = nullptr);
    bool isUploading() const { return isUploading_; }

private:
    // Asks the delegate, if any, whether to stop.
    std::function<bool()> cancelRequested() const;

    CBNetService service_;
    std::string txtRecordTypeString_;
    Timeouts timeouts_;
    CBMobileDeviceUploadDelegate* delegate_ = nullptr;
    std::unique_ptr<platform::net::TcpStream> stream_;
    std::atomic<bool> isUploading_{false};
};

}  // namespace trovex
