#pragma once

#include <string>

namespace trovex {

// A rendered details page: the HTML and the folder its relative addresses (the CSS file) are read from.
struct CBDetailsPage {
    std::string html;
    std::string baseFolder;  // absolute; the template's folder
};

// The details pane's view, which the main window implements with a rich-text browser: it shows pages and
// passes back what the user does on them. The view asks CBDetailsPane::resourcePath for every resource a
// page names (loading only what that answers), hands every clicked link to CBDetailsPane::linkClicked (it
// never navigates itself), and a file or web address dropped on it to CBCoverDrop.
class CBDetailsView {
public:
    virtual ~CBDetailsView() = default;
    // Replaces the shown page; resources are read afresh (a changed cover shows at once).
    virtual void showDetailsPage(const CBDetailsPage& page) = 0;
};

}  // namespace trovex
