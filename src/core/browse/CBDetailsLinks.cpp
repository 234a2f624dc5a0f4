/*
 * Translates the address of a click on the details page into a command with an argument or number,
 * without carrying anything out. splitClickedAddress first separates the link from an image
 * address in its fragment, then classify tests both against the known pseudo-addresses in a fixed
 * order. The functions keep no state, and text decoding is shared with the details pane through
 * percentDecoded and integerValue.
 */
#include "core/browse/CBDetailsLinks.h"

#include <cctype>

#include "platform/FileURL.h"

namespace trovex::CBDetailsLinks {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool isFileAddress(std::string_view text) { return startsWithNoCase(text, "file:"); }
bool isWebAddress(std::string_view text) {
    return startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://");
}

std::string after(std::string_view text, std::string_view prefix) {
    // The prefix must occur in the text, which callers check with contains first; with npos the
    // sum would wrap around and cut at a wrong place.
    size_t at = text.find(prefix);
    return std::string(text.substr(at + prefix.size()));
}

// The page closes an episode's file link with ".html"; a name's own ".html" stays.
std::string withoutSuffix(std::string text, std::string_view suffix) {
    if (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
    return text;
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement is never replaced again. An
    // empty search text would never end the loop.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Zero is a valid digit, so -1 marks a character that is not hexadecimal.
    return -1;
}

// The local path of a file address: the part before a query or fragment, unescaped.
std::string filePath(std::string_view address) {
    return platform::FileURL::toPath(address.substr(0, address.find_first_of("?#"))).value_or("");
}

CBDetailsLink make(CBDetailsLinkKind kind, std::string argument = {}, int64_t number = 0) {
    return CBDetailsLink{kind, std::move(argument), number};
}

// A large image's address: every "/small/" becomes "/original/"; nothing without an image.
CBDetailsLink largeImage(CBDetailsLinkKind kind, const std::optional<std::string>& image) {
    if (!image || image->empty()) return make(CBDetailsLinkKind::None);
    return make(kind, replacingAll(*image, "/small/", "/original/"));
}

}  // namespace

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there and valid, so "100%" stays as it is. Skipping them decodes
        // just once: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

int64_t integerValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Stops before the next step could overflow, as value * 10 + 9 still fits up to this
        // limit. Further digits are dropped, so a very long number gives its leading part. Shorter
        // texts read as usual: " -7" gives -7 and "12/" gives 12.
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

ClickedAddress splitClickedAddress(std::string_view address) {
    ClickedAddress out;
    size_t hash = address.find('#');
    if (hash != std::string_view::npos) {
        std::string_view fragment = address.substr(hash + 1);
        if (isFileAddress(fragment) || isWebAddress(fragment)) {
            if (hash > 0) out.link = std::string(address.substr(0, hash));
            out.image = std::string(fragment);
            return out;
        }
    }
    if (!address.empty()) out.link = std::string(address);
    // A plain file address is link and image at once, which is what leads classify to the image
    // viewer.
    if (isFileAddress(address)) out.image = std::string(address);
    return out;
}

CBDetailsLink classify(const std::optional<std::string>& link, const std::optional<std::string>& image,
                       bool movieRows) {
    using K = CBDetailsLinkKind;
    // These rows come first and are skipped as a whole when movieRows is false; their addresses
    // then fall through to the general rows.
    if (movieRows) {
        if (link && *link == "http://episode.html/") return largeImage(K::EpisodeImage, image);
        if (link && *link == "http://playall.html/") return make(K::PlayAll);
        // The image address is looked at only when there is no link at all.
        const std::optional<std::string>& played = link ? link : image;
        if (played && contains(*played, "http://playepisode_"))
            return make(K::PlayEpisode, percentDecoded(withoutSuffix(after(*played, "http://playepisode_"), ".html")));
        if (link && *link == "http://changeseen.html/") return make(K::ChangeSeen);
        if (link && contains(*link, "http://changeseenepisode_"))
            return make(K::ChangeSeenEpisode, {}, integerValue(after(*link, "http://changeseenepisode_")));
        if (link && *link == "http://boxsetchangeorder.html/") return make(K::BoxSetChangeOrder);
        if (link && contains(*link, "http://boxsetmovie_"))
            return make(K::BoxSetMovie, {}, integerValue(after(*link, "http://boxsetmovie_")));
    }
    if (link && *link == "http://searchcover.html/") return make(K::SearchCover);
    if (image && isFileAddress(*image) && (!link || isFileAddress(*link)))
        return make(K::ImageViewer, filePath(*image));
    if (link && *link == "http://editrating.html/") return make(K::EditRating);
    if (link && *link == "http://personimage.html/") return largeImage(K::PersonImage, image);
    // A local link that begins with "https" is a wrapped web address, not a path, and goes on to
    // the last step.
    if (link && contains(*link, "http://local_") && !contains(*link, "http://local_https"))
        return make(K::OpenLocal, percentDecoded(after(*link, "http://local_")));
    if (!link) return make(K::None);
    std::string address = replacingAll(replacingAll(*link, "http://local_", ""), "https//", "https://");
    // Only web pages go to the browser: a crafted address never starts a local program.
    if (!isWebAddress(address)) return make(K::None);
    return make(K::OpenWeb, address);
}

}  // namespace trovex::CBDetailsLinks
