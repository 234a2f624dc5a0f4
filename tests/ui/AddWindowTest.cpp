// The add window against the on-line database stand-in: a title search previewed and added, a queued list of
// barcodes run and added, and the window's commands and seams.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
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
#include "core/online/CBMovieListController.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearch.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBSearchTabPane.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

testsupport::StandinServer& standin() {
    static auto* server = new testsupport::StandinServer;  // ended at exit by its owner
    return *server;
}

class AddWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder_.path()).ok);
        ASSERT_TRUE(CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                                CBResources::defaultsListPath())
                        .ok);
        ASSERT_TRUE(standin().isRunning());
        standin().pointHostsHere();
        standin().reset();
        delegate_.init();
        CBOnlineServices::install();
        CBAddWindows::install();
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath(folder_.file("Added.tqbx"), &error)) << error.message;
        document_ = app_.documents().front();
        uitest::pumpUntil([] { return !platform::MainQueue::hasReadyWork(); });
        window_ = CBAddWindows::addWindowFor(*document_);
        window_->window();
        (void)window_->prepareItemForBeginEdit();
        window_->window()->show();
    }
    void TearDown() override {
        if (window_ && window_->window()->isVisible()) window_->window()->close();
        window_.reset();
        CBAddWindows::uninstall();
        CBOnlineServices::uninstall();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        document_.reset();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }

    CBMovieSearchController& tab() { return window_->searchController(); }
    CBSearchTabPane& pane() { return *window_->searchPane(); }
    std::vector<CBMovie*> movies() {
        std::vector<CBMovie*> out;
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (!object->isDeleted()) out.push_back(dynamic_cast<CBMovie*>(object.get()));
        return out;
    }
    bool waitForTheRun() {
        return uitest::pumpUntil([&] { return window_->addController() && !window_->addController()->isRunning(); },
                                 seconds(20));
    }

    testsupport::TemporaryFolder folder_{"trovex-add-window"};
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::shared_ptr<CBAddAutomaticallyMovie> window_;
};

TEST_F(AddWindowTest, ATitleIsSearchedPreviewedWithItsCoverAndAdded) {
    QAbstractItemModelTester tester(pane().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The empty list shows the placeholder row only.
    EXPECT_EQ(pane().model()->rowCount(), 1);
    EXPECT_FALSE(window_->searchButton()->isEnabled());
    window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
    ASSERT_TRUE(window_->searchButton()->isEnabled());
    window_->searchButton()->click();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !tab().searchResults().empty() && !tab().isSearching(); }, seconds(15)));
    ASSERT_EQ(tab().searchResults().size(), 1u);
    CBSearchResult::Ptr movie = tab().searchResults().front();
    EXPECT_EQ(movie->detail("title"), std::optional<std::string>("Silver Orchard"));
    // The first row is selected and opened: its details arrive and its preview shows them with the cover.
    ASSERT_EQ(pane().selectedItems(), std::vector<CBSearchResult::Ptr>{movie});
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return movie->retrieved() && pane().lastPage().html.find("<img") != std::string::npos &&
                   pane().preview()->refusedResources().isEmpty();
        },
        seconds(15)));
    EXPECT_NE(pane().preview()->toPlainText().indexOf(QStringLiteral("Silver Orchard")), -1);
    uitest::saveScreenshot(window_->window(), "add-window-search");

    // Checked and added.
    QModelIndex check = pane().model()->indexOf(movie.get());
    ASSERT_TRUE(pane().model()->setData(check, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(window_->addSelectedButton()->text(), QStringLiteral("Add one movie"));
    EXPECT_EQ(window_->addButton()->addButton()->text(), QStringLiteral("Add movie"));
    EXPECT_TRUE(window_->addButton()->isEnabled());
    EXPECT_TRUE(window_->addBoxsetAsMovieButton()->isHidden());
    ASSERT_TRUE(window_->addSelectedButton()->isEnabled());
    window_->addSelectedButton()->click();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    EXPECT_EQ(movies().front()->title(), "Silver Orchard");
    EXPECT_FALSE(movies().front()->frontCover().empty());
}

TEST_F(AddWindowTest, AQueuedBarcodeListIsRunAndAdded) {
    window_->receiveBarcodes({"4000 0001 0010", "400000010020", "400000010020"});
    EXPECT_FALSE(tab().searchAllHidden()) << "barcodes open the queue";
    ASSERT_EQ(tab().searchQueueCount(), 2) << "the repeated barcode is queued once";
    EXPECT_EQ(pane().queueTable()->model()->rowCount(), 2);
    window_->window()->findChild<QPushButton*>(QStringLiteral("searchAll"))->click();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return std::all_of(tab().searchQueue().begin(), tab().searchQueue().end(),
                               [](const auto& s) { return s->isSearched(); }) &&
                   !tab().performSearchAll();
        },
        seconds(20)));
    uitest::saveScreenshot(window_->window(), "add-window-queue");
    window_->window()->findChild<QPushButton*>(QStringLiteral("addAll"))->click();
    ASSERT_TRUE(waitForTheRun());
    std::vector<std::string> titles;
    for (CBMovie* m : movies()) titles.push_back(m->upc());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"400000010010", "400000010020"}));
    EXPECT_EQ(tab().searchQueueCount(), 0) << "added searches leave the queue";
}

// The link panel, answered by following its link when it has one.
struct LinkFollower : CBMessageService {
    std::vector<CBURLMessage> messages;
    LinkFollower() { CBMessageService::setShared(this); }
    ~LinkFollower() override { CBMessageService::setShared(nullptr); }
    int runAlert(const CBAlert&) override { return 0; }
    int32_t runURLMessage(const CBURLMessage& message) override {
        messages.push_back(message);
        return message.link == CBURLMessage::kSpecialLink ? kURLMessageSpecialLink : kURLMessageOK;
    }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {}; }
};

TEST_F(AddWindowTest, ARefusedLoginOffersTheAccountSheetOnlyWhenThereIsOne) {
    LinkFollower panels;
    int accountSheets = 0;
    for (bool accountExists : {false, true}) {
        CBSubsystemSeams::shared().showAccountSheet =
            accountExists ? std::function<void()>([&] { ++accountSheets; }) : std::function<void()>();
        if (!window_->window()->isVisible()) window_->window()->show();
        standin().fault({{"pattern", "/core.php"}, {"fault", "error"}, {"code", 104}, {"count", 1}});
        window_->titleTextField()->setText(QStringLiteral("Night"));
        window_->searchButton()->click();
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return panels.messages.size() == (accountExists ? 2u : 1u); }, seconds(15)));
        const CBURLMessage& panel = panels.messages.back();
        EXPECT_EQ(panel.title, "KWO Login failed");
        if (!accountExists) {
            ASSERT_EQ(tab().searchResults().size(), 1u);
            EXPECT_EQ(tab().searchResults().front()->returnCode(), 6);
            EXPECT_EQ(panel.linkTitle, "Signing in is not available");
            EXPECT_TRUE(panel.link.empty());
            EXPECT_TRUE(window_->window()->isVisible());
            uitest::saveScreenshot(window_->window(), "add-window-login-refused");
        } else {
            EXPECT_EQ(panel.link, CBURLMessage::kSpecialLink);
            EXPECT_EQ(accountSheets, 1);
            EXPECT_FALSE(window_->window()->isVisible()) << "the add window closes for the account sheet";
        }
    }
    CBSubsystemSeams::shared().showAccountSheet = nullptr;
}

TEST_F(AddWindowTest, TheNewReleasesPaneListsAndAddsItsCheckedMovie) {
    QAction* item = nullptr;
    for (QAction* action : window_->mainToolbar()->actions())
        if (action->objectName() == QStringLiteral("newReleasesTab")) item = action;
    ASSERT_TRUE(item);
    item->trigger();
    CBMovieListController& list = window_->newReleasesController();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !list.searchResults().empty() && !list.isSearching(); }, seconds(15)));
    EXPECT_EQ(window_->currentTab(), &list);
    EXPECT_FALSE(window_->searchAllHidden()) << "the list tabs have no queue";
    CBSearchResult::Ptr first = list.searchResults().front();
    EXPECT_EQ(window_->newReleasesPane()->selectedItems(), std::vector<CBSearchResult::Ptr>{first});
    uitest::saveScreenshot(window_->window(), "add-window-new-releases");
    ASSERT_TRUE(window_->newReleasesPane()->model()->setData(window_->newReleasesPane()->model()->indexOf(first.get()),
                                                             Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(window_->addButton()->isEnabled());
    window_->addButton()->addButtonPushed();
    ASSERT_TRUE(waitForTheRun());
    ASSERT_EQ(movies().size(), 1u);
    EXPECT_EQ(movies().front()->title(), first->detail("title").value_or(""));
}

TEST_F(AddWindowTest, TheMainWindowsAddCommandsAndTheBarcodeTakerAreFilled) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    EXPECT_TRUE(seams.hasWindowCommand("addItemAutomatically:"));
    EXPECT_TRUE(seams.hasWindowCommand("addItem"));
    EXPECT_TRUE(seams.runAddWindow);
    EXPECT_EQ(CBAddWindows::existingAddWindowFor(*document_), window_);
    EXPECT_FALSE(seams.addWindowTakesBarcodes(*document_, {})) << "an empty batch is not taken";
}

}  // namespace
}  // namespace trovex::ui
