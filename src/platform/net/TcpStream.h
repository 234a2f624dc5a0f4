#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace trovex::platform::net {

// A TCP connection used synchronously from one thread, every wait bounded: connecting, reading and waiting
// for room to write each give up after their time, so a peer that stops answering never holds the thread.
class TcpStream {
public:
    using Milliseconds = std::chrono::milliseconds;

    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Connects to host (a name or an address) and port within timeout; null with error filled when no
    // address of the host answers.
    static std::unique_ptr<TcpStream> connect(const std::string& host, uint16_t port, Milliseconds timeout,
                                              std::string* error = nullptr);
    // The same connect, waiting in steps of `step` and asking shouldCancel after each; null with error
    // "cancelled" when it said yes.
    static std::unique_ptr<TcpStream> connect(const std::string& host, uint16_t port, Milliseconds timeout,
                                              Milliseconds step, const std::function<bool()>& shouldCancel,
                                              std::string* error = nullptr);

    // One read of what has arrived, at most maxBytes, waiting up to timeout for the first byte. nullopt on
    // a time-out, an error, or a peer that closed before sending anything.
    std::optional<std::string> readSome(size_t maxBytes, Milliseconds timeout, std::string* error = nullptr);

    enum class ReadResult { Read, TimedOut, Cancelled, Failed };
    // The same read into data, waiting for the first byte in steps of `step` and asking shouldCancel after every
    // step, whether it brought bytes or not.
    ReadResult readSome(std::string& data, size_t maxBytes, Milliseconds timeout, Milliseconds step,
                        const std::function<bool()>& shouldCancel, std::string* error = nullptr);

    enum class WriteResult { Written, Cancelled, Failed };
    // Writes every byte. While the peer takes nothing it waits in steps of `step`, asking shouldCancel after
    // each; a peer that takes nothing for `stall` in all fails the write.
    WriteResult writeAll(std::span<const uint8_t> bytes, Milliseconds step, const std::function<bool()>& shouldCancel,
                         Milliseconds stall, std::string* error = nullptr);

    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    explicit TcpStream(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace trovex::platform::net
