#include "core/online/CBSearchPreview.h"

#include "core/browse/CBDetailsRenderer.h"

#include <filesystem>
#include <regex>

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

std::map<std::string, std::string> imagesInLinks(std::string_view html) {
    static const std::regex anchor(R"re(<a\s[^>]*href\s*=\s*"([^"]*)"[^>]*>([\s\S]*?)</a>)re", std::regex::icase);
    static const std::regex img(R"re(<img\s[^>]*src\s*=\s*"([^"]*)")re", std::regex::icase);
    std::map<std::string, std::string> out;
    std::string text(html);
    for (std::sregex_iterator it(text.begin(), text.end(), anchor), end; it != end; ++it) {
        std::string inner = (*it)[2].str();
        std::smatch image;
        if (std::regex_search(inner, image, img))
            out.emplace(EscapedStrings::stringByDecodingHTMLEntities((*it)[1].str()),
                        EscapedStrings::stringByDecodingHTMLEntities(image[1].str()));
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
