#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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

    // The calling thread's override when one is in force, else the process-wide downloader.
    static std::shared_ptr<CBCoverDownloader> shared();
    static void setShared(std::shared_ptr<CBCoverDownloader> downloader);

    // For its lifetime, shared() answers this downloader on the constructing thread only (the add of an
    // on-line result answers its covers from what was fetched beforehand, and other threads keep theirs).
    class ThreadOverride {
    public:
        explicit ThreadOverride(std::shared_ptr<CBCoverDownloader> downloader);
        ~ThreadOverride();
        ThreadOverride(const ThreadOverride&) = delete;
        ThreadOverride& operator=(const ThreadOverride&) = delete;

    private:
        std::shared_ptr<CBCoverDownloader> previous_;
    };
};

// Answers from bytes fetched earlier; an address not among them answers nothing, at once. A run that merges item
// after item clears it once each item has taken its images, so that it holds one item's images at a time.
class CBCachedCoverDownloader : public CBCoverDownloader {
public:
    [[nodiscard]] std::optional<std::vector<uint8_t>> fetch(const std::string& url,
                                                            std::chrono::milliseconds timeout) override;
    void store(const std::string& url, std::vector<uint8_t> data);
    bool contains(const std::string& url) const;
    // Lets go of every image held.
    void clear();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> data_;
};

// The longest a cover download may take before it counts as failed.
inline constexpr std::chrono::milliseconds kCoverDownloadTimeout{std::chrono::seconds(30)};

}  // namespace trovex
