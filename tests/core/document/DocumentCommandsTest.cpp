/*
 * Checks how document commands reach the window layer through callbacks, which here only record
 * that they ran. One test follows the remover held statically by CBDocument through replacement
 * and close; the other installs handlers in the shared seams and calls the document's commands.
 * Both use a store-less FakeDocument under the test's home.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"

namespace trovex {
namespace {

TEST(DocumentCommandsTest, TheQuickSearchMonitorIsReplacedAndRemovedWhenADocumentCloses) {
    documenttest::freshDefaults();
    CBApplication application("3.1.0");
    std::filesystem::path work = std::filesystem::path(std::getenv("HOME")) / "work" / "QuickSearchMonitor";
    std::filesystem::create_directories(work);
    // FakeDocument takes the parent of this path as its package, so Images itself need not exist.
    auto document = std::make_shared<documenttest::FakeDocument>(application, (work / "Images").string());
    application.addDocument(document);

    std::vector<std::string> removed;
    CBDocument::setQuickSearchMouseEvent([&removed] { removed.push_back("first"); });
    CBDocument::setQuickSearchMouseEvent([&removed] { removed.push_back("second"); });
    // Installing the second remover ran the first one, once, and left the second waiting.
    EXPECT_EQ(removed, std::vector<std::string>{"first"});
    document->close();
    EXPECT_EQ(removed, (std::vector<std::string>{"first", "second"}));
    // Had close() kept the second remover, this call would run it again and the size would be 3.
    CBDocument::setQuickSearchMouseEvent(nullptr);  // nothing left to remove
    EXPECT_EQ(removed.size(), 2u);
}

TEST(DocumentCommandsTest, SelectAllAndThePlaceholderGoToTheMainWindow) {
    documenttest::freshDefaults();
    CBApplication application("3.1.0");
    std::filesystem::path work = std::filesystem::path(std::getenv("HOME")) / "work" / "SelectAll";
    std::filesystem::create_directories(work);
    documenttest::FakeDocument document(application, (work / "Images").string());
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    int selected = 0;
    std::string placeholder;
    document.selectAllItems();  // no main window: nothing happens
    seams.selectAllItems = [&selected] { ++selected; };
    seams.setQuickSearchPlaceholder = [&placeholder](const std::string& text) { placeholder = text; };
    document.selectAllItems();
    document.setQuickSearchPlaceHolderString("Search Title");
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(placeholder, "Search Title");
    // The handlers capture this test's locals by reference and the shared seams outlive them, so
    // both must be cleared before returning.
    seams.selectAllItems = nullptr;
    seams.setQuickSearchPlaceholder = nullptr;
}

}  // namespace
}  // namespace trovex
