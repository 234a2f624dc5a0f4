#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBMobileDevice.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Value.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::exchangetest {

// A resolved phone of the given kind ("device" in its TXT record) at a loopback port, with short time-outs.
std::shared_ptr<CBMobileDevice> phoneAt(int port, const std::string& kind = "ipad");

// A file of tests/fixtures/browse (the 31-movie collection and its covers).
std::string browseFixture(const std::string& name);

// A movie application with its delegate and its own user defaults, a new database in a temporary folder, and the
// main window's progress sheet stood in for by a recorder.
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new database (closing the open one) in the temporary folder.
    void newDatabase(const std::string& name);
    // The same at a path of its own (a small disk's, say).
    void newDatabaseAt(const std::string& path);
    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    // The movies of the store, read in a fresh context, by title.
    std::vector<std::string> storedTitles();
    size_t storedMovieCount();
    // Imports through the document's driver and turns the main queue until it has ended.
    void importFile(const std::string& file, const std::string& covers);
    // Exports every stored movie to path; answers the run's end.
    struct ExportEnd {
        bool completed = false;
        std::string error;
    };
    ExportEnd exportAll(const std::string& path);
    // Runs exporter on ids to path and waits for the run's end.
    ExportEnd runExport(CBExportRun& exporter, const std::string& path,
                        const std::vector<platform::ManagedObjectID>& ids);

    testsupport::TemporaryFolder folder_{"trovex-exchange"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    // What the progress sheet was shown: its begin message, then each report's message.
    std::vector<std::string> sheet_;
    bool sheetUp_ = false;
    std::function<void()> sheetCancel_;
};

}  // namespace trovex::exchangetest
