#include "core/model/CBString.h"

#include "core/support/CBDebugger.h"
#include "platform/Base64.h"
#include "platform/Deflate.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace trovex::CBString {

namespace T = platform::Text;

namespace {

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

template <typename Words>
std::string joinWithSpaces(const Words& words) {
    std::string out;
    bool first = true;
    for (const auto& w : words) {
        if (!first) out.push_back(' ');
        out.append(w);
        first = false;
    }
    return out;
}

bool contains(const WordList& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool startsWithDigit(std::string_view word) {
    if (word.empty()) return false;
    size_t pos = 0;
    return T::isDecimalDigit(T::nextCodePoint(word, pos));
}

// The text in small letters, without the dot above that lowering a capital dotted I ("İ") adds after its "i": the
// small letter of "İ" is the plain "i" already, so a capitalised title never carries a combining mark its text did
// not have.
std::string lowered(std::string_view text) {
    constexpr std::string_view kCapitalDottedI = "\u0130";
    if (text.find(kCapitalDottedI) == std::string_view::npos) return T::toLower(text);
    std::string plain;
    plain.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        if (text.substr(pos, kCapitalDottedI.size()) == kCapitalDottedI) {
            plain.push_back('i');
            pos += kCapitalDottedI.size();
        } else {
            plain.push_back(text[pos++]);
        }
    }
    return T::toLower(plain);
}

// text after its first character (ending at firstEnd) in small letters, lowered as part of the whole text: a
// letter's small form can depend on its neighbours ("ΟΣ" ends in the final sigma).
std::string loweredAfterFirst(std::string_view text, size_t firstEnd) {
    const std::string whole = lowered(text);
    const std::string head = lowered(text.substr(0, firstEnd));
    if (whole.compare(0, head.size(), head) == 0) return whole.substr(head.size());
    return lowered(text.substr(firstEnd));
}

// One word: unchanged when it starts with a digit, otherwise capitalised.
std::string capitaliseWord(std::string_view word) {
    if (word.empty() || startsWithDigit(word)) return std::string(word);
    size_t firstEnd = 0;
    T::nextCodePoint(word, firstEnd);
    return T::capitalized(std::string(word.substr(0, firstEnd)) + loweredAfterFirst(word, firstEnd));
}

}  // namespace

std::string UUID() {
    std::string uuid = platform::newUUIDString();
    std::string out;
    out.reserve(32);
    for (char c : uuid) {
        if (c != '-') out.push_back(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    }
    return out;
}

std::string capitalizedStringWithoutNumbers(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view w : splitAtSpaces(text)) words.push_back(capitaliseWord(w));
    return joinWithSpaces(words);
}

std::string capitalizedStringWithExceptions(std::string_view text, const WordList& exceptions) {
    std::vector<std::string> words;
    bool first = true;
    // A word's first letter is capitalised from the text as typed: lowered first, a capital dotted I would lose
    // its dot.
    for (std::string_view w : splitAtSpaces(text)) {
        std::string lower = lowered(w);
        if ((first || !contains(exceptions, lower)) && !startsWithDigit(w)) {
            words.push_back(capitaliseWord(w));
        } else {
            words.push_back(std::move(lower));
        }
        first = false;
    }
    return joinWithSpaces(words);
}

std::string capitalizedFirstLetterString(std::string_view text) {
    if (text.empty()) return std::string(text);
    size_t firstEnd = 0;
    char32_t first = T::nextCodePoint(text, firstEnd);
    std::string head = T::isDecimalDigit(first) ? std::string(text.substr(0, firstEnd)) : T::titlecaseCodePoint(first);
    // The rest is lowered on its own: the small form of the first letter may be longer than one character.
    return T::trimWhitespaceAndNewlines(head + loweredAfterFirst(text, firstEnd));
}

std::string capitalizedFirstLetterStringWithExceptions(std::string_view text, const WordList& exceptions) {
    std::string lower = lowered(text);
    if (contains(exceptions, splitAtSpaces(lower).front())) return lower;
    return capitalizedFirstLetterString(text);
}

std::string makeCapitalizedTitleWithMethod(std::string_view text, int64_t method, const WordList& exceptions) {
    if (text.empty()) return {};
    switch (method) {
        case 1: return T::toUpper(text);
        case 2: return lowered(text);
        case 3: return capitalizedFirstLetterString(text);
        case 4: return capitalizedFirstLetterStringWithExceptions(text, exceptions);
        case 5: return capitalizedStringWithoutNumbers(text);
        case 6: return capitalizedStringWithExceptions(text, exceptions);
        default: return {};
    }
}

std::string stringByRemovingFirstWordInArray(std::string_view text, const WordList& words) {
    // Only the text before the first space is looked at; the rest comes back as it is. Called for every saved
    // title when the letters or the title order are made, so a plain ASCII word is lowered without ICU (which
    // lowers it the same way).
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::string(text);
    const std::string_view first = text.substr(0, space);
    const bool ascii = std::all_of(first.begin(), first.end(), [](char c) { return (c & 0x80) == 0; });
    std::string lower;
    if (ascii) {
        lower.reserve(first.size());
        for (char c : first) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
        lower = T::toLower(first);
    }
    return std::string(contains(words, lower) ? text.substr(space + 1) : text);
}

std::string makeTitleSortWithExceptions(std::string_view text, const WordList& words) {
    if (text.empty()) return {};
    return stringByRemovingFirstWordInArray(text, words);
}

std::string iconRepresentation(std::string_view path) {
    struct Kind {
        std::string_view icon;
        std::initializer_list<std::string_view> extensions;
    };
    static const Kind kinds[] = {
        {"icons/filetype-movie.png",
         {"mp4", "m4v", "mov", "avi", "mkv", "webm", "mpg", "mpeg", "wmv", "ts", "vob", "iso"}},
        {"icons/filetype-image.png", {"jpg", "jpeg", "png", "gif", "tif", "tiff", "bmp", "webp", "heic"}},
        {"icons/filetype-audio.png", {"mp3", "m4a", "m4b", "wav", "flac", "ogg", "aac"}},
        {"icons/filetype-text.png", {"pdf", "txt", "rtf", "xml", "html", "htm", "csv", "srt", "epub", "m3u", "pls"}},
        {"icons/filetype-archive.png", {"zip", "tqbx"}},
    };
    size_t slash = path.find_last_of('/');
    std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        std::string extension = T::toLower(name.substr(dot + 1));
        for (const Kind& kind : kinds)
            for (std::string_view known : kind.extensions)
                if (known == extension) return std::string(kind.icon);
    }
    return "icons/filetype-document.png";
}

std::optional<std::string> humanReadableFiletype(std::string_view path) {
    static const std::map<std::string, std::string, std::less<>> kinds = {
        {"jpg", "JPEG image"},          {"jpeg", "JPEG image"},
        {"png", "PNG image"},           {"gif", "GIF image"},
        {"tif", "TIFF image"},          {"tiff", "TIFF image"},
        {"bmp", "BMP image"},           {"webp", "WebP image"},
        {"heic", "HEIF image"},         {"pdf", "PDF document"},
        {"txt", "Plain text document"}, {"rtf", "Rich text document"},
        {"xml", "XML document"},        {"html", "HTML document"},
        {"htm", "HTML document"},       {"csv", "CSV document"},
        {"mp4", "MPEG-4 movie"},        {"m4v", "MPEG-4 video"},
        {"mov", "QuickTime movie"},     {"avi", "AVI movie"},
        {"mkv", "Matroska video"},      {"webm", "WebM video"},
        {"mpg", "MPEG movie"},          {"mpeg", "MPEG movie"},
        {"wmv", "Windows Media video"}, {"ts", "MPEG-2 transport stream"},
        {"vob", "DVD video object"},    {"iso", "Disk image"},
        {"mp3", "MP3 audio"},           {"m4a", "MPEG-4 audio"},
        {"wav", "WAVE audio"},          {"flac", "FLAC audio"},
        {"ogg", "Ogg audio"},           {"srt", "SubRip subtitles"},
        {"zip", "ZIP archive"},         {"tqbx", "Movie Trovex database"},
    };
    std::string p(path);
    struct stat st {};
    // Only a file that exists has a kind; callers show their own text for a missing one.
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
        if (p.size() < 5 || T::toLower(p.substr(p.size() - 5)) != ".tqbx") return std::string("Folder");
    }
    size_t slash = p.find_last_of('/');
    std::string_view name = std::string_view(p).substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    auto it = kinds.find(T::toLower(name.substr(dot + 1)));
    if (it == kinds.end()) return std::nullopt;
    return it->second;
}

int alphaNumericCompare(std::string_view a, std::string_view b) {
    static constexpr std::string_view kNone = "[None]";
    bool aNone = a == kNone, bNone = b == kNone;
    if (bNone && !aNone) return 1;
    if (aNone && !bNone) return -1;
    if (aNone && bNone) return 0;
    return T::compareCaseInsensitiveNumeric(a, b);
}

std::optional<std::string> zippedString(std::string_view text) {
    // An item's stored state is often written twice with the same text (made, then loaded or edited):
    // the last answer of the thread is kept.
    struct Last {
        std::string text, zipped;
        bool set = false;
    };
    thread_local Last last;
    if (last.set && last.text == text) return last.zipped;
    // unzippedString refuses bytes that are not UTF-8 (and with them the item's whole stored set),
    // so they are cleaned on the way in, as every reader of the text shows them.
    std::string clean = T::replacingInvalidUtf8(text);
    auto compressed = platform::Deflate::rawDeflate(platform::Deflate::bytesOf(clean));
    if (!compressed) return std::nullopt;
    last.text.assign(text);
    last.zipped = platform::Base64::encode(*compressed);
    last.set = true;
    return last.zipped;
}

std::optional<std::string> unzippedString(std::string_view text) {
    // The whole stream is inflated however far it expands (up to the inflater's
    // safety bound), so highly repetitive values are never lost.
    auto result = platform::Deflate::rawInflateText(platform::Base64::decode(text));
    if (!result) CB_DEBUG("unzipping UDF Values XML failed");
    return result;
}

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::string removeCurrency(std::string_view text) {
    if (text.empty()) return {};
    size_t firstEnd = 0;
    if (T::isDecimalDigit(T::nextCodePoint(text, firstEnd))) return std::string(text);
    std::string out;
    for (char c : text.substr(firstEnd)) {
        if (c != ' ') out.push_back(c);
    }
    return out;
}

std::string stringWithoutNewLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\n') out.push_back(c);
    }
    return out;
}

std::string_view withoutLeadingWhitespace(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        if (!T::isWhitespace(T::nextCodePoint(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string stringByTrimmingLeadingWhitespace(std::string_view text) {
    return std::string(withoutLeadingWhitespace(text));
}

std::string stringByTrimmingEndingWhitespace(std::string_view text) {
    size_t end = 0, pos = 0;
    while (pos < text.size()) {
        if (!T::isWhitespace(T::nextCodePoint(text, pos))) end = pos;
    }
    return std::string(text.substr(0, end));
}

std::string stringByTrimmingLeadingAndEndingWhiteSpace(std::string_view text) {
    return stringByTrimmingLeadingWhitespace(stringByTrimmingEndingWhitespace(text));
}

std::string_view firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    size_t end = 0;
    T::nextCodePoint(text, end);
    return text.substr(0, end);
}

std::optional<std::string> getFirstLetter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(firstCharacter(text));
}

std::string removeFileString(std::string_view text) {
    std::string_view t = text.substr(0, std::min(text.find('?'), text.size()));
    static constexpr std::string_view kFile = "file://";
    if (t.substr(0, kFile.size()) == kFile) t.remove_prefix(kFile.size());
    return std::string(t);
}

std::string Title(std::string_view) { return {}; }

std::vector<std::string> componentsSeparatedByCharacter(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace trovex::CBString
