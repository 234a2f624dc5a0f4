/*
 * Builds the details pane on a recording window and a template manager, over the document that the
 * base fixture opens, and takes it all down again. Tests reach the three through the fixture's
 * members, with movies brought in from the fixture files.
 */
#include "DetailsTestSupport.h"

#include "core/document/CBSubsystemSeams.h"
#include "trovex/BuildPaths.h"

namespace trovex::browsetest {

std::string detailsFixture(const std::string& name) {
    return std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/details/" + name;
}

void DetailsTest::SetUp() {
    BrowseTest::SetUp();
    // These four choices are written before the manager and the pane are made, so both start with
    // them in place.
    setDefault("kPreferencesDefaultDetailTemplate", platform::Value("Flex"));
    setDefault("kPreferencesDefaultDetailTemplateVariant", platform::Value("Dark"));
    setDefault("kPreferencesDefaultPreviewTemplate", platform::Value("Vozuze Compact"));
    setDefault("kPreferencesDefaultPreviewTemplateVariant", platform::Value("Light"));
    templates_ = std::make_unique<CBTemplateManager>();
    window_ = std::make_unique<RecordingDetailsWindow>(document_.get());
    pane_ = std::make_unique<CBDetailsPane>(*window_, *window_, *templates_);
}

void DetailsTest::TearDown() {
    // The pane goes first because it was built on the window.
    pane_.reset();
    window_.reset();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The seams are shared by the whole process, so a callback left here could run in a later
    // test.
    seams.refreshDetailView = nullptr;
    seams.searchImages = nullptr;
    seams.showImagePopup = nullptr;
    seams.showSingleImagePopup = nullptr;
    BrowseTest::TearDown();
}

CBMovie* DetailsTest::importMovie(const std::string& fixture) {
    std::vector<CBMovie*> movies = importMovies(detailsFixture(fixture), detailsFixture(""));
    return movies.empty() ? nullptr : movies.back();
}

}  // namespace trovex::browsetest
