/*
 * Reads files, or compares two, through plain POSIX descriptors. The work rests on OpenFile::fill,
 * which keeps reading until the buffer is full, so a count below the one asked for means the end
 * of the file, and the loops stop on it. A failure is kept as an errno code in OpenFile and
 * becomes text only where the caller passed a place for the reason.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

namespace trovex::platform {

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string reasonFor(int code) { return std::generic_category().message(code); }

// An open descriptor, closed when it goes.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) {
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        // Saved at once, because later calls may overwrite errno.
        if (fd_ < 0) error_ = errno;
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }
    // The size the file says it has, as a hint for the buffer; 0 when it names none.
    size_t sizeHint() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    // Up to count bytes: as many as the file gives until count is reached or the file ends; -1 (error() set) when
    // a read fails.
    ssize_t fill(char* buffer, size_t count) {
        size_t got = 0;
        while (got < count) {
            // read() may give fewer bytes than asked before the end, so the next call goes on
            // behind those already got.
            const ssize_t n = ::read(fd_, buffer + got, count - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return -1;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(got);
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

template <class Bytes>
std::optional<Bytes> readAll(const std::string& path, std::string* error) {
    OpenFile file(path);
    if (!file.isOpen()) {
        if (error) *error = reasonFor(file.error());
        return std::nullopt;
    }
    // A file larger than the memory left to hold it is one that cannot be read, told as such.
    try {
        Bytes bytes;
        // Only a reservation: the loop below reads until the file ends, so a size that is missing
        // or changes meanwhile does not cut the result short.
        bytes.reserve(file.sizeHint());
        char chunk[kChunk];
        for (;;) {
            const ssize_t got = file.fill(chunk, sizeof chunk);
            if (got < 0) {
                if (error) *error = reasonFor(file.error());
                return std::nullopt;
            }
            const auto* begin = reinterpret_cast<const typename Bytes::value_type*>(chunk);
            bytes.insert(bytes.end(), begin, begin + got);
            // A file of 150000 bytes comes as 65536, 65536 and 18928, and the short third chunk
            // ends it. One of exactly 65536 bytes needs a second round, which gives 0.
            if (static_cast<size_t>(got) < sizeof chunk) return bytes;
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    if (error) *error = reasonFor(ENOMEM);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path, std::string* error) {
    return readAll<std::string>(path, error);
}

std::optional<std::vector<uint8_t>> readWholeFileBytes(const std::string& path, std::string* error) {
    return readAll<std::vector<uint8_t>>(path, error);
}

std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t count, std::string* error) {
    OpenFile file(path);
    std::vector<uint8_t> bytes(count);
    // A file that did not open takes the same path as a failed read, since error() then holds the
    // code from opening.
    const ssize_t got = file.isOpen() ? file.fill(reinterpret_cast<char*>(bytes.data()), count) : -1;
    if (got < 0) {
        if (error) *error = reasonFor(file.error());
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::optional<bool> filesHoldSameBytes(const std::string& a, const std::string& b, std::string* error) {
    OpenFile left(a), right(b);
    auto fail = [error](const std::string& path, int code) -> std::optional<bool> {
        if (error) *error = path + ": " + reasonFor(code);
        return std::nullopt;
    };
    if (!left.isOpen()) return fail(a, left.error());
    if (!right.isOpen()) return fail(b, right.error());
    std::vector<char> one(kChunk), other(kChunk);
    for (;;) {
        const ssize_t gotLeft = left.fill(one.data(), one.size());
        if (gotLeft < 0) return fail(a, left.error());
        const ssize_t gotRight = right.fill(other.data(), other.size());
        if (gotRight < 0) return fail(b, right.error());
        // Both buffers are full unless a file ended, so different counts mean different lengths;
        // two empty files compare zero bytes and count as equal.
        if (gotLeft != gotRight || std::memcmp(one.data(), other.data(), static_cast<size_t>(gotLeft)) != 0)
            return false;
        // The counts are equal here, so a short left chunk means both files have ended.
        if (static_cast<size_t>(gotLeft) < one.size()) return true;
    }
}

}  // namespace trovex::platform
