#include "platform/Deflate.h"

#include "platform/Text.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace trovex::platform::Deflate {

namespace {

// One compressor per thread, reset for each text: setting one up allocates and clears about 400 KB,
// far more work than compressing the short texts it is mostly given. A reset stream compresses exactly
// as a new one does.
struct ThreadDeflater {
    z_stream zs{};
    bool ready = false;
    ~ThreadDeflater() {
        if (ready) deflateEnd(&zs);
    }
    z_stream* stream() {
        if (ready) {
            if (deflateReset(&zs) == Z_OK) return &zs;
            deflateEnd(&zs);
            ready = false;
        }
        zs = z_stream{};
        if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
        ready = true;
        return &zs;
    }
};

}  // namespace

std::optional<std::vector<uint8_t>> rawDeflate(std::span<const uint8_t> input) {
    if (input.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    thread_local ThreadDeflater deflater;
    z_stream* zs = deflater.stream();
    if (!zs) return std::nullopt;
    std::vector<uint8_t> out(deflateBound(zs, static_cast<uLong>(input.size())));
    zs->next_in = const_cast<Bytef*>(input.data());
    zs->avail_in = static_cast<uInt>(input.size());
    zs->next_out = out.data();
    zs->avail_out = static_cast<uInt>(out.size());
    int rc = deflate(zs, Z_FINISH);
    size_t produced = zs->total_out;
    // Nothing of the caller's stays pointed at.
    zs->next_in = nullptr;
    zs->avail_in = 0;
    zs->next_out = nullptr;
    zs->avail_out = 0;
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

namespace {

// The length of what the stream inflates to, found by inflating it through a small fixed window that is then
// thrown away: nothing is held for a stream that is corrupt, ends early, has bytes after it (when exact), or
// passes maxOutput, and it is refused as soon as it passes.
std::optional<size_t> inflatedLength(std::span<const uint8_t> input, size_t maxOutput, bool exact) {
    if (input.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());

    constexpr size_t kWindow = 64 * 1024;
    uint8_t window[kWindow];
    size_t length = 0;
    int rc = Z_OK;
    for (;;) {
        zs.next_out = window;
        zs.avail_out = static_cast<uInt>(kWindow);
        rc = inflate(&zs, Z_NO_FLUSH);
        size_t produced = kWindow - zs.avail_out;
        if (produced > maxOutput - length) {
            rc = Z_MEM_ERROR;  // expands beyond what the caller allows
            break;
        }
        length += produced;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // corrupt data
        if (produced == 0 && (rc == Z_BUF_ERROR || zs.avail_in == 0)) {
            rc = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || (exact && trailing)) return std::nullopt;
    return length;
}

// Memory is taken once, for exactly the output, and only after the whole stream has been found good and within
// maxOutput: the stream is inflated twice, once to measure it and once into its place.
template <typename Output>
std::optional<Output> inflateStream(std::span<const uint8_t> input, size_t maxOutput, bool exact) {
    std::optional<size_t> length = inflatedLength(input, maxOutput, exact);
    if (!length) return std::nullopt;
    Output out(*length, 0);
    if (out.empty()) return out;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    auto* target = reinterpret_cast<Bytef*>(out.data());
    size_t filled = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Once the output is full the stream still has to reach its end, into a byte it must not write.
        uint8_t spare = 0;
        const size_t piece =
            filled < out.size() ? std::min<size_t>(out.size() - filled, std::numeric_limits<uInt>::max()) : 1;
        zs.next_out = filled < out.size() ? target + filled : &spare;
        zs.avail_out = static_cast<uInt>(piece);
        rc = inflate(&zs, Z_NO_FLUSH);
        filled += piece - zs.avail_out;
        if (filled > out.size()) rc = Z_DATA_ERROR;
    }
    inflateEnd(&zs);
    // The same stream inflates the same way; anything else is no stream to trust.
    if (rc != Z_STREAM_END || filled != out.size()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> rawInflate(std::span<const uint8_t> input, size_t maxOutput) {
    return inflateStream<std::vector<uint8_t>>(input, maxOutput, false);
}

std::optional<std::vector<uint8_t>> rawInflateExact(std::span<const uint8_t> input, size_t maxOutput) {
    return inflateStream<std::vector<uint8_t>>(input, maxOutput, true);
}

std::optional<std::string> rawInflateExactText(std::span<const uint8_t> input, size_t maxOutput) {
    std::optional<std::string> text = inflateStream<std::string>(input, maxOutput, true);
    if (!text || !Text::isValidUtf8(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> rawInflateText(std::span<const uint8_t> input) {
    auto inflated = rawInflate(input);
    if (!inflated) return std::nullopt;
    std::string text(inflated->begin(), inflated->end());
    if (!Text::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace trovex::platform::Deflate
