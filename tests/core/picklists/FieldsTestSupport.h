#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::pickliststest {

// A movie application with a new, saved database (its seeded collection "MyCollection" at rank 0) and a
// scripted message service.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    // A new movie of that title in the collection (the first collection when none is given).
    std::shared_ptr<CBMovie> addMovie(const std::string& title, CBCollection* collection = nullptr);
    std::vector<std::shared_ptr<CBMovie>> moviesByTitle();
    // Closes the database and opens its file again; everything is read back from the store.
    void reopen();
    void save();

    testsupport::TemporaryFolder folder_{"trovex-picklists"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    std::vector<std::string> mainWindow_;  // what the main window was asked to do
};

}  // namespace trovex::pickliststest
