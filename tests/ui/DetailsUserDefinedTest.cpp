// The details pane's section of user-defined fields, for a movie selected in the main window of the fixture
// collection: every kind of field with a value is there, a checkbox list with its chosen values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {
namespace {

TEST(DetailsUserDefinedTest, ACheckboxListShowsItsValuesBesideThePickListField) {
    testsupport::TemporaryFolder folder{"trovex-details-udf"};
    CBApplication app{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), app};
    testsupport::ScriptedMessageService messages;
    std::shared_ptr<CBDocument> document = uitest::openFixtureCollection(app, delegate, folder, "Details.tqbx");
    ASSERT_TRUE(document);
    std::unique_ptr<CBLayoutWindowController> window = uitest::showMainWindow(delegate, document);
    ASSERT_TRUE(window);

    int row = -1;
    for (int r = 0; r < window->listModel()->rowCount(); ++r)
        if (auto movie =
                std::dynamic_pointer_cast<CBMovie>(window->listModel()->objectAt(window->listModel()->index(r, 0)));
            movie && movie->title() == "The Long Harbour")
            row = r;
    ASSERT_GE(row, 0);
    window->listTableView()->setCurrentIndex(window->listModel()->index(row, 0));
    // "Moods" is a checkbox list holding Calm and Dark; "Shelf" a pick list holding Top.
    const bool shown =
        uitest::pumpUntil([&] { return window->detailView()->toPlainText().contains(QStringLiteral("Moods")); });
    const QString text = window->detailView()->toPlainText();
    uitest::saveScreenshot(window.get(), "details-user-defined");
    uitest::closeMainWindow(window, document, app);
    ASSERT_TRUE(shown) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Calm, Dark"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Shelf"))) << text.toStdString();
}

}  // namespace
}  // namespace trovex::ui
