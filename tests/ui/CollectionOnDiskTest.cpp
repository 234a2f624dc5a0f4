// The collection's files on disk as a person meets them in the program as it starts, through the File menu and
// the Backups menu: the backups of a copy made with Save As, a backup that cannot be made (at an opening, and
// before an older collection is converted), a settings file that cannot be read, and a collection moved away
// while it is open with another put in its place.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBBackups.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/DocumentTestSupport.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Date.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "support/FailingReads.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using std::chrono::seconds;

class DocumentsShell : public CBApplicationShellQt {
public:
    using CBApplicationShellQt::CBApplicationShellQt;
    std::string documents;
    std::string documentsFolder() const override { return documents; }
};

// The program started on a Documents folder of the test's own, with automatic backups on into a folder of the
// test's own; each backup is taken a minute after the one before.
class CollectionOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        documenttest::freshDefaults();
        root_ = fs::path(std::getenv("HOME")) / "collection-on-disk" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.setObject(Value(true), "kPreferencesAutomaticallyBackup");
        fs::create_directories(backups());
        defaults.setObject(Value(backups().string()), "kPreferencesBackupFolder");
        CBDocument::setBackupClock([this] { return now_ = now_.addingTimeInterval(60); });
        delegate_.init();
        shell_ = std::make_unique<DocumentsShell>(uitest::application(), delegate_);
        shell_->documents = (root_ / "Documents").string();
        shell_->launch();
        ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }));
        ASSERT_NO_FATAL_FAILURE(loaded());
    }
    void TearDown() override {
        shell_->terminate();
        shell_.reset();
        uitest::pumpFor(std::chrono::milliseconds(20));
        CBDocument::setBackupClock(nullptr);
    }

    CBLayoutWindowController* window() { return shell_->layoutController(); }
    static CBDocument* open() { return CBApplication::shared().mainWindowDocument(); }
    fs::path backups() const { return root_ / "Backup"; }
    // Waits until the open collection is in the window and its opening's backup is over.
    void loaded() {
        ASSERT_TRUE(uitest::pumpUntil([] { return open() && !open()->isListLoadingPending(); }, seconds(15)));
        open()->waitForBackup();
        uitest::pumpFor(std::chrono::milliseconds(20));  // what the backup hands to the main thread
    }
    // The collection at path, chosen in the next file dialog of the command (Open, Save As).
    void choose(QAction* command, const fs::path& path) {
        uitest::answerNextModal<QFileDialog>([path](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            ASSERT_NE(name, nullptr);
            ASSERT_NE(list, nullptr);
            list->clearSelection();  // typing replaces the proposal
            name->setText(QString::fromStdString(path.string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        command->trigger();
    }
    // Closes the open collection and opens the one at path from the File menu, as a person does.
    void reopen(const fs::path& path) {
        window()->closeAction()->trigger();
        ASSERT_EQ(open(), nullptr);
        choose(window()->openAction(), path);
        ASSERT_NO_FATAL_FAILURE(loaded());
        ASSERT_EQ(fs::path(*open()->fileURL()), path);
    }
    void addMovie(const std::string& title) {
        documenttest::addMovie(*open(), title);
        window()->saveAction()->trigger();
    }
    static std::string storedTitles(const fs::path& package) {
        return uitest::sqlite((package / "Movie_data").string(),
                              uitest::movieRows("\"Title\"") + " ORDER BY \"Title\"");
    }
    std::vector<std::string> backupItems() {
        std::vector<std::string> items;
        for (QAction* item : window()->backupsMenu()->actions()) items.push_back(item->text().toStdString());
        return items;
    }
    size_t told(const char* headline) const {
        size_t n = 0;
        for (const CBAlert& alert : messages_.alerts()) n += alert.message == headline;
        return n;
    }
    // An unusable backup folder: a plain file stands where it must be.
    void blockBackups() {
        if (fs::exists(backups())) fs::rename(backups(), root_ / "Backup kept aside");
        ASSERT_TRUE(testsupport::writeFile(backups().string(), "not a folder"));
    }
    void unblockBackups() {
        fs::remove(backups());
        if (fs::exists(root_ / "Backup kept aside")) fs::rename(root_ / "Backup kept aside", backups());
    }

    fs::path root_;
    platform::Date now_ = platform::Date::now();
    testsupport::ScriptedMessageService messages_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    std::unique_ptr<DocumentsShell> shell_;
};

bool allStartWith(const std::vector<std::string>& items, const std::string& start) {
    for (const std::string& item : items)
        if (!item.starts_with(start)) return false;
    return !items.empty();
}

// A copy made with Save As keeps its source's sync identity, but its Backups menu lists only the copies of itself,
// a restore there brings back its own state, and neither collection's openings prune the other's copies.
TEST_F(CollectionOnDiskTest, ACopyMadeWithSaveAsListsRestoresAndPrunesOnlyItsOwnBackups) {
    const fs::path original(*open()->fileURL());
    addMovie("Alien");
    ASSERT_NO_FATAL_FAILURE(reopen(original));
    const std::vector<std::string> ofTheOriginal = backupItems();
    ASSERT_EQ(ofTheOriginal.size(), 1u);
    EXPECT_TRUE(allStartWith(ofTheOriginal, "MyCollection_")) << ofTheOriginal[0];
    const std::string syncIdentity = open()->preferenceForKey("kSyncPersistDBGUID").stringValue();

    addMovie("Brazil");
    const fs::path copy = original.parent_path() / "Copy.tqbx";
    choose(window()->saveAsAction(), copy);
    ASSERT_NO_FATAL_FAILURE(loaded());
    ASSERT_EQ(fs::path(*open()->fileURL()), copy);
    EXPECT_EQ(open()->preferenceForKey("kSyncPersistDBGUID").stringValue(), syncIdentity);
    const std::vector<std::string> ofTheCopy = backupItems();
    ASSERT_EQ(ofTheCopy.size(), 1u) << ofTheCopy.front();
    EXPECT_TRUE(allStartWith(ofTheCopy, "Copy_")) << ofTheCopy.front();

    // A restore in the copy brings back the copy's own state, not the older one of the collection it was copied from.
    addMovie("Casablanca");
    window()->backupsMenu()->actions().front()->trigger();
    ASSERT_NO_FATAL_FAILURE(loaded());
    EXPECT_EQ(storedTitles(copy), "Alien\nBrazil\n");
    EXPECT_EQ(backupItems().size(), 2u) << "the restored copy, and the one of the state before the restore";
    EXPECT_TRUE(allStartWith(backupItems(), "Copy_"));

    // Every older copy is now pruned at each opening: the first collection's opening prunes only its own, and so does the
    // copy's.
    auto copiesNamed = [&](const std::string& start) {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(backups()))
            n += entry.path().filename().string().starts_with(start);
        return n;
    };
    platform::UserDefaults::standard().setObject(Value(0), "kPreferencesBackupDays");
    ASSERT_NO_FATAL_FAILURE(reopen(original));
    EXPECT_EQ(storedTitles(original), "Alien\nBrazil\n");
    EXPECT_EQ(backupItems().size(), 1u);
    EXPECT_TRUE(allStartWith(backupItems(), "MyCollection_"));
    EXPECT_EQ(copiesNamed("Copy_"), 2u);
    ASSERT_NO_FATAL_FAILURE(reopen(copy));
    EXPECT_EQ(backupItems().size(), 1u);
    EXPECT_TRUE(allStartWith(backupItems(), "Copy_"));
    EXPECT_EQ(copiesNamed("MyCollection_"), 1u);
}

// The automatic backup at an opening cannot be made (a plain file stands where the backup folder must be): the
// person is told with the reason, once until a backup is made again; the collection opens as usual.
// The backup copy an opening makes is held part-way, as a large collection or a slow backup disk holds it: the
// collection opened from the File menu meanwhile shows its list, and its Backups menu lists the copies made before,
// while the copy is still being made; the new copy joins the menu once it is made.
TEST_F(CollectionOnDiskTest, TheWindowAnswersWhileTheOpeningsBackupCopyIsBeingMade) {
    const fs::path package(*open()->fileURL());
    addMovie("Alien");
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    const std::vector<std::string> before = backupItems();
    ASSERT_EQ(before.size(), 1u);

    struct HeldCopy {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<bool> holding = false;
        std::atomic<bool> ended = false;
        void release() {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
    } held;
    // A fault that makes the window wait for the copy must fail this test, not hang it: the copy goes on after a while.
    CBBackups::setCopyHookForTesting([&held] {
        std::unique_lock<std::mutex> lock(held.mutex);
        held.holding = true;
        held.changed.wait_for(lock, std::chrono::seconds(20), [&held] { return held.released; });
        held.holding = false;
        held.ended = true;
    });
    struct LetGo {
        HeldCopy& held;
        ~LetGo() {
            held.release();
            if (open()) open()->waitForBackup();
            CBBackups::setCopyHookForTesting(nullptr);
        }
    } letGo{held};

    window()->closeAction()->trigger();
    ASSERT_EQ(open(), nullptr);
    choose(window()->openAction(), package);
    ASSERT_TRUE(uitest::pumpUntil([] { return open() && !open()->isListLoadingPending(); }, seconds(15)));
    ASSERT_TRUE(uitest::pumpUntil([&held] { return held.holding.load(); }));
    auto shows = [this](const QString& title) {
        CBItemListModel* list = window()->listModel();
        for (int row = 0; row < list->rowCount(); ++row)
            for (int column = 0; column < list->columnCount(); ++column)
                if (list->index(row, column).data().toString() == title) return true;
        return false;
    };
    // The rows come in as the list loads (later on a loaded machine), while the copy is still held.
    EXPECT_TRUE(uitest::pumpUntil([&shows] { return shows(QStringLiteral("Alien")); }, seconds(10)));
    EXPECT_EQ(backupItems(), before);
    EXPECT_TRUE(window()->backupsMenu()->isEnabled());
    // The Backups menu opens as a person opens it.
    window()->backupsMenu()->popup(window()->mapToGlobal(QPoint(10, 10)));
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(window()->backupsMenu()->isVisible());
    window()->backupsMenu()->hide();
    EXPECT_FALSE(held.ended) << "the window waited for the backup copy";

    held.release();
    open()->waitForBackup();
    ASSERT_TRUE(uitest::pumpUntil([this] { return backupItems().size() == 2; })) << backupItems().size();
    EXPECT_EQ(backupItems().front(), before.front());
    EXPECT_TRUE(allStartWith(backupItems(), "MyCollection_"));
}

TEST_F(CollectionOnDiskTest, AnOpeningsBackupThatCannotBeMadeIsToldOnceUntilOneIsMadeAgain) {
    const fs::path package(*open()->fileURL());
    addMovie("Alien");
    ASSERT_NO_FATAL_FAILURE(reopen(package));  // a backup that works
    ASSERT_EQ(backupItems().size(), 1u);

    blockBackups();
    messages_.answerAlert(0);
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    ASSERT_EQ(told(CBFailureAlerts::kBackupFailedHeadline), 1u);
    const CBAlert alert = messages_.alerts().back();
    EXPECT_NE(alert.informativeText.find("No backup copy of \"MyCollection\" was kept when it was opened: the backup "
                                         "folder " +
                                         backups().string() + " could not be made"),
              std::string::npos)
        << alert.informativeText;
    EXPECT_EQ(alert.style, CBAlertStyle::Warning);
    EXPECT_EQ(storedTitles(package), "Alien\n");
    EXPECT_EQ(window()->listModel()->rowCount(), 1);
    uitest::saveScreenshot(window(), "backup-not-made");

    ASSERT_NO_FATAL_FAILURE(reopen(package));
    EXPECT_EQ(told(CBFailureAlerts::kBackupFailedHeadline), 1u) << "told once, not at every opening";

    unblockBackups();
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    EXPECT_EQ(backupItems().size(), 2u);
    blockBackups();
    messages_.answerAlert(0);
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    EXPECT_EQ(told(CBFailureAlerts::kBackupFailedHeadline), 2u) << "told again after a backup that worked";
    EXPECT_EQ(messages_.unansweredCount(), 0u);
}

// The backup folder is on a stick that is pulled out while its mount point stays: the opening tells so, naming the
// folder, makes nothing in its place, and the Backups menu still lists the copy kept before; with the stick back
// that copy is there and the next one joins it.
TEST_F(CollectionOnDiskTest, ABackupFolderWhoseDiskIsAwayIsToldAndNotMadeAnew) {
    const fs::path stick = root_ / "Stick";
    const fs::path folder = stick / "Vantoria" / "Backup";
    fs::create_directories(folder);
    platform::UserDefaults::standard().setObject(Value(folder.string()), "kPreferencesBackupFolder");
    const fs::path package(*open()->fileURL());
    addMovie("Alien");
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    const std::vector<std::string> before = backupItems();
    ASSERT_EQ(before.size(), 1u);

    fs::rename(stick, root_ / "Stick away");
    fs::create_directories(stick);  // the mount point stays
    messages_.answerAlert(0);
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    ASSERT_EQ(told(CBFailureAlerts::kBackupFailedHeadline), 1u);
    EXPECT_NE(messages_.alerts().back().informativeText.find("the backup folder " + folder.string() + " is not there"),
              std::string::npos)
        << messages_.alerts().back().informativeText;
    EXPECT_EQ(backupItems(), before);
    EXPECT_TRUE(fs::is_empty(stick));
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    EXPECT_EQ(told(CBFailureAlerts::kBackupFailedHeadline), 1u) << "the same reason is told once";
    EXPECT_EQ(backupItems(), before);
    // Restoring the listed copy while it is away says where it is expected; the collection stays as it is.
    messages_.answerAlert(0);
    window()->backupsMenu()->actions().front()->trigger();
    ASSERT_TRUE(uitest::pumpUntil([&] { return messages_.unansweredCount() == 0; }));
    EXPECT_NE(messages_.alerts().back().informativeText.find("the backup folder " + folder.string() + " is not there"),
              std::string::npos)
        << messages_.alerts().back().informativeText;
    EXPECT_EQ(fs::path(*open()->fileURL()), package);
    EXPECT_EQ(storedTitles(package), "Alien\n");

    fs::remove(stick);
    fs::rename(root_ / "Stick away", stick);
    ASSERT_NO_FATAL_FAILURE(reopen(package));
    const std::vector<std::string> after = backupItems();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.front(), before.front());
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename().string().starts_with("MyCollection_")) << entry.path();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    EXPECT_EQ(messages_.unansweredCount(), 0u);
}

// A collection of an earlier version is converted at its opening, and the copy of it that comes first cannot be
// made: the person decides, before anything is changed, whether it is converted without a copy.
TEST_F(CollectionOnDiskTest, AnOlderCollectionIsConvertedWithoutABackupOnlyWhenThePersonSaysSo) {
    const fs::path first(*open()->fileURL());
    blockBackups();
    struct Case {
        const char* what;
        int answer;
        bool converted;
    };
    for (const Case& c : {Case{"left as it was", 0, false}, Case{"converted without a backup", 1, true}}) {
        SCOPED_TRACE(c.what);
        const fs::path old = root_ / (std::string("Old ") + c.what + ".tqbx");
        fs::create_directories(old);
        {
            auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModelVersions::model(8));
            ASSERT_TRUE(coordinator->addStore((old / "Movie_data").string(), platform::StoreCreation::IfMissing));
            platform::ManagedObjectContext context(coordinator);
            context.insertNewObject("Movie")->setValueForKey(Value("Old"), "Title");
            ASSERT_TRUE(context.save());
            coordinator->removeStore();
        }
        const size_t before = messages_.alerts().size();
        messages_.answerAlert(c.answer);
        if (!c.converted) messages_.answerAlert(0);  // the opening's failure
        choose(window()->openAction(), old);
        ASSERT_TRUE(uitest::pumpUntil([&] { return messages_.unansweredCount() == 0; }));
        const std::vector<CBAlert> alerts = messages_.alerts();
        ASSERT_EQ(alerts.size(), before + (c.converted ? 1 : 2));
        const CBAlert& question = alerts[before];
        EXPECT_EQ(question.message, "The collection could not be backed up before it is converted.");
        EXPECT_NE(question.informativeText.find("the backup folder " + backups().string() + " could not be made"),
                  std::string::npos)
            << question.informativeText;
        EXPECT_EQ(question.buttons, (std::vector<std::string>{"Don't Open", "Convert Without a Backup"}));
        EXPECT_EQ(platform::SQLiteStore::modelVersionOfStoreAt((old / "Movie_data").string()),
                  c.converted ? CBMovieModel::kModelVersion : 8);
        if (c.converted) {
            ASSERT_NO_FATAL_FAILURE(loaded());
            EXPECT_EQ(fs::path(*open()->fileURL()), old);
            EXPECT_EQ(window()->listModel()->rowCount(), 1);
        } else {
            EXPECT_NE(alerts.back().informativeText.find(
                          "it was left unconverted, as no backup copy could be made before the conversion"),
                      std::string::npos)
                << alerts.back().informativeText;
            EXPECT_EQ(fs::path(*open()->fileURL()), first) << "the collection open before stays open";
        }
    }
    EXPECT_EQ(told(CBFailureAlerts::kBackupFailedHeadline), 0u) << "asked, not told again";
}

// The collection's settings file cannot be read: it is kept aside, and the person is told where and what went
// with it.
TEST_F(CollectionOnDiskTest, AnUnreadableSettingsFileIsToldWithWhereItWasKept) {
    const fs::path package(*open()->fileURL());
    window()->closeAction()->trigger();
    std::ofstream(package / "preferences.plist", std::ios::trunc) << "<plist><dict><key>broken";
    messages_.answerAlert(0);
    choose(window()->openAction(), package);
    ASSERT_NO_FATAL_FAILURE(loaded());
    ASSERT_EQ(told(CBFailureAlerts::kSettingsUnreadableHeadline), 1u);
    fs::path aside;
    for (const auto& entry : fs::directory_iterator(package))
        if (entry.path().filename().string().starts_with("preferences.plist.corrupt-")) aside = entry.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(testsupport::readFile(aside), "<plist><dict><key>broken");
    const CBAlert alert = messages_.alerts().back();
    for (const std::string& part : {"\"" + (package / "preferences.plist").string() + "\" could not be read (",
                                    "It was kept as \"" + aside.string() + "\"",
                                    std::string("can come back with the next sync"), std::string("sync identity")})
        EXPECT_NE(alert.informativeText.find(part), std::string::npos) << part << "\n" << alert.informativeText;
    EXPECT_EQ(alert.style, CBAlertStyle::Warning);
    // The collection goes on with settings it can read.
    EXPECT_TRUE(platform::PropertyList::readFromFile((package / "preferences.plist").string()).ok());
}

// The collection's settings file fails to read (a disk error): the person is told once what and why, the collection
// opens and its movies are saved, and neither the saves nor the Quit write over the file; its sync identity stays.
TEST_F(CollectionOnDiskTest, ASettingsFileThatFailsToReadIsToldAndLeftAsItIsThroughTheQuit) {
    const fs::path package(*open()->fileURL());
    const fs::path settings = package / "preferences.plist";
    window()->closeAction()->trigger();
    const std::string before = testsupport::readFile(settings);
    ASSERT_NE(before.find("kSyncPersistDBGUID"), std::string::npos);
    {
        testsupport::FailingReads failing({settings.string()});
        messages_.answerAlert(0);
        choose(window()->openAction(), package);
        ASSERT_NO_FATAL_FAILURE(loaded());
        ASSERT_EQ(told(CBFailureAlerts::kSettingsUnreadableHeadline), 1u);
        const CBAlert alert = messages_.alerts().back();
        for (const std::string& part :
             {"\"" + settings.string() + "\" could not be read (Input/output error)", std::string("left as it is")})
            EXPECT_NE(alert.informativeText.find(part), std::string::npos) << part << "\n" << alert.informativeText;
        addMovie("Alien");
        shell_->terminate();
        EXPECT_GT(failing.failures(), 0);
    }
    EXPECT_EQ(told(CBFailureAlerts::kSettingsUnreadableHeadline), 1u);
    EXPECT_EQ(told(CBFailureAlerts::kSettingsSaveFailedHeadline), 0u);
    EXPECT_EQ(testsupport::readFile(settings), before);
    for (const auto& entry : fs::directory_iterator(package))
        EXPECT_FALSE(entry.path().filename().string().starts_with("preferences.plist.")) << entry.path();
    EXPECT_EQ(storedTitles(package), "Alien\n");
}

// The open collection is renamed and another one put at its old place: closing writes no settings into that one,
// whose sync identity stays its own, and the person is told.
TEST_F(CollectionOnDiskTest, ClosingACollectionMovedAwayLeavesTheOneNowInItsPlaceAlone) {
    const fs::path package(*open()->fileURL());
    addMovie("Alien");
    const fs::path moved = package.parent_path() / "Renamed.tqbx";
    fs::rename(package, moved);
    fs::copy(moved, package, fs::copy_options::recursive);
    const std::string settings = (package / "preferences.plist").string();
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(settings);
    ASSERT_TRUE(read.ok()) << read.error;
    Value::Dictionary other = read.value.dictionary();
    other["kSyncPersistDBGUID"] = Value("the other collection's identity");
    ASSERT_TRUE(platform::PropertyList::writeToFile(Value(other), settings).ok());
    const std::string before = testsupport::readFile(settings);

    open()->setPreference(Value(int64_t{5}), "kPreferencesBackupDays");
    messages_.answerAlert(0);
    window()->closeAction()->trigger();
    EXPECT_EQ(open(), nullptr);
    ASSERT_TRUE(uitest::pumpUntil([&] { return messages_.unansweredCount() == 0; }));
    ASSERT_EQ(told(CBFailureAlerts::kSettingsSaveFailedHeadline), 1u);
    EXPECT_NE(messages_.alerts().back().informativeText.find("\"" + package.string() +
                                                             "\" is no longer the collection that was opened"),
              std::string::npos)
        << messages_.alerts().back().informativeText;
    EXPECT_EQ(testsupport::readFile(settings), before);
    EXPECT_EQ(platform::PropertyList::readFromFile(settings).value.objectForKey("kSyncPersistDBGUID"),
              Value("the other collection's identity"));
}

}  // namespace
}  // namespace trovex::ui
