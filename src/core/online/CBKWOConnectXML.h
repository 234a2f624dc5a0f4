#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/online/CBURLConnection.h"
#include "platform/Value.h"

namespace trovex {

// The envelope requests of the on-line services (image search, image link, formats, missing barcodes).
class CBKWOConnectXML {
public:
    // "init", "getsyncstate", … by number; an empty text for a number without an action.
    static std::string actionString(int64_t action);
    // Appends "<vantoria><meta>…</meta>"; the account only when includeUser.
    static void writeConnectXMLHeader(std::string& text, int64_t action, bool includeUser);
    static void writeConnectXMLFooter(std::string& text);
    // POSTs "q=" and the encoded text to the address (240 s); answers the started connection, nullptr when
    // the text could not be encoded. A request with the account goes only over https or to this machine.
    static std::shared_ptr<CBURLConnection> sendKWOXML(std::string_view requestText, const std::string& url,
                                                       std::shared_ptr<CBURLConnectionDelegate> delegate,
                                                       bool carriesAccount = false);
    // {"xml", "isError", "returnCode"} of a decoded reply ("isError" and "returnCode" only when the reply has
    // a /vantoria/response element); nullopt when the text is no XML.
    static std::optional<platform::Value::Dictionary> parseResult(std::string_view xml);
};

}  // namespace trovex
