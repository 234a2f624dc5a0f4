#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/media/CBAddFilesController.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::mediatest {

// The add-or-link window as the tests drive it: the rows they select, the movie picked in the linking window,
// and what the controller asked the window to do.
class RecordingView : public CBAddFilesView {
public:
    std::vector<CBAddFilesItem*> selection;
    std::optional<size_t> linkingRow;
    std::string searchText;
    bool linkingShown = false;
    bool episodesShown = false;
    int closed = 0;

    void reloadList() override {}
    void setExpanded(bool) override {}
    std::vector<CBAddFilesItem*> selectedRows() const override { return selection; }
    void deselectAll() override { selection.clear(); }
    void updateButtons() override {}
    void showLinkingWindow(bool shown) override { linkingShown = shown; }
    void reloadLinkingTable() override {}
    std::optional<size_t> selectedLinkingRow() const override { return linkingRow; }
    void setSearchText(const std::string& text) override { searchText = text; }
    void showEpisodeLinkingWindow(bool shown) override { episodesShown = shown; }
    void reloadEpisodeTables() override {}
    void selectEpisodeFileRows(const std::vector<size_t>&) override {}
    void closeWindow() override { ++closed; }
};

// A new empty movie database, the media folder tree the tests scan (made by makeMediaTree), and the controller on
// both with a recording view.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    // A saved movie with that title; a series gets one disc with these episode titles.
    CBMovie* addMovie(const std::string& title, const std::vector<std::string>& episodes = {});
    // Scans the folder (the media tree unless given) through the controller, on its worker thread.
    void scan(const std::string& folder = {});
    CBAddFilesItem::Ptr row(const std::string& title) const;
    std::vector<std::string> titles(const std::vector<CBAddFilesItem::Ptr>& rows) const;
    // The saved store, through the sqlite3 program.
    std::string query(const std::string& sql) const;
    static void setDefault(const std::string& key, const platform::Value& value);

    testsupport::TemporaryFolder folder_{"trovex-media"};
    std::string media_;  // the tree the tests scan
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    RecordingView view_;
    std::unique_ptr<CBAddFilesController> controller_;
};

}  // namespace trovex::mediatest
