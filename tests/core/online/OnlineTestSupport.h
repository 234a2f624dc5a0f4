#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearch.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "support/MainQueueWait.h"
#include "support/OnlineStart.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

namespace trovex::onlinetest {

// One hit of a title search's reply.
inline std::string match(const std::string& id, const std::string& title = "T") {
    return "<match><id>" + id + "</id><title>" + title + "</title></match>";
}

// Hears a search and keeps what it heard, in order, in one event list shared with the alerts.
struct RecordingDelegate : CBSearchDelegate {
    std::vector<std::string> events;
    std::vector<int32_t> codes;
    std::vector<double> progress;
    bool link = false;
    bool progressWanted = false;

    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>&) override {
        events.push_back("start:" + description);
    }
    void searchDidFinish(const std::shared_ptr<CBSearch>&, int32_t code) override {
        codes.push_back(code);
        events.push_back("finish:" + std::to_string(code));
    }
    bool wantsProgress() const override { return progressWanted; }
    void searchDidUpdate(double fraction) override { progress.push_back(fraction); }
    void searchConnectionDidFail(CBSearch&) override { events.push_back("connectionFailed"); }
    bool isLinkWindow() const override { return link; }
};

// Alerts go into the same event list; every alert is answered with alertAnswer ("OK", the second button, unless
// a test says otherwise), every link panel with panelAnswer.
struct AlertRecorder : CBMessageService {
    std::vector<std::string>* events = nullptr;
    std::vector<CBAlert> alerts;
    std::vector<CBURLMessage> panels;
    int alertAnswer = 1;
    int32_t panelAnswer = kURLMessageOK;
    AlertRecorder() { CBMessageService::setShared(this); }
    ~AlertRecorder() override { CBMessageService::setShared(nullptr); }
    int runAlert(const CBAlert& alert) override {
        alerts.push_back(alert);
        if (events) events->push_back("alert");
        return alertAnswer;
    }
    int32_t runURLMessage(const CBURLMessage& panel) override {
        panels.push_back(panel);
        if (events) events->push_back("panel");
        return panelAnswer;
    }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {}; }
};

// One stand-in for the whole test program (started on first use), settings in a folder of each test's own,
// the stand-in's journal and faults cleared before each test.
class OnlineTest : public ::testing::Test {
protected:
    static testsupport::StandinServer& standin() {
        static testsupport::StandinServer* server = new testsupport::StandinServer;  // ended at exit by its owner
        return *server;
    }
    static void TearDownTestSuite() {}

    void SetUp() override {
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(settings.path()).ok);
        ASSERT_TRUE(platform::UserDefaults::standard()
                        .registerDefaultsFromFile(std::string(TROVEX_RESOURCES_DIR) + "/Defaults.plist")
                        .ok);
        ASSERT_NO_FATAL_FAILURE(testsupport::useStandin(standin()));
        platform::net::HttpClient::setTimeoutScale(1);
        CBSearch::beginSearchRun();
        delegate = std::make_shared<RecordingDelegate>();
        alerts.events = &delegate->events;
    }

    void TearDown() override {
        platform::net::HttpClient::setTimeoutScale(1);
        CBSubsystemSeams::shared().accountCredentials = nullptr;
        // Nothing a test started may reach the next one.
        testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
    }

    // Starts the search and waits for its finish; answers the code (-1 when none came).
    int32_t run(const std::shared_ptr<CBSearch>& search, double seconds = 15) {
        search->setDelegate(delegate);
        size_t before = delegate->codes.size();
        search->startSearching();
        if (!testsupport::waitUntil([&] { return delegate->codes.size() > before; }, seconds)) return -1;
        // The alert, when there is one, follows in a later turn.
        testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
        return delegate->codes.back();
    }

    // The decoded request texts the stand-in received, in order.
    std::vector<std::string> decodedRequests() {
        std::vector<std::string> out;
        for (const auto& entry : standin().journal())
            if (entry["decoded"].is_string()) out.push_back(entry["decoded"].get<std::string>());
        return out;
    }

    void fault(const std::string& kind, int delayMs = 0, const std::string& location = "") {
        standin().fault(
            {{"pattern", "/core.php"}, {"fault", kind}, {"count", 1}, {"delayMs", delayMs}, {"location", location}});
    }

    testsupport::TemporaryFolder settings{"trovex-online"};
    AlertRecorder alerts;
    std::shared_ptr<RecordingDelegate> delegate;
};

// The movie application's delegate set up and the on-line services installed, without a database.
class OnlineServicesTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        application.init();
        CBOnlineServices::install();
    }
    void TearDown() override {
        OnlineTest::TearDown();
        CBOnlineServices::uninstall();
    }

    CBMovieApplicationDelegate application{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
};

// A new movie database open in the shared application, the on-line services installed, temporary files in a
// folder of the test's own.
class OnlineDocumentTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        ASSERT_TRUE(CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                                CBResources::defaultsListPath())
                        .ok);
        setenv("TMPDIR", tmp.path().c_str(), 1);
        std::shared_ptr<CBDocument> opened;
        ASSERT_NO_FATAL_FAILURE(testsupport::openOnlineDatabase(delegate_, folder.file("Films.tqbx"), opened));
        document_ = std::dynamic_pointer_cast<CBMovieDocument>(opened);
        ASSERT_TRUE(document_);
    }
    void TearDown() override {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBOnlineServices::uninstall();
        OnlineTest::TearDown();
        unsetenv("TMPDIR");
    }

    std::vector<CBMovie*> movies() {
        std::vector<CBMovie*> out;
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (!object->isDeleted()) out.push_back(dynamic_cast<CBMovie*>(object.get()));
        return out;
    }

    testsupport::TemporaryFolder folder{"trovex-adding"};
    testsupport::TemporaryFolder tmp{"trovex-add-tmp"};
    // The shared application: the image choice asks the shared delegate.
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBMovieDocument> document_;
};

}  // namespace trovex::onlinetest
