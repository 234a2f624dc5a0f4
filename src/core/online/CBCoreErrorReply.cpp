/*
 * Turns an error reply of the on-line database into a message panel and acts on the person's
 * answer. panelFor reads the code out of the reply and looks up each text by that code; show runs
 * the panel and, for a refused login only, goes on to the account sheet.
 */
#include "core/online/CBCoreErrorReply.h"

#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBSearch.h"
#include "core/support/CBDebugger.h"

namespace trovex::CBCoreErrorReply {

namespace {
constexpr int64_t kLoginRefused = 104;
}

CBURLMessage panelFor(std::string_view replyXML) {
    const int64_t code = CBSearch::codeFromCoreV2Response(replyXML);
    CBURLMessage panel;
    panel.title = CBSearch::popupTitleForCoreErrorCode(code);
    // The code's own message wins. The reply's text is read in either case, since value_or
    // evaluates its argument first.
    panel.message = CBSearch::messageForCoreErrorCode(code).value_or(CBSearch::messageFromCoreV2Response(replyXML));
    panel.linkTitle = CBSearch::urlTitleForCoreErrorCode(code).value_or("");
    panel.link = CBSearch::urlForCoreErrorCode(code).value_or("");
    panel.buttons = CBURLMessageButtons::OnlyOK;
    // Signing in from the panel needs the account sheet; without it the link says so instead of offering it.
    if (panel.link == CBURLMessage::kSpecialLink && !CBSubsystemSeams::shared().showAccountSheet) {
        panel.linkTitle = "Signing in is not available";
        panel.link.clear();
    }
    return panel;
}

std::string show(std::string_view replyXML, const std::function<void()>& closeOwnWindow) {
    CBURLMessage panel = panelFor(replyXML);
    const int32_t answer = CBMessageService::shared().runURLMessage(panel);
    // Both tests are needed: the answer tells only that the special link was followed, the code
    // that it belonged to a refused login.
    if (answer == kURLMessageSpecialLink && CBSearch::codeFromCoreV2Response(replyXML) == kLoginRefused) {
        if (closeOwnWindow) closeOwnWindow();
        const auto& sheet = CBSubsystemSeams::shared().showAccountSheet;
        if (sheet)
            sheet();
        else
            CB_DEBUG("No account sheet: signing in is not available");
    }
    return panel.title;
}

}  // namespace trovex::CBCoreErrorReply
