// Collections written by older (and newer) versions of the program: what their opening converts, the copy kept
// before, and what a crash at each point of it leaves. The crash cases run the opening in a child of this program
// that kills itself (SIGKILL) at the moment that matters; this program then reads what is on disk and opens the
// collection again.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBUserDefinedField.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ModelVersions.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "support/ChildCase.h"
#include "support/DelegateStart.h"
#include "support/MainQueueWait.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Set in a child: the package it opens, the backup folder and the data home it shares with this program.
constexpr const char* kChildPackage = "TROVEX_CONVERSION_CHILD_PACKAGE";
constexpr const char* kChildBackupFolder = "TROVEX_CONVERSION_CHILD_BACKUPS";
constexpr const char* kChildDataHome = "TROVEX_CONVERSION_CHILD_DATA_HOME";

const int kKilled = 128 + SIGKILL;

// A package whose store is written with model version `version`, holding the movies given as attribute values,
// and whose preferences say it was last opened by database version `databaseVersion` (none: no preferences file).
void writeOlderPackage(const fs::path& package, int64_t version, const std::vector<Value::Dictionary>& movies,
                       std::optional<std::string> databaseVersion) {
    fs::create_directories(package);
    std::shared_ptr<const platform::ManagedObjectModel> model =
        version == CBMovieModel::kModelVersion ? CBMovieModel::makeModel() : CBMovieModelVersions::model(version);
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    platform::StoreError error;
    ASSERT_TRUE(coordinator->addStore((package / "Movie_data").string(), platform::StoreCreation::IfMissing, &error))
        << error.message;
    platform::ManagedObjectContext context(coordinator);
    context.setSuppressesInsertHooks(true);  // the rows as an older program wrote them, nothing added
    for (const Value::Dictionary& values : movies) {
        platform::ManagedObjectPtr movie = context.insertNewObject("Movie");
        for (const auto& [key, value] : values) movie->setPrimitiveValueForKey(value, key);
    }
    ASSERT_TRUE(context.save(&error)) << error.message;
    coordinator->removeStore();
    if (databaseVersion) {
        ASSERT_TRUE(platform::PropertyList::writeToFile(
                        Value(Value::Dictionary{{"kPreferencesDatabaseVersion", Value(*databaseVersion)}}),
                        (package / "preferences.plist").string())
                        .ok());
    }
}

// The movies' values of the given columns in the store, by title, each row "column|column|…".
std::map<std::string, std::string> storedMovies(const fs::path& package, const std::string& columns) {
    std::map<std::string, std::string> out;
    for (const std::string& row : testsupport::sqliteRows(
             (package / "Movie_data").string(),
             "SELECT Title, " + columns +
                 " FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie') ORDER BY Title")) {
        size_t bar = row.find('|');
        out[row.substr(0, bar)] = bar == std::string::npos ? std::string() : row.substr(bar + 1);
    }
    return out;
}

Value::Dictionary preferencesOnDisk(const fs::path& package) {
    platform::PropertyList::ReadResult read =
        platform::PropertyList::readFromFile((package / "preferences.plist").string());
    return read.ok() && read.value.isDictionary() ? read.value.dictionary() : Value::Dictionary();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The captions of the legacy user fields, as an older version kept them in the program's data folder.
void writeLegacyCaptions() {
    std::optional<std::string> support = NSFileManagerAdditions::applicationSupportDirectory();
    ASSERT_TRUE(support);
    ASSERT_TRUE(platform::PropertyList::writeToFile(Value(Value::Dictionary{{"158", Value("Shelf note")}}),
                                                    *support + "/movie_fieldnames.kwo")
                    .ok());
}

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        while (platform::MainQueue::processPending()) {}
        messages_.emplace();
        documenttest::freshDefaults();
        CBMovieModel::registerClasses();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(std::getenv("HOME")) / "conversions" / info->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        delegate_.init();
        if (const char* folder = std::getenv(kChildBackupFolder)) {
            defaults().setObject(Value(std::string(folder)), "kPreferencesBackupFolder");
            // The backup register lives in the data home of the program that started this child.
            setenv("XDG_DATA_HOME", std::getenv(kChildDataHome), 1);
        } else {
            fs::create_directories(work_ / "Backup");
            defaults().setObject(Value((work_ / "Backup").string()), "kPreferencesBackupFolder");
        }
    }
    void TearDown() override {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBSubsystemSeams::shared().updateBackupsMenu = nullptr;
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
        while (platform::MainQueue::processPending()) {}
        messages_.reset();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Opens package and runs the main queue until its post-loading steps and search texts are done.
    CBDocument* openAndLoad(const fs::path& package) {
        testsupport::openAndWaitForLoading(
            [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(package.string(), error); });
        CBDocument* document = delegate_.currentDocument();
        if (document) document->waitForBackup();
        return document;
    }

    // Runs this suite's child case `name` against package, in a child that shares this case's backup folder and
    // data home; its exit status.
    int runChild(const std::string& name, const fs::path& package) {
        return testsupport::runCaseInChild("ConversionTest.DISABLED_" + name,
                                           {{kChildPackage, package.string()},
                                            {kChildBackupFolder, (work_ / "Backup").string()},
                                            {kChildDataHome, platform::Paths::dataHome()}},
                                           work_.string(), (work_ / (name + ".log")).string());
    }
    std::string childLog(const std::string& name) const {
        return testsupport::readFile((work_ / (name + ".log")).string());
    }
    static fs::path childPackage() {
        return std::getenv(kChildPackage) ? fs::path(std::getenv(kChildPackage)) : fs::path();
    }

    std::optional<testsupport::ScriptedMessageService> messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path work_;
};

// ---- The conversion's steps survive a crash before they are saved ----

// In the child: opens the collection (its store converted, the program's version recorded) and dies before the
// post-loading steps run and are saved.
TEST_F(ConversionTest, DISABLED_OpensThenDiesBeforeThePostLoadingSave) {
    if (childPackage().empty()) GTEST_SKIP() << "runs in the child its test starts";
    writeLegacyCaptions();
    CBDocumentError error;
    ASSERT_TRUE(delegate_.openDatabaseAtPath(childPackage().string(), &error)) << error.message;
    testsupport::killSelf();
}

TEST_F(ConversionTest, AKillBeforeTheConversionsStepsAreSavedLetsTheNextOpeningRunThem) {
    const fs::path package = work_ / "Old Films.tqbx";
    writeOlderPackage(package, 6, {{{"Title", Value("Kept")}, {"UserText1", Value("legacy note")}}}, "6");

    ASSERT_EQ(runChild("OpensThenDiesBeforeThePostLoadingSave", package), kKilled)
        << childLog("OpensThenDiesBeforeThePostLoadingSave");
    // The kill left the whole converted store; its legacy value is still where nothing shows it.
    EXPECT_EQ(platform::SQLiteStore::modelVersionOfStoreAt((package / "Movie_data").string()),
              CBMovieModel::kModelVersion);
    EXPECT_EQ(storedMovies(package, "UserText1")["Kept"], "legacy note");

    writeLegacyCaptions();
    CBDocument* document = openAndLoad(package);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->isConversionPending());
    EXPECT_EQ(storedMovies(package, "UserText1")["Kept"], "");
    EXPECT_EQ(preferencesOnDisk(package)["kPreferencesDatabaseVersion"].stringValue(),
              CBApplication::databaseVersion());
    // The digital formats of the same steps are there too.
    EXPECT_EQ(testsupport::sqliteRows((package / "Movie_data").string(),
                                      "SELECT count(*) FROM Item i JOIN Item d ON d._pk = i._to_Delegate WHERE "
                                      "d.DisplayName = 'Netflix'"),
              std::vector<std::string>{"1"});
    document->close();

    // Saved and recorded: the next opening finds nothing left to do.
    document = openAndLoad(package);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->prevDBVersion(), CBApplication::databaseVersion());
    EXPECT_FALSE(document->isConversionPending());
    // The legacy value is a value of the user-defined field named by its caption.
    std::shared_ptr<CBUserDefinedField> field = delegate_.userDefinedFields().findUserDefinedFieldByFieldName(
        "Shelf note", document->managedObjectContext().get());
    ASSERT_TRUE(field);
    std::vector<platform::ManagedObjectPtr> movies = document->managedObjectContext()->objectsOfEntity("Movie");
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies[0]->valueForKey(field->bindingKey()).stringValue(), "legacy note");
}

// ---- Every value is carried over ----

TEST_F(ConversionTest, CollectionsOfEveryOlderVersionOpenWithTheirDatePartsAsTheyWere) {
    const std::vector<Value::Dictionary> movies = {
        {{"Title", Value("Undated")},
         {"MovieReleaseYear", Value("0")},
         {"MovieReleaseMonth", Value("13")},
         {"MovieReleaseDay", Value("32")},
         {"PurchaseYear", Value("2009")},
         {"PurchaseMonth", Value("13")},
         {"PurchaseDay", Value("32")}},
        {{"Title", Value("Roughly")}, {"MovieReleaseYear", Value("c. 1950")}, {"MovieReleaseDay", Value("-1")}},
        {{"Title", Value("Plain")}, {"MovieReleaseYear", Value("1999")}, {"MovieReleaseMonth", Value("4")}},
    };
    const std::string columns = "MovieReleaseYear, MovieReleaseMonth, MovieReleaseDay, PurchaseMonth, PurchaseDay";
    const std::map<std::string, std::string> expected = {
        {"Undated", "0|13|32|13|32"}, {"Roughly", "c. 1950||-1||"}, {"Plain", "1999|4|||"}};
    for (int64_t version : {int64_t(6), int64_t(7), int64_t(8)}) {
        SCOPED_TRACE(version);
        const fs::path package = work_ / ("Version " + std::to_string(version) + ".tqbx");
        writeOlderPackage(package, version, movies, std::to_string(version));
        ASSERT_EQ(storedMovies(package, columns), expected) << "as written";
        CBDocument* document = openAndLoad(package);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(storedMovies(package, columns), expected);
        document->close();
    }
}

// ---- A copy is kept before every conversion ----

TEST_F(ConversionTest, WithTheDefaultSettingsACopyOfTheOlderStoreIsListedBeforeItIsConverted) {
    ASSERT_FALSE(defaults().boolForKey("kPreferencesAutomaticallyBackup"));
    const fs::path package = work_ / "Old.tqbx";
    writeOlderPackage(package, 8, {{{"Title", Value("Old")}}}, "8");
    std::vector<std::vector<CBBackupEntry>> menus;
    CBSubsystemSeams::shared().updateBackupsMenu = [&](const std::vector<CBBackupEntry>& e) { menus.push_back(e); };

    CBDocument* document = openAndLoad(package);
    ASSERT_NE(document, nullptr);
    std::vector<CBBackupEntry> listed = document->backups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(platform::SQLiteStore::modelVersionOfStoreAt((work_ / "Backup" / listed[0].filename).string()), 8);
    while (platform::MainQueue::processPending()) {}
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus.back(), listed);

    // A collection of the current version is not copied at an opening with these settings.
    document->close();
    document = openAndLoad(package);
    EXPECT_EQ(document->backups().size(), 1u);
}

// A collection of the current version whose days are still kept as 12:00 UTC instants has them rewritten at its
// opening; a copy of the store as it was comes first and is listed with the backups, whatever the automatic
// backups are set to, and it is this opening's only copy.
TEST_F(ConversionTest, AStoreWhoseDaysAreRewrittenIsCopiedAsItWasBeforeAndTheCopyListed) {
    for (bool automaticBackups : {false, true}) {
        SCOPED_TRACE(automaticBackups ? "automatic backups" : "no automatic backups");
        defaults().setObject(Value(automaticBackups), "kPreferencesAutomaticallyBackup");
        const fs::path package = work_ / (automaticBackups ? "Days-backups.tqbx" : "Days.tqbx");
        const platform::Date noon = platform::Date::fromTimeIntervalSince1970(1721044800);  // 2024-07-15 12:00 UTC
        writeOlderPackage(package, CBMovieModel::kModelVersion,
                          {{{"Title", Value("Old")}, {"LastSubmissionDate", Value(noon)}}},
                          CBApplication::databaseVersion());
        auto submittedIn = [](const fs::path& store) {
            return testsupport::sqliteRows(store.string(), "SELECT LastSubmissionDate FROM Item WHERE Title = 'Old'");
        };
        const std::vector<std::string> before = submittedIn(package / "Movie_data");
        ASSERT_EQ(before.size(), 1u);

        CBDocument* document = openAndLoad(package);
        ASSERT_NE(document, nullptr);
        EXPECT_NE(submittedIn(package / "Movie_data"), before);
        std::vector<CBBackupEntry> listed = document->backups();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(submittedIn(work_ / "Backup" / listed[0].filename), before);

        // Converted once: the next opening has nothing to rewrite and takes no copy of its own for it.
        document->close();
        defaults().setObject(Value(false), "kPreferencesAutomaticallyBackup");
        document = openAndLoad(package);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->backups().size(), 1u);
        document->close();
    }
}

// In the child: opens a collection that has no identity yet, and dies once its copy is made, before the
// conversion.
class DiesAfterTheCopy : public CBMovieDocument {
public:
    using CBMovieDocument::CBMovieDocument;
    const platform::ModelVersionHistory* modelVersions() const override {
        if (!namesIn(std::getenv(kChildBackupFolder)).empty()) testsupport::killSelf();
        return CBMovieDocument::modelVersions();
    }
};

TEST_F(ConversionTest, DISABLED_DiesBetweenTheCopyAndTheConversion) {
    if (childPackage().empty()) GTEST_SKIP() << "runs in the child its test starts";
    auto document = std::make_shared<DiesAfterTheCopy>(app_);
    CBDocumentError error;
    (void)document->open(childPackage().string(), &error);
    ADD_FAILURE() << "the child was to die before its conversion: " << error.message;
}

TEST_F(ConversionTest, ACopyMadeBeforeAKilledConversionIsListedForTheCollection) {
    const fs::path package = work_ / "No Identity.tqbx";
    writeOlderPackage(package, 8, {{{"Title", Value("Old")}}}, std::nullopt);

    ASSERT_EQ(runChild("DiesBetweenTheCopyAndTheConversion", package), kKilled)
        << childLog("DiesBetweenTheCopyAndTheConversion");
    const std::vector<std::string> copies = namesIn(work_ / "Backup");
    ASSERT_EQ(copies.size(), 1u);
    // The store is as it was, and the identity the copy is filed under is the collection's on disk.
    EXPECT_EQ(platform::SQLiteStore::modelVersionOfStoreAt((package / "Movie_data").string()), 8);
    EXPECT_FALSE(preferencesOnDisk(package)["kSyncPersistDBGUID"].stringValue().empty());

    CBDocument* document = openAndLoad(package);
    ASSERT_NE(document, nullptr);
    std::vector<std::string> listed;
    for (const CBBackupEntry& entry : document->backups()) listed.push_back(entry.filename);
    EXPECT_NE(std::find(listed.begin(), listed.end(), copies[0]), listed.end()) << copies[0];
    EXPECT_EQ(listed.size(), 2u) << "the killed attempt's copy and this opening's";
}

// Records, when the conversion is about to start (its copy made), what an earlier attempt left in the package.
class WatchesTheConversionsStart : public CBMovieDocument {
public:
    WatchesTheConversionsStart(CBApplication& application, fs::path backups)
        : CBMovieDocument(application), backups_(std::move(backups)) {}
    const platform::ModelVersionHistory* modelVersions() const override {
        if (!seen_ && fileURL() && !namesIn(backups_).empty()) {
            seen_ = true;
            for (const std::string& name : namesIn(*fileURL()))
                if (name.find(".migrating-") != std::string::npos) leftAtTheStart_.push_back(name);
        }
        return CBMovieDocument::modelVersions();
    }
    mutable bool seen_ = false;
    mutable std::vector<std::string> leftAtTheStart_;

private:
    fs::path backups_;
};

TEST_F(ConversionTest, AnEarlierAttemptsPartialStoresGoBeforeTheNextConversion) {
    const fs::path package = work_ / "Twice.tqbx";
    writeOlderPackage(package, 8, {{{"Title", Value("Old")}}}, "8");
    for (const char* left : {".migrating-5f0c", ".migrating-5f0c-wal", ".migrating-77-journal"})
        ASSERT_TRUE(testsupport::writeFile((package / "Movie_data").string() + left, "left over"));
    auto document = std::make_shared<WatchesTheConversionsStart>(app_, work_ / "Backup");
    CBDocumentError error;
    ASSERT_TRUE(document->readFromURL(package.string(), "Movie", &error)) << error.message;
    ASSERT_TRUE(document->seen_);
    EXPECT_EQ(document->leftAtTheStart_, std::vector<std::string>());
    document->close();
}

// The copy kept before a conversion is restored: the store it brings back is of the older version, and its
// conversion runs every step that version needs again, though the collection's settings name the current version.
TEST_F(ConversionTest, ARestoredCopyFromBeforeAConversionIsConvertedWithAllItsSteps) {
    const fs::path package = work_ / "Old Films.tqbx";
    writeOlderPackage(package, 6,
                      {{{"Title", Value("First")}, {"UserText1", Value("legacy note 1")}},
                       {{"Title", Value("Second")}, {"UserText1", Value("legacy note 2")}}},
                      "6");
    writeLegacyCaptions();
    CBDocument* document = openAndLoad(package);
    ASSERT_NE(document, nullptr);
    const std::vector<CBBackupEntry> listed = document->backups();
    ASSERT_EQ(listed.size(), 1u);
    const std::string copy = (work_ / "Backup" / listed[0].filename).string();
    ASSERT_EQ(platform::SQLiteStore::modelVersionOfStoreAt(copy), 6);
    ASSERT_EQ(preferencesOnDisk(package)["kPreferencesDatabaseVersion"].stringValue(),
              CBApplication::databaseVersion());

    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return document->restoreBackup(listed[0].filename, error); }));
    CBDocument* restored = delegate_.currentDocument();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored, document);
    EXPECT_EQ(restored->prevDBVersion(), "6");
    std::shared_ptr<CBUserDefinedField> field = delegate_.userDefinedFields().findUserDefinedFieldByFieldName(
        "Shelf note", restored->managedObjectContext().get());
    ASSERT_TRUE(field);
    std::map<std::string, std::string> shown;
    for (const platform::ManagedObjectPtr& movie : restored->managedObjectContext()->objectsOfEntity("Movie"))
        shown[movie->valueForKey("Title").stringValue()] = movie->valueForKey(field->bindingKey()).stringValue();
    EXPECT_EQ(shown, (std::map<std::string, std::string>{{"First", "legacy note 1"}, {"Second", "legacy note 2"}}));
    // Saved and recorded as done.
    EXPECT_EQ(storedMovies(package, "UserText1"), (std::map<std::string, std::string>{{"First", ""}, {"Second", ""}}));
    const Value::Dictionary preferences = preferencesOnDisk(package);
    EXPECT_EQ(preferences.count("kPreferencesConversionPendingFrom"), 0u);
    EXPECT_EQ(preferences.at("kPreferencesDatabaseVersion").stringValue(), CBApplication::databaseVersion());
    EXPECT_FALSE(restored->isConversionPending());
}

// ---- A collection made by a newer version ----

TEST_F(ConversionTest, ACollectionOfANewerVersionIsToldSoAndLeftUntouched) {
    defaults().setObject(Value(true), "kPreferencesAutomaticallyBackup");
    const fs::path package = work_ / "Newer.tqbx";
    fs::create_directories(package);
    {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(
            platform::deriveModelVersion(*CBMovieModel::makeModel(), CBMovieModel::kModelVersion + 1, {}));
        ASSERT_TRUE(coordinator->addStore((package / "Movie_data").string(), platform::StoreCreation::IfMissing));
        coordinator->removeStore();
    }
    ASSERT_TRUE(testsupport::writeFile((package / "Movie_data_older").string(), "kept by the newer version"));
    const std::vector<std::string> before = namesIn(package);
    const std::string store = testsupport::readFile((package / "Movie_data").string());

    CBDocumentError error;
    EXPECT_FALSE(delegate_.openDatabaseAtPath(package.string(), &error));
    // The reason the person is told with the collection's name.
    EXPECT_NE(error.reason.find("made by a newer version of the program"), std::string::npos) << error.reason;
    EXPECT_EQ(namesIn(package), before);
    EXPECT_EQ(testsupport::readFile((package / "Movie_data").string()), store);
    EXPECT_TRUE(namesIn(work_ / "Backup").empty());
}

// ---- The opening's backup is told when it cannot be made ----

TEST_F(ConversionTest, AnOpeningsBackupWithoutAPlaceForItsListIsTold) {
    defaults().setObject(Value(true), "kPreferencesAutomaticallyBackup");
    const fs::path package = work_ / "Current.tqbx";
    writeOlderPackage(package, CBMovieModel::kModelVersion, {{{"Title", Value("Now")}}},
                      CBApplication::databaseVersion());
    // A backup made first: a failure is told once until one works again.
    openAndLoad(package)->close();
    ASSERT_EQ(namesIn(work_ / "Backup").size(), 1u);
    while (platform::MainQueue::processPending()) {}
    ASSERT_TRUE(messages_->alerts().empty());

    // The program's data folder, which holds the list of backups, cannot be made: a file stands in its place.
    const std::string support = *NSFileManagerAdditions::applicationSupportDirectory();
    fs::remove_all(support);
    ASSERT_TRUE(testsupport::writeFile(support, "not a folder"));
    messages_->acceptAlertsByDefault();
    CBDocument* document = openAndLoad(package);
    ASSERT_NE(document, nullptr);
    while (platform::MainQueue::processPending()) {}
    std::vector<CBAlert> told = messages_->alerts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].informativeText.find("\"Current\""), std::string::npos) << told[0].informativeText;
    EXPECT_NE(told[0].informativeText.find("list of backups"), std::string::npos) << told[0].informativeText;
    document->close();
    fs::remove(support);
}

}  // namespace
}  // namespace trovex
