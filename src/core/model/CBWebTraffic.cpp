/*
 * Encodes texts for the on-line services and decodes what comes back. A request is deflated, given
 * a random letter prefix, turned into Base64 and rotated; unmangleRequest undoes those steps in
 * reverse. Replies carry neither prefix nor rotation, and unmangledReply reads them with limits
 * that unmangledString does not set.
 */
#include "core/model/CBWebTraffic.h"

#include "core/model/CBString.h"
#include "core/model/WebTrafficEncoding.h"
#include "core/support/CBDebugger.h"
#include "platform/Base64.h"
#include "platform/Deflate.h"

#include <algorithm>
#include <random>
#include <vector>

namespace trovex::CBString {

namespace {

char randomPrefixLetter() {
    // One engine per thread, seeded on the thread's first use, so concurrent requests share no
    // state and need no lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    // The upper bound is inclusive, hence the - 1; kPrefixLetters must not be empty, or the
    // subtraction wraps round.
    std::uniform_int_distribution<size_t> pick(0, WebTrafficEncoding::kPrefixLetters.size() - 1);
    return WebTrafficEncoding::kPrefixLetters[pick(engine)];
}

}  // namespace

std::optional<std::string> mangledString(std::string_view text) {
    auto compressed = platform::Deflate::rawDeflate(platform::Deflate::bytesOf(text));
    if (!compressed) return std::nullopt;
    std::vector<uint8_t> payload;
    payload.reserve(WebTrafficEncoding::kPrefixLength + compressed->size());
    for (size_t i = 0; i < WebTrafficEncoding::kPrefixLength; ++i)
        payload.push_back(static_cast<uint8_t>(randomPrefixLetter()));
    payload.insert(payload.end(), compressed->begin(), compressed->end());
    return WebTrafficEncoding::rotate(platform::Base64::encode(payload));
}

// The submit form is the storage form of user-defined values: Base64 of the raw deflate.
std::optional<std::string> mangledSubmitString(std::string_view text) { return zippedString(text); }

std::optional<std::string> unmangledString(std::string_view text) {
    auto result = platform::Deflate::rawInflateText(platform::Base64::decode(text));
    if (!result) CB_DEBUG("unzipping failed");
    return result;
}

std::optional<std::string> unmangledReply(std::string_view text, size_t maxText) {
    std::optional<std::vector<uint8_t>> compressed = platform::Base64::decodeStrict(text);
    if (!compressed) {
        CB_DEBUG("unzipping failed");
        return std::nullopt;
    }
    // 2,000 decoded bytes may expand to 201,000. With the default maxText, the fixed 64 MiB limit
    // takes over from 671,079 decoded bytes.
    const size_t bound = std::min(maxText, compressed->size() * 100 + 1000);
    std::optional<std::string> result = platform::Deflate::rawInflateExactText(*compressed, bound);
    if (!result)
        CB_DEBUG("unzipping failed: a damaged reply, or one expanding past " + std::to_string(bound) + " bytes");
    return result;
}

std::optional<std::string> unmangleRequest(std::string_view text) {
    std::vector<uint8_t> payload = platform::Base64::decode(WebTrafficEncoding::unrotate(text));
    // Must come before the loop and the subspan below, which both take kPrefixLength bytes for
    // granted.
    if (payload.size() < WebTrafficEncoding::kPrefixLength) return std::nullopt;
    for (size_t i = 0; i < WebTrafficEncoding::kPrefixLength; ++i) {
        // The letters carry no data; they only mark a request, so one foreign byte among them
        // refuses the text.
        if (WebTrafficEncoding::kPrefixLetters.find(static_cast<char>(payload[i])) == std::string_view::npos)
            return std::nullopt;
    }
    return platform::Deflate::rawInflateText(
        std::span<const uint8_t>(payload).subspan(WebTrafficEncoding::kPrefixLength));
}

}  // namespace trovex::CBString
