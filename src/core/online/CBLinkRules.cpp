/*
 * Decides, without a window, what the link window shows and does: status texts, whether a search
 * has a checked candidate, how that candidate's ids reach the item, and what a clicked link leads
 * to. Linking changes the item in memory and leaves saving to the caller. Link decisions start
 * from CBSearchPreview::decideLink and narrow its answer by pane, so the caller only carries out
 * the returned action and address.
 */
#include "core/online/CBLinkRules.h"

#include <cctype>

#include "core/model/CBCollectible.h"
#include "core/online/CBSearchPreview.h"
#include "platform/Value.h"

namespace trovex::CBLinkRules {

namespace {
bool isWebImage(std::string_view address) {
    auto startsWith = [address](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}
}  // namespace

std::string matchesText(const CBSearch* search) {
    if (!search) return "";
    if (!search->isSearched()) return "Not searched yet";
    const auto n = static_cast<int64_t>(search->searchResults().size());
    const int64_t k = search->numberOfCheckedResults();
    if (n == 0) return "0 matches";
    if (n == 1 && k == 1) return "1 match found and auto-selected";
    if (n > 1 && k == 1) return std::to_string(n) + " matches found and 1 selected";
    return std::to_string(n) + " matches found and none selected";
}

std::string failureText(int32_t returnCode) {
    switch (returnCode) {
        case kSearchTimedOut: return "Request timed out";
        case kSearchCancelled: return "Search cancelled";
        case kSearchUndecodable: return "Search failed (Server error)";
        case kSearchNoRequest: return "Search failed (No request to send)";
        default: return "Search failed (No internet connection?)";
    }
}

namespace {
bool anyChildChecked(const CBSearchResult& result) {
    for (const auto& child : result.children())
        if (child && child->isChecked()) return true;
    return false;
}
}  // namespace

bool isLinkable(const CBSearch& search) {
    for (const auto& result : search.searchResults())
        if (result && (result->isChecked() || anyChildChecked(*result))) return true;
    return false;
}

bool linkSearch(CBSearch& search) {
    const std::shared_ptr<CBCollectible>& item = search.collectible();
    if (!item) return false;
    // The first result that qualifies ends the loop, so one call links one candidate even when
    // several rows are checked. isLinkable uses the same test: once it has said yes, only a
    // missing item makes this fail.
    for (const auto& result : search.searchResults()) {
        if (!result || !(result->isChecked() || anyChildChecked(*result))) continue;
        const platform::Value movieID(result->kwoID().value_or(""));
        if (result->isChecked()) {
            item->setValueForKey(movieID, "KWOID");
            item->updateLastEditDate();
            // A media id that is only the item's own barcode says nothing new: the stored one stays.
            const std::string mediaID = result->detail("kwoMediaID").value_or("");
            if (mediaID != item->getBarcode()) item->setValueForKey(platform::Value(mediaID), "KwoMediaID");
        }
        // An edition names the media exactly; linking it is not an edit of the item's own data.
        for (const auto& child : result->children()) {
            // Editions come after the movie's own ids, so a checked edition's media id replaces
            // the one set above, and of several checked editions the last one stays.
            if (!child || !child->isChecked()) continue;
            item->setValueForKey(movieID, "KWOID");
            item->setValueForKey(platform::Value(child->detail("kwoMediaID").value_or("")), "KwoMediaID");
        }
        return true;
    }
    return false;
}

CBReportQuery missingResultsQuery(const std::string& title, const std::string& barcode) {
    // The title wins when both are given: ("Alien", "123") makes a movie query and leaves the
    // barcode out.
    if (!title.empty()) return CBReportQuery{"movie", {{"title", title}, {"imdbnr", ""}}};
    if (!barcode.empty()) return CBReportQuery{"barcode", {{"barcode", barcode}, {"title", ""}, {"imdbnr", "0"}}};
    return CBReportQuery{};
}

void reportMissingResults(const std::string& title, const std::string& barcode) {
    // Without an application delegate the report is dropped silently.
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
        delegate->reportToCoreWithQueryString(missingResultsQuery(title, barcode), true);
}

PaneLink decidePaneLink(std::string_view link, std::string_view image, bool resultPane, bool downloading) {
    using Preview = CBSearchPreview::LinkAction;
    // Only the local pane opens files, and this test comes before decideLink so that a file link
    // around a picture opens that picture.
    if (!resultPane && !image.empty() && CBSearchPreview::isFileAddress(link))
        return PaneLink{PaneLinkAction::OpenImage, std::string(image), ""};
    // The rating and the cover search belong to the main window's details, not to a preview.
    if (CBSearchPreview::sameLink(link, "http://editrating.html")) return {};
    CBSearchPreview::LinkDecision shared = CBSearchPreview::decideLink(link, image, downloading);
    switch (shared.action) {
        case Preview::DownloadImage:
            if (!resultPane) return {};
            return PaneLink{PaneLinkAction::DownloadCover, shared.address, shared.kind};
        case Preview::FetchSelected: return PaneLink{PaneLinkAction::FetchSelected, "", ""};
        case Preview::OpenInBrowser: return PaneLink{PaneLinkAction::OpenInBrowser, shared.address, ""};
        case Preview::ShowImagePopup:
            // The picture is shown, never the pseudo-address: the item's own file opens, a candidate's picture
            // is fetched and shown without becoming one of its covers.
            if (!resultPane) return PaneLink{PaneLinkAction::OpenImage, shared.address, ""};
            if (downloading || !isWebImage(shared.address)) return {};
            // The kind "None" matches neither "Front" nor "Back" in coverDownloadFinished, so no
            // cover is set on the result.
            return PaneLink{PaneLinkAction::DownloadCover, shared.address, "None"};
        case Preview::SearchImages:
        case Preview::Ignore: return {};
    }
    // Every listed case returns; this answers Ignore for a value outside them.
    return {};
}

PaneLink decideNewWindowLink(std::string_view link) {
    // With no image and no download running, decideLink judges the address alone; any answer but
    // OpenInBrowser becomes Ignore.
    CBSearchPreview::LinkDecision shared = CBSearchPreview::decideLink(link, "", false);
    if (shared.action != CBSearchPreview::LinkAction::OpenInBrowser) return {};
    return PaneLink{PaneLinkAction::OpenInBrowser, shared.address, ""};
}

}  // namespace trovex::CBLinkRules
