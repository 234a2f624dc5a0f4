// The update from the on-line database run from the edit window (its Update button, against the stand-in): what
// the update merged and saved stays when the edit is cancelled, and the edit's Cancel takes back only the edit.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <string>

#include "EditWindowFixture.h"
#include "UiTestSupport.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBOnlineServices.h"
#include "support/StandinServer.h"
#include "ui/online/CBOnlineWindowsQt.h"

namespace trovex::ui {
namespace {

class EditWindowUpdateTest : public EditWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin_.isRunning());
        CBOnlineServices::install();
        CBOnlineWindowsQt::install();
        CBOnlineCommands::install();
        ASSERT_NO_FATAL_FAILURE(EditWindowTest::SetUp());
        standin_.pointHostsHere();  // after the collection's opening has set the defaults up
        // The update's commands find the document through the application's delegate.
        formerDelegate_ = CBApplication::shared().delegate();
        CBApplication::shared().setDelegate(&delegate_);
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        CBApplication::shared().setDelegate(formerDelegate_);
        EditWindowTest::TearDown();
        CBOnlineCommands::uninstall();
        CBOnlineWindowsQt::uninstall();
        CBOnlineServices::uninstall();
    }
    testsupport::StandinServer standin_;
    CBApplicationDelegate* formerDelegate_ = nullptr;
};

TEST_F(EditWindowUpdateTest, WhatTheUpdateSavedStaysWhenTheEditIsCancelled) {
    CBMovie* movie = movieAt(3);
    ASSERT_TRUE(movie);
    movie->setValueForKey(platform::Value(std::string("1001")), "KWOID");
    movie->setValueForKey(platform::Value(std::string("10011")), "KwoMediaID");
    movie->setValueForKey(platform::Value(), "Plot");
    movie->setValueForKey(platform::Value(std::string("1.5")), "ImdbRating");
    movie->setValueForKey(platform::Value(int64_t{7}), "imdbVotes");
    ASSERT_TRUE(document_->saveDocument());
    const std::string title = movie->title();
    const std::string store = *document_->documentStoreURLFromPath(document_->fileURL());
    const std::string row =
        uitest::movieRows("coalesce(\"Plot\", '-')") + " AND _pk = " + std::to_string(movie->savedKey());
    ASSERT_EQ(uitest::sqlite(store, row), "-\n");

    selectRows({3});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Changed In The Edit"));
    click(edit, "updateButton");
    ASSERT_TRUE(uitest::pumpUntil([] { return !CBOnlineCommands::updateController(); }, std::chrono::seconds(15)));
    const std::string updated = uitest::sqlite(store, row);
    ASSERT_NE(updated, "-\n");
    ASSERT_TRUE(document_->editController());
    // The window shows what the update stored where the person typed nothing, and keeps what the person typed: the
    // same as the window shows when it is opened again.
    EXPECT_EQ(control<QLineEdit>(edit, "titleField")->text(), QStringLiteral("Changed In The Edit"));
    const auto ratingAndVotes = [this](CBEditItemWindow* in) {
        return control<QLineEdit>(in, "ratingTextField")->text() + "|" +
               control<QLineEdit>(in, "votesTextField")->text();
    };
    const QString shownAfterUpdate = ratingAndVotes(edit);
    EXPECT_NE(shownAfterUpdate, QStringLiteral("1.5|7"));
    click(edit, "cancelButton");
    EXPECT_FALSE(document_->editController());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    EXPECT_EQ(uitest::sqlite(store, row), updated);
    EXPECT_EQ(movie->title(), title);
    EXPECT_EQ(uitest::sqlite(store, uitest::movieRows("\"Title\"") + " AND _pk = " + std::to_string(movie->savedKey())),
              title + "\n");
    reloaded();
    // The same movie, wherever what the update stored (a sort title, a year) placed it in the list.
    int rowOfMovie = -1;
    for (int row = 0; row < window_->listModel()->rowCount(); ++row)
        if (movieAt(row) == movie) rowOfMovie = row;
    ASSERT_GE(rowOfMovie, 0);
    selectRows({rowOfMovie});
    edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    EXPECT_EQ(ratingAndVotes(edit), shownAfterUpdate);
    click(edit, "cancelButton");
}

}  // namespace
}  // namespace trovex::ui
