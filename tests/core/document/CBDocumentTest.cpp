// The database document without windows: package layout, store life cycle, the two preference
// levels, the locks closing waits on and the proxy cache.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentPreferences.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBStoreStack.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/RelationshipDescription.h"
#include "platform/store/SQLiteStore.h"
#include "support/FailingReads.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// A small model: items with sync hashes and one pick list, whose values cannot be deleted while they
// have a name row (so a save can be made to fail).
std::shared_ptr<const platform::ManagedObjectModel> smallModel(int64_t version) {
    auto model = std::make_shared<platform::ManagedObjectModel>(version);
    model->addEntity("Collectible")
        .addAttribute("Title", platform::AttributeType::String)
        .addAttribute("ConnectHash", platform::AttributeType::String);
    // The rule is checked when the context saves, not when the genre is deleted. Tests can
    // therefore delete a linked genre and get their failure from the save.
    model->addEntity("Genre").addToOne("Delegate", "LookupItemDelegate", "Genre", platform::DeleteRule::Deny);
    model->addEntity("LookupItemDelegate")
        .addAttribute("DisplayName", platform::AttributeType::String)
        .addToOne("Genre", "Genre", "Delegate");
    // The function returns a value, which rules out the ASSERT macros. A model that cannot be
    // finalized is recorded as a failure and still returned.
    std::string error;
    EXPECT_TRUE(model->finalize(&error)) << error;
    return model;
}

// A document over the small model whose hooks run functions set by the test: seed while a new
// database is filled, loading when the panel would show, preload on the path that closing waits
// for. A hook left unset does nothing. The name "Test" leads to the store file Test_data, which
// the tests look for in the package.
class TestDocument : public CBDocument {
public:
    explicit TestDocument(CBApplication& app, int64_t modelVersion = 1) : CBDocument(app), version_(modelVersion) {}
    std::string databaseName() const override { return "Test"; }
    std::shared_ptr<const platform::ManagedObjectModel> makeManagedObjectModel() const override {
        return smallModel(version_);
    }

    std::function<void()> seed;
    std::function<void()> preload;
    // Called when an opening shows its loading panel: after its first steps, before its store is added.
    std::function<void()> loading;

protected:
    void showLoadingPanel(bool) override {
        if (loading) loading();
    }
    void initializeDatabase() override {
        if (seed) seed();
    }
    void initCoreDataCache() override {
        // The function is handed to startPreload and not called here, so close() can ask it to
        // stop and wait for its end. Without one no preload starts, and closing has none to wait
        // for.
        if (preload) startPreload(preload);
    }

private:
    int64_t version_;
};

// The item stays a pending change until something saves the context. An empty hash leaves
// ConnectHash unset instead of storing an empty string.
platform::ManagedObjectPtr addItem(CBDocument& document, const std::string& title, const std::string& hash = "") {
    auto item = document.managedObjectContext()->insertNewObject("Collectible");
    item->setValueForKey(Value(title), "Title");
    if (!hash.empty()) item->setValueForKey(Value(hash), "ConnectHash");
    return item;
}

// Sorted, so that comparisons do not depend on the order in which the context hands out its
// objects.
std::vector<std::string> titles(CBDocument& document) {
    std::vector<std::string> out;
    for (const auto& item : document.managedObjectContext()->objectsOfEntity("Collectible"))
        out.push_back(item->valueForKey("Title").stringValue());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the file itself, past any open document, so it shows what was written and not what a
// document holds in memory. Null comes back for a missing key and for a file that cannot be read
// alike, so an expected null says nothing about the file being there.
Value filePreference(const fs::path& package, const std::string& key) {
    auto read = platform::PropertyList::readFromFile((package / "preferences.plist").string());
    return read.ok() ? read.value.objectForKey(key) : Value();
}

using testsupport::readFile;

// Gives each test its own empty folder under HOME, named after the test, and one application
// object that its documents share. The two helpers use EXPECT because they return a value: after a
// failure they still hand back the document, and the test goes on.
class CBDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(std::getenv("HOME")) / "documents" / info->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
    }

    // The package is left open and becomes the main window's document. A second newDatabase or
    // open on the same application closes it.
    std::shared_ptr<TestDocument> newDatabase(const fs::path& package) {
        auto document = std::make_shared<TestDocument>(app_);
        CBDocumentError error;
        EXPECT_TRUE(document->makeNewDatabase(package.string(), &error)) << error.message;
        return document;
    }
    // A new document object is made for each opening, because one that has been closed refuses to
    // open again with the code Closed.
    std::shared_ptr<TestDocument> open(const fs::path& package) {
        auto document = std::make_shared<TestDocument>(app_);
        CBDocumentError error;
        EXPECT_TRUE(document->open(package.string(), &error)) << error.message;
        return document;
    }

    // Documents made in a test body are handed this object by reference. They are locals of the
    // test and so are gone before the fixture's members are.
    CBApplication app_{"3.1.0"};
    fs::path work_;
};

// Walks through what a new database consists of: the files in the package, the first preferences,
// the recorded location and the reopening.
TEST_F(CBDocumentTest, NewDatabaseIsAPackageWithStorePreferencesAndImages) {
    // The folders above the package do not exist yet.
    fs::path package = work_ / "Vantoria" / "Movie Trovex" / "MyCollection.tqbx";
    auto document = std::make_shared<TestDocument>(app_);
    // Called from initializeDatabase while makeNewDatabase runs. The lambda refers to the local
    // document, which is already assigned at that time.
    document->seed = [&] { addItem(*document, "Seeded"); };
    CBDocumentError error;
    ASSERT_TRUE(document->makeNewDatabase(package.string(), &error)) << error.message;

    EXPECT_TRUE(fs::is_regular_file(package / "Test_data"));
    EXPECT_TRUE(fs::is_regular_file(package / "preferences.plist"));
    EXPECT_TRUE(fs::is_directory(package / "Images"));
    EXPECT_EQ(document->internalCoverDirectory(), (package / "Images").string());
    EXPECT_EQ(app_.mainWindowDocument(), document.get());
    EXPECT_TRUE(document->allowLookupItemMerge());
    EXPECT_EQ(document->jumpToTabWithIndex(), 0);

    // Preferences: the template, the versions, the sync bookkeeping and the index-number keys.
    EXPECT_EQ(filePreference(package, "kPreferencesDatabaseVersion"), Value(CBApplication::databaseVersion()));
    EXPECT_EQ(filePreference(package, "kPreferencesApplicationVersion"), Value("3.1.0"));
    // A new database starts its update count at -1, not 0. The identity beside it has 32
    // characters.
    EXPECT_EQ(filePreference(package, "kSyncPersistLastUpdateCount"), Value(-1));
    EXPECT_EQ(filePreference(package, "kSyncPersistDBGUID").stringValue().size(), 32u);
    EXPECT_EQ(filePreference(package, "kPreferenceOldBackupsHasMoved"), Value(true));
    EXPECT_EQ(filePreference(package, "kPreferencesAutoIncrementIndexNumber"), Value(true));
    EXPECT_EQ(filePreference(package, "kPreferencesIndexNumber"), Value(0));

    std::string last = platform::UserDefaults::standard().stringForKey("kPreferencesLastOpenFileURL").value_or("");
    // The location is stored as a file URL, so the space in "Movie Trovex" becomes %20.
    // pathFromFileURLString has to turn it back, or the last file could not be found by its path.
    EXPECT_EQ(last, "file://" + (work_ / "Vantoria" / "Movie%20Trovex" / "MyCollection.tqbx").string());
    EXPECT_EQ(CBDocument::pathFromFileURLString(last), package.string());

    document->close();
    EXPECT_EQ(app_.mainWindowDocument(), nullptr);
    auto reopened = open(package);
    // No saveDocument was called here: the seeded item is in the store, so making and closing the
    // database was enough to keep it.
    EXPECT_EQ(titles(*reopened), std::vector<std::string>{"Seeded"});
    reopened->close();
}

// The same round trip with the real movie document: the name given by storeFileName has to be that
// of the file actually in the package.
TEST_F(CBDocumentTest, MovieDocumentWritesTheMovieStore) {
    fs::path package = work_ / "Films.tqbx";
    auto document = std::make_shared<CBMovieDocument>(app_);
    CBDocumentError error;
    ASSERT_TRUE(document->makeNewDatabase(package.string(), &error)) << error.message;
    EXPECT_TRUE(fs::is_regular_file(package / "Movie_data"));
    EXPECT_EQ(document->storeFileName(), "Movie_data");
    document->close();
    auto reopened = std::make_shared<CBMovieDocument>(app_);
    EXPECT_TRUE(reopened->open(package.string(), &error)) << error.message;
    reopened->close();
}

TEST_F(CBDocumentTest, OpenChangeSaveCloseReopenKeepsEveryChange) {
    fs::path package = work_ / "Keep.tqbx";
    auto created = newDatabase(package);
    // Remembered so that the last opening can show that the sync identity was kept. A new one made
    // on opening would have 32 characters as well, so its length alone would not tell.
    std::string guid = created->preferenceForKey("kSyncPersistDBGUID").stringValue();
    created->close();

    auto document = open(package);
    // The version recorded at creation is the program's own, so there is nothing to convert.
    EXPECT_EQ(document->prevDBVersion(), CBApplication::databaseVersion());
    EXPECT_FALSE(document->shouldMigrate());
    addItem(*document, "Alien", "hash-1");
    addItem(*document, "Brazil");
    document->setPreference(Value("compact"), "kPreferencesLayout");
    // Two deletions are booked and one is taken back, so the list reopened below has to hold
    // gone-2 alone.
    document->addDeletedCollectible("gone-1");
    document->addDeletedCollectible("gone-2");
    document->removeDeletedCollectible("gone-1");
    CBDocumentError error;
    ASSERT_TRUE(document->saveDocument(&error)) << error.message;
    document->close();
    document->close();  // a second close does nothing

    auto reopened = open(package);
    EXPECT_EQ(titles(*reopened), (std::vector<std::string>{"Alien", "Brazil"}));
    EXPECT_EQ(reopened->preferenceForKey("kPreferencesLayout"), Value("compact"));
    EXPECT_EQ(reopened->preferenceForKey("kSyncPersistDBGUID").stringValue(), guid);
    EXPECT_EQ(reopened->deletedCollectibles(), std::vector<std::string>{"gone-2"});
    // The lookup takes the context to search in. A hash that no item has gives null, as the call
    // with "nope" shows, and is not an error.
    auto found = reopened->getCollectibleWithConnectHash("hash-1", *reopened->managedObjectContext());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueForKey("Title"), Value("Alien"));
    EXPECT_EQ(reopened->getCollectibleWithConnectHash("nope", *reopened->managedObjectContext()), nullptr);
    reopened->close();
}

TEST_F(CBDocumentTest, FailedSaveLeavesThePreviousState) {
    fs::path package = work_ / "Safe.tqbx";
    auto document = newDatabase(package);
    addItem(*document, "Kept");
    auto genre = document->managedObjectContext()->insertNewObject("Genre");
    // The link is what makes the Deny rule apply. It is saved first, so the deletion below
    // concerns an object that is really in the store.
    genre->setValueForKey(Value(document->managedObjectContext()->insertNewObject("LookupItemDelegate")), "Delegate");
    ASSERT_TRUE(document->saveDocument());

    // The genre still has its name row: the whole save is refused, the new item included.
    addItem(*document, "Also new");
    // Deleting is accepted at this point; the refusal comes from the save. "Also new" is pending
    // at the same time, to show that a refused save does not write part of the changes.
    document->managedObjectContext()->deleteObject(*genre);
    CBDocumentError error;
    EXPECT_FALSE(document->saveDocument(&error));
    EXPECT_EQ(error.code, CBDocumentError::SaveFailed);
    EXPECT_FALSE(error.message.empty());
    // Drops both the deletion and the new item, so the close meets no pending changes.
    document->managedObjectContext()->rollback();
    document->close();

    auto reopened = open(package);
    // "Also new" is missing and the genre is still there: the store is as the last successful save
    // left it.
    EXPECT_EQ(titles(*reopened), std::vector<std::string>{"Kept"});
    EXPECT_EQ(reopened->managedObjectContext()->objectsOfEntity("Genre").size(), 1u);
    reopened->close();
}

// Follows one document from its old package to a new one, with the targets that have to be refused
// tried in between. After each refusal the document still has to be at its old place.
TEST_F(CBDocumentTest, SaveAsCopiesThePackageAndNeverReplacesAFolder) {
    fs::path oldPackage = work_ / "Old.tqbx";
    auto document = newDatabase(oldPackage);
    addItem(*document, "First");
    ASSERT_TRUE(document->saveDocument());
    // Written past the document, straight into Images, so the copy has to take along files that
    // the store knows nothing about.
    std::ofstream(oldPackage / "Images" / "1f_first.jpg") << "cover";

    // Its own path: nothing is written.
    EXPECT_TRUE(document->writeSafelyToURL(oldPackage.string(), "Test", CBDocument::SaveOperation::SaveAs));

    // A folder with contents, or a file, is never replaced.
    fs::path taken = work_ / "Taken.tqbx";
    fs::create_directories(taken);
    std::ofstream(taken / "mine.txt") << "keep me";
    std::ofstream(work_ / "file.tqbx") << "a file";
    for (const fs::path& target : {taken, work_ / "file.tqbx"}) {
        // Made anew in each round, so a code left by the first target cannot pass for that of the
        // second.
        CBDocumentError error;
        EXPECT_FALSE(document->writeSafelyToURL(target.string(), "Test", CBDocument::SaveOperation::SaveAs, &error));
        EXPECT_EQ(error.code, CBDocumentError::TargetExists) << target;
    }
    EXPECT_EQ(readFile(taken / "mine.txt"), "keep me");
    EXPECT_EQ(readFile(work_ / "file.tqbx"), "a file");
    EXPECT_EQ(document->fileURL(), oldPackage.string());

    CBDocumentError error;
    // An empty folder is a fine target; the old package keeps all its files.
    fs::path newPackage = work_ / "New.tqbx";
    fs::create_directories(newPackage);
    ASSERT_TRUE(document->writeSafelyToURL(newPackage.string(), "Test", CBDocument::SaveOperation::SaveAs, &error))
        << error.message;
    // After a Save As the document works on the copy. Its location, its store and its later saves
    // belong to the new package.
    EXPECT_EQ(document->fileURL(), newPackage.string());
    for (const fs::path& package : {oldPackage, newPackage}) {
        EXPECT_TRUE(fs::is_regular_file(package / "Test_data")) << package;
        EXPECT_TRUE(fs::is_regular_file(package / "preferences.plist")) << package;
        EXPECT_EQ(readFile(package / "Images" / "1f_first.jpg"), "cover") << package;
    }
    // Later changes go to the new package only.
    addItem(*document, "Second");
    ASSERT_TRUE(document->saveDocument());
    document->close();

    auto oldOne = open(oldPackage);
    // "Second" was added after the Save As. Finding it here would mean that the document still
    // wrote to the store it came from.
    EXPECT_EQ(titles(*oldOne), std::vector<std::string>{"First"});
    oldOne->close();
    auto newOne = open(newPackage);
    EXPECT_EQ(titles(*newOne), (std::vector<std::string>{"First", "Second"}));
    newOne->close();
}

// The changes not saved yet go into the copy, which the document works on from then on; the collection it was saved
// from keeps what it had saved.
TEST_F(CBDocumentTest, SaveAsCarriesOpenChangesIntoTheCopyOnly) {
    fs::path oldPackage = work_ / "Old.tqbx";
    auto document = newDatabase(oldPackage);
    addItem(*document, "Saved");
    ASSERT_TRUE(document->saveDocument());
    // Left pending on purpose, so it is in the context but not in the old store when the copy is
    // made.
    addItem(*document, "Unsaved");
    CBDocumentError error;
    fs::path newPackage = work_ / "New.tqbx";
    ASSERT_TRUE(document->writeSafelyToURL(newPackage.string(), "Test", CBDocument::SaveOperation::SaveAs, &error))
        << error.message;
    EXPECT_EQ(document->fileURL(), newPackage.string());
    // The pending item was saved into the copy as part of the Save As, so nothing is left for a
    // later save.
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    document->close();
    // Both packages are opened again from disk: the old one ends with one item, the new one with
    // two.
    for (const auto& [package, expected] : std::vector<std::pair<fs::path, std::vector<std::string>>>{
             {oldPackage, {"Saved"}}, {newPackage, {"Saved", "Unsaved"}}}) {
        auto reopened = open(package);
        EXPECT_EQ(titles(*reopened), expected) << package;
        reopened->close();
    }

    // Changes that cannot be saved (refused by the model) do not stop the copy: it stands with what was saved, the
    // document works on it with the changes still pending, and the failure is told.
    auto failing = open(oldPackage);
    auto genre = failing->managedObjectContext()->insertNewObject("Genre");
    auto name = failing->managedObjectContext()->insertNewObject("LookupItemDelegate");
    genre->setValueForKey(Value(name), "Delegate");
    // Saved with its link, so the deletion that follows is one the Deny rule refuses.
    ASSERT_TRUE(failing->saveDocument());
    failing->managedObjectContext()->deleteObject(*genre);  // refused by its delete rule at save time
    // False does not mean here that the document stayed where it was: the copy exists and fileURL
    // already names it. A caller has to go by the code: SaveFailed comes with the new location,
    // PackageNotWritten in the test below with the old one.
    EXPECT_FALSE(
        failing->writeSafelyToURL((work_ / "Third.tqbx").string(), "Test", CBDocument::SaveOperation::SaveAs, &error));
    EXPECT_EQ(error.code, CBDocumentError::SaveFailed);
    EXPECT_EQ(failing->fileURL(), (work_ / "Third.tqbx").string());
    EXPECT_TRUE(failing->managedObjectContext()->hasChanges());
    failing->close();
    auto third = open(work_ / "Third.tqbx");
    EXPECT_EQ(titles(*third), std::vector<std::string>{"Saved"});
    third->close();
}

// A copy that fails half-way (something in the package that cannot be copied) leaves nothing beside the chosen
// place either: neither the place nor the folder the copy was built in.
TEST_F(CBDocumentTest, ASaveAsThatFailsHalfWayLeavesNothingBehind) {
    fs::path oldPackage = work_ / "Old.tqbx";
    auto document = newDatabase(oldPackage);
    addItem(*document, "First");
    ASSERT_TRUE(document->saveDocument());
    // A named pipe is neither a regular file nor a folder, which gives the copy something it
    // cannot take over. It lies in the package itself, so the copy meets it along with the files
    // that can be copied.
    ASSERT_EQ(::mkfifo((oldPackage / "a-pipe").c_str(), 0600), 0);
    // Lists the folder beside the package, hidden names included, since directory_iterator skips
    // just "." and "..". A building folder left behind would therefore show. The order of a
    // listing is not fixed, hence the sort.
    auto entries = [&] {
        std::vector<fs::path> names{fs::directory_iterator(work_), fs::directory_iterator()};
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<fs::path> before = entries();
    CBDocumentError error;
    EXPECT_FALSE(
        document->writeSafelyToURL((work_ / "New.tqbx").string(), "Test", CBDocument::SaveOperation::SaveAs, &error));
    EXPECT_EQ(error.code, CBDocumentError::PackageNotWritten);
    // The message has to name the entry that stopped the copy, so the person can find it.
    EXPECT_NE(error.message.find("a-pipe"), std::string::npos) << error.message;
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(document->fileURL(), oldPackage.string());
    document->close();
}

// A Save As onto a disk that fills up says so in the system's words, whichever part of the copy met the full disk
// (the store, or a picture), and leaves nothing on that disk.
TEST_F(CBDocumentTest, ASaveAsOntoAFullDiskSaysTheDiskIsFullAndLeavesNothingThere) {
    // Room for 8 MiB (8 << 20 bytes). Where such a disk cannot be set up the test is skipped with
    // the reason and does not fail.
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    fs::path oldPackage = work_ / "Old.tqbx";
    auto document = newDatabase(oldPackage);
    addItem(*document, "First");
    ASSERT_TRUE(document->saveDocument());
    // A picture of 2 MiB, far larger than the room left beside the store in the second case below.
    ASSERT_TRUE(testsupport::writeFile((oldPackage / "Images" / "big.jpg").string(), std::string(2 << 20, 'p')));
    // Measured and not assumed, because the second case has to let the store through and stop at
    // the picture.
    const uint64_t storeBytes = fs::file_size(oldPackage / document->storeFileName());
    struct Case {
        const char* what;
        uint64_t roomLeft;
    };
    // With 8 KiB free the copy is meant to stop at the store. With the store's size plus 256 KiB
    // the store fits, and the 2 MiB picture is what runs out of room.
    for (const Case& c : {Case{"the store", 8 << 10}, Case{"a picture", storeBytes + (256 << 10)}}) {
        SCOPED_TRACE(c.what);
        disk.fillLeaving(c.roomLeft);
        CBDocumentError error;
        EXPECT_FALSE(
            document->writeSafelyToURL(disk.file("Copy.tqbx"), "Test", CBDocument::SaveOperation::SaveAs, &error));
        // The text for ENOSPC has to be there and that for EIO must not be: a store that reports a
        // general input/output error would hide from the person that the disk is full.
        EXPECT_NE(error.message.find(std::strerror(ENOSPC)), std::string::npos) << error.message;
        EXPECT_EQ(error.message.find(std::strerror(EIO)), std::string::npos) << error.message;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(disk.path()))
            if (entry.path().filename() != ".filler") left.push_back(entry.path().filename().string());
        // The filler aside, the disk has to be empty again. This also gives the second round the
        // same start as the first.
        EXPECT_TRUE(left.empty()) << left.front();
        EXPECT_EQ(document->fileURL(), oldPackage.string());
    }
    document->close();
}

// The target lies inside the folder being copied. A copy that walked the package while adding to
// it would meet its own output and go on into it.
TEST_F(CBDocumentTest, SaveAsIntoAFolderInsideTheOpenPackageDoesNotCopyThePackageIntoItself) {
    fs::path oldPackage = work_ / "Old.tqbx";
    auto document = newDatabase(oldPackage);
    addItem(*document, "First");
    ASSERT_TRUE(document->saveDocument());
    fs::path inner = oldPackage / "Inner.tqbx";
    CBDocumentError error;
    ASSERT_TRUE(document->writeSafelyToURL(inner.string(), "Test", CBDocument::SaveOperation::SaveAs, &error))
        << error.message;
    EXPECT_TRUE(fs::is_regular_file(inner / "Test_data"));
    EXPECT_TRUE(fs::is_regular_file(inner / "preferences.plist"));
    // The new package holds the store and the preferences but no Inner.tqbx of its own, so the
    // target was left out of what was copied.
    EXPECT_FALSE(fs::exists(inner / "Inner.tqbx"));
    document->close();
    auto reopened = open(inner);
    EXPECT_EQ(titles(*reopened), std::vector<std::string>{"First"});
    reopened->close();
}

TEST_F(CBDocumentTest, AClosedDocumentReleasedLaterDoesNotOverwriteANewerSessionsPreferences) {
    fs::path package = work_ / "Held.tqbx";
    newDatabase(package)->close();
    // A closed document that is still referenced stands for any holder that lets go late. Its
    // preferences in memory are older than those the second session writes.
    auto first = open(package);
    first->close();  // still held by someone
    auto second = open(package);
    second->setPreference(Value("newer"), "kTestNewerSession");
    ASSERT_TRUE(second->savePreferencesToFile());
    second->close();
    // Runs the destructor after the newer session has finished. If it wrote its preferences, the
    // file would lose kTestNewerSession.
    first.reset();
    // Read from the file, where a late write would show.
    EXPECT_EQ(filePreference(package, "kTestNewerSession").stringValue(), "newer");
}

TEST_F(CBDocumentTest, OpeningFailuresReportAnErrorAndLeaveThePackageAlone) {
    // A store written by another model version, a store that is not one, and no store at all.
    fs::path other = work_ / "Other.tqbx";
    {
        // TestDocument uses model version 1 unless told otherwise, so a store of version 7 does
        // not match. The store object goes at the end of this block, before the document opens the
        // file.
        auto model = smallModel(7);
        fs::create_directories(other);
        auto store =
            platform::SQLiteStore::open((other / "Test_data").string(), model, platform::StoreCreation::IfMissing);
        ASSERT_NE(store, nullptr);
    }
    fs::path broken = work_ / "Broken.tqbx";
    fs::create_directories(broken);
    std::ofstream(broken / "Test_data") << "this is not a database, just some text long enough to be looked at";
    fs::path empty = work_ / "Empty.tqbx";
    fs::create_directories(empty);

    struct Case {
        fs::path package;
        int64_t code;
    };
    // Three different codes for three causes, so a caller can tell a store of another version from
    // a broken one and from a missing one.
    for (const Case& c : {Case{other, CBDocumentError::MigrationFailed}, Case{broken, CBDocumentError::StoreNotOpened},
                          Case{empty, CBDocumentError::NoStoreFile}}) {
        auto document = std::make_shared<TestDocument>(app_);
        CBDocumentError error;
        EXPECT_FALSE(document->open(c.package.string(), &error)) << c.package;
        EXPECT_EQ(error.code, c.code) << c.package;
        EXPECT_FALSE(error.message.empty()) << c.package;
        // A failed opening must not leave its document behind as that of the main window.
        EXPECT_EQ(app_.mainWindowDocument(), nullptr);
        // The destructor is part of the check: a document that never opened must not write
        // preferences into a package it failed to open.
        document.reset();  // nothing is written when it goes
        EXPECT_FALSE(fs::exists(c.package / "preferences.plist")) << c.package;
    }
}

TEST_F(CBDocumentTest, UnreadablePreferencesAreMovedAsideAndStartFromTheTemplate) {
    fs::path package = work_ / "Prefs.tqbx";
    newDatabase(package)->close();
    // Cut off in the middle of a key: the file can be read but not parsed. That is a different
    // case from a file whose reading fails, which is left where it is.
    std::ofstream(package / "preferences.plist", std::ios::trunc) << "<plist><dict><key>broken";
    // Copies kept before under the names of this second and the next (in UTC and in local time, as a clock put
    // back repeats them) are never replaced.
    std::vector<fs::path> keptBefore;
    // Two seconds with two clocks give four names, since the opening may fall into the next
    // second. Where local time is UTC the two clocks give the same name, and the same text is
    // written to it twice.
    for (std::time_t when : {std::time(nullptr), std::time(nullptr) + 1}) {
        for (bool utc : {true, false}) {
            std::tm parts{};
            if (utc)
                gmtime_r(&when, &parts);
            else
                localtime_r(&when, &parts);
            char stamp[32];
            // Eight digits, a dash and six digits make 15 characters and the closing null, which
            // fits the 32 of the buffer.
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
            keptBefore.push_back(package / ("preferences.plist.corrupt-" + std::string(stamp)));
            std::ofstream(keptBefore.back()) << "kept before";
        }
    }

    auto document = open(package);
    // An empty version means that none was found. It is not the program's version, which the file
    // has again by the next line.
    EXPECT_TRUE(document->prevDBVersion().empty());
    EXPECT_EQ(filePreference(package, "kPreferencesDatabaseVersion"), Value(CBApplication::databaseVersion()));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(package)) {
        // rfind with position 0 tests for the prefix alone. The names in keptBefore are left out,
        // so aside counts just what this opening moved.
        if (entry.path().filename().string().rfind("preferences.plist.corrupt-", 0) == 0 &&
            std::find(keptBefore.begin(), keptBefore.end(), entry.path()) == keptBefore.end()) {
            ++aside;
            // The damaged text is kept unchanged under the new name, so what is left of it can
            // still be looked at.
            EXPECT_EQ(readFile(entry.path()), "<plist><dict><key>broken");
        }
    }
    EXPECT_EQ(aside, 1);
    for (const fs::path& kept : keptBefore) EXPECT_EQ(readFile(kept), "kept before") << kept;
    // Without a version found, the steps of every version run, and the version found stays recorded beside the
    // program's until they are saved.
    EXPECT_TRUE(document->isConversionPending());
    // Ends the pending conversion. Before this call a reopening would have to find the older state
    // again, so the order of the two checks around it matters.
    document->performPostLoadingProcessing();
    EXPECT_FALSE(document->isConversionPending());
    document->close();

    // The version is recorded now, so the next opening finds it.
    auto reopened = open(package);
    EXPECT_EQ(reopened->prevDBVersion(), CBApplication::databaseVersion());
    reopened->close();
}

// A settings file that fails to read may be whole: the collection opens without it, and nothing is written over
// it (not by a save of the settings, a save of the collection nor the closing); no sync identity is made in place
// of the one it holds, no step of an older version runs again, and the person is told once what could not be read
// and why. Read again once the disk reads, it is all there.
TEST_F(CBDocumentTest, PreferencesThatFailToReadAreLeftAsTheyAreAndTold) {
    const fs::path package = work_ / "Failing.tqbx";
    newDatabase(package)->close();
    const fs::path settings = package / "preferences.plist";
    // Taken while the file can still be read. The end of the test compares it with what a later
    // opening finds, to show that no other identity replaced it.
    const std::string identity = filePreference(package, "kSyncPersistDBGUID").stringValue();
    ASSERT_EQ(identity.size(), 32u);
    const std::string before = readFile(settings);
    testsupport::ScriptedMessageService messages;
    // The alert about the settings comes up during the opening, with no answer prepared for it by
    // the test.
    messages.acceptAlertsByDefault();
    {
        // Reads of this one path fail for as long as the object lives. The block ends it, so the
        // comparisons further down read the file normally.
        testsupport::FailingReads failing({settings.string()});
        auto document = open(package);
        // Shows that the failure really reached the opening. Without it the test could pass on a
        // file that was read as usual.
        EXPECT_GT(failing.failures(), 0);
        EXPECT_TRUE(document->preferencesLeftUnread());
        // With the stored version unknown, the program's own is taken. An empty one, as for a
        // damaged file, would run the steps of every version on a collection that may be up to
        // date.
        EXPECT_EQ(document->prevDBVersion(), CBApplication::databaseVersion());
        EXPECT_FALSE(document->isConversionPending());
        EXPECT_TRUE(document->preferenceForKey("kSyncPersistDBGUID").isNull()) << "no identity made up";
        document->setPreference(Value("changed"), "kTestChanged");
        // The refusal is told to the caller: the changed value lives in memory and is not written.
        EXPECT_FALSE(document->savePreferencesToFile());
        document->performPostLoadingProcessing();
        addItem(*document, "Kept");
        CBDocumentError error;
        // The store is separate from the settings file, so the collection itself can still be
        // saved, and this has to succeed.
        EXPECT_TRUE(document->saveDocument(&error)) << error.message;
        document->close();
    }
    EXPECT_EQ(readFile(settings), before);
    // Neither a file moved aside nor another one beginning with the settings file's name may
    // appear: the file was not damaged, it could not be read.
    for (const auto& entry : fs::directory_iterator(package))
        EXPECT_FALSE(entry.path().filename().string().starts_with("preferences.plist.")) << entry.path();
    std::vector<CBAlert> told;
    // Other alerts may come up as well, so just those with the settings headline are counted.
    for (const CBAlert& alert : messages.alerts())
        if (alert.message == CBFailureAlerts::kSettingsUnreadableHeadline) told.push_back(alert);
    ASSERT_EQ(told.size(), 1u) << "told once, though an opening reads the file twice";
    // The text has to name the file with the system's reason, say that it stays as it is, and say
    // that syncing is off. Each part is looked for by itself, so the wording between them may
    // change.
    for (const std::string& part : {"\"" + settings.string() + "\" could not be read (Input/output error)",
                                    std::string("left as it is"), std::string("not synced")})
        EXPECT_NE(told[0].informativeText.find(part), std::string::npos) << part << "\n" << told[0].informativeText;

    auto reopened = open(package);
    EXPECT_FALSE(reopened->preferencesLeftUnread());
    // The identity is the one from before the failure, and the item saved meanwhile is there too.
    EXPECT_EQ(reopened->preferenceForKey("kSyncPersistDBGUID").stringValue(), identity);
    EXPECT_EQ(titles(*reopened), std::vector<std::string>{"Kept"});
    reopened->close();
}

// A settings file that fails to read at the start of an opening and reads again a moment later (a disk that
// recovers) is read once: what the person was told (left as it is, no backup, nothing synced) holds for the whole
// opening, and nothing is written over the file.
TEST_F(CBDocumentTest, PreferencesAreReadOnceAnOpeningSoAFailedReadIsNotContradicted) {
    const fs::path package = work_ / "Recovering.tqbx";
    newDatabase(package)->close();
    const fs::path settings = package / "preferences.plist";
    const std::string before = readFile(settings);
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    // Held in an optional so that the hook below can end the failures in the middle of the
    // opening, at a moment that the test body could not reach.
    std::optional<testsupport::FailingReads> failing(std::in_place, std::vector<std::string>{settings.string()});
    auto document = std::make_shared<TestDocument>(app_);
    int failures = 0;
    // Runs after the opening's first steps. The count has to be taken before the reset, which
    // destroys the object that holds it, and the check at the top makes a second call harmless.
    document->loading = [&] {
        if (!failing) return;
        failures = failing->failures();
        failing.reset();  // the disk reads again
    };
    CBDocumentError error;
    ASSERT_TRUE(document->open(package.string(), &error)) << error.message;
    EXPECT_GT(failures, 0);
    // Empty shows that the hook ran, so the disk really did read again before the opening ended.
    EXPECT_FALSE(failing);
    // The state from the first read has to last even though the file can be read by now. Otherwise
    // the close below would write over settings that were never loaded.
    EXPECT_TRUE(document->preferencesLeftUnread());
    document->setPreference(Value("changed"), "kTestChanged");
    document->close();
    EXPECT_EQ(readFile(settings), before);
}

// A write of the collection's settings and one of the program's settings, each killed half-way (by the file-size
// limit, in a real child process), leave their temporary files beside the files they were to replace. The next
// opening of the collection writes both and removes what the killed writes left, once it is no longer fresh.
TEST_F(CBDocumentTest, OpeningRemovesTheTemporaryFilesOfSettingsWritesThatWereKilled) {
    const fs::path package = work_ / "Killed.tqbx";
    newDatabase(package)->close();
    const fs::path settings = package / "preferences.plist";
    const fs::path defaults = platform::UserDefaults::standard().filePath();
    // Makes sure the defaults file is on disk first, so the killed write is a replacement, as it
    // is for the collection's settings.
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize().ok);
    // One MiB (1 << 20 bytes) against the limit of 4096 set in the child, so neither write can
    // reach its end.
    const Value large(std::string(1 << 20, 'n'));
    // Each file is paired with the write that replaces it. The functions run in a child process,
    // so the large value never enters the preferences or defaults of the test itself.
    const std::vector<std::pair<fs::path, std::function<void()>>> writes = {
        {settings,
         [&] {
             CBDocumentPreferences preferences;
             (void)preferences.readOrCreate(package.string(), "3.1.0");
             preferences.setPreference(large, "kLarge");
             (void)preferences.writeToFile(settings.string(), nullptr);
         }},
        {defaults,
         [&] {
             platform::UserDefaults::standard().setObject(large, "kLarge");
             (void)platform::UserDefaults::standard().synchronize();
         }},
    };
    // Finds temporary files by their name: for preferences.plist they begin with
    // ".preferences.plist.tmp-". They lie in the same folder as the file they were to replace.
    auto leftOver = [](const fs::path& file) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("." + file.filename().string() + ".tmp-"))
                found.push_back(entry.path());
        return found;
    };
    for (const auto& [file, write] : writes) {
        SCOPED_TRACE(file.string());
        // Output still buffered at the fork would exist in both processes, so it is written out
        // before.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit limit{};
            // Writing past this file size raises SIGXFSZ, whose default action ends the process at
            // once. No cleanup code runs, just as when a program is killed.
            limit.rlim_cur = limit.rlim_max = 4096;
            ::signal(SIGXFSZ, SIG_DFL);
            // A child that could not set the limit ends with code 3. It was then not ended by a
            // signal, and the status check in the parent fails.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            write();
            // _exit leaves without exit handlers or the test framework's own ending, which belong
            // to the parent. The parent does not expect to see this exit, as the write should have
            // been cut off before.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Being ended by exactly this signal proves that the write was cut off and did not fail in
        // an orderly way.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        ASSERT_EQ(leftOver(file).size(), 1u);
        // Put back by ten minutes, because a fresh temporary file may belong to a write still
        // going on and is left alone. This saves the test the waiting.
        fs::last_write_time(leftOver(file).front(), fs::file_time_type::clock::now() - std::chrono::minutes(10));
    }

    open(package)->close();
    // The write is not run again here; the pairs are reused for their paths. The file that the
    // killed write was to replace must also still be a readable property list.
    for (const auto& [file, write] : writes) {
        EXPECT_TRUE(leftOver(file).empty()) << file;
        EXPECT_TRUE(platform::PropertyList::readFromFile(file.string()).ok()) << file;
    }
}

TEST_F(CBDocumentTest, PreferenceLevelsFollowTheirReadAndWriteRules) {
    auto document = std::make_shared<TestDocument>(app_);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    // Untitled, no preferences yet: reads fall back to the user defaults, document writes are lost.
    defaults.setObject(Value("user"), "kShared");
    EXPECT_EQ(document->preferenceForKey("kShared"), Value("user"));
    document->setPreference(Value("lost"), "kShared");
    EXPECT_EQ(document->preferenceForKey("kShared"), Value("user"));
    EXPECT_FALSE(document->documentPreferences().has_value());

    // Without a package this just gives the document a set of its own. From here on document
    // writes are kept, where the one above was lost.
    document->readOrCreateDocumentPreferences(std::nullopt);
    struct Read {
        const char* what;
        std::optional<Value> inDocument;
        std::optional<Value> inDefaults;
        Value documentLevel;
        Value applicationLevel;
    };
    // Document reads look in the document first and application reads in the defaults first. Each
    // falls back to the other level, so with "db" in the document alone both give "db", and null
    // comes back when neither has the key.
    const std::vector<Read> reads = {
        {"both", Value("db"), Value("user"), Value("db"), Value("user")},
        {"database only", Value("db"), std::nullopt, Value("db"), Value("db")},
        {"defaults only", std::nullopt, Value("user"), Value("user"), Value("user")},
        {"neither", std::nullopt, std::nullopt, Value(), Value()},
    };
    for (const Read& r : reads) {
        // Both levels are cleared by separate calls, because removePreferenceForKey leaves the
        // defaults alone. The last row of the write table below checks just that.
        defaults.removeObjectForKey("kKey");
        document->removePreferenceForKey("kKey");
        if (r.inDefaults) defaults.setObject(*r.inDefaults, "kKey");
        if (r.inDocument) document->setPreference(*r.inDocument, "kKey");
        EXPECT_EQ(document->preferenceForKey("kKey"), r.documentLevel) << r.what;
        EXPECT_EQ(document->applicationPreferenceForKey("kKey"), r.applicationLevel) << r.what;
    }

    struct Write {
        const char* what;
        std::function<void()> write;
        Value inDocument;  // afterwards
        Value inDefaults;
    };
    // Looks into the document's own set. preferenceForKey would not do, since it falls back to the
    // defaults and would show "user" for a key that the document no longer has.
    auto documentValue = [&] {
        auto preferences = document->documentPreferences();
        auto it = preferences->find("kKey");
        return it == preferences->end() ? Value() : it->second;
    };
    // A value goes to the level it was set on and leaves the other as it was. A null removes the
    // key from both levels, since a removal from one would let the other's value show through.
    const std::vector<Write> writes = {
        {"document value", [&] { document->setPreference(Value("new"), "kKey"); }, Value("new"), Value("user")},
        {"document null removes both", [&] { document->setPreference(Value(), "kKey"); }, Value(), Value()},
        {"application value", [&] { document->setApplicationPreference(Value("new"), "kKey"); }, Value("db"),
         Value("new")},
        {"application null removes both", [&] { document->setApplicationPreference(Value(), "kKey"); }, Value(),
         Value()},
        {"remove: document only", [&] { document->removePreferenceForKey("kKey"); }, Value(), Value("user")},
    };
    // Each row starts from "user" in the defaults and "db" in the document, so the rows do not
    // depend on their order.
    for (const Write& w : writes) {
        defaults.setObject(Value("user"), "kKey");
        document->setPreference(Value("db"), "kKey");
        w.write();
        EXPECT_EQ(documentValue(), w.inDocument) << w.what;
        EXPECT_EQ(defaults.objectForKey("kKey"), w.inDefaults) << w.what;
    }
}

// Records the opening's calls into the main window, the loading panel and the backups.
class RecordingDocument : public TestDocument {
public:
    using TestDocument::TestDocument;
    // Filled in the order in which the opening makes its calls, so a comparison checks the order
    // and that nothing was called besides.
    std::vector<std::string> calls;
    bool launched = false;

protected:
    void blockAutoSync() override { calls.push_back("block"); }
    void unblockAutoSync() override { calls.push_back("unblock"); }
    // Replaces the override in TestDocument, so a loading function set on a RecordingDocument is
    // not run.
    void showLoadingPanel(bool migrating) override { calls.push_back(migrating ? "loading:update" : "loading"); }
    void hideLoadingPanel() override { calls.push_back("hide"); }
    bool applicationHasFinishedLaunching() const override { return launched; }
    // Neither this nor updateBackups does any backup work, so the cases can turn backups on
    // without one being written.
    void moveOldBackups(const std::string&) override { calls.push_back("moveOldBackups"); }
    void updateBackups(const std::string&) override { calls.push_back("updateBackups"); }
};

TEST_F(CBDocumentTest, OpeningStepsBackupsLoadingPanelAndAutoSync) {
    fs::path package = work_ / "Steps.tqbx";
    newDatabase(package)->close();
    // Read once, before the cases. Every case builds its file from this copy, so what one opening
    // wrote does not reach the next.
    const Value::Dictionary baseline =
        platform::PropertyList::readFromFile((package / "preferences.plist").string()).value.dictionary();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    struct Case {
        const char* what;
        bool backups;
        bool launched;
        Value::Dictionary stored;  // put into the package's preferences before opening
        std::vector<std::string> calls;
        bool justRestoredKept;
    };
    // In these rows "block" comes first and "unblock" last, and backups are handled before the
    // panel shows. With backups on, a package marked as just restored gets its old backups moved
    // and no new one, and loses the mark.
    const std::vector<Case> cases = {
        {"backups off: nothing moved, the restore mark stays",
         false,
         false,
         {{"kPreferenceOldBackupsHasMoved", Value(false)}, {"kPreferenceJustRestored", Value(true)}},
         {"block", "loading", "hide", "unblock"},
         true},
        {"just restored: old backups moved, no new backup, mark removed",
         true,
         false,
         {{"kPreferenceOldBackupsHasMoved", Value(false)}, {"kPreferenceJustRestored", Value(true)}},
         {"block", "moveOldBackups", "loading", "hide", "unblock"},
         false},
        {"ordinary opening with backups",
         true,
         false,
         {{"kPreferenceOldBackupsHasMoved", Value(true)}},
         {"block", "updateBackups", "loading", "hide", "unblock"},
         false},
        {"older database: the panel tells an update; the sync bookkeeping stays",
         false,
         true,
         {{"kPreferencesDatabaseVersion", Value("12")}, {"kSyncPersistLastUpdateCount", Value(42)}},
         {"block", "loading:update", "hide", "unblock"},
         false},
    };
    for (const Case& c : cases) {
        Value::Dictionary stored = baseline;
        stored.erase("kPreferenceJustRestored");
        for (const auto& [key, value] : c.stored) stored[key] = value;
        // Written past the document while none has the package open, so the opening has to find
        // these values on disk.
        ASSERT_TRUE(platform::PropertyList::writeToFile(Value(stored), (package / "preferences.plist").string()).ok());
        defaults.setObject(Value(c.backups), "kPreferencesAutomaticallyBackup");
        defaults.setObject(Value(1), "kPreferencesAutoSync");

        auto document = std::make_shared<RecordingDocument>(app_);
        document->launched = c.launched;
        CBDocumentError error;
        ASSERT_TRUE(document->open(package.string(), &error)) << c.what << ": " << error.message;
        EXPECT_EQ(document->calls, c.calls) << c.what;
        std::string storedVersion = stored["kPreferencesDatabaseVersion"].stringValue();
        EXPECT_EQ(document->prevDBVersion(), storedVersion) << c.what;
        // Any difference from the program's version counts. In the last case the file says "12",
        // so the document has to migrate; the others keep the version that newDatabase recorded.
        EXPECT_EQ(document->shouldMigrate(), storedVersion != CBApplication::databaseVersion()) << c.what;
        EXPECT_EQ(filePreference(package, "kPreferencesDatabaseVersion"), Value(CBApplication::databaseVersion()))
            << c.what;
        EXPECT_EQ(filePreference(package, "kPreferenceJustRestored").isNull(), !c.justRestoredKept) << c.what;
        // Compared with what was put into the file: 42 in the last case, the value from creation
        // in the others. An update of the database must not restart the sync's count.
        EXPECT_EQ(filePreference(package, "kSyncPersistLastUpdateCount"), stored["kSyncPersistLastUpdateCount"])
            << c.what;
        // The setting starts at 1 in every round. It ends at 0 where launched is set and stays 1
        // where it is not.
        EXPECT_EQ(defaults.integerForKey("kPreferencesAutoSync"), c.launched ? 0 : 1) << c.what;
        document->close();
    }

    // Failures: without a store file nothing else happens; a store that cannot be added still hides the
    // panel and lets the sync go. (A package without preferences has no version: it counts as an update.)
    fs::path broken = work_ / "Broken.tqbx";
    fs::create_directories(broken);
    std::ofstream(broken / "Test_data") << "this is not a database, just some text long enough to be looked at";
    fs::path empty = work_ / "Empty.tqbx";
    fs::create_directories(empty);
    // The missing store is noticed before the panel shows, the broken one after it. In both cases
    // "unblock" has to come, or the sync would stay held up after an opening that failed.
    for (const auto& [path, calls] : std::vector<std::pair<fs::path, std::vector<std::string>>>{
             {empty, {"block", "unblock"}}, {broken, {"block", "loading:update", "hide", "unblock"}}}) {
        auto document = std::make_shared<RecordingDocument>(app_);
        EXPECT_FALSE(document->open(path.string()));
        EXPECT_EQ(document->calls, calls) << path;
    }
}

TEST_F(CBDocumentTest, PreferencesHeldBeforeOpeningStayOutOfTheOpenedPackage) {
    fs::path package = work_ / "Mine.tqbx";
    auto created = newDatabase(package);
    std::string guid = created->preferenceForKey("kSyncPersistDBGUID").stringValue();
    created->close();

    auto document = std::make_shared<TestDocument>(app_);
    document->readOrCreateDocumentPreferences(std::nullopt);
    // Put into the preferences of an untitled document. Opening has to replace that set and not
    // merge it, or one collection's settings would turn up in another's file.
    document->setPreference(Value("stray"), "kStray");
    ASSERT_TRUE(document->open(package.string()));
    EXPECT_EQ(document->preferenceForKey("kSyncPersistDBGUID").stringValue(), guid);
    EXPECT_TRUE(document->preferenceForKey("kStray").isNull());
    // Checked in the file as well, since the opening itself writes the preferences and could carry
    // the stray key there.
    EXPECT_TRUE(filePreference(package, "kStray").isNull());
    document->close();
}

TEST_F(CBDocumentTest, RevertReadsThePackageAgain) {
    fs::path package = work_ / "Revert.tqbx";
    auto document = newDatabase(package);
    addItem(*document, "Saved");
    ASSERT_TRUE(document->saveDocument());
    // Set after the last saveDocument, like the item below. The revert drops the item but has to
    // keep this setting.
    document->setPreference(Value("kept"), "kPreferencesLayout");
    // Registration is turned on just around this one item, so there is an undo action for the
    // revert to clear.
    document->undoManager().enableUndoRegistration();
    document->undoManager().beginUndoGrouping();
    addItem(*document, "Unsaved");
    document->undoManager().endUndoGrouping();
    document->undoManager().disableUndoRegistration();

    CBDocumentError error;
    ASSERT_TRUE(document->revertToContentsOfURL(package.string(), "Test", &error)) << error.message;
    EXPECT_EQ(titles(*document), std::vector<std::string>{"Saved"});
    // An action left over would refer to an item that the revert has dropped.
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_EQ(document->preferenceForKey("kPreferencesLayout"), Value("kept"));
    EXPECT_EQ(app_.mainWindowDocument(), document.get());

    // The document has to be fully usable after the revert: a new item can be saved and is found
    // on reopening.
    addItem(*document, "After");
    ASSERT_TRUE(document->saveDocument(&error)) << error.message;
    document->close();
    auto reopened = open(package);
    EXPECT_EQ(titles(*reopened), (std::vector<std::string>{"After", "Saved"}));
    reopened->close();
}

TEST_F(CBDocumentTest, AFailedPreferencesWriteIsLoggedAndChangesNothing) {
    auto document = std::make_shared<TestDocument>(app_);
    document->readOrCreateDocumentPreferences(std::nullopt);
    document->setPreference(Value("value"), "kKey");
    EXPECT_FALSE(document->savePreferencesToFile());  // untitled: nowhere to write

    // Something that is not a file where the preferences go.
    fs::path package = work_ / "Blocked.tqbx";
    // create_directories makes a folder of that name, so a file can neither be written nor moved
    // there.
    fs::create_directories(package / "preferences.plist");
    ASSERT_TRUE(document->setFileURL(package.string()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(document->savePreferencesToFile());
    std::string log = ::testing::internal::GetCapturedStderr();
    // The log has to name the path that was tried and then the failure, so both pieces are looked
    // for.
    EXPECT_NE(log.find("Writing preference file: " + (package / "preferences.plist").string()), std::string::npos)
        << log;
    EXPECT_NE(log.find("CBDocument.cpp ["), std::string::npos) << log;
    EXPECT_NE(log.find("]: Writing preference file failed!\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(package / "preferences.plist"));
    // The value stays in memory after two failed writes. Once the folder is removed, the same
    // document writes it without being told it again.
    EXPECT_EQ(document->preferenceForKey("kKey"), Value("value"));

    fs::remove(package / "preferences.plist");
    EXPECT_TRUE(document->savePreferencesToFile());
    EXPECT_EQ(filePreference(package, "kKey"), Value("value"));
}

// Writes that cannot show a panel where they fail: the sync's thread booking a deletion, and a document going away
// unclosed. The person is told in the main thread's next turn, once for each failure that follows a success.
TEST_F(CBDocumentTest, APreferencesWriteThatCannotTellAtOnceTellsInALaterTurn) {
    testsupport::ScriptedMessageService messages;
    struct Case {
        const char* what;
        // Taken by reference, because the second case lets go of the document itself and the loop
        // has to see that.
        std::function<void(std::shared_ptr<TestDocument>&)> write;
    };
    const std::vector<Case> cases = {
        {"a deletion booked on the sync's thread",
         [](std::shared_ptr<TestDocument>& document) {
             // Joined at once, so the failed write is over when the function returns while it
             // still ran away from the main thread.
             std::thread sync([&] { document->removeDeletedCollectible("hash-1"); });
             sync.join();
         }},
        {"the document going away unclosed",
         [this](std::shared_ptr<TestDocument>& document) {
             // The application is made to let go first, so the reset drops the last reference and
             // the destructor does the writing.
             app_.removeDocument(document.get());
             document.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path package = work_ / "Later.tqbx";
        fs::remove_all(package);
        std::shared_ptr<TestDocument> document = newDatabase(package);
        // Booked while the file can still be written. The removal in the first case then has
        // something to take out, and the failure that follows comes after a success.
        document->addDeletedCollectible("hash-1");
        // A folder in the file's place makes the next write fail, and gives the words "is a
        // folder" that the alert has to contain.
        fs::remove(package / "preferences.plist");
        fs::create_directory(package / "preferences.plist");
        const size_t before = messages.alerts().size();
        c.write(document);
        EXPECT_EQ(messages.alerts().size(), before) << "not from where the write failed";
        // The answer is set before the queue runs, because the alert comes up inside runUntilIdle
        // and needs it there.
        messages.answerAlert(0);
        platform::MainQueue::runUntilIdle();
        // Exactly one more alert than before, so a failure that several places notice is still
        // told once.
        ASSERT_EQ(messages.alerts().size(), before + 1);
        EXPECT_EQ(messages.alerts().back().message, CBFailureAlerts::kSettingsSaveFailedHeadline);
        EXPECT_NE(messages.alerts().back().informativeText.find("is a folder"), std::string::npos)
            << messages.alerts().back().informativeText;
        // The way is cleared before the close, so that its own write does not fail too. After the
        // second case the document is null and there is nothing to close.
        fs::remove(package / "preferences.plist");
        if (document) document->close();
    }
}

TEST_F(CBDocumentTest, CloseWaitsForARunningInsertAndPreloadAndNeverWithoutThem) {
    fs::path package = work_ / "Locks.tqbx";
    newDatabase(package)->close();  // no preload ran: closing did not wait

    auto document = std::make_shared<TestDocument>(app_);
    std::atomic<bool> preloadMayEnd{false}, preloadSawStop{false}, preloadEnded{false};
    // Holds on until the release thread lets it go, then notes whether it could see the request to
    // stop. That request has to come before the wait in close(), or neither side would move.
    document->preload = [&] {
        while (!preloadMayEnd.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        preloadSawStop = document->shouldStopPreloading();
        preloadEnded = true;
    };
    ASSERT_TRUE(document->open(package.string()));

    std::atomic<bool> insertHolding{false}, insertEnded{false};
    // Holds the insert lock for 100 ms, long enough for close() to meet it. insertEnded is set
    // while the lock is still held, so a close that waited for the lock finds it true.
    std::thread insert([&] {
        std::lock_guard<std::mutex> lock(document->insertLock());
        insertHolding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        insertEnded = true;
    });
    while (!insertHolding.load()) std::this_thread::yield();
    // The preload may end once close() has passed the insert and asked the preload to stop.
    std::thread release([&] {
        while (!document->shouldStopPreloading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        preloadMayEnd = true;
    });

    // Has to get past the insert, ask the preload to stop and wait for its end, in that order. If
    // it waited for the preload without asking, the release thread would never set preloadMayEnd
    // and the test would hang.
    document->close();
    EXPECT_TRUE(insertEnded.load());
    EXPECT_TRUE(preloadEnded.load());
    EXPECT_TRUE(preloadSawStop.load());
    EXPECT_TRUE(document->isClosed());
    // Both threads use locals of this test and have to be joined before those go. A std::thread
    // destroyed while joinable ends the program.
    insert.join();
    release.join();
}

// The application keeps one database open at a time. Making the second closes the first without a
// call from the test, and the main window goes over to the new one.
TEST_F(CBDocumentTest, OpeningADatabaseClosesTheOtherOne) {
    auto first = newDatabase(work_ / "A.tqbx");
    auto second = newDatabase(work_ / "B.tqbx");
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(app_.documents().size(), 1u);
    EXPECT_EQ(app_.mainWindowDocument(), second.get());
    second->close();
}

TEST_F(CBDocumentTest, CreateDirectory) {
    std::ofstream(work_ / "a file") << "x";
    struct Case {
        std::string path;
        bool made;
    };
    // The empty path and the root are refused, although the root exists. Missing folders in
    // between are made, and a plain file in the way is a failure, not something to replace.
    for (const Case& c : {Case{"", false}, Case{"/", false}, Case{(work_ / "x" / "y" / "z").string(), true},
                          Case{(work_ / "a file" / "below").string(), false}}) {
        EXPECT_EQ(CBDocument::createDirectory(c.path), c.made) << c.path;
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(c.path));
        }
    }
}

TEST_F(CBDocumentTest, ProxyCache) {
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), app_);
    // The kinds of proxies come from the registry that this sets up. After it a known kind without
    // objects gives an empty list, while an unknown name gives no list at all.
    delegate.init();
    auto document = newDatabase(work_ / "Proxies.tqbx");

    EXPECT_EQ(document->proxiesForKey("NoSuchKind"), std::nullopt);
    auto genres = document->proxiesForKey("Genre");
    ASSERT_TRUE(genres.has_value());
    EXPECT_TRUE(genres->empty());
    EXPECT_EQ(document->proxiesForKey("Format"), CBDocument::ProxyList{});  // not in this model: empty

    for (const char* name : {"Western", "Drama"}) {
        auto genre = document->managedObjectContext()->insertNewObject("Genre");
        auto names = document->managedObjectContext()->insertNewObject("LookupItemDelegate");
        // The name belongs to the linked object and not to the genre, which is why the check
        // further down reads it by the path Delegate.DisplayName.
        names->setValueForKey(Value(name), "DisplayName");
        genre->setValueForKey(Value(names), "Delegate");
    }
    // The same call passed above while there were no genres. The maker is needed as soon as there
    // is an object to make a proxy for.
    EXPECT_THROW(document->proxiesForKey("Genre"), platform::Exception);  // no proxy maker yet

    int made = 0;
    CBDocument::setProxyMaker([&](const CBProxyMetadata& metadata, const platform::ManagedObjectPtr& object) {
        EXPECT_EQ(metadata.proxyClassName, "CBMovieProxyGenre");
        ++made;
        // Hands the object back as its own proxy, which is enough for the list to be sorted and
        // read by key path.
        return std::static_pointer_cast<platform::Object>(object);
    });
    auto built = document->proxiesForKey("Genre");
    ASSERT_EQ(built->size(), 2u);
    // "Western" was inserted first and "Drama" comes out first, so the list is ordered by name and
    // not by insertion.
    EXPECT_EQ((*built)[0]->valueForKeyPath("Delegate.DisplayName"), Value("Drama"));
    document->proxiesForKey("Genre");
    // Two genres built in two calls make 4. A list that is built on request stays with the caller
    // until storeProxies puts it in the cache.
    EXPECT_EQ(made, 4);  // a built list is not kept

    document->storeProxies(built, "Genre");
    document->addProxy(nullptr, "Genre");
    document->addProxy((*built)[0], "Genre");
    // Two stored proxies and two adds make 3 and not 4, so one of the adds puts nothing into the
    // list. The count of made proxies stays at 4, since a stored list is handed out without
    // building.
    EXPECT_EQ(document->proxiesForKey("Genre")->size(), 3u);
    EXPECT_EQ(made, 4);
    document->resetProxyForKey("Genre");
    // The reset drops the stored list with what was added to it. The next request builds the two
    // genres again, which takes the count from 4 to 6.
    EXPECT_EQ(document->proxiesForKey("Genre")->size(), 2u);
    EXPECT_EQ(made, 6);
    // The maker is set on the class and would outlive this test, with a reference to the local
    // counter in it.
    CBDocument::setProxyMaker(nullptr);
    document->close();
}

TEST_F(CBDocumentTest, AClosedDocumentNeverTouchesItsPackageAgain) {
    fs::path package = work_ / "Shared.tqbx";
    auto first = newDatabase(package);
    addItem(*first, "First");
    ASSERT_TRUE(first->saveDocument());
    // Kept past the close on purpose: a part of the program that still holds the context must not
    // be able to write through it later.
    auto heldContext = first->managedObjectContext();
    first->close();

    // Another session has the package now.
    auto second = open(package);
    // Taken after the second opening, which may itself write to the package. From here on a change
    // would come from the closed document.
    std::string preferencesBefore = readFile(package / "preferences.plist");
    auto storeBefore = fs::last_write_time(package / "Test_data");

    fs::path elsewhere = work_ / "Elsewhere.tqbx";
    using Use = std::function<bool(CBDocumentError*)>;
    // Every way to read, write or move through the closed document, each wrapped to return its
    // success. All have to fail with the code Closed and a message; some aim at the shared
    // package, others at a place that must not come into being.
    const std::vector<std::pair<std::string, Use>> refused = {
        {"save", [&](CBDocumentError* e) { return first->saveDocument(e); }},
        {"write",
         [&](CBDocumentError* e) {
             return first->writeSafelyToURL(package.string(), "Test", CBDocument::SaveOperation::Save, e);
         }},
        {"save as",
         [&](CBDocumentError* e) {
             return first->writeSafelyToURL(elsewhere.string(), "Test", CBDocument::SaveOperation::SaveAs, e);
         }},
        {"read", [&](CBDocumentError* e) { return first->readFromURL(package.string(), "Test", e); }},
        {"revert", [&](CBDocumentError* e) { return first->revertToContentsOfURL(package.string(), "Test", e); }},
        {"open", [&](CBDocumentError* e) { return first->open(package.string(), e); }},
        {"new database", [&](CBDocumentError* e) { return first->makeNewDatabase(elsewhere.string(), e); }},
        {"move", [&](CBDocumentError* e) { return first->setFileURL(elsewhere.string(), e); }},
    };
    for (const auto& [what, use] : refused) {
        CBDocumentError error;
        EXPECT_FALSE(use(&error)) << what;
        EXPECT_EQ(error.code, CBDocumentError::Closed) << what;
        EXPECT_FALSE(error.message.empty()) << what;
    }
    EXPECT_FALSE(first->savePreferencesToFile());
    // These two return nothing that could be checked here. The comparison of the file below and
    // the last reopening show that neither reached the package.
    first->setPreference(Value("late"), "kLate");
    first->addDeletedCollectible("late-hash");

    // Its contexts are gone for good: asking raises, and one held from before can no longer write.
    for (const auto& ask : std::vector<std::function<void()>>{
             [&] { first->managedObjectContext(); }, [&] { first->managedObjectContextFromMainStore(); },
             [&] { first->persistentStoreCoordinator(); }, [&] { first->allRootObjects(); }}) {
        // Written out instead of EXPECT_THROW because the exception's name is checked too: another
        // platform exception must not pass for this one.
        try {
            ask();
            ADD_FAILURE() << "no exception";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), "DocumentClosed");
        }
    }
    addItem(*second, "Second");  // the open session's change is pending while the held context tries
    heldContext->insertNewObject("Collectible")->setValueForKey(Value("Stale"), "Title");
    // The insert into the held context is accepted, its save is not. "Stale" must not turn up
    // among the titles at the end.
    EXPECT_FALSE(heldContext->save());

    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(readFile(package / "preferences.plist"), preferencesBefore);
    // The time is compared before the second session saves, since that save changes the store
    // rightly.
    EXPECT_EQ(fs::last_write_time(package / "Test_data"), storeBefore);
    EXPECT_EQ(app_.mainWindowDocument(), second.get());

    // The open session goes on saving as before.
    CBDocumentError error;
    ASSERT_TRUE(second->saveDocument(&error)) << error.message;
    second->close();
    auto reopened = open(package);
    EXPECT_EQ(titles(*reopened), (std::vector<std::string>{"First", "Second"}));
    // The late setting and the late deletion are both missing, so the closed document did not
    // write its preferences later either.
    EXPECT_TRUE(reopened->preferenceForKey("kLate").isNull());
    EXPECT_TRUE(reopened->deletedCollectibles().empty());
    reopened->close();
}

TEST_F(CBDocumentTest, AMovedPackageTakesItsOpenStoreAlong) {
    fs::path before = work_ / "Before.tqbx";
    fs::path after = work_ / "Moved" / "After.tqbx";
    fs::path other = work_ / "Other.tqbx";
    newDatabase(other)->close();
    auto document = newDatabase(before);
    addItem(*document, "Kept");
    ASSERT_TRUE(document->saveDocument());
    fs::create_directories(after.parent_path());
    // Moved outside the document's knowledge while its store is open, as a file manager would do
    // it. The document still has the old path until setFileURL tells it the new one.
    fs::rename(before, after);

    // Refused, the document keeping its location: pending changes, another database, no database.
    addItem(*document, "Pending");
    struct Refusal {
        std::optional<std::string> location;
        int64_t code;
    };
    // The first row has the right folder and fails because of the pending item. The others have
    // none pending any more and fail because their location does not hold this document's store;
    // having no location counts as one of them.
    for (const Refusal& r : {Refusal{after.string(), CBDocumentError::UnsavedChanges},
                             Refusal{other.string(), CBDocumentError::StoreElsewhere},
                             Refusal{(work_ / "Nothing.tqbx").string(), CBDocumentError::StoreElsewhere},
                             Refusal{std::nullopt, CBDocumentError::StoreElsewhere}}) {
        CBDocumentError error;
        EXPECT_FALSE(document->setFileURL(r.location, &error)) << r.location.value_or("none");
        EXPECT_EQ(error.code, r.code) << r.location.value_or("none");
        EXPECT_EQ(document->fileURL(), before.string());
        // Takes "Pending" away after the first round, so the remaining rows are refused for their
        // own reason and the real move below can go through.
        document->managedObjectContext()->rollback();
    }

    CBDocumentError error;
    // The same folder that was refused with changes pending is accepted now that there are none.
    ASSERT_TRUE(document->setFileURL(after.string(), &error)) << error.message;
    EXPECT_EQ(document->fileURL(), after.string());
    EXPECT_EQ(document->internalCoverDirectory(), (after / "Images").string());
    EXPECT_EQ(titles(*document), std::vector<std::string>{"Kept"});
    addItem(*document, "Added");
    document->setPreference(Value("moved"), "kMoved");
    ASSERT_TRUE(document->saveDocument(&error)) << error.message;
    document->close();
    // Neither the save nor the close may make the old folder again by writing to the path from
    // before the move.
    EXPECT_FALSE(fs::exists(before));

    auto reopened = open(after);
    EXPECT_EQ(titles(*reopened), (std::vector<std::string>{"Added", "Kept"}));
    EXPECT_EQ(reopened->preferenceForKey("kMoved"), Value("moved"));
    reopened->close();
    // The other database was tried as a target and refused. It has to be still empty, with nothing
    // written to it by the attempt.
    auto untouched = open(other);
    EXPECT_TRUE(titles(*untouched).empty());
    untouched->close();
}

TEST(CBStoreStackFiles, OnlyTheStoreAndItsSideFilesAreTheStores) {
    for (const char* name : {"Movie_data", "Movie_data-wal", "Movie_data-shm", "Movie_data-journal"})
        EXPECT_TRUE(CBStoreStack::isStoreFile(name, "Movie_data")) << name;
    // The name has to match exactly or carry one of the three side-file endings. A check for the
    // prefix alone would take the dated and the .bak copies for the store, and one for the ending
    // alone would take Old_data-wal.
    for (const char* name :
         {"Movie_data 2019-05-01", "Movie_data.bak", "Movie_dat", "preferences.plist", "Images", "Old_data-wal", ""})
        EXPECT_FALSE(CBStoreStack::isStoreFile(name, "Movie_data")) << name;
}

}  // namespace
}  // namespace trovex

namespace trovex {
namespace {

// A context that outlives its document must neither keep the document's undo actions nor reach the
// document's undo manager when it goes.
TEST(CBDocumentLifetime, AContextHeldPastCloseLetsGoOfTheUndoManager) {
    documenttest::freshDefaults();
    CBApplication app{"3.1.0"};
    fs::path package = fs::path(std::getenv("HOME")) / "documents" / "Lifetime.tqbx";
    fs::remove_all(package);
    // Declared outside the block so that it outlives the document and the undo manager that live
    // inside.
    std::shared_ptr<platform::ManagedObjectContext> held;
    {
        auto document = std::make_shared<TestDocument>(app);
        CBDocumentError error;
        ASSERT_TRUE(document->makeNewDatabase(package.string(), &error)) << error.message;
        held = document->managedObjectContext();
        // Registration is turned on and the item put into a group of its own, so that a real
        // action refers to the context's object before the close.
        document->undoManager().enableUndoRegistration();
        document->undoManager().beginUndoGrouping();
        addItem(*document, "Kept alive");
        document->undoManager().endUndoGrouping();
        // Without an action registered here, the check after the close would pass for nothing.
        ASSERT_TRUE(document->undoManager().canUndo());
        document->close();
        // The close itself has to clear the actions. They refer to objects of a context that
        // someone else still holds.
        EXPECT_FALSE(document->undoManager().canUndo());
    }
    held.reset();  // runs after the document and its undo manager are gone
}

}  // namespace
}  // namespace trovex
