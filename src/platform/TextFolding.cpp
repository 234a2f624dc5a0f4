#include "platform/TextFolding.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace trovex::platform::TextFolding {

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

namespace {

// The whole-text form through ICU: fold case; without diacritics, decompose and drop the non-spacing marks;
// then compose. Composing after the marks are gone puts back what decomposition split without being a
// diacritic (a Hangul syllable decomposes into its letters), so that a syllable never seems to contain
// another one made of its first letters.
void prepareWithIcu(std::string_view text, bool caseless, bool diacriticless, std::string& buffer) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (caseless) u.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    if (diacriticless) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(u, status);
            if (U_SUCCESS(status)) u = std::move(decomposed);
        }
        icu::UnicodeString stripped;
        for (int32_t i = 0; i < u.length();) {
            UChar32 c = u.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
            i += U16_LENGTH(c);
        }
        u = std::move(stripped);
    }
    status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(u, status);
        if (U_SUCCESS(status)) u = std::move(composed);
    }
    buffer.clear();
    u.toUTF8String(buffer);
}

// Whether a form may compose with what precedes it (a Hangul vowel or final consonant after a syllable):
// then it cannot be looked up character by character.
bool composesWithPrevious(std::string_view form) {
    if (form.empty()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return true;
    const auto* s = reinterpret_cast<const uint8_t*>(form.data());
    int32_t i = 0;
    UChar32 first;
    U8_NEXT(s, i, static_cast<int32_t>(form.size()), first);
    return first < 0 || !nfc->hasBoundaryBefore(first);
}

// Without diacritics, folding and stripping work character by character (case folding is context-free,
// and once the marks are gone the order NFD gives them no longer matters), so each character of the
// Basic Multilingual Plane maps through a table filled block by block on first use. A character whose form
// could compose with the one before it has no entry and sends the text down the whole-text path.
struct Entry {
    uint8_t length;  // kNoEntry when the character needs the whole-text path
    char bytes[11];
};
constexpr uint8_t kNoEntry = 255;
constexpr size_t kBlockSize = 256;
struct Block {
    Entry entries[kBlockSize];
};
std::atomic<const Block*> blocks[2][0x10000 / kBlockSize];  // [caseless][block]

const Block* block(bool caseless, uint32_t index) {
    std::atomic<const Block*>& slot = blocks[caseless][index];
    const Block* b = slot.load(std::memory_order_acquire);
    if (b) return b;
    auto fresh = std::make_unique<Block>();
    std::string out;
    for (uint32_t k = 0; k < kBlockSize; ++k) {
        UChar32 cp = static_cast<UChar32>(index * kBlockSize + k);
        Entry& e = fresh->entries[k];
        e.length = kNoEntry;
        if (U_IS_SURROGATE(cp)) continue;
        std::string one;
        icu::UnicodeString(cp).toUTF8String(one);
        prepareWithIcu(one, caseless, true, out);
        if (out.size() <= sizeof e.bytes && !composesWithPrevious(out)) {
            e.length = static_cast<uint8_t>(out.size());
            std::memcpy(e.bytes, out.data(), out.size());
        }
    }
    const Block* expected = nullptr;
    if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
    return expected;  // another thread filled it first
}

bool prepareByTable(std::string_view text, bool caseless, std::string& buffer) {
    buffer.clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        uint8_t c = s[i];
        if (c < 0x80) {
            buffer += (caseless && c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
            ++i;
            continue;
        }
        UChar32 cp;
        U8_NEXT(s, i, length, cp);
        if (cp < 0 || cp >= 0x10000) return false;
        const Entry& e = block(caseless, static_cast<uint32_t>(cp) / kBlockSize)->entries[cp % kBlockSize];
        if (e.length == kNoEntry) return false;
        buffer.append(e.bytes, e.length);
    }
    return true;
}

}  // namespace

namespace {

// The text composed (NFC) into buffer, or the text itself when it is composed already (or no valid UTF-8, which
// stays as it is).
std::string_view composeInto(std::string_view text, std::string& buffer) {
    if (isAscii(text)) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return text;
    buffer.clear();
    icu::StringByteSink<std::string> sink(&buffer);
    status = U_ZERO_ERROR;
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return text;
    return buffer;
}

}  // namespace

std::string composed(std::string_view text) {
    std::string buffer;
    std::string_view v = composeInto(text, buffer);
    if (v.data() == buffer.data()) return buffer;
    return std::string(v);
}

std::vector<std::string> usualSpellings(std::string_view text) {
    std::vector<std::string> out{std::string(text)};
    if (isAscii(text)) return out;
    auto add = [&out](std::string form) {
        if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
    };
    add(composed(text));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return out;
    std::string decomposed;
    icu::StringByteSink<std::string> sink(&decomposed);
    nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_SUCCESS(status)) add(std::move(decomposed));
    return out;
}

std::string_view prepare(std::string_view text, bool caseless, bool diacriticless, std::string& buffer) {
    if (!caseless && !diacriticless) return composeInto(text, buffer);
    if (isAscii(text)) {
        if (!caseless) return text;
        bool hasUpper = false;
        for (char c : text)
            if (c >= 'A' && c <= 'Z') {
                hasUpper = true;
                break;
            }
        if (!hasUpper) return text;
        buffer.assign(text);
        for (char& c : buffer)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return buffer;
    }
    if (diacriticless && prepareByTable(text, caseless, buffer)) return buffer;
    prepareWithIcu(text, caseless, diacriticless, buffer);
    return buffer;
}

std::string prepared(std::string_view text, bool caseless, bool diacriticless) {
    std::string buffer;
    std::string_view v = prepare(text, caseless, diacriticless, buffer);
    if (v.data() == buffer.data()) return buffer;
    return std::string(v);
}

}  // namespace trovex::platform::TextFolding
