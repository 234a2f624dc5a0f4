// Pick-list values renamed in Edit Pick Lists on one computer, two databases of one account against the stand-in:
// the rename reaches the other computer, and what the other computer changed meanwhile on the same movie survives.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "support/CloudSyncDatabases.h"
#include "support/ScriptedMessageService.h"
#include "ui/UiTestSupport.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

using platform::Value;

class CloudSyncPickListRenameTest : public testsupport::CloudSyncDatabasesTest {
protected:
    CloudSyncPickListRenameTest() : CloudSyncDatabasesTest("trovex-cloudsync-picklists") {}

    void SetUp() override {
        uitest::application();
        ASSERT_NO_FATAL_FAILURE(CloudSyncDatabasesTest::SetUp());
    }

    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }

    CBMovie* movie(const std::string& title) {
        for (const auto& object : document_->allRootObjects())
            if (auto* m = dynamic_cast<CBMovie*>(object.get()); m && m->title() == title) return m;
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }

    // Golden Harbor in the genre Drama, its one disc on the device named (none for ""), synced on A and B; A open.
    void goldenHarborOnBoth(const std::string& device) {
        ASSERT_NO_FATAL_FAILURE(open("A"));
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        auto* golden = dynamic_cast<CBMovie*>(object.get());
        ASSERT_TRUE(golden && golden->discWithLowestRank());
        golden->setTitle("Golden Harbor");
        golden->addRelatedObject(CBItem::objectWithEntityName("Genre", "DisplayName", Value("Drama"), &context()).get(),
                                 "Genres");
        if (!device.empty()) {
            ASSERT_NO_FATAL_FAILURE(store(*golden, device, "1"));
        }
        golden->setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_TRUE(syncOnce());
        ASSERT_EQ(storedTitles(), std::vector<std::string>{"Golden Harbor"});
        ASSERT_NO_FATAL_FAILURE(open("A"));
    }

    // The movie's first disc put on the device in the slot, as the edit window stores it.
    void store(CBMovie& item, const std::string& device, const std::string& slot) {
        CBDisc* disc = item.discWithLowestRank();
        ASSERT_TRUE(disc);
        disc->setStorageDevice(dynamic_cast<CBStorageDevice*>(
            CBItem::objectWithEntityName("StorageDevice", "DisplayName", Value(device), &context()).get()));
        disc->setStorageSlot(slot);
    }

    // Renames a value in Edit Pick Lists as a person does: the list of its kind, the value selected, Edit, the new
    // name typed, OK; then the window closes and the database is saved.
    void renameInPickLists(const std::string& kind, const std::string& from, const std::string& to) {
        auto view = std::make_shared<CBLookupItemListWindow>();
        auto manager = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view);
        manager->setRootDocument(document_.get());
        manager->setLoadCategory(kind);
        view->attach(*manager);
        manager->loadWindow();
        view->window()->show();
        uitest::pumpFor(std::chrono::milliseconds(20));
        QTableView* table = view->mainTableView();
        int row = -1;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, 2).data().toString().toStdString() == from) row = r;
        ASSERT_GE(row, 0) << from;
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->window()->findChild<QPushButton*>("editButton")->click();
        ASSERT_TRUE(view->panel());
        QLineEdit* name = view->panelField("DisplayName");
        ASSERT_TRUE(name);
        name->setText(QString::fromStdString(to));
        emit name->editingFinished();
        view->panel()->findChild<QPushButton*>("panelOKButton")->click();
        manager->windowWillClose();
        manager.reset();
        view.reset();
        uitest::pumpFor(std::chrono::milliseconds(10));
        ASSERT_TRUE(document_->saveDocument());
    }

    // Golden Harbor's first disc as the store holds it: "device|slot".
    std::vector<std::string> storedStorage() {
        return stored(
            "SELECT d.DisplayName || '|' || coalesce(c.StorageSlot, '') FROM Item m JOIN Item c ON c._to_Movie = m._pk "
            "JOIN Item s ON s._pk = c._to_StorageDevice JOIN Item d ON d._pk = s._to_Delegate WHERE m.Title = "
            "'Golden Harbor' AND c._entity = (SELECT number FROM _entities WHERE name = 'Disc')");
    }
    std::vector<std::string> storedGenres() {
        return stored(
            "SELECT d.DisplayName FROM \"_link_Genre_Movies\" l JOIN Item g ON g._pk IN (l.source, l.destination) "
            "JOIN Item d ON d._pk = g._to_Delegate WHERE g._entity = (SELECT number FROM _entities WHERE name = "
            "'Genre')");
    }

    testsupport::ScriptedMessageService messages_;
};

// B renames a genre of Golden Harbor (which marks the movie changed on B) while A puts its disc on a device and in a
// slot. A syncs, then B, then A: the device and slot survive on both computers and in the cloud, with the new name.
TEST_F(CloudSyncPickListRenameTest, AGenreRenamedOnOneComputerKeepsTheOthersStorageDevice) {
    ASSERT_NO_FATAL_FAILURE(goldenHarborOnBoth(""));
    ASSERT_NO_FATAL_FAILURE(store(*movie("Golden Harbor"), "Shelf A", "12"));
    movie("Golden Harbor")->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(renameInPickLists("Genre", "Drama", "Harbor Drama"));
    ASSERT_EQ(document_->dirtyCollectiblesCount(), 1);
    ASSERT_TRUE(syncOnce());
    for (const char* computer : {"B", "A"}) {
        SCOPED_TRACE(computer);
        ASSERT_NO_FATAL_FAILURE(open(computer));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(storedStorage(), std::vector<std::string>{"Shelf A|12"});
        EXPECT_EQ(storedGenres(), std::vector<std::string>{"Harbor Drama"});
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
    const nlohmann::json state = standin_.syncState();
    ASSERT_EQ(state["items"].size(), 1u);
    const std::string cloud = state["items"][0]["xml"].get<std::string>();
    EXPECT_NE(cloud.find("Shelf A"), std::string::npos) << cloud;
    EXPECT_NE(cloud.find("<storageslot>12</storageslot>"), std::string::npos) << cloud;
}

// A storage device renamed in Edit Pick Lists marks the movies on it changed, so the new name reaches the other
// computer.
TEST_F(CloudSyncPickListRenameTest, AStorageDeviceRenamedReachesTheOtherComputer) {
    ASSERT_NO_FATAL_FAILURE(goldenHarborOnBoth("Shelf A"));
    ASSERT_NO_FATAL_FAILURE(renameInPickLists("Storage Device", "Shelf A", "Cabinet 3"));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 1);
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_EQ(storedStorage(), std::vector<std::string>{"Shelf A|1"});
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedStorage(), std::vector<std::string>{"Cabinet 3|1"});
}

}  // namespace
}  // namespace trovex::ui
