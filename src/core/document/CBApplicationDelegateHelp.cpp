/*
 * Turns a numeric help tag into a web address and opens it, and builds the website and support
 * addresses. A tag is first looked up as a page name, in the online or the manual variant, and
 * helpPageURL() then makes the full address from it. Both variants share one page table and differ
 * only in the tags that follow it. A tag without a page, or an empty maker site address, opens
 * nothing.
 */
#include <array>
#include <string_view>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "platform/Text.h"

namespace trovex {

namespace {

// The pages both help tables share, by tag.
constexpr std::array<std::string_view, 54> kHelpPages = {
    "index.html",
    "intro.html",
    "gs_install.html",
    "gs_navigating.html",
    "gs_adding.html",
    "gs_search.html",
    "addauto.html",
    "addmanual.html",
    "scanning.html",
    "field-defaults.html",
    "editing.html",
    "multiple.html",
    "adding_lists.html",
    "update-image-links.html",
    "links.html",
    "loan-manager.html",
    "find-cover.html",
    "exporting.html",
    "fields.html",
    "customizing.html",
    "sorting.html",
    "gs_searching.html",
    "custom-views.html",
    "toolbar.html",
    "mer.html",
    "kwo-iphone.html",
    "kwo-android.html",
    "kwo-ipad.html",
    "connectsync.html",
    "printing.html",
    "statistics.html",
    "insurancelist.html",
    "folders.html",
    "es_exporting.html",
    "software-update.html",
    "shortcuts.html",
    "backup.html",
    "validate.html",
    "data-submissions.html",
    "export-kwo<collectibles>.html",
    "Export_to_PDA.html",
    "template.html",
    "find-cover-images.html",
    "linking.html",
    "import-xml.html",
    "Sort_field_selection_screen.html",
    "Column_field_selection_screen.html",
    "Folder_field_selection_screen.html",
    "loan-manager.html#loan",
    "Field_Names.html",
    "database_totals.html",
    "Text_export_screen.html",
    "user-defined-fields.html",
    "Text_import_screen.html",
};

// The manual's own topics after the shared pages.
constexpr std::array<std::string_view, 5> kManualTopics = {"sync-2-0", "errors-in-sync-report",
                                                           "sorting-your-collection", "choosing-columns", "folders"};

// Matches the scheme anywhere in the text, not just at its start.
bool isCompleteAddress(const std::string& page) {
    return page.find("http://") != std::string::npos || page.find("https://") != std::string::npos;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void replaceAll(std::string& text, std::string_view what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// Tags 0 to 53 index the shared table, so the order of its entries is part of the contract with
// the callers. Tag 54, one past the table, is the account page, and negative or larger tags give
// no page.
std::optional<std::string> CBApplicationDelegate::onlineHelpPageWithID(int64_t tag) const {
    if (tag >= 0 && tag < static_cast<int64_t>(kHelpPages.size())) return std::string(kHelpPages[tag]);
    if (tag == static_cast<int64_t>(kHelpPages.size())) {
        std::string host = helpSiteURL();
        if (host.empty()) return std::nullopt;
        return host + "/account";
    }
    return std::nullopt;
}

// Here the tags after the shared pages continue into the manual's topics: tag 54 gives topic 0,
// "sync-2-0", and tag 58 gives topic 4, "folders". Tag 59 and above, like negative tags, give
// nothing.
std::optional<std::string> CBApplicationDelegate::onlineHelpPageWithManulaID(int64_t tag) {
    if (tag >= 0 && tag < static_cast<int64_t>(kHelpPages.size())) return std::string(kHelpPages[tag]);
    int64_t topic = tag - static_cast<int64_t>(kHelpPages.size());
    if (topic >= 0 && topic < static_cast<int64_t>(kManualTopics.size())) return std::string(kManualTopics[topic]);
    return std::nullopt;
}

std::string CBApplicationDelegate::manualTopicURL(const std::string& page) const {
    std::string name = page;
    // Fills the placeholder carried by one shared page: with a collectibles name of "Movies",
    // "export-kwo<collectibles>.html" becomes "export-kwomovies.html".
    replaceAll(name, "<collectibles>", platform::Text::toLower(collectiblesName()));
    const std::string application = platform::Text::toLower(applicationName());
    return makerSiteURL() + "/" + application + "/" + application + "-trovex/manual/macos/topic/" + name;
}

std::optional<std::string> CBApplicationDelegate::helpPageURL(int64_t tag, bool manual) const {
    std::optional<std::string> page = manual ? onlineHelpPageWithManulaID(tag) : onlineHelpPageWithID(tag);
    // An empty maker site address also blocks pages that are already complete addresses.
    if (!page || makerSiteURL().empty()) return std::nullopt;
    // The account page comes with its own host, so it must not be put under the manual's path.
    if (!manual && isCompleteAddress(*page)) return page;
    return manualTopicURL(*page);
}

// Version 4.2 with build 17 ends the address in "/?from=4_2_17".
std::string CBApplicationDelegate::websiteURL() const {
    const CBApplication& app = application();
    return makerSiteURL() + "/?from=" + std::to_string(app.majorNumber()) + "_" + std::to_string(app.minorNumber()) +
           "_" + std::to_string(app.buildNumber());
}

std::string CBApplicationDelegate::customerSupportURL() const {
    return makerSiteURL() + "/" + platform::Text::toLower(applicationName()) + "/support.php";
}

void CBApplicationDelegate::showHelp(int64_t tag) const {
    if (std::optional<std::string> url = helpPageURL(tag, false)) openWebPage(*url);
}

void CBApplicationDelegate::showHelpManula(int64_t tag) const {
    if (std::optional<std::string> url = helpPageURL(tag, true)) openWebPage(*url);
}

// The check comes first because websiteURL() would otherwise return a bare path without a host.
void CBApplicationDelegate::website() const {
    if (!makerSiteURL().empty()) openWebPage(websiteURL());
}

void CBApplicationDelegate::support() const {
    if (!makerSiteURL().empty()) openWebPage(customerSupportURL());
}

}  // namespace trovex
