// The user-defined tab on its own (the edit window hosts it), on the fixture collection's fields.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/picklists/CBUserDefinedTabViewItem.h"

namespace trovex::ui {
namespace {

// Tests the user-defined tab without the edit window around it. SetUp opens the fixture
// collection, installs the editing subsystem that supplies the check rows, and then builds the
// tab, gives it the document and shows the fields. A test hands movies to the tab, changes a
// control, saves, and reads the values back from the movies. The tab and the installed callback
// both use document_, so TearDown removes them before it lets the document go.
class UserDefinedTabViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Tab.tqbx");
        ASSERT_TRUE(document_);
        // The check rows are the editing subsystem's proxies.
        CBEditingWindows::install([this] { return document_.get(); });
        // Created at its final size and shown before the fields are laid out; the document has to
        // be set before showUserDefinedFields, which builds controls for that document's fields.
        tab_ = std::make_unique<CBUserDefinedTabViewItem>();
        tab_->resize(700, 420);
        tab_->show();
        tab_->setRootDocument(document_.get());
        tab_->showUserDefinedFields();
    }
    void TearDown() override {
        // The tab goes first because it was given a raw pointer to the document. The installed
        // callback captures this fixture and must not outlive it either.
        tab_.reset();
        CBEditingWindows::uninstall();
        document_.reset();
        // Loops over a copy of the list, since closing a document may change the application's own
        // list while it is being walked.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    // Returns at most n movies, and fewer if the collection holds fewer. The pointers stay owned
    // by the document's context.
    std::vector<CBCollectible*> firstMovies(size_t n) {
        std::vector<CBCollectible*> out;
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (out.size() < n) out.push_back(dynamic_cast<CBCollectible*>(object.get()));
        return out;
    }

    testsupport::TemporaryFolder folder_{"trovex-udf-tab"};
    // Declared before delegate_, which takes it in its constructor. Members are destroyed in
    // reverse, so the tab and the document go before the delegate, the application and the folder.
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBUserDefinedTabViewItem> tab_;
};

TEST_F(UserDefinedTabViewTest, APickListValueEnteredForThreeMoviesReachesEachAndTheControlsFollowTheWidth) {
    auto& records = tab_->model()->userDefinedFields();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(tab_->windowTitle(), QStringLiteral("User Defined"));
    // Tags start at 1, so 0 can stand for no pick list found. Without a break the loop keeps the
    // last field of type 1.
    int64_t pickTag = 0;
    for (const auto& record : records)
        if (record.field->fieldType() == 1) pickTag = record.tag;
    ASSERT_GT(pickTag, 0);
    const auto* controls = tab_->controlsForTag(pickTag);
    auto* combo = qobject_cast<QComboBox*>(controls->control);
    ASSERT_TRUE(combo);
    // Turns the tag into a position: tag 1 is records[0].
    auto field = records[static_cast<size_t>(pickTag - 1)].field;
    EXPECT_EQ(qobject_cast<QLabel*>(controls->caption)->text(), QString::fromStdString(field->fieldName()));

    std::vector<CBCollectible*> movies = firstMovies(3);
    // The order follows one edit: choose the movies, begin, load their values into the controls,
    // change, save back, end. Loading after the change would overwrite the text just entered.
    tab_->setEditedItems(movies, true);
    tab_->prepareItemForBeginEdit();
    tab_->loadUserDefinedFieldsFromItem();
    combo->setCurrentText(QStringLiteral("Top shelf"));
    uitest::saveScreenshot(tab_.get(), "user-defined-tab");
    tab_->saveUserDefinedFieldsToItem();
    tab_->prepareItemForEndEdit();
    // One entry in the combo box must reach all the selected movies, not just the first.
    for (CBCollectible* movie : movies) {
        CBUserDefinedValue* value = movie->getUserDefinedValueForField(*field);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->stringValue(), "Top shelf");
    }

    // Wider: the combo box widens, its edit-list button stays 3 points to its right.
    int before = combo->width();
    // The tab was 700 wide, so 1000 leaves room for the combo box to grow.
    tab_->updatePosition(1000);
    EXPECT_GT(combo->width(), before);
    // With the combo box at x = 100 and 200 wide, the button would have to start at 303.
    EXPECT_EQ(controls->others[0]->x(), combo->x() + combo->width() + 3);
}

// Before any field exists the tab is no blank pane: it says where its fields come from.
TEST(UserDefinedTabEmptyTest, WithoutFieldsTheTabSaysWhereFieldsComeFrom) {
    testsupport::TemporaryFolder folder{"trovex-udf-tab-empty"};
    CBApplication app{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), app};
    std::shared_ptr<CBDocument> document = uitest::openEmptyCollection(app, delegate, folder, "Empty.tqbx");
    ASSERT_TRUE(document);
    {
        // The inner block destroys the tab before the document it points to is closed.
        CBUserDefinedTabViewItem tab;
        tab.resize(700, 420);
        // isVisible() is true only if the parents are shown too, so the check on the hint needs
        // the tab itself on screen.
        tab.show();
        tab.setRootDocument(document.get());
        tab.showUserDefinedFields();
        ASSERT_TRUE(tab.model()->userDefinedFields().empty());
        auto* hint = tab.documentView()->findChild<QLabel*>(QStringLiteral("udfEmptyHint"));
        // Checked first, because the lines below dereference the label.
        ASSERT_TRUE(hint);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_NE(hint->text().indexOf(QStringLiteral("Manage User Defined Fields")), -1);
        uitest::saveScreenshot(&tab, "user-defined-tab-without-fields");
    }
    document->close();
    uitest::pumpFor(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace trovex::ui
