#include "core/online/CBSearchPreview.h"

#include "core/browse/CBDetailsRenderer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/browse/CBDetailsLinks.h"
#include "core/model/CBSearchResult.h"
#include "core/model/EscapedStrings.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "platform/FileURL.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"

namespace trovex::CBSearchPreview {

namespace {

bool isWebAddress(std::string_view address) {
    std::string scheme = platform::net::HttpClient::scheme(address);
    return scheme == "http" || scheme == "https";
}

std::string lastText(const platform::xml::XmlDocument& document, const std::string& path) {
    std::vector<platform::xml::XmlNode> nodes = document.root().xpath(path);
    return nodes.empty() ? std::string() : nodes.back().serialise();
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

bool isFileAddress(std::string_view address) { return address.substr(0, 7) == "file://"; }

// "http://viewlocal.html" and "http://viewlocal.html/" name the same link.
bool sameLink(std::string_view link, std::string_view name) {
    if (link == name) return true;
    return link.size() == name.size() + 1 && link.back() == '/' && link.substr(0, name.size()) == name;
}

std::optional<std::string> previewDocument(const CBSearchResult& result, std::string_view baseTag,
                                           const DocumentParts& parts) {
    if (!result.detailXML()) return std::nullopt;
    const std::string& details = *result.detailXML();
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(details);
    if (!parsed) return std::nullopt;
    const platform::xml::XmlDocument& document = *parsed.document;
    std::string tag(baseTag);
    std::string listPath = tag + "list";
    if (details.find("<queryresults>") != std::string::npos) listPath = tag + "info/" + tag + "list";
    std::string boxset = lastText(document, "boxset");
    std::string list = lastText(document, listPath);
    if (list.find("<coverfront>") == std::string::npos) {
        std::vector<platform::xml::XmlNode> art;
        if (dynamic_cast<const CBSearchResultMovie*>(&result))
            art = document.xpath(CBSearchResultMovie::previewArtXPath());
        std::string cover = art.empty() ? std::string() : art.back().text();
        if (!cover.empty() && list.find("<format>") != std::string::npos)
            replaceAll(list, "<format>",
                       "<coverfront>" + EscapedStrings::exactlyEscapedXMLString(cover) + "</coverfront><format>");
    }
    std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    page += "<?xml-stylesheet type=\"text/xsl\" href=\"file://" + EscapedStrings::attributeSafeString(parts.basePath) +
            "/" + EscapedStrings::attributeSafeString(parts.xslFile) + "\"?>\n";
    page += "<" + tag + "info>\n<metadata>\n<stylesheet>" + EscapedStrings::exactlyEscapedXMLString(parts.cssFile) +
            "</stylesheet>\n";
    page += "<baseurl>file://" + EscapedStrings::exactlyEscapedXMLString(parts.basePath) + "/</baseurl>\n";
    page += "</metadata>\n";
    page += parts.templateTextXML + parts.metadataXML + boxset + list;
    page += "</" + tag + "info>";
    return page;
}

std::string fallbackPage(const CBSearchResult* result, std::string_view cssFile, std::string_view noResultsText) {
    std::string page = "<html>\n<HEAD>\n<LINK REL=\"StyleSheet\" TYPE=\"text/css\" HREF=\"" +
                       EscapedStrings::attributeSafeString(cssFile) + "\"></LINK>\n";
    page +=
        "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"/><META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"/><META "
        "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n";
    page +=
        "<style type=\"text/css\">body {color:white; background:url(background-cobalt-blue.png); } a "
        "{color:white; text-decoration:underline; } </style></HEAD>\n<BODY>\n";
    if (result && result->canPreview() && !result->shouldHideCheckBox()) {
        // The server's text is shown as text: decoded once, then escaped for the page.
        std::string description =
            EscapedStrings::stringByDecodingHTMLEntities(result->previewDescription().value_or(""));
        page += "<div style=\"font-size:10pt; padding:20px;\">\n";
        page +=
            "Click this link to download and preview the selected result:<br><br><a "
            "href=\"http://viewlocal.html\">" +
            EscapedStrings::exactlyEscapedXMLString(description) +
            "</a><br><br>(or double-click the result in the panel on the left)\n";
        page += "</div>\n";
    } else if (!noResultsText.empty()) {
        page += noResultsText;
    }
    page += "</BODY>\n</html>\n";
    return page;
}

CBDetailsRenderer& previewRenderer() {
    static CBDetailsRenderer renderer;
    return renderer;
}

LinkDecision decideLink(std::string_view link, std::string_view image, bool downloading) {
    LinkDecision decision;
    if (!image.empty() && isFileAddress(link) && !downloading) {
        if (!isWebAddress(image)) return decision;
        decision.action = LinkAction::DownloadImage;
        decision.address = std::string(image);
        decision.kind = link == "file:///front.html" ? "Front" : link == "file:///back.html" ? "Back" : "None";
        return decision;
    }
    if (sameLink(link, "http://searchcover.html")) {
        decision.action = LinkAction::SearchImages;
        return decision;
    }
    if (sameLink(link, "http://viewlocal.html")) {
        decision.action = LinkAction::FetchSelected;
        return decision;
    }
    if (!image.empty() && (sameLink(link, "http://front.html") || sameLink(link, "http://back.html"))) {
        decision.action = LinkAction::ShowImagePopup;
        decision.address = std::string(image);
        return decision;
    }
    // Every other link leaves for the browser, but only as a web address.
    if (isWebAddress(link)) {
        decision.action = LinkAction::OpenInBrowser;
        decision.address = std::string(link);
    }
    return decision;
}

namespace {

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The end ('>') of the tag opening at start, quoted values skipped; npos when it does not end.
size_t tagEnd(std::string_view lower, size_t start) {
    char quote = 0;
    for (size_t i = start; i < lower.size(); ++i) {
        char c = lower[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The double-quoted value of the attribute name in the tag text (lower-cased alongside original).
std::optional<std::string_view> attributeValue(std::string_view original, std::string_view lower,
                                               std::string_view name) {
    for (size_t at = lower.find(name); at != std::string_view::npos; at = lower.find(name, at + 1)) {
        if (at == 0 || !isTagSpace(lower[at - 1])) continue;
        size_t i = at + name.size();
        while (i < lower.size() && isTagSpace(lower[i])) ++i;
        if (i >= lower.size() || lower[i] != '=') continue;
        ++i;
        while (i < lower.size() && isTagSpace(lower[i])) ++i;
        if (i >= lower.size() || lower[i] != '"') continue;
        size_t close = lower.find('"', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return original.substr(i + 1, close - i - 1);
    }
    return std::nullopt;
}

// The next tag named name ("a", "img") from at: its text between the name and '>', and where it ends.
struct Tag {
    size_t start = std::string_view::npos;
    size_t end = std::string_view::npos;
};

Tag nextTag(std::string_view lower, std::string_view name, size_t at, size_t limit) {
    const std::string open = "<" + std::string(name);
    while (true) {
        size_t start = lower.find(open, at);
        if (start == std::string_view::npos || start >= limit) return {};
        size_t after = start + open.size();
        if (after < limit && isTagSpace(lower[after])) {
            size_t end = tagEnd(lower, after);
            if (end == std::string_view::npos || end >= limit) return {};
            return {after, end};
        }
        at = after;
    }
}

}  // namespace

// One pass over the page (each anchor's end is searched for once), so no page, however long or odd, costs more
// than its length.
std::map<std::string, std::string> imagesInLinks(std::string_view html) {
    std::string lowered(html);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    const std::string_view lower(lowered);
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (true) {
        Tag anchor = nextTag(lower, "a", at, lower.size());
        if (anchor.start == std::string_view::npos) break;
        at = anchor.end + 1;
        std::string_view tag = html.substr(anchor.start, anchor.end - anchor.start);
        std::optional<std::string_view> href =
            attributeValue(tag, lower.substr(anchor.start, anchor.end - anchor.start), "href");
        if (!href) continue;
        size_t close = lower.find("</a>", at);
        if (close == std::string_view::npos) break;
        Tag image = nextTag(lower, "img", at, close);
        at = close + 4;
        if (image.start == std::string_view::npos) continue;
        std::optional<std::string_view> src = attributeValue(html.substr(image.start, image.end - image.start),
                                                             lower.substr(image.start, image.end - image.start), "src");
        if (src)
            out.emplace(EscapedStrings::stringByDecodingHTMLEntities(std::string(*href)),
                        EscapedStrings::stringByDecodingHTMLEntities(std::string(*src)));
    }
    return out;
}

std::string imageOfLink(const std::map<std::string, std::string>& images, const std::string& link) {
    auto image = images.find(link);
    if (image == images.end() && !link.empty() && link.back() == '/')
        image = images.find(link.substr(0, link.size() - 1));
    return image == images.end() ? std::string() : image->second;
}

std::optional<std::string> localResource(std::string_view address, const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    if (folders.empty()) return std::nullopt;
    std::string_view bare = address.substr(0, address.find_first_of("?#"));
    std::string path;
    if (bare.substr(0, 7) == "file://") {
        std::optional<std::string> local = platform::FileURL::toPath(bare);
        if (!local) return std::nullopt;
        path = *local;
    } else if (!platform::net::HttpClient::scheme(bare).empty()) {
        return std::nullopt;
    } else {
        std::string decoded = CBDetailsLinks::percentDecoded(bare);
        path = !decoded.empty() && decoded.front() == '/' ? decoded : (fs::path(folders.front()) / decoded).string();
    }
    std::error_code error;
    fs::path file = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    for (const std::string& folder : folders) {
        fs::path base = fs::weakly_canonical(folder, error);
        if (error || base.empty()) continue;
        fs::path relative = file.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return file.string();
    }
    return std::nullopt;
}

}  // namespace trovex::CBSearchPreview
