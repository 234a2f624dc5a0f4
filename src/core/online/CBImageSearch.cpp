/*
 * Builds the image service's two messages, the cover search and the notice of the picture used,
 * and reads its replies. Both messages are XML envelopes that imageServiceAddress encodes into the
 * q parameter of an address. The search address is returned by makeQueryForType, while
 * notifyServer sends the notice itself. The keywords and parameters have to be set before either
 * text is made, since each call builds it afresh from the current lists.
 */
#include "core/online/CBImageSearch.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "core/online/CBKWOConnectXML.h"
#include "core/online/CBOnlineAddresses.h"
#include "core/online/CBRequestMeta.h"
#include "core/online/CBSearchResultImage.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace {

// The address with the encoded text as q; nullopt when the text cannot be encoded.
std::optional<std::string> imageServiceAddress(const std::string& base, const std::string& text) {
    // The text is encoded twice: mangledString first, then percent encoding, which lets the result
    // stand in a query string.
    std::optional<std::string> encoded = CBString::mangledString(text);
    if (!encoded) return std::nullopt;
    return base + "?q=" + platform::net::HttpClient::percentEncode(*encoded);
}

// The envelope actions of the image service.
constexpr int64_t kImageSearchAction = 7;  // "searchimages"
constexpr int64_t kImageLinkAction = 8;    // "imagelink"

// A parameter counts only with both a name and a value. The two text builders dereference both
// right after this test, so it must come first.
bool complete(const std::shared_ptr<CBImageParam>& p) { return p && p->paramName() && p->paramValue(); }

}  // namespace

const platform::ClassInfo& CBImageSearch::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBImageSearch", &CBSearch::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBImageSearch>(); });
    return info;
}

std::shared_ptr<CBImageSearch> CBImageSearch::newSearch() {
    auto search = std::make_shared<CBImageSearch>();
    search->setSearchStatus("Not Searched");
    return search;
}

std::string CBImageSearch::searchRequestText() const {
    std::string text;
    text.reserve(2000);
    // The image service reads the envelope header, not the search request's.
    CBKWOConnectXML::writeConnectXMLHeader(text, kImageSearchAction, true);
    // The order is fixed here: the result limit, then the image parameters as elements of their
    // own, then the keywords.
    text += "<data><maxresults>" + std::to_string(kMaxResults) + "</maxresults>";
    for (const auto& param : imageParams_) {
        if (!complete(param)) continue;
        const std::string& name = *param->paramName();
        // The name becomes the tag and is written as it stands, so it must be a valid XML element
        // name; only the value is escaped. A parameter named "imagetype" yields an imagetype
        // element holding its value.
        text += "<" + name + ">" + EscapedStrings::cdataEscapedXMLString(*param->paramValue()) + "</" + name + ">";
    }
    text += "<keywords>";
    for (const auto& keyword : keywords_) {
        // A keyword that is null or lacks its type or value is left out, and the others are still
        // sent. If none remains, the keywords element is there but empty.
        if (!keyword || !keyword->keywordType() || !keyword->keywordValue()) continue;
        text += "<keyword type=\"" + *keyword->keywordType() + "\">" +
                EscapedStrings::cdataEscapedXMLString(*keyword->keywordValue()) + "</keyword>";
    }
    text += "</keywords></data>";
    CBKWOConnectXML::writeConnectXMLFooter(text);
    return text;
}

std::string CBImageSearch::notificationText() const {
    // Unlike the search text, this one starts with an XML declaration, and its values are escaped
    // as plain text instead of CDATA.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    CBKWOConnectXML::writeConnectXMLHeader(text, kImageLinkAction, true);
    text += "<data><keywords/>";
    for (const auto& param : notificationParams_) {
        if (!complete(param)) continue;
        const std::string& name = *param->paramName();
        text += "<" + name + ">" + EscapedStrings::escapedXMLString(*param->paramValue()) + "</" + name + ">";
    }
    text += "</data>";
    CBKWOConnectXML::writeConnectXMLFooter(text);
    return text;
}

std::optional<std::string> CBImageSearch::makeQueryForType(CBQueryType) {
    // The query type makes no difference: every type gives the same search address.
    return imageServiceAddress(CBOnlineAddresses::imageSearchURL(), searchRequestText());
}

CBSearchResult::List CBImageSearch::searchResultsFromXML(const std::string& xml, CBQueryType,
                                                         const std::shared_ptr<CBSearch>&) {
    CBSearchResult::List out;
    for (auto& image : CBSearchResultImage::imagesFromXML(xml)) out.push_back(std::move(image));
    return out;
}

bool CBImageSearch::isCoreV2ErrorResponse(std::string_view xml) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    if (!parsed) {
        CBDebugger::addDebug("Error parsing XML: " + parsed.error);
        return true;
    }
    std::vector<platform::xml::XmlNode> codes = parsed.document->root().xpath("error/code");
    // Only the last code decides: codes 100 and then 101 count as an error, 101 and then 100 do
    // not. A reply without any code is no error by this test.
    return !codes.empty() && codes.back().text() == "101";
}

void CBImageSearch::notifyServer() const {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    // The application delegate's address is used when there is a delegate, the built-in one
    // otherwise.
    const std::string base =
        delegate ? delegate->imageNotificationURLString() : CBOnlineAddresses::imageNotificationURL();
    std::optional<std::string> url = imageServiceAddress(base, notificationText());
    // A text that cannot be encoded ends the notice silently; nothing is sent.
    if (!url) return;
    platform::net::HttpRequest request;
    request.url = *url;
    request.timeoutSeconds = 30;
    // The message carries the account when there is one.
    request.requireSecureOrLoopback = CBRequestMeta::account().has_value();
    (void)platform::net::HttpClient::start(std::move(request), {});
}

}  // namespace trovex
