/*
 * Builds, sends and reads the XML messages of the on-line service. A caller appends the header,
 * its own elements and the footer to one string, then hands it to sendKWOXML, which encodes it as
 * a form field and starts a POST. parseResult turns reply text into a small dictionary of strings.
 * The functions keep no state between calls.
 */
#include "core/online/CBKWOConnectXML.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBRequestMeta.h"
#include "core/support/CBDebugger.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::Value;

// Numbers without a name, 6 among them, give an empty text, and the header then carries an empty
// action element.
std::string CBKWOConnectXML::actionString(int64_t action) {
    switch (action) {
        case 0: return "init";
        case 1: return "getsyncstate";
        case 2: return "getsyncchunk";
        case 3: return "update";
        case 4: return "delete";
        case 5: return "uploadcover";
        case 7: return "searchimages";
        case 8: return "imagelink";
        case 9: return "missingisbn";
        case 10: return "missingbarcode";
        case 11: return "formats";
        case 12: return "imdbupdate";
        default: return "";
    }
}

// Appends to the text and leaves the outer element open, so the request's own elements go between
// this call and writeConnectXMLFooter.
void CBKWOConnectXML::writeConnectXMLHeader(std::string& text, int64_t action, bool includeUser) {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    text += "<vantoria><meta><appversion>" + CBRequestMeta::appVersion() + "</appversion>";
    text += "<application>" + CBRequestMeta::applicationName() + "</application><platform>M</platform><os>mac</os>";
    // Without a shared application delegate the data set version falls back to 6.
    text += "<datasetversion>" + std::to_string(delegate ? delegate->dataSetVersion() : 6) + "</datasetversion>";
    if (includeUser) text += CBRequestMeta::userElement();
    text +=
        "<action>" + actionString(action) + "</action><revision>" + CBRequestMeta::revision() + "</revision></meta>";
}

void CBKWOConnectXML::writeConnectXMLFooter(std::string& text) { text += "</vantoria>"; }

std::shared_ptr<CBURLConnection> CBKWOConnectXML::sendKWOXML(std::string_view requestText, const std::string& url,
                                                             std::shared_ptr<CBURLConnectionDelegate> delegate,
                                                             bool carriesAccount) {
    std::optional<std::string> encoded = CBString::mangledString(requestText);
    // Text that cannot be encoded gives a null connection: nothing is sent and the delegate is not
    // used, so callers must check the result.
    if (!encoded) return nullptr;
    // Percent-encoded: in a form body a bare "+" of the Base64 text would read as a blank.
    std::string body = "q=" + platform::net::HttpClient::percentEncode(*encoded);
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body.assign(body.begin(), body.end());
    request.timeoutSeconds = 240;
    request.maxBodyBytes = CBReplyLimits::kServiceReplyBytes;
    // Taken from the caller, not worked out from the text: a request whose header includes the
    // user element has to pass carriesAccount as true itself.
    request.requireSecureOrLoopback = carriesAccount;
    std::shared_ptr<CBURLConnection> connection =
        CBURLConnection::connectionWithRequest(std::move(request), std::move(delegate));
    // The connection is returned already started, so the request must be complete before it is
    // moved into it.
    connection->start();
    return connection;
}

// Has three outcomes: nullopt when the text does not parse, a dictionary with just "xml" when
// there is no response element, and otherwise "isError" and "returnCode" as well.
std::optional<Value::Dictionary> CBKWOConnectXML::parseResult(std::string_view xml) {
    auto parsed = platform::xml::XmlDocument::parse(xml);
    if (!parsed) {
        CBDebugger::addDebug("Error parsing XML: " + parsed.error);
        return std::nullopt;
    }
    Value::Dictionary result;
    result["xml"] = Value(std::string(xml));
    platform::xml::XmlNode response = parsed.document->firstXPath("/vantoria/response");
    if (!response) return result;
    auto child = [&](const char* name) {
        platform::xml::XmlNode node = response.firstChildElement(name);
        // A missing element reads as "0". A response holding just a code of 5 gives isError "0"
        // and returnCode "5", both as strings.
        return node ? EscapedStrings::stringByDecodingHTMLEntities(node.text()) : std::string("0");
    };
    result["isError"] = Value(child("iserror"));
    result["returnCode"] = Value(child("code"));
    return result;
}

}  // namespace trovex
