#include "platform/Uuid.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>

#include "platform/Digest.h"

namespace trovex::platform {

namespace {

// Counts the forks this process came out of, so that a pool filled before a fork is not used after it.
std::atomic<uint64_t> forks{0};

uint64_t forksSoFar() {
    static const bool counting = [] {
        (void)pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)counting;
    return forks.load(std::memory_order_relaxed);
}

// The random generator's bytes taken a few thousand at a time: asking it for each UUID's sixteen costs more than
// the rest of making one, and an import makes one for every new movie. Each thread keeps its own; a forked
// process draws afresh, so it never hands out the bytes its parent already used.
class RandomPool {
public:
    void take(uint8_t* out, size_t count) {
        const uint64_t forked = forksSoFar();
        if (!filled_ || forked_ != forked || used_ + count > bytes_.size()) {
            const std::vector<uint8_t> fresh = Digest::randomBytes(bytes_.size());
            std::memcpy(bytes_.data(), fresh.data(), bytes_.size());
            used_ = 0;
            forked_ = forked;
            filled_ = true;
        }
        std::memcpy(out, bytes_.data() + used_, count);
        // Bytes once handed out are not kept.
        std::memset(bytes_.data() + used_, 0, count);
        used_ += count;
    }

private:
    std::array<uint8_t, 4096> bytes_{};
    size_t used_ = 0;
    uint64_t forked_ = 0;
    bool filled_ = false;
};

}  // namespace

std::string newUUIDString() {
    thread_local RandomPool pool;
    std::array<uint8_t, 16> b{};
    pool.take(b.data(), b.size());
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace trovex::platform
