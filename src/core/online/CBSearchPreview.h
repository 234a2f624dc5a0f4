#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

class CBDetailsRenderer;
class CBSearchResult;
class CBTemplateSubItem;

// The preview pane of the add window's tabs, without its view: the template input document of a result whose
// details have arrived, the page shown before that, what a click on the page does, and where a preview image
// is downloaded to.
namespace CBSearchPreview {

// The page text for a result with detail XML, to be styled by the preview template: nullopt when the details
// do not parse (the pane then keeps its page). baseTag is the item type's XML tag ("movie").
struct DocumentParts {
    std::string basePath;  // the template's folder
    std::string xslFile;
    std::string cssFile;
    std::string templateTextXML;
    std::string metadataXML;
};
std::optional<std::string> previewDocument(const CBSearchResult& result, std::string_view baseTag,
                                           const DocumentParts& parts);

// The page shown for no result or a result without details: an invitation to fetch it when it can be
// previewed, else noResultsText (HTML of the tab's own). The result's text is escaped.
std::string fallbackPage(const CBSearchResult* result, std::string_view cssFile, std::string_view noResultsText);

// The renderer of the on-line windows' previews (their stylesheets loaded once).
CBDetailsRenderer& previewRenderer();

// What a click on a preview link does.
enum class LinkAction {
    Ignore,
    DownloadImage,   // kind "Front", "Back" or "None"; address: the image
    SearchImages,    // the find-cover window
    FetchSelected,   // the selected result fetches its details
    OpenInBrowser,   // address: the link (http or https only)
    ShowImagePopup,  // address: the image
};
struct LinkDecision {
    LinkAction action = LinkAction::Ignore;
    std::string address;
    std::string kind;
};
// link: the clicked address; image: the address of the image inside the link ("" when none); downloading:
// a preview image download is under way. Only web addresses ever leave the program.
LinkDecision decideLink(std::string_view link, std::string_view image, bool downloading);

// Whether the address is a file address ("file://...").
bool isFileAddress(std::string_view address);
// Whether the clicked link is the template's pseudo-address name, with or without a closing "/".
bool sameLink(std::string_view link, std::string_view name);

// The image inside each link of a page: link address -> image address (the first image of each link).
std::map<std::string, std::string> imagesInLinks(std::string_view html);
// The image of a clicked link in such a table ("" when none), the link's closing "/" not counted.
std::string imageOfLink(const std::map<std::string, std::string>& images, const std::string& link);

// The local file a page's resource address names, when it lies inside one of the folders (relative addresses
// are read against the first); nullopt for anything else, web addresses included.
std::optional<std::string> localResource(std::string_view address, const std::vector<std::string>& folders);

}  // namespace CBSearchPreview

}  // namespace trovex
