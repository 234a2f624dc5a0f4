/*
 * Opens a non-blocking TCP socket and reads from or writes to it after waiting in poll. waitFor
 * does one wait against a deadline; waitInSteps splits a longer one so that a cancel is noticed,
 * and connecting and reading go through it. Failures come back as a result value or null, plus a
 * text in the optional error string. The shorter overloads pass the whole time-out as one step and
 * no cancel function.
 */
#include "platform/net/TcpStream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trovex::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Must be called before anything else that can change errno.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Waits until the socket is ready for events or the time is up; 1 ready, 0 time-out, -1 error.
int waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is worked out anew after each interrupted poll, so signals do not lengthen
        // the wait. It must not go negative, which poll takes as no limit; at 0 poll just looks
        // once.
        if (left < 0) left = 0;
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return rc;
        return 1;
    }
}

enum class StepWait { Ready, TimedOut, Cancelled, Failed };

// Waits for events until the deadline in steps of `step`, asking shouldCancel after every step, whether the socket
// became ready or not: a peer that keeps it busy a little at a time must not hold off a cancel.
StepWait waitInSteps(int fd, short events, Clock::time_point deadline, std::chrono::milliseconds step,
                     const std::function<bool()>& shouldCancel) {
    while (true) {
        const int ready = waitFor(fd, events, std::min(deadline, Clock::now() + step));
        // Failed returns before shouldCancel runs, so errno is still poll's when the caller reads
        // it.
        if (ready < 0) return StepWait::Failed;
        if (shouldCancel && shouldCancel()) return StepWait::Cancelled;
        if (ready > 0) return StepWait::Ready;
        if (Clock::now() >= deadline) return StepWait::TimedOut;
    }
}

}  // namespace

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marked closed so that a second close, or the destructor, cannot close a descriptor number
    // since given to something else.
    fd_ = -1;
}

std::unique_ptr<TcpStream> TcpStream::connect(const std::string& host, uint16_t port, Milliseconds timeout,
                                              std::string* error) {
    return connect(host, port, timeout, timeout, nullptr, error);
}

std::unique_ptr<TcpStream> TcpStream::connect(const std::string& host, uint16_t port, Milliseconds timeout,
                                              Milliseconds step, const std::function<bool()>& shouldCancel,
                                              std::string* error) {
    // A step of 0 would poll without pause until the deadline.
    if (step <= Milliseconds(0)) step = timeout;
    // One deadline covers the whole call: the name lookup uses up part of it and the addresses
    // share the rest.
    const Clock::time_point deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        fail(error, "cannot resolve " + host + ": " + ::gai_strerror(rc));
        return nullptr;
    }
    std::string lastError = "no address for " + host;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = systemError("socket");
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            const StepWait waited = waitInSteps(fd, POLLOUT, deadline, step, shouldCancel);
            if (waited == StepWait::Cancelled) {
                ::close(fd);
                ::freeaddrinfo(found);
                fail(error, "cancelled");
                return nullptr;
            }
            rc = waited == StepWait::Ready ? 0 : -1;
            // Writable means the attempt is over, not that it worked; SO_ERROR holds the outcome.
            // A refusal is copied to errno, so lastError becomes "connect: Connection refused"; a
            // wait that ran out gets ETIMEDOUT for the same purpose.
            int soError = 0;
            socklen_t length = sizeof soError;
            if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0)) {
                errno = soError;
                rc = -1;
            } else if (rc != 0) {
                errno = ETIMEDOUT;
            }
        }
        if (rc == 0) {
            ::freeaddrinfo(found);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return std::unique_ptr<TcpStream>(new TcpStream(fd));
        }
        // Read before close, which may change errno. Each failed address overwrites the text, so
        // the caller sees the last one's.
        lastError = systemError("connect");
        ::close(fd);
    }
    ::freeaddrinfo(found);
    fail(error, lastError);
    return nullptr;
}

std::optional<std::string> TcpStream::readSome(size_t maxBytes, Milliseconds timeout, std::string* error) {
    std::string data;
    if (readSome(data, maxBytes, timeout, timeout, nullptr, error) != ReadResult::Read) return std::nullopt;
    return data;
}

TcpStream::ReadResult TcpStream::readSome(std::string& data, size_t maxBytes, Milliseconds timeout, Milliseconds step,
                                          const std::function<bool()>& shouldCancel, std::string* error) {
    if (fd_ < 0) {
        fail(error, "not connected");
        return ReadResult::Failed;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    if (step <= Milliseconds(0)) step = timeout;
    switch (waitInSteps(fd_, POLLIN, deadline, step, shouldCancel)) {
        case StepWait::Ready: break;
        case StepWait::TimedOut: fail(error, "no answer in time"); return ReadResult::TimedOut;
        case StepWait::Cancelled: fail(error, "cancelled"); return ReadResult::Cancelled;
        case StepWait::Failed: fail(error, systemError("poll")); return ReadResult::Failed;
    }
    // data is untouched until here, so a time-out or cancel leaves it as it was. maxBytes must be
    // above 0: recv into an empty buffer returns 0, which is taken below as the peer's close.
    data.assign(maxBytes, '\0');
    ssize_t n;
    do n = ::recv(fd_, data.data(), data.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        data.clear();
        fail(error, n == 0 ? "the connection was closed" : systemError("recv"));
        return ReadResult::Failed;
    }
    data.resize(static_cast<size_t>(n));
    return ReadResult::Read;
}

TcpStream::WriteResult TcpStream::writeAll(std::span<const uint8_t> bytes, Milliseconds step,
                                           const std::function<bool()>& shouldCancel, Milliseconds stall,
                                           std::string* error) {
    if (fd_ < 0) {
        fail(error, "not connected");
        return WriteResult::Failed;
    }
    // If send takes 4 of 10 bytes, the next round offers the 6 from offset 4. An empty span is
    // Written at once.
    size_t sent = 0;
    Clock::time_point lastProgress = Clock::now();
    while (sent < bytes.size()) {
        const int ready = waitFor(fd_, POLLOUT, Clock::now() + step);
        if (ready < 0) {
            fail(error, systemError("poll"));
            return WriteResult::Failed;
        }
        // Cancel and stall are looked at after a step without room. With a step of 100 ms and a
        // stall of 250, the third such step in a row fails the write, at about 300. Some bytes may
        // already be sent by then, and the result does not say how many.
        if (ready == 0) {
            if (shouldCancel && shouldCancel()) return WriteResult::Cancelled;
            if (Clock::now() - lastProgress > stall) {
                fail(error, "the receiver took nothing in time");
                return WriteResult::Failed;
            }
            continue;
        }
        ssize_t n;
        // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends
        // the process.
        do n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            fail(error, systemError("send"));
            return WriteResult::Failed;
        }
        sent += static_cast<size_t>(n);
        lastProgress = Clock::now();
    }
    return WriteResult::Written;
}

}  // namespace trovex::platform::net
