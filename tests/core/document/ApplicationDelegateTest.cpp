/*
 * Checks what the application delegate decides and passes on: the order in which its tables are
 * built, the answers that differ between the base and the movie delegate, the settings behind
 * downloads, covers and index numbers, and the addresses and texts it forms. Tests make their
 * delegates as locals over the fixture's application and the shared user defaults. The tables need
 * init before they answer, and the role captions need awakeFromNib as well. For some settings an
 * open document comes before the user defaults. Many tests run a table of cases and set the state
 * anew in each round.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScriptedMessageService.h"

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/Exception.h"
#include "platform/NamedOperations.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex {
namespace {

using documenttest::FakeDocument;
using platform::UserDefaults;
using platform::Value;

// Movie rows that note which table each builder asked for, in order.
class RecordingRows : public CBMovieRegistryRows {
public:
    // Mutable because the row methods are const yet have to record the call.
    mutable std::vector<std::string> calls;

// Each override notes its own name, spelled as in the method, and then returns the real rows, so
// the delegate works as usual while the order of calls is kept. A table without a line here would
// be built unrecorded.
#define TROVEX_RECORD(Type, method)             \
    std::vector<Type> method() const override { \
        calls.push_back(#method);               \
        return CBMovieRegistryRows::method();   \
    }
    TROVEX_RECORD(CBTransientMetadata, transientRows)
    TROVEX_RECORD(CBProxyMetadata, proxyRows)
    TROVEX_RECORD(CBFolderMetadata, folderRows)
    TROVEX_RECORD(CBTableColumnMetadata, tableColumnRows)
    TROVEX_RECORD(CBXMLParsingMetadata, xmlParsingRows)
    TROVEX_RECORD(CBLookupExportMetadata, lookupExportRows)
    TROVEX_RECORD(CBCollectibleExportMetadata, collectibleExportRows)
    TROVEX_RECORD(CBSyncItemMetadata, syncItemRows)
    TROVEX_RECORD(CBXMLImportImageMetadata, xmlImportImageRows)
    TROVEX_RECORD(CBEditLookupMetadata, editLookupRows)
    TROVEX_RECORD(CBFieldDefaultMetadata, fieldDefaultRows)
    TROVEX_RECORD(CBUpdateFilesMetadata, updateFilesRows)
    TROVEX_RECORD(CBUpdateFilesColumnMetadata, updateFilesColumnRows)
    TROVEX_RECORD(CBQuickSearchFieldsMetadata, quickSearchFieldsRows)
    TROVEX_RECORD(CBFieldNameMetadata, fieldNameRows)
#undef TROVEX_RECORD
};

class ApplicationDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are stored process-wide, so each test begins with a cleared set; several tests
        // rely on a key being unset.
        documenttest::freshDefaults();
        work_ = std::filesystem::path(std::getenv("HOME")) / "work" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
    }

    std::filesystem::path work_;
    CBApplication application_{"3.1.0"};
    UserDefaults& defaults_ = UserDefaults::standard();
};

// The tables are asked for in one fixed order at init and a single time, however often init runs.
// The field names wait for awakeFromNib, which is guarded against a second run in the same way.
TEST_F(ApplicationDelegateTest, BuildsEveryRegistryOnceInTheFixedOrderThenFieldNamesAtAwake) {
    auto rows = std::make_shared<RecordingRows>();
    CBMovieApplicationDelegate delegate(rows, application_);
    EXPECT_TRUE(rows->calls.empty());  // nothing is built before init

    delegate.init();
    const std::vector<std::string> order = {"transientRows",
                                            "proxyRows",
                                            "folderRows",
                                            "tableColumnRows",
                                            "xmlParsingRows",
                                            "lookupExportRows",
                                            "collectibleExportRows",
                                            "syncItemRows",
                                            "xmlImportImageRows",
                                            "editLookupRows",
                                            "fieldDefaultRows",
                                            "updateFilesRows",
                                            "updateFilesColumnRows",
                                            "quickSearchFieldsRows"};
    EXPECT_EQ(rows->calls, order);

    delegate.init();
    EXPECT_EQ(rows->calls, order);  // never built again

    delegate.awakeFromNib();
    delegate.awakeFromNib();
    // Comparing with the whole list shows both that the names came last and that neither repeated
    // call asked for a table again.
    std::vector<std::string> withNames = order;
    withNames.push_back("fieldNameRows");
    EXPECT_EQ(rows->calls, withNames);

    // The registries answer from the product's rows.
    EXPECT_FALSE(CBFolderMetadataIsNull(delegate.registries().folderMetadataForKey("Genre")));
    // The caption of a role comes from the field names, so this answer needs awakeFromNib as well
    // as init.
    EXPECT_EQ(delegate.roleForRoleID(1), "Director");
    EXPECT_TRUE(delegate.userDefinedFields().empty());
}

// The model finds the tables through a static pointer that init sets and that is cleared when the
// delegate is destroyed. Without the clearing, the pointer would lead to a destroyed object after
// the inner block.
TEST_F(ApplicationDelegateTest, TheModelLoadsThroughTheRegistriesOnceTheyAreBuilt) {
    {
        CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application_);
        EXPECT_EQ(CBModelEnvironment::registries(), nullptr);
        delegate.init();
        ASSERT_EQ(CBModelEnvironment::registries(), &delegate.registries());
        EXPECT_EQ(CBModelEnvironment::registries()->xmlParsingForType(CBQueryType::Loaner)->size(), 6u);
    }
    EXPECT_EQ(CBModelEnvironment::registries(), nullptr);
}

// Two hooks in the model environment lead to the delegate: the query type is stored in it, and the
// folder for covers is asked from it.
TEST_F(ApplicationDelegateTest, OnlineResultsRecordTheirQueryTypeAndStoreCoversThroughTheDelegate) {
    const std::string external = (work_ / "My Covers").string();
    {
        CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application_);
        delegate.init();
        CBModelEnvironment::setCurrentQueryType(CBQueryType::Update);
        EXPECT_EQ(delegate.currentQueryType(), CBQueryType::Update);

        // Without a database and with internal storage covers have nowhere to go.
        EXPECT_EQ(CBModelEnvironment::imageStorage(), std::nullopt);
        // Value 2 together with a folder name moves covers out of the database; the folder is then
        // made on demand.
        defaults_.setObject(Value(2), "kPreferencesSaveImageIn");
        defaults_.setObject(Value(external), "kPreferencesSaveImageFolder");
        std::optional<CBModelEnvironment::ImageStorage> storage = CBModelEnvironment::imageStorage();
        ASSERT_TRUE(storage.has_value());
        EXPECT_EQ(storage->directory, external);
        EXPECT_FALSE(storage->internal);
        EXPECT_TRUE(std::filesystem::is_directory(external));
        delegate.setCurrentQueryType(CBQueryType{0});
    }
    // The seams leave with the delegate.
    CBModelEnvironment::setCurrentQueryType(CBQueryType::Add);
    // With no delegate behind the hook, setting Add has no effect and reading gives the zero type.
    EXPECT_EQ(CBModelEnvironment::currentQueryType(), CBQueryType{0});
}

// The query type is kept per thread: an import on a second thread starts at zero although this
// thread is at Add, and its own setting of ImportFile does not reach this thread. Work moved to
// another thread must therefore set the type there.
TEST_F(ApplicationDelegateTest, ALoadsQueryTypeHoldsForItsOwnThreadOnly) {
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application_);
    delegate.setCurrentQueryType(CBQueryType::Add);
    CBQueryType seenByImport{};
    std::thread import([&] {
        seenByImport = delegate.currentQueryType();
        delegate.setCurrentQueryType(CBQueryType::ImportFile);
    });
    import.join();
    EXPECT_EQ(seenByImport, CBQueryType{0});
    EXPECT_EQ(delegate.currentQueryType(), CBQueryType::Add);
    delegate.setCurrentQueryType(CBQueryType{0});
}

// The application keeps the first delegate made for it and ignores the second. The locals are
// destroyed in reverse order, so the second goes first, and the application's pointer is empty
// once the first has gone too.
TEST_F(ApplicationDelegateTest, TheFirstDelegateBecomesTheApplicationsDelegate) {
    {
        CBMovieApplicationDelegate first(std::make_shared<CBMovieRegistryRows>(), application_);
        CBMovieApplicationDelegate second(std::make_shared<CBMovieRegistryRows>(), application_);
        EXPECT_EQ(application_.delegate(), &first);
    }
    EXPECT_EQ(application_.delegate(), nullptr);
}

// Questions with a fixed answer work on a delegate that has not run init, since they do not read
// the tables.
TEST_F(ApplicationDelegateTest, MovieAnswersTheProductQuestions) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    // Pairs of the answer got and the answer wanted. The calls run while the list is built, so one
    // that raised an exception would end the test before the loop.
    const std::vector<std::pair<std::string, std::string>> answers = {
        {d.applicationName(), "Movie"},
        {d.applicationLongName(), "Movie Trovex"},
        {d.applicationSupportFolderName(), "Movie Trovex"},
        {d.keyPathForCollectible(), "Movie"},
        {d.keyPathForCollectibles(), "Movies"},
        {d.collectibleEntityName(), "Movie"},
        {d.syncCollectibleEntityName(), "SyncMovie"},
        {d.collectibleName(), "Movie"},
        {d.currentCollectiblesName(), "Movies"},
        {d.collectiblesName(), "Movies"},
        {d.kwoExportWindowTitle(), "Export to KWO Movies Mobile Application"},
        {d.manualPath(), "movie"},
        {d.baseXMLTag(), "movie"},
        {d.databaseFileExtension(), "tqbx"},
        {d.dbBarcodeField(), "UPC"},
        {d.zipExportFileName(), "kwomoviesdata.zip"},
        {d.txtRecordTypeString(), "movie"},
        {d.mobileAppURLTitle(), "What is KWO Movies?"},
        {d.getNameForTableViewType(1), "Movie"},
        {d.getNameForTableViewType(2), ""},
        {CBApplicationDelegate::collectibleArticle(), "a"},
        {CBApplicationDelegate::barcodeFieldName(), "Barcode"},
        {CBApplicationDelegate::tableViewTypes(), "1"},
    };
    for (const auto& [got, want] : answers) EXPECT_EQ(got, want);
    EXPECT_EQ(d.queryTypeForConnectXML(), CBQueryType::CloudItem);
    EXPECT_EQ(d.submitProtocolVersionApp(), 120);
    EXPECT_EQ(d.dataSetVersion(), 6);
    EXPECT_EQ(d.connectRevision(), 1);
    EXPECT_EQ(d.existKeysForType(CBQueryType::PersonWithImage), std::vector<std::string>{"addDisplayName"});
    EXPECT_EQ(d.existKeysForType(CBQueryType::Loaner), std::vector<std::string>{"addLoanerDisplayName"});
    EXPECT_EQ(d.existKeysForType(CBQueryType::Person), std::vector<std::string>{"addDisplayName"});
    // A type without keys gives no list at all, which is a different answer from an empty list.
    EXPECT_FALSE(d.existKeysForType(static_cast<CBQueryType>(44)));
    EXPECT_EQ(d.syncCollectibleClass(), platform::classNamed("CBSyncMovie"));
}

// The base stands for no product. Names, key paths, roles and the sync address must come from a
// subclass, and the base raises an exception for them; a few other questions, such as the list of
// all roles, return nothing instead.
TEST_F(ApplicationDelegateTest, TheBaseRaisesAbstractMethodForProductQuestions) {
    CBApplicationDelegate base(std::make_shared<CBMovieRegistryRows>(), application_);
    try {
        base.applicationName();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "AbstractMethod");
        // The text names the class and the method, so a forgotten override can be found from the
        // message alone.
        EXPECT_EQ(e.reason(), "!!!!!!!!!!!!!!!!!!!! -[CBApplicationDelegate applicationName] is an abstract method");
    }
    EXPECT_THROW(base.applicationSupportFolderName(), platform::Exception);
    EXPECT_THROW(base.keyPathForCollectible(), platform::Exception);
    EXPECT_THROW(base.keyPathForCollectibles(), platform::Exception);
    EXPECT_THROW(base.roleIdentifierForRoleID(1), platform::Exception);
    EXPECT_THROW(base.roleForRoleID(1), platform::Exception);
    EXPECT_THROW(base.roleIDForRole("dfActor"), platform::Exception);
    EXPECT_THROW(base.cloudSyncURL(), platform::Exception);
    EXPECT_FALSE(base.AllRoles());
    EXPECT_FALSE(base.existKeysForType(CBQueryType::PersonWithImage));
    EXPECT_EQ(base.connectRevision(), 1);
}

// The base cannot make a document and raises the same kind of exception as for its other product
// questions; the movie delegate makes a CBMovieDocument bound to the application it was given.
TEST_F(ApplicationDelegateTest, NewDocumentsComeFromTheProduct) {
    CBApplicationDelegate base(std::make_shared<CBMovieRegistryRows>(), application_);
    try {
        base.createDocument();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "AbstractMethod");
        EXPECT_EQ(e.reason(), "!!!!!!!!!!!!!!!!!!!! -[CBApplicationDelegate createDocument:] is an abstract method");
    }
    CBMovieApplicationDelegate movie(std::make_shared<CBMovieRegistryRows>(), application_);
    std::shared_ptr<CBDocument> document = movie.createDocument();
    ASSERT_NE(dynamic_cast<CBMovieDocument*>(document.get()), nullptr);
    EXPECT_EQ(&document->application(), &application_);
    EXPECT_FALSE(document->fileURL().has_value());
    EXPECT_EQ(application_.mainWindowDocument(), nullptr);  // made, not opened
    EXPECT_NE(movie.createDocument(), document);
}

// Web pages and the scanner search are reached through static handlers, so the base and the movie
// delegate share them. A report becomes a page address; the flag picks the missing report when
// true and the detail report when false.
TEST_F(ApplicationDelegateTest, CommandsOfOtherSubsystemsGoThroughTheirSeams) {
    CBApplicationDelegate base(std::make_shared<CBMovieRegistryRows>(), application_);
    CBMovieApplicationDelegate movie(std::make_shared<CBMovieRegistryRows>(), application_);
    std::vector<std::string> opened;
    int searches = 0;
    // The handlers refer to locals of this test and must be taken out before it returns.
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });
    CBApplicationDelegate::setScannerFinder([&] { ++searches; });

    base.reportToCoreWithQueryString({"movie", {{"movieid", "1"}, {"mediaid", "2"}}}, false);  // the base: nothing
    movie.reportToCoreWithQueryString({"movie", {{"movieid", "12"}, {"mediaid", "3"}}}, false);
    // Escaping works on the UTF-8 bytes: é becomes %C3%A9, the space %20 and the number sign %23,
    // which unescaped would begin the address's fragment. The empty value keeps its name, as
    // imdbnr=.
    movie.reportToCoreWithQueryString({"movie", {{"title", "Amélie #2"}, {"imdbnr", ""}}}, true);
    movie.reportToCoreWithQueryString({"barcode", {{"barcode", "0123 4"}, {"title", ""}, {"imdbnr", "0"}}}, true);
    // Each value is escaped on its own: a title's "&" and "=" stay in the title, a "%" is not read as an escape.
    movie.reportToCoreWithQueryString({"movie", {{"title", "Salt & Pepper = 100%"}, {"imdbnr", "tt1"}}}, true);
    const std::string host =
        CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::OnlineDatabase);
    // Four addresses from five reports, because the base ignored the first. The fields keep the
    // order in which they were given.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          host + "/movies/report/detail/movie?movieid=12&mediaid=3",
                          host + "/movies/report/missing/movie?title=Am%C3%A9lie%20%232&imdbnr=",
                          host + "/movies/report/missing/barcode?barcode=0123%204&title=&imdbnr=0",
                          host + "/movies/report/missing/movie?title=Salt%20%26%20Pepper%20%3D%20100%25&imdbnr=tt1",
                      }));
    movie.findScanner();
    base.findScanner();
    EXPECT_EQ(searches, 2);

    // Without the subsystems nothing happens.
    CBApplicationDelegate::setWebPageOpener(nullptr);
    CBApplicationDelegate::setScannerFinder(nullptr);
    // With the handlers gone, both commands return quietly and the counts stay at four and two.
    movie.reportToCoreWithQueryString({"movie", {{"movieid", "12"}, {"mediaid", "3"}}}, false);
    movie.findScanner();
    EXPECT_EQ(opened.size(), 4u);
    EXPECT_EQ(searches, 2);

    // The base's empty answers.
    EXPECT_EQ(movie.templateFormatIcons("DVD"), std::nullopt);
}

// The message goes into the informative text and the title stays empty. The answer is queued
// beforehand because the alert is shown during the call.
TEST_F(ApplicationDelegateTest, AlertsGoToTheMessageServiceWithoutTitle) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    testsupport::ScriptedMessageService messages;
    messages.answerAlert(0);
    d.showAlertWithMsg("Cover uploaded successfully.");
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts()[0].title, "");
    EXPECT_EQ(messages.alerts()[0].informativeText, "Cover uploaded successfully.");
}

TEST_F(ApplicationDelegateTest, SaveErrorTextListsEveryValidationError) {
    auto refusal = [](std::string text) { return platform::StoreError(platform::StoreError::Validation, text); };
    const platform::StoreError several(CBApplicationDelegate::kMultipleValidationErrorsCode, "Several errors.");
    struct Case {
        const char* what;
        platform::StoreError error;
        std::vector<platform::StoreError> details;
        std::string text;
    };
    // The list form needs both the right domain and the code for several errors. Three details
    // give the count, then one text per line, the first directly after the hyphen. With no details
    // the heading still comes, with 0. The Import error shows its own text although a detail is
    // passed.
    const std::vector<Case> cases = {
        {"three validation errors",
         several,
         {refusal("Title is missing."), refusal("Rating is too large."), refusal("Year is too small.")},
         "There are 3 validation errors:-Title is missing.\nRating is too large.\nYear is too small.\n"},
        {"none listed", several, {}, "There are 0 validation errors:-"},
        {"a single refusal", refusal("Title is missing."), {}, "Title is missing."},
        {"the code in another domain",
         platform::StoreError("Import", 1560, "The file is broken."),
         {refusal("Title is missing.")},
         "The file is broken."},
        {"a store failure", platform::StoreError(platform::StoreError::SQLite, "disk I/O error"), {}, "disk I/O error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBApplicationDelegate::detailedErrorString(c.error, c.details), c.text) << c.what;
}

// A role has a number, an identifier and a caption, which need not resemble each other: role 4 is
// dfCamera with the caption Cinematography. For that reason dfCinematography is not found.
TEST_F(ApplicationDelegateTest, CrewRolesTranslateBetweenIDsIdentifiersAndCaptions) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    d.init();
    d.awakeFromNib();
    EXPECT_EQ(d.roleIdentifierForRoleID(4), "dfCamera");
    EXPECT_EQ(d.roleIdentifierPrefForRoleID(5), "dfMusician");
    // Numbers outside 1 to 8 give the text Unknown, not an empty answer.
    EXPECT_EQ(d.roleIdentifierForRoleID(0), "Unknown");
    EXPECT_EQ(d.roleIdentifierForRoleID(9), "Unknown");
    EXPECT_EQ(d.roleForRoleID(9), "Unknown");
    EXPECT_EQ(d.roleIDForRole("DFACTOR"), 8);
    EXPECT_EQ(d.roleIDForRole("dfCamera"), 4);
    EXPECT_FALSE(d.roleIDForRole("dfCinematography"));
    // In the order of the role numbers, so the entry at index 3 is role 4.
    const std::vector<std::string> captions = {"Director", "Producer",      "Writer",        "Cinematography",
                                               "Musician", "User Credit 1", "User Credit 2", "Actor"};
    EXPECT_EQ(d.AllRoles(), captions);
}

// The load's query type picks which of the two settings counts; the other is ignored. An update
// with download 2 and update 0 takes nothing, and one with download 0 and update 2 replaces the
// old value.
TEST_F(ApplicationDelegateTest, ShouldDownloadFollowsTheSettingOfTheQueryType) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    struct Case {
        CBQueryType queryType;
        int64_t download;  // -1: not set
        int64_t update;
        Value current;
        bool expected;
    };
    // Under update setting 1, null, an empty string and an empty array count as an empty field,
    // while the number 7 does not. With its setting unset, neither an add nor an update takes the
    // field. A download setting of 3 is refused too.
    const std::vector<Case> cases = {
        // Updates read the update setting: 0 never, 1 only into an empty field, other values always.
        {CBQueryType::Update, 2, 0, Value(), false},
        {CBQueryType::Update, 2, 0, Value("old"), false},
        {CBQueryType::Update, 0, 1, Value(), true},
        {CBQueryType::Update, 0, 1, Value(""), true},
        {CBQueryType::Update, 0, 1, Value("old"), false},
        {CBQueryType::Update, 0, 1, Value(7), false},
        {CBQueryType::Update, 0, 1, Value::emptyArray(), true},
        {CBQueryType::Update, 0, 2, Value("old"), true},
        {CBQueryType::Update, 0, 3, Value("old"), true},
        {CBQueryType::Update, 0, -1, Value(), false},
        // Adds read the download setting: 1 or 2 take the field.
        {CBQueryType::Add, 0, 2, Value(), false},
        {CBQueryType::Add, 1, 0, Value("old"), true},
        {CBQueryType::Add, 2, 0, Value(), true},
        {CBQueryType::Add, 3, 2, Value(), false},
        {CBQueryType::Add, -1, 2, Value(), false},
        // Every other load takes everything.
        {CBQueryType::ImportFile, 0, 0, Value("old"), true},
        {CBQueryType::CloudItem, 0, 0, Value(), true},
        {CBQueryType{}, -1, -1, Value(), true},
    };
    for (const Case& c : cases) {
        // Both keys are removed first, so that -1 really leaves a setting unset and no value stays
        // from the row before.
        defaults_.removeObjectForKey("kTestDownload");
        defaults_.removeObjectForKey("kTestUpdate");
        if (c.download >= 0) defaults_.setObject(Value(c.download), "kTestDownload");
        if (c.update >= 0) defaults_.setObject(Value(c.update), "kTestUpdate");
        EXPECT_EQ(d.shouldDownload("kTestDownload", "kTestUpdate", c.current, c.queryType), c.expected)
            << "type " << static_cast<int>(c.queryType) << " download " << c.download << " update " << c.update
            << " current " << c.current.description();
    }
}

// An update with the setting at 2 is the one combination here that may change objects already
// there; 1, which lets an update fill an empty field, is not enough.
TEST_F(ApplicationDelegateTest, ModifyingExistingObjectsNeedsAnUpdateWithReplace) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    struct Case {
        CBQueryType queryType;
        int64_t update;
        bool expected;
    };
    const std::vector<Case> cases = {{CBQueryType::Update, 2, true},
                                     {CBQueryType::Update, 1, false},
                                     {CBQueryType::Update, 0, false},
                                     {CBQueryType::Add, 2, false},
                                     {CBQueryType::ImportFile, 2, false}};
    for (const Case& c : cases) {
        defaults_.setObject(Value(c.update), "kSearchPreferencesUpdateCast");
        // This question reads the type from the delegate, where shouldDownload gets it as an
        // argument, so the type must be set on the same thread first.
        d.setCurrentQueryType(c.queryType);
        EXPECT_EQ(d.currentQueryType(), c.queryType);
        EXPECT_EQ(d.shouldModifyExistingObjects("kSearchPreferencesUpdateCast"), c.expected)
            << static_cast<int>(c.queryType) << " " << c.update;
    }
}

// Covers go to the user's folder when the setting is 2 and a folder is given, and otherwise to the
// open database's own image folder. Without either there is no directory, and covers cannot be
// processed.
TEST_F(ApplicationDelegateTest, ImageStorageDecisions) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    const std::string internal = (work_ / "Collection.tqbx" / "Images").string();
    const std::string external = (work_ / "My Covers" / "deep").string();
    const std::string fileInTheWay = (work_ / "a file").string();
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the cases run.
    std::ofstream(fileInTheWay) << "x";
    auto document = std::make_shared<FakeDocument>(application_, internal);

    struct Case {
        const char* what;
        bool documentOpen;
        int64_t saveIn;      // -1: not set
        const char* folder;  // nullptr: not set
        bool internalStorage;
        // No value means there is nowhere to put covers; a path that cannot be used is still
        // reported.
        std::optional<std::string> directory;
        bool canProcess;
        std::string createdFolder;
    };
    // The last two rows fail for different reasons: the first of them has no directory at all, the
    // second reports its path but finds a plain file there where a folder is needed.
    const std::vector<Case> cases = {
        {"nothing set, database open", true, -1, nullptr, true, internal, true, internal},
        {"setting 2 with an empty folder stays internal", true, 2, "", true, internal, true, internal},
        {"setting 1 ignores the folder", true, 1, external.c_str(), true, internal, true, internal},
        {"setting 2 with a folder is external", true, 2, external.c_str(), false, external, true, external},
        {"external works without a database", false, 2, external.c_str(), false, external, true, external},
        {"internal without a database has nowhere to go", false, 1, nullptr, true, std::nullopt, false, ""},
        {"a file in the way", true, 2, fileInTheWay.c_str(), false, fileInTheWay, false, ""},
    };
    for (const Case& c : cases) {
        // Both folders are deleted so that one found at the end of the round was made in this
        // round.
        std::filesystem::remove_all(internal);
        std::filesystem::remove_all(work_ / "My Covers");
        // The document is taken off and put back only where the row asks for it, so a row does not
        // inherit an open database.
        application_.removeDocument(document.get());
        if (c.documentOpen) application_.addDocument(document);
        defaults_.removeObjectForKey("kPreferencesSaveImageIn");
        defaults_.removeObjectForKey("kPreferencesSaveImageFolder");
        if (c.saveIn >= 0) defaults_.setObject(Value(c.saveIn), "kPreferencesSaveImageIn");
        if (c.folder) defaults_.setObject(Value(c.folder), "kPreferencesSaveImageFolder");

        EXPECT_EQ(d.isImageStorageInternal(), c.internalStorage) << c.what;
        EXPECT_EQ(d.imageStorageDirectory(), c.directory) << c.what;
        EXPECT_EQ(d.canProcessCovers(), c.canProcess) << c.what;
        if (!c.createdFolder.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(c.createdFolder)) << c.what;
        }
    }
    application_.removeDocument(document.get());
}

// The directory is answered as the user typed it, with the tilde, while creating the folder
// expands it to the home folder. Code that uses the answer as a path has to expand it first.
TEST_F(ApplicationDelegateTest, ImageFolderWithTildeIsExpandedWhenCreated) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    defaults_.setObject(Value(2), "kPreferencesSaveImageIn");
    defaults_.setObject(Value("~/Tilde Covers"), "kPreferencesSaveImageFolder");
    EXPECT_EQ(d.imageStorageDirectory(), "~/Tilde Covers");  // as stored
    EXPECT_TRUE(d.canProcessCovers());
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::getenv("HOME")) / "Tilde Covers"));
}

// Reading asks the open document first and falls back to the user default; writing goes to the
// document when one is open and to the user default otherwise. So 120 stays in the defaults while
// the open database holds 7.
TEST_F(ApplicationDelegateTest, IndexNumbersLiveInTheDatabaseWhenOneIsOpen) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    d.setCurrentIndexNumber(120);
    EXPECT_EQ(defaults_.integerForKey("kPreferencesIndexNumber"), 120);
    EXPECT_EQ(d.currentIndexNumber(), 120);
    d.setAutoIncrementIndexNumber(true);
    EXPECT_TRUE(defaults_.boolForKey("kPreferencesAutoIncrementIndexNumber"));

    auto document = std::make_shared<FakeDocument>(application_, (work_ / "Images").string());
    application_.addDocument(document);
    EXPECT_EQ(d.currentIndexNumber(), 120);  // the user default shows through
    EXPECT_TRUE(d.autoIncrementIndexNumber());
    d.setCurrentIndexNumber(7);
    d.setAutoIncrementIndexNumber(false);
    EXPECT_EQ(document->documentValue("kPreferencesIndexNumber"), Value(7));
    EXPECT_EQ(d.currentIndexNumber(), 7);
    EXPECT_FALSE(d.autoIncrementIndexNumber());
    EXPECT_EQ(defaults_.integerForKey("kPreferencesIndexNumber"), 120);  // the user default is untouched
    EXPECT_TRUE(defaults_.boolForKey("kPreferencesAutoIncrementIndexNumber"));
    application_.removeDocument(document.get());
    // Once the document is gone, the true from the user defaults is back, although the document
    // held false.
    EXPECT_TRUE(d.autoIncrementIndexNumber());
}

// The choice belongs to the open database: its application preference wins over its plain
// preference, and with neither the key is Title. Notes in the user defaults has no effect without
// a document.
TEST_F(ApplicationDelegateTest, QuickSearchFieldIsTheOpenDatabasesApplicationPreference) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    d.init();
    const char* key = "kPreferencesQuickSearchField";
    defaults_.setObject(Value("Notes"), key);
    EXPECT_EQ(d.registries().quickSearchColumnKey(), "Title");  // no database open: the any-field key

    auto document = std::make_shared<FakeDocument>(application_, (work_ / "Images").string());
    application_.addDocument(document);
    defaults_.removeObjectForKey(key);
    EXPECT_EQ(d.registries().quickSearchColumnKey(), "Title");  // nothing chosen
    document->setPreference(Value("UPC"), key);
    EXPECT_EQ(d.registries().quickSearchColumnKey(), "UPC");
    // UPC stays stored as the plain preference, so the change to Plot shows which of the two has
    // priority.
    document->setApplicationPreference(Value("Plot"), key);
    EXPECT_EQ(d.registries().quickSearchColumnKey(), "Plot");

    application_.removeDocument(document.get());
    EXPECT_EQ(d.registries().quickSearchColumnKey(), "Title");
}

TEST_F(ApplicationDelegateTest, SmallTablesOfTheBase) {
    // The index is the status and the entry its rank. Status 2 has rank 0 and so comes first in
    // ascending order, followed by 0, 1, 3 and 4.
    const int32_t ranks[] = {1, 2, 0, 3, 4};
    for (int status = 0; status <= 4; ++status) {
        EXPECT_EQ(CBApplicationDelegate::rankForCollectionStatus(status), ranks[status]);
        EXPECT_EQ(CBApplicationDelegate::collectionStatusForRank(ranks[status]), status);
    }
    // An unknown status gives rank -1, whereas an unknown rank falls back to status 2.
    EXPECT_EQ(CBApplicationDelegate::rankForCollectionStatus(5), -1);
    EXPECT_EQ(CBApplicationDelegate::rankForCollectionStatus(-1), -1);
    EXPECT_EQ(CBApplicationDelegate::collectionStatusForRank(7), 2);

    const auto& links = CBApplicationDelegate::localLinkTypes();
    EXPECT_EQ(links.size(), 3u);
    EXPECT_EQ(links.at("Movie File"), 2);
    EXPECT_EQ(links.at("Image File"), 1);
    EXPECT_EQ(links.at("Others"), 0);

    struct Version {
        std::optional<std::string> text;
        bool sierra, elCapitan;
    };
    // The minor number must be above the limit, not equal to it: 10.11.6 passes 10 but fails 11.
    // Version 11.2 fails both, since its minor number is 2. A missing minor number or no version
    // gives false.
    for (const Version& v : std::vector<Version>{{"10.15.7", true, true},
                                                 {"10.11.6", false, true},
                                                 {"11.2", false, false},
                                                 {"10", false, false},
                                                 {std::nullopt, false, false}}) {
        EXPECT_EQ(CBApplicationDelegate::systemVersionMinorAbove(v.text, 11), v.sierra) << v.text.value_or("none");
        EXPECT_EQ(CBApplicationDelegate::systemVersionMinorAbove(v.text, 10), v.elCapitan) << v.text.value_or("none");
    }
}

// Unset switches read as off, and an on switch may be stored as a Boolean or as the number 1.
TEST_F(ApplicationDelegateTest, ReadSeenSettingsComeFromTheUserDefaults) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    EXPECT_FALSE(d.ratingChangesReadSeenIt());
    EXPECT_FALSE(d.readItSeenItChangesDate());
    defaults_.setObject(Value(true), "kPreferencesRatingChangesReadSeenIt");
    defaults_.setObject(Value(1), "kPreferencesReadItSeenItChangesDate");
    EXPECT_TRUE(d.ratingChangesReadSeenIt());
    EXPECT_TRUE(d.readItSeenItChangesDate());
}

// Hosts can be replaced by a setting while the paths are fixed. One host is given with a closing
// slash and one without, and the addresses have a single slash before the path in either case.
TEST_F(ApplicationDelegateTest, WebAddressesHaveFixedPathsOnReplaceableHosts) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    using S = CBMovieApplicationDelegate::Service;
    defaults_.setObject(Value("http://127.0.0.1:8080/"),
                        CBMovieApplicationDelegate::serviceHostPreferenceKey(S::OnlineDatabase));
    defaults_.setObject(Value("http://127.0.0.1:9090"),
                        CBMovieApplicationDelegate::serviceHostPreferenceKey(S::CloudSync));
    EXPECT_EQ(d.submitURL(), "http://127.0.0.1:8080/xml/movies/submit.php");
    EXPECT_EQ(d.missingBarcodeURL(), "http://127.0.0.1:8080/xml/movies/missing.php");
    EXPECT_EQ(d.uploadFileURL(), "http://127.0.0.1:8080/xml/movies/uploadfile.php");
    EXPECT_EQ(d.cloudSyncURL(), "http://127.0.0.1:9090/sync/movies");
    // The placeholder is left in the address for the caller to fill.
    EXPECT_EQ(d.myConnectSiteURL(), "http://127.0.0.1:9090/%@/movies");

    const std::string site = CBMovieApplicationDelegate::serviceHost(S::MakerSite);
    EXPECT_EQ(d.mobileAppURLString(), site + "/movie/kwo-movies.php");
    EXPECT_EQ(d.recentUpdatesURLString(), site + "/movie/movie-trovex/whatsnew/macos?key=0&current=3.1.0");
    // Only the ends are compared, so these checks hold for whatever host is in force.
    EXPECT_TRUE(d.connectSyncURL().ends_with("/sync/movies"));
    EXPECT_TRUE(d.connectSiteURL().ends_with("/movies"));
    EXPECT_TRUE(d.imageNotificationURLString().ends_with("/find-cover-notify.php"));
    EXPECT_TRUE(d.kwoCloudSiteURL().ends_with("/"));
}

// The help menus' tags: both tables share the pages up to 53; tag 54 is the help site's account page in one
// and a manual topic in the other; "<collectibles>" becomes the collectibles' name.
TEST_F(ApplicationDelegateTest, HelpTagsOpenTheirManualTopicsOnTheMakersSite) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    using S = CBMovieApplicationDelegate::Service;
    // The two sites get different ports, so an address shows which one a tag leads to.
    defaults_.setObject(Value("http://127.0.0.1:7070"),
                        CBMovieApplicationDelegate::serviceHostPreferenceKey(S::MakerSite));
    defaults_.setObject(Value("http://127.0.0.1:7171"),
                        CBMovieApplicationDelegate::serviceHostPreferenceKey(S::HelpSite));
    const std::string topic = "http://127.0.0.1:7070/movie/movie-trovex/manual/macos/topic/";
    // The tables end at different tags: 55 has no page in the first, while the second still has
    // one for 58. A tag outside its table, a negative one included, gives no address.
    struct Case {
        int64_t tag;
        bool manual;
        std::optional<std::string> url;
    } cases[] = {
        {0, false, topic + "index.html"},
        {2, true, topic + "gs_install.html"},
        {39, false, topic + "export-kwomovies.html"},
        {48, false, topic + "loan-manager.html#loan"},
        {54, false, "http://127.0.0.1:7171/account"},
        {54, true, topic + "sync-2-0"},
        {58, true, topic + "folders"},
        {55, false, std::nullopt},
        {59, true, std::nullopt},
        {-1, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.helpPageURL(c.tag, c.manual), c.url) << c.tag << (c.manual ? " manual" : "");
    // The dots of version 3.1.0 become underscores in this address.
    EXPECT_EQ(d.websiteURL(), "http://127.0.0.1:7070/?from=3_1_0");
    EXPECT_EQ(d.customerSupportURL(), "http://127.0.0.1:7070/movie/support.php");

    std::vector<std::string> opened;
    // The opener refers to the local list and is taken out again before the list goes.
    CBApplicationDelegate::setWebPageOpener([&opened](const std::string& url) { opened.push_back(url); });
    d.showHelp(7);
    d.showHelpManula(59);  // no page: nothing opens
    d.website();
    d.support();
    CBApplicationDelegate::setWebPageOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{topic + "addmanual.html", d.websiteURL(), d.customerSupportURL()}));
}

// Init writes the template choices and sets a marker that the preview upgrade has been done. A
// later run leaves the template names the user has chosen alone.
TEST_F(ApplicationDelegateTest, InitStoresTheTemplateDefaultsOnce) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    d.init();
    EXPECT_EQ(defaults_.stringForKey("kPreferencesDefaultPreviewTemplate"), "Vozuze Compact");
    EXPECT_EQ(defaults_.stringForKey("kPreferencesDefaultPreviewTemplateVariant"), "Light");
    EXPECT_TRUE(defaults_.boolForKey("kPreferencesDefaultVozuzePreviewAlreadyUpgraded"));
    EXPECT_EQ(defaults_.stringForKey("kPreferencesDefaultDetailTemplate"), "Flex");
    EXPECT_EQ(defaults_.stringForKey("kPreferencesDefaultDetailTemplateVariant"), "Dark");

    // After the upgrade the user's own choices stay.
    defaults_.setObject(Value("Mine"), "kPreferencesDefaultPreviewTemplate");
    defaults_.setObject(Value("Blue"), "kPreferencesDefaultDetailTemplateVariant");
    defaults_.setObject(Value("Other"), "kPreferencesDefaultDetailTemplate");
    d.setupDefaults();
    EXPECT_EQ(defaults_.stringForKey("kPreferencesDefaultPreviewTemplate"), "Mine");
    EXPECT_EQ(defaults_.stringForKey("kPreferencesDefaultDetailTemplate"), "Other");
}

// Captions changed during the session are written out when the program quits. Field 402 holds the
// caption of role 1, so the new word is also what the role is called.
TEST_F(ApplicationDelegateTest, QuitWritesTheFieldCaptions) {
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    d.init();
    d.awakeFromNib();
    ASSERT_TRUE(d.registries().setFieldNameMetadataForKey("402", "Regie"));
    std::optional<std::string> path = d.registries().captionsFilePath();
    ASSERT_TRUE(path);
    // Deleted first, so the file read back below must have been written by the quit.
    std::filesystem::remove(*path);
    d.applicationWillTerminate();
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(*path);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value.objectForKey("402"), Value("Regie"));
    EXPECT_EQ(d.roleForRoleID(1), "Regie");

    // A captions file that cannot be written does not stop the quit.
    d.registries().setCaptionsFilePath((work_ / "missing folder" / "x" / "captions.kwo").string());
    std::filesystem::create_directories(work_ / "missing folder");
    // The file x stands where the captions path needs a folder, so the write has to fail, and the
    // quit must still run through.
    std::ofstream(work_ / "missing folder" / "x") << "a file where a folder should be";
    EXPECT_NO_THROW(d.applicationWillTerminate());
}

// Launching registers the defaults list from the resources. The keys are checked for their type as
// well as their presence, because a value of the wrong type would not be what the readers of the
// setting expect.
TEST_F(ApplicationDelegateTest, TheDefaultsListRegistersEverySettingTheModelReads) {
    ASSERT_TRUE(std::filesystem::is_regular_file(CBResources::defaultsListPath())) << CBResources::defaultsListPath();
    CBMovieApplicationDelegate d(std::make_shared<CBMovieRegistryRows>(), application_);
    d.applicationWillFinishLaunching();

    struct Key {
        const char* name;
        Value::Type type;
    };
    const std::vector<Key> keys = {
        {"kPreferencesTitleSort", Value::Type::Array},
        {"kPreferencesCapitalizationMethod", Value::Type::Integer},
        {"kPreferencesCapitalizationExceptions", Value::Type::Array},
        {"kPreferencesShowLastFirstName", Value::Type::Integer},
        {"kPreferencesSortOnPersonDisplayName", Value::Type::Bool},
        {"kPreferencesSaveImageIn", Value::Type::Integer},
        {"kPreferencesSaveImageFolder", Value::Type::String},
        {"kPreferencesTimeFormatHoursMins", Value::Type::Integer},
        {"kPreferencesAutoIncrementIndexNumber", Value::Type::Bool},
        {"kPreferencesFirstLetterField", Value::Type::String},
        {"kFieldDefaultStorageDevice", Value::Type::String},
        {"kFieldDefaultSetPurchaseDate", Value::Type::Bool},
        {"kFieldDefaultSetViewingDate", Value::Type::Bool},
        {"kSearchPreferencesDownloadFrontCover", Value::Type::Integer},
        {"kSearchPreferencesUpdateFrontCover", Value::Type::Integer},
        {"kSearchPreferencesUpdateCast", Value::Type::Integer},
        {"kSearchPreferencesMaxSizeCastCrewActor", Value::Type::Integer},
        {"kSearchPreferencesIncludeLinksFromVantoriaConnect", Value::Type::Integer},
    };
    for (const Key& key : keys) {
        Value v = defaults_.objectForKey(key.name);
        // A missing key shows up as a type mismatch, since no row expects null.
        EXPECT_EQ(v.type(), key.type) << key.name;
    }
    // Every crew role's limit is there, under the names the credit parsers form.
    for (int64_t role = 1; role <= 7; ++role)
        EXPECT_GT(defaults_.integerForKey("kSearchPreferencesMaxSizeCastCrew" +
                                          d.roleIdentifierPrefForRoleID(role).substr(2)),
                  0)
            << role;
    // Article and exception words are lower case, so the capitalisation and sort-title rules see them.
    for (const Value& word : defaults_.arrayForKey("kPreferencesTitleSort").array())
        EXPECT_EQ(word.string(), platform::Text::toLower(word.string()));
    for (const Value& word : defaults_.arrayForKey("kPreferencesCapitalizationExceptions").array())
        EXPECT_EQ(word.string(), platform::Text::toLower(word.string()));
    const int64_t method = defaults_.integerForKey("kPreferencesCapitalizationMethod");
    EXPECT_TRUE(method >= 1 && method <= 6);
    // The one-time upgrade of older trailer settings must not fire on a fresh installation.
    EXPECT_TRUE(defaults_.objectForKey("kSearchPreferencesIncludeTrailerLinks").isNull());

    // A stored value still wins over the list.
    defaults_.setObject(Value(2), "kPreferencesTimeFormatHoursMins");
    EXPECT_EQ(defaults_.integerForKey("kPreferencesTimeFormatHoursMins"), 2);
}

// A list that cannot be read is reported by the status and not by an exception, and the title-sort
// key stays unset.
TEST_F(ApplicationDelegateTest, AMissingDefaultsListRegistersNothing) {
    UserDefaults::Status status =
        CBApplicationDelegate::registerDefaultsList(defaults_, (work_ / "none.plist").string());
    EXPECT_FALSE(status.ok);
    EXPECT_TRUE(defaults_.objectForKey("kPreferencesTitleSort").isNull());
}

}  // namespace
}  // namespace trovex
