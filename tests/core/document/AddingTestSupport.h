/*
 * Sets up a new movie database for each test of adding on-line results and offers helpers to store
 * movies, list them and build results. Set-up registers the program's defaults, initialises the
 * delegate, has it create the database file and takes the first open document as the one under
 * test; tear-down closes the documents and clears the shared handlers. Movies are handed out as
 * plain pointers, so they are good only while the document's context holds them.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"

namespace trovex::documenttest {

// A new movie database with the program's defaults, and results to add to it.
class AddingTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshDefaults();
        ASSERT_TRUE(CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                                CBResources::defaultsListPath())
                        .ok);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test has a folder named after it, emptied first so that a database from an earlier
        // run is not found there. HOME must be set.
        work_ = std::filesystem::path(std::getenv("HOME")) / "adding" / info->name();
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
        delegate_.init();
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath((work_ / "Films.tqbx").string(), &error)) << error.message;
        document_ = std::dynamic_pointer_cast<CBMovieDocument>(app_.documents().front());
        ASSERT_TRUE(document_);
        // Runs the queued work until none is left, so that tasks from opening the database do not
        // fall into the test.
        while (platform::MainQueue::processPending()) {}
        // The add count is static and would otherwise carry over from the test before.
        CBDocument::setAddCount(0);
    }
    void TearDown() override {
        // Loops over a copy, since closing a document may change the application's own list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        // The seams are shared by the whole process; a handler left here could refer to locals of
        // a finished test.
        for (auto* taker : {&seams.editWindowTakesBarcodes, &seams.loanManagerTakesBarcodes}) *taker = nullptr;
        seams.quickSearchTakesBarcodes = nullptr;
        seams.addWindowTakesBarcodes = nullptr;
        seams.runAddWindow = nullptr;
        seams.currentCollection = nullptr;
        seams.sourceListSelectionDidChange = nullptr;
        seams.endEditInList = nullptr;
        seams.beep = nullptr;
        seams.syncWithConnect = nullptr;
        while (platform::MainQueue::processPending()) {}
    }

    CBMovieDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    std::vector<CBMovie*> movies() {
        std::vector<CBMovie*> out;
        // Deleted objects can still be listed by the context and must not count.
        for (const auto& object : context().objectsOfEntity("Movie"))
            if (!object->isDeleted()) out.push_back(dynamic_cast<CBMovie*>(object.get()));
        return out;
    }
    CBMovie* storedMovie(const std::string& title, const std::string& upc = "") {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
        movie->setTitle(title);
        movie->setUpc(upc);
        return movie.get();
    }
    // A result of the add query whose details describe one movie.
    static std::shared_ptr<CBSearchResultMovie> movieResult(const std::string& title, const std::string& barcode = "",
                                                            const std::string& detailXML = "") {
        auto result = std::make_shared<CBSearchResultMovie>();
        result->setQueryType(CBQueryType::Add);
        result->setDetail("title", title);
        // Without a barcode the detail is left unset, not set to empty.
        if (!barcode.empty()) result->setDetail("barcode", barcode);
        // The title goes into the XML unescaped, so callers escape it themselves.
        result->setDetailXML(detailXML.empty() ? "<movieinfo><movielist><movie><title>" + title +
                                                     "</title><plot>Fog.</plot>"
                                                     "</movie></movielist></movieinfo>"
                                               : detailXML);
        result->setIsChecked(true);
        return result;
    }

    // Declared before the delegate, which takes a reference to it and so must be destroyed first.
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::filesystem::path work_;
    std::shared_ptr<CBMovieDocument> document_;
    testsupport::ScriptedMessageService messages_;
};

}  // namespace trovex::documenttest
