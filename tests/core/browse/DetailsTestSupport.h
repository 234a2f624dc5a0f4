#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBTemplateManager.h"
#include "core/moviemodel/CBMovie.h"

namespace trovex::browsetest {

// The path of a file of tests/fixtures/details.
std::string detailsFixture(const std::string& name);

// The main window as the details pane sees it: it records the pages shown and every call.
class RecordingDetailsWindow : public CBDetailsView, public CBDetailsPaneHost {
public:
    explicit RecordingDetailsWindow(CBDocument* document) : document_(document) {}

    void showDetailsPage(const CBDetailsPage& page) override { pages.push_back(page); }
    CBDocument* document() override { return document_; }
    CBItem* lastSelectedObject() override { return selected; }
    void reloadOutlineView() override { calls.push_back("reloadOutlineView"); }
    void refreshList() override { calls.push_back("refreshList"); }
    void rebuildTemplateMenus() override { calls.push_back("rebuildTemplateMenus"); }
    void showRatingPopup(int64_t stars) override { calls.push_back("showRatingPopup " + std::to_string(stars)); }
    void closeRatingPopup() override { calls.push_back("closeRatingPopup"); }
    int64_t ratingPopupStars() override { return popupStars; }
    void editLookupLists(const std::string& key) override { calls.push_back("editLookupLists " + key); }
    void showImageDroppedActionPopup() override { calls.push_back("showImageDroppedActionPopup"); }
    void closeImageDroppedActionPopup() override { calls.push_back("closeImageDroppedActionPopup"); }

    CBItem* selected = nullptr;
    int64_t popupStars = 0;
    std::vector<CBDetailsPage> pages;
    std::vector<std::string> calls;

private:
    CBDocument* document_;
};

// A movie database holding the movies of a details fixture ("rich.xml": every field of the file form, a cover,
// two discs with episodes; "minimal.xml": a title only), read as a file import, with the shipped templates
// chosen as at a first start (details "Flex"/"Dark", previews "Vozuze Compact"/"Light").
class DetailsTest : public BrowseTest {
protected:
    DetailsTest() : BrowseTest(false) {}
    void SetUp() override;
    void TearDown() override;
    // Imports the fixture's movies and answers the last one.
    CBMovie* importMovie(const std::string& fixture);

    std::unique_ptr<CBTemplateManager> templates_;
    std::unique_ptr<RecordingDetailsWindow> window_;
    std::unique_ptr<CBDetailsPane> pane_;
};

}  // namespace trovex::browsetest
