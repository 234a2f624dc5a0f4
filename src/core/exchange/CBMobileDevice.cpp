#include "core/exchange/CBMobileDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/support/CBDebugger.h"
#include "platform/Digest.h"
#include "platform/Text.h"
#include "platform/net/TcpStream.h"

namespace trovex {

namespace {

constexpr size_t kBlockSize = 8192;
constexpr size_t kReplyBytes = 1000;
// While the phone takes nothing, the cancel flag is asked this often.
constexpr std::chrono::milliseconds kCancelStep{100};
// A reply that came in pieces: how long a pause after a piece ends it.
constexpr std::chrono::milliseconds kReplyPieceGap{500};

// Whether the bytes read so far are the whole reply: a line end or a zero byte ends it, and so does the one
// answer that needs no more ("ok"), since a phone may send it bare and keep the link open.
bool isWholeReply(const std::string& bytes) {
    return bytes.size() >= kReplyBytes || bytes.find_first_of(std::string_view("\n\0", 2)) != std::string::npos ||
           platform::Text::trimWhitespaceAndNewlines(bytes) == "ok";
}

struct DeviceKind {
    const char* value;
    const char* shownAs;
    int64_t resolution;
};
constexpr DeviceKind kDeviceKinds[] = {
    {"iphone", "iPhone", 1},
    {"iphone4", "iPhone 4", 0},
    {"ipodtouch", "iPod Touch", 1},
    {"ipodtouch4g", "iPod Touch 4G", 0},
    {"ipad", "iPad", 0},
    {"androidlores", "Android", 1},
    {"androidhires", "Android", 0},
};

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// A host name without its last two extensions ("phone.local." → "phone"). An address has no extensions to
// drop: "127.0.0.1" stays whole.
std::string shortHostName(std::string host) {
    const bool ipv4 = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    if (ipv4 || host.find(':') != std::string::npos) {
        if (!host.empty() && host.back() == '.') host.pop_back();
        return host;
    }
    for (int i = 0; i < 2; ++i) {
        const size_t dot = host.rfind('.');
        if (dot == std::string::npos) break;
        host.erase(dot);
    }
    return host;
}

}  // namespace

CBMobileDevice::CBMobileDevice(CBNetService service, std::string txtRecordTypeString)
    : service_(std::move(service)), txtRecordTypeString_(std::move(txtRecordTypeString)) {}

CBMobileDevice::~CBMobileDevice() = default;

std::string CBMobileDevice::deviceDisplayName(const std::string& kind) {
    for (const DeviceKind& k : kDeviceKinds)
        if (kind == k.value) return k.shownAs;
    return "Unknown device";
}

std::string CBMobileDevice::displayName() const {
    if (service_.name.empty() || !service_.txtRecord) return "Getting information...";
    auto device = service_.txtRecord->find("device");
    if (device == service_.txtRecord->end()) return "TXT Record error";
    std::string shown = service_.name + " on " + deviceDisplayName(device->second) + ": ";
    if (!service_.hostName.empty()) shown += shortHostName(service_.hostName);
    return shown;
}

std::optional<std::string> CBMobileDevice::type() const {
    if (!service_.txtRecord) return std::nullopt;
    auto found = service_.txtRecord->find("type");
    if (found == service_.txtRecord->end()) return std::nullopt;
    return found->second;
}

bool CBMobileDevice::isValid() const { return type() == txtRecordTypeString_; }

int64_t CBMobileDevice::imageResolution() const {
    if (service_.txtRecord) {
        if (auto device = service_.txtRecord->find("device"); device != service_.txtRecord->end()) {
            for (const DeviceKind& k : kDeviceKinds)
                if (device->second == k.value) return k.resolution;
            return 0;
        }
    }
    CB_DEBUG("!!! Device does not have resolution information, defaulting to high res.");
    return 0;
}

std::shared_ptr<CBMobileDevice> CBMobileDevice::snapshot() const {
    auto copy = std::make_shared<CBMobileDevice>(service_, txtRecordTypeString_);
    copy->setTimeouts(timeouts_);
    return copy;
}

bool CBMobileDevice::connect(std::string* error) {
    std::string why;
    const std::string& where = service_.address.empty() ? service_.hostName : service_.address;
    // A phone that never completes the connection must not hold off a cancel for the whole time-out.
    stream_ = platform::net::TcpStream::connect(where, service_.port, timeouts_.connect, kCancelStep, cancelRequested(),
                                                &why);
    if (!stream_) {
        fail(error, "could not connect: " + why);
        return false;
    }
    // Any greeting will do; none in time means the phone application is not listening properly.
    std::string greeting;
    if (stream_->readSome(greeting, kReplyBytes, timeouts_.greeting, kCancelStep, cancelRequested(), &why) !=
        platform::net::TcpStream::ReadResult::Read) {
        disconnect();
        fail(error, "no greeting from the device: " + why);
        return false;
    }
    CB_DEBUG("Greeting read: " + platform::Text::trimWhitespaceAndNewlines(greeting));
    return true;
}

void CBMobileDevice::disconnect() { stream_.reset(); }

std::function<bool()> CBMobileDevice::cancelRequested() const {
    return [this] { return delegate_ && delegate_->shouldCancel(); };
}

std::optional<std::string> CBMobileDevice::readReply(std::chrono::milliseconds timeout, std::string* error) {
    CB_DEBUG("Trying to read reply");
    if (!stream_) {
        fail(error, "not connected");
        return std::nullopt;
    }
    using Read = platform::net::TcpStream::ReadResult;
    // The phone may take long over its answer, so the wait asks the cancel flag as the writes do.
    std::string reply;
    if (stream_->readSome(reply, kReplyBytes, timeout, kCancelStep, cancelRequested(), error) != Read::Read)
        return std::nullopt;
    while (!isWholeReply(reply)) {
        std::string piece;
        std::string why;
        const Read read =
            stream_->readSome(piece, kReplyBytes - reply.size(), kReplyPieceGap, kCancelStep, cancelRequested(), &why);
        if (read == Read::Cancelled) {
            fail(error, why);
            return std::nullopt;
        }
        if (read != Read::Read) break;
        reply += piece;
    }
    // The text up to a first zero byte, as the phone writes it.
    if (size_t zero = reply.find('\0'); zero != std::string::npos) reply.erase(zero);
    if (!platform::Text::isValidUtf8(reply)) {
        fail(error, "the reply is not text");
        return std::nullopt;
    }
    std::string trimmed = platform::Text::trimWhitespaceAndNewlines(reply);
    CB_DEBUG("Reply read: " + trimmed);
    return trimmed;
}

bool CBMobileDevice::uploadData(const std::string& path, std::string* error) {
    if (!stream_) {
        fail(error, "not connected");
        return false;
    }
    std::optional<std::string> md5 = platform::Digest::MD5DigestHexOfFile(path);
    std::error_code sizeError;
    const uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (!md5 || sizeError) {
        fail(error, "cannot read the package " + path);
        return false;
    }
    // The command's size field is read as a signed 32-bit number on the phone.
    if (size > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max())) {
        fail(error, "the package is too large for the device");
        return false;
    }
    CB_DEBUG("MD5 " + *md5);
    const std::function<bool()> cancelled = cancelRequested();
    auto cancel = [&] {
        CB_DEBUG("Canceling during transfer");
        isUploading_ = false;
        disconnect();
        fail(error, "cancelled");
        return false;
    };
    auto writeFailed = [&](const std::string& why) {
        isUploading_ = false;
        disconnect();
        fail(error, "sending failed: " + why);
        return false;
    };
    const std::string command = "file " + std::to_string(size) + " " + *md5 + " \n";
    std::string why;
    using Result = platform::net::TcpStream::WriteResult;
    Result written = stream_->writeAll(std::span(reinterpret_cast<const uint8_t*>(command.data()), command.size()),
                                       kCancelStep, cancelled, timeouts_.stall, &why);
    if (written == Result::Cancelled) return cancel();
    if (written == Result::Failed) return writeFailed(why);

    // Every read is checked: a read that fails is told with the system's reason, never taken for the package's end.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return writeFailed("cannot open the package (" + std::string(std::strerror(errno)) + ")");
    struct CloseFile {
        int fd;
        ~CloseFile() { ::close(fd); }
    } closeFile{file};
    isUploading_ = true;
    std::vector<uint8_t> block(kBlockSize);
    uintmax_t total = 0;
    while (total < size) {
        if (cancelled()) return cancel();
        const ssize_t got = ::read(file, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return writeFailed("the package could not be read (" + std::string(std::strerror(errno)) + ")");
        const size_t n = static_cast<size_t>(got);
        if (n == 0) return writeFailed("the package ended early");
        written =
            stream_->writeAll(std::span<const uint8_t>(block.data(), n), kCancelStep, cancelled, timeouts_.stall, &why);
        if (written == Result::Cancelled) return cancel();
        if (written == Result::Failed) return writeFailed(why);
        total += n;
        if (delegate_)
            delegate_->setProgress(static_cast<double>(total) / static_cast<double>(size) * 100, "Sending collection");
        CB_DEBUG("Bytes written " + std::to_string(total));
    }
    isUploading_ = false;
    std::optional<std::string> reply = readReply(timeouts_.reply, &why);
    if (!reply && cancelled()) return cancel();
    if (!reply) {
        fail(error, "no reply from the device: " + why);
        return false;
    }
    if (*reply != "ok") {
        fail(error, "the device answered \"" + *reply + "\"");
        return false;
    }
    return true;
}

}  // namespace trovex
