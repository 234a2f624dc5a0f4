#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trovex {

// How the model fetches a cover named by a web address. The networking layer provides it; until one is
// set, nothing is downloaded.
class CBCoverDownloader {
public:
    virtual ~CBCoverDownloader() = default;
    // The bytes at the address, or nullopt when nothing arrived (no network, a bad address, an error reply,
    // or the time-out passed).
    [[nodiscard]] virtual std::optional<std::vector<uint8_t>> fetch(const std::string& url,
                                                                    std::chrono::milliseconds timeout) = 0;

    static std::shared_ptr<CBCoverDownloader> shared();
    static void setShared(std::shared_ptr<CBCoverDownloader> downloader);
};

// The longest a cover download may take before it counts as failed.
inline constexpr std::chrono::milliseconds kCoverDownloadTimeout{std::chrono::seconds(30)};

}  // namespace trovex
