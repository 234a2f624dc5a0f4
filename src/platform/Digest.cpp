/*
 * Computes MD5 digests of memory, streams and files with OpenSSL's EVP interface, and draws random
 * bytes from its generator. Each digest call makes its own context with newMd5, feeds it the input
 * and closes it with finishDigest, so no state is shared between calls. The text forms pass the 16
 * bytes through hex.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace trovex::platform::Digest {

namespace {

// Frees the context on every way out, early returns and exceptions included.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

MdCtx newMd5() {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
    return ctx;
}

// Ends the computation: the context takes no more data afterwards unless it is initialised again.
std::array<uint8_t, 16> finishDigest(EVP_MD_CTX* ctx) {
    std::array<uint8_t, 16> md{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md.data(), &len);
    return md;
}

std::string finish(EVP_MD_CTX* ctx) { return hex(finishDigest(ctx)); }

// The block size of the stream digest.
constexpr size_t kStreamBlockSize = 8192;

}  // namespace

std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High half first, so each byte gives two characters and keeps its leading zero: 0x0A
        // becomes "0a".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::array<uint8_t, 16> MD5Digest(std::span<const uint8_t> bytes) {
    MdCtx ctx = newMd5();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return finishDigest(ctx.get());
}

std::optional<std::array<uint8_t, 16>> MD5Digest(std::istream& stream) {
    if (!stream) return std::nullopt;  // not open, or already failed
    MdCtx ctx = newMd5();
    std::array<char, kStreamBlockSize> block;
    while (stream) {
        stream.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last block is usually short, and such a read sets the fail state although it
        // delivered bytes. gcount still tells how many: 10000 bytes arrive as 8192 and then 1808.
        std::streamsize n = stream.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n));
    }
    // Reaching the end sets eofbit and failbit, so only badbit tells a real read error from a
    // normal finish.
    if (stream.bad()) return std::nullopt;
    return finishDigest(ctx.get());
}

std::optional<std::string> MD5DigestHex(std::istream& stream) {
    auto digest = MD5Digest(stream);
    if (!digest) return std::nullopt;
    return hex(*digest);
}

std::string MD5DigestHex(std::span<const uint8_t> bytes) {
    MdCtx ctx = newMd5();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return finish(ctx.get());
}

std::string MD5DigestHex(std::string_view text) {
    return MD5DigestHex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> MD5DigestHexOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    MdCtx ctx = newMd5();
    // 64 KiB on the heap, reused for each read, so a file of any size is never held whole.
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::streamsize n = in.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    }
    if (in.bad()) return std::nullopt;
    return finish(ctx.get());
}

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    // A count of zero gives an empty vector without asking the generator; a failure throws, so
    // callers never receive the zero-filled buffer as random.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("The system's random generator failed");
    return out;
}

}  // namespace trovex::platform::Digest
