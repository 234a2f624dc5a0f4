#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBFolderTree.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Value.h"
#include "support/TestFiles.h"

namespace trovex::browsetest {

// The path of a file of tests/fixtures/browse.
std::string browseFixture(const std::string& name);

// A movie application with its delegate (registries and field captions built) and its own user defaults, and
// a new database in a temporary folder; with the collection, the database holds the 31 movies of
// tests/fixtures/browse/collection.xml, read as a file import (query type 12) and saved.
class BrowseTest : public ::testing::Test {
protected:
    explicit BrowseTest(bool withCollection) : withCollection_(withCollection) {}
    void SetUp() override;
    void TearDown() override;

    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    const CBRegistries& registries() const { return delegate_.registries(); }
    static void setDefault(const std::string& key, const platform::Value& value);
    void setApplicationPreference(const std::string& key, const platform::Value& value) {
        document_->setApplicationPreference(value, key);
    }

    // The movie of that title.
    CBMovie* movie(const std::string& title);
    // A tree on the database: the main window's (showEmpty on, no look-ahead forced) unless told.
    std::unique_ptr<CBFolderTree> tree(std::optional<std::vector<std::string>> structure, bool showEmpty = true,
                                       bool alwaysBuild = false);
    // The titles of the child folders, in display order.
    static std::vector<std::string> folderTitles(const CBFolder& folder);
    // The child folder of that title; fails the test when there is none.
    static CBFolder& child(const CBFolder& folder, const std::string& title);
    // The titles of the items, sorted.
    static std::vector<std::string> itemTitles(const CBFolder::Items& items);

    testsupport::TemporaryFolder folder_{"trovex-browse"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;

    // Reads the movies of an XML file as a file import (covers from folder) and saves them.
    std::vector<CBMovie*> importMovies(const std::string& file, const std::string& folder);

private:
    void loadCollection();
    bool withCollection_;
};

}  // namespace trovex::browsetest
