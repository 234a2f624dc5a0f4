/*
 * Gives the exchange tests a working application with one open database, and runs imports and
 * exports to their end as if they were plain calls. SetUp starts the delegate, creates the
 * database and installs progress-sheet functions that record into the fixture; TearDown undoes
 * this. Imports and exports finish asynchronously, so the helpers wait for the end before they
 * return, and the stored* readers then look at what was saved.
 */
#include "ExchangeTestSupport.h"

#include <algorithm>

#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBXMLExport.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/DelegateStart.h"
#include "support/MainQueueWait.h"
#include "trovex/BuildPaths.h"

namespace trovex::exchangetest {

std::shared_ptr<CBMobileDevice> phoneAt(int port, const std::string& kind) {
    using namespace std::chrono_literals;
    // The service is built with an empty host and port 0; setResolved supplies the real address,
    // so no lookup on the network is needed.
    auto device = std::make_shared<CBMobileDevice>(
        CBNetService{"Kitchen", "", 0, std::map<std::string, std::string>{{"type", "movie"}, {"device", kind}}, {}});
    device->setResolved("127.0.0.1", static_cast<uint16_t>(port));
    CBMobileDevice::Timeouts quick;
    quick.connect = 5s;
    quick.greeting = 1s;
    quick.reply = 2s;
    quick.stall = 5s;
    device->setTimeouts(quick);
    return device;
}

// An empty name gives the folder itself with a trailing slash, which serves as the covers folder
// of an import.
std::string browseFixture(const std::string& name) {
    return std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/" + name;
}

void ExchangeTest::SetUp() {
    // A fatal failure inside a helper only leaves that helper; the wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
    newDatabase("Exchange.tqbx");
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // These functions capture the fixture but live in a shared object, so TearDown must clear them
    // before the fixture is destroyed.
    seams.beginProgressSheet = [this](const std::string& message, std::function<void()> cancel) {
        sheetUp_ = true;
        sheet_.push_back(message);
        sheetCancel_ = std::move(cancel);
    };
    // A report without a message, such as one that only moves the bar, adds nothing to sheet_.
    seams.setProgress = [this](const platform::Value::Dictionary& report) {
        auto found = report.find("message");
        if (found != report.end()) sheet_.push_back(found->second.stringValue());
    };
    seams.endProgressSheet = [this] { sheetUp_ = false; };
}

void ExchangeTest::newDatabase(const std::string& name) { newDatabaseAt(folder_.file(name)); }

void ExchangeTest::newDatabaseAt(const std::string& path) {
    // The fixture lets go of the old document before the delegate opens the next one.
    document_.reset();
    CBDocumentError error;
    ASSERT_TRUE(delegate_.newDBWithFilePath(path, &error)) << error.message;
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
}

void ExchangeTest::TearDown() {
    document_.reset();
    // Loops over a copy, so the application's own list may shrink while documents close.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.beginProgressSheet = nullptr;
    seams.setProgress = nullptr;
    seams.endProgressSheet = nullptr;
    // Runs until nothing is left, including blocks queued by other blocks, so that none reaches
    // the next test.
    while (platform::MainQueue::processPending()) {}
}

std::vector<std::string> ExchangeTest::storedTitles() {
    // A fresh context sees only what was saved; unsaved changes in the document's own context do
    // not show.
    auto fresh = document_->managedObjectContextFromMainStore();
    std::vector<std::string> titles;
    for (const auto& movie : fresh->objectsOfEntity("Movie"))
        titles.push_back(movie->valueForKey("Title").stringValue());
    std::sort(titles.begin(), titles.end());
    return titles;
}

size_t ExchangeTest::storedMovieCount() {
    return document_->managedObjectContextFromMainStore()->countForFetchRequest(platform::FetchRequest("Movie"));
}

void ExchangeTest::importFile(const std::string& file, const std::string& covers) {
    auto driver = CBXMLImportDriver::importXMLFromFile(document_, file, covers);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver->isFinished(); }, 60));
    // Completion may leave work on the main queue; it runs before the caller checks the result.
    while (platform::MainQueue::processPending()) {}
}

ExchangeTest::ExportEnd ExchangeTest::exportAll(const std::string& path) {
    std::vector<platform::ManagedObjectID> ids;
    for (const auto& movie : context().objectsOfEntity("Movie")) ids.push_back(movie->objectID());
    CBXMLExport run(document_);
    return runExport(run, path, ids);
}

ExchangeTest::ExportEnd ExchangeTest::runExport(CBExportRun& exporter, const std::string& path,
                                                const std::vector<platform::ManagedObjectID>& ids) {
    // Lives on this stack frame, hence the setParent(nullptr) before returning. If the wait runs
    // out, the caller gets completed == false with an empty error.
    struct Recorder : CBExportRun::Parent {
        bool ended = false;
        ExportEnd end;
        void setProgress(const std::string&, double) override {}
        void exportDidEnd(bool completed, const std::string& error) override {
            ended = true;
            end = {completed, error};
        }
    } recorder;
    exporter.setParent(&recorder);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(exporter.startExport(path, ids, document_->persistentStoreCoordinator()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.ended; }, 60));
    exporter.setParent(nullptr);
    return recorder.end;
}

}  // namespace trovex::exchangetest
