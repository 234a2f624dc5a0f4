/*
 * Checks how the document remembers what was last sent to a phone and works out what the next
 * update must offer. Each test writes a record with recordExport, reads it back with
 * CBSavedMobileDevice::lastExport, and compares it with a selection through calculateChanges. The
 * resulting rows carry a status: 1 for an item to insert, 2 for an edited one, 3 for one to
 * delete. Rows can be ticked or unticked before being passed to recordExport again as an update,
 * which merges them into the stored record. The record lives in the document's preferences under
 * EXPORT_ plus the device name, so successive steps of a test build on each other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBSavedMobileDevice.h"
#include "core/model/CBItem.h"
#include "core/model/CBSyncCollectible.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBSyncMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/DebugLogCapture.h"
#include "support/TestFiles.h"

namespace trovex {

namespace {

using platform::ManagedObjectPtr;

// A new database of four movies, UniqueIDs 1 to 4.
class MobileRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults are pointed at the temporary folder before the default values are
        // registered, so those land in the reset store.
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder_.path()).ok);
        ASSERT_TRUE(CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                                CBResources::defaultsListPath())
                        .ok);
        delegate_.init();
        delegate_.awakeFromNib();
        bool loaded = false;
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath(folder_.file("Phone.tqbx"), &error)) << error.message;
        document_ = app_.documents().front();
        // Loading is reported through the main queue, which the test has to turn itself. The bound
        // of 5000 turns of at least 1 ms keeps a load that never reports from hanging the test.
        for (int i = 0; i < 5000 && !loaded; ++i) {
            platform::MainQueue::processPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The hook refers to the local variable loaded, so it must not outlive this function.
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
        for (const char* title : {"Harbour", "Lantern", "Meadow", "Quarry"}) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(
                CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get()));
            ASSERT_TRUE(movie);
            movie->setTitle(title);
            movies_.push_back(movie);
        }
        // items() and editedAfterTheTransfer() find movie n at index n - 1, which holds only if
        // numbering starts at 1.
        ASSERT_EQ(movies_[0]->uniqueIDValue(), 1);
    }
    void TearDown() override {
        // Iterates over a copy, so the loop stays valid even if closing a document changes the
        // application's list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }
    // Keeps the order of the ids as given, so a test can pass a selection out of order. An id
    // outside 1 to 4 makes at() throw.
    std::vector<ManagedObjectPtr> items(std::initializer_list<int> ids) {
        std::vector<ManagedObjectPtr> out;
        for (int id : ids) out.push_back(movies_.at(static_cast<size_t>(id - 1)));
        return out;
    }
    static std::vector<std::pair<int64_t, uint64_t>> idsAndStatus(const CBSyncRows& rows) {
        std::vector<std::pair<int64_t, uint64_t>> out;
        for (const auto& row : rows) out.emplace_back(row->uniqueID().integerValue(), row->syncStatus());
        return out;
    }
    // Sorted, because a merged record does not keep its rows in id order. No record gives an empty
    // list, just as a record without rows would.
    std::vector<int64_t> recordIDs() {
        std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
        std::vector<int64_t> ids;
        if (record)
            for (const auto& row : record->syncArray) ids.push_back(row->uniqueID().integerValue());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The record as a version that kept no edit per row wrote it: only the transfer's date tells what changed.
    static CBSavedMobileDevice withoutSentEdits(const CBSavedMobileDevice& record) {
        platform::Value::Dictionary archive = record.archive().dictionary();
        platform::Value::Array rows;
        for (const platform::Value& row : archive["syncArray"].array()) {
            platform::Value::Dictionary fields = row.dictionary();
            // Without this field calculateChanges has only lastExportDate to compare an item's
            // edit with.
            fields.erase("SentEditDate");
            rows.emplace_back(std::move(fields));
        }
        archive["syncArray"] = platform::Value(std::move(rows));
        std::optional<CBSavedMobileDevice> older = CBSavedMobileDevice::unarchive(platform::Value(std::move(archive)));
        EXPECT_TRUE(older);
        // The fallback only supplies a value to return; the expectation above has already failed
        // the test.
        return older ? *older : record;
    }
    // Dates the edit a minute ahead, so it is clearly later than a transfer recorded just before.
    void editedAfterTheTransfer(int id) {
        movies_.at(static_cast<size_t>(id - 1))
            ->setValueForKey(platform::Value(platform::Date::now().addingTimeInterval(60)), "LastEditDate");
    }

    // Members are destroyed in reverse order, so the folder outlives the document and application
    // that use files in it. app_ must also precede delegate_, which is constructed with it.
    testsupport::TemporaryFolder folder_{"trovex-phone-record"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::vector<std::shared_ptr<CBMovie>> movies_;
};

}  // namespace

TEST_F(MobileRecordTest, AnUpdateAfterAReplaceListsTheEditTheRemovalAndTheNewItemInIdOrder) {
    recordExport(*document_, "pad.local.", items({1, 2, 3}), {}, false);
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->idString, "EXPORT_pad.local.");
    EXPECT_EQ(recordIDs(), (std::vector<int64_t>{1, 2, 3}));
    auto* stored = dynamic_cast<CBSyncMovie*>(record->syncArray[0].get());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->title(), std::optional<std::string>("Harbour"));

    editedAfterTheTransfer(2);
    double lastProgress = 0;
    CBSyncRows changes = calculateChanges(items({4, 2, 1}), *record, [&](double p) { lastProgress = p; });
    // Against the recorded 1, 2, 3, the selection 4, 2, 1 gives 2 as edited, 3 as deleted because
    // it is not selected, and 4 as new. Item 1 is unchanged and gets no row.
    EXPECT_EQ(idsAndStatus(changes), (std::vector<std::pair<int64_t, uint64_t>>{{2, 2}, {3, 3}, {4, 1}}));
    EXPECT_EQ(lastProgress, 100);

    // A record of an earlier version: an edit in the second of the transfer is no change, as that record keeps
    // whole seconds and the edit was made before the transfer within that second.
    CBSavedMobileDevice older = withoutSentEdits(*record);
    // A transfer at 100.9 would be kept as 100, and the edit is then set to 100.75: later than the
    // stored date, yet within its second, so item 1 must stay out of the list.
    older.lastExportDate = platform::Date(std::floor(record->lastExportDate.timeIntervalSince1970()));
    movies_[0]->setValueForKey(platform::Value(older.lastExportDate.addingTimeInterval(0.75)), "LastEditDate");
    EXPECT_EQ(idsAndStatus(calculateChanges(items({4, 2, 1}), older)),
              (std::vector<std::pair<int64_t, uint64_t>>{{2, 2}, {3, 3}, {4, 1}}));
}

// An item edited since the phone got it is offered at every update until an update carrying it is delivered,
// whatever the clocks read at the transfer and at the edit; an unedited one never is.
TEST_F(MobileRecordTest, AnEditSinceTheTransferIsOfferedUntilItIsSentWhateverTheClocks) {
    constexpr double kDay = 24 * 60 * 60;
    struct Case {
        const char* clocks;
        double transferClock;  // how far the transfer's clock was ahead
        double editClock;      // how far the edit's clock was ahead
    } cases[] = {
        {"both right", 0, 60},
        {"transfer a year ahead", 365 * kDay, 0},
        {"edit a day behind", 0, -kDay},
        {"edit in the transfer's second", 0, 0.25},
    };
    using Rows = std::vector<std::pair<int64_t, uint64_t>>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clocks);
        recordExport(*document_, "pad.local.", items({1, 2, 3}), {}, false);
        std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
        ASSERT_TRUE(record);
        record->lastExportDate = record->lastExportDate.addingTimeInterval(c.transferClock);
        // Stored back under the record's own key, so the lastExport calls below read the shifted
        // date.
        document_->setPreference(record->archive(), record->idString);
        movies_[1]->setLastEditDate(platform::Date::now().addingTimeInterval(c.editClock));

        // The first pass leaves the row unticked, so recording the update must not mark the edit
        // as sent and the second pass has to see it again. The second pass ticks it, after which
        // nothing may be left to offer.
        for (bool sent : {false, true}) {
            record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
            CBSyncRows changes = calculateChanges(items({1, 2, 3}), *record);
            ASSERT_EQ(idsAndStatus(changes), (Rows{{2, 2}})) << (sent ? "offered again" : "first offered");
            changes[0]->silentlySetToProcess(platform::Value(sent));
            recordExport(*document_, "pad.local.", {}, changes, true);
        }
        record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
        EXPECT_EQ(idsAndStatus(calculateChanges(items({1, 2, 3}), *record)), Rows{});
    }
}

TEST_F(MobileRecordTest, AnUntickedDeleteStaysInTheRecordAndIsOfferedAgain) {
    recordExport(*document_, "pad.local.", items({1, 2, 3}), {}, false);
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
    ASSERT_TRUE(record);
    CBSyncRows changes = calculateChanges(items({1, 4}), *record);
    ASSERT_EQ(idsAndStatus(changes), (std::vector<std::pair<int64_t, uint64_t>>{{2, 3}, {3, 3}, {4, 1}}));
    // Rows come in id order, so index 1 is item 3.
    changes[1]->silentlySetToProcess(platform::Value(false));  // item 3's delete unticked
    CBResolvedChanges resolved = resolveTickedRows(changes);
    EXPECT_EQ(resolved.insertIDs, std::vector<int64_t>{4});
    ASSERT_EQ(resolved.deletes.size(), 1u);
    // Capturing starts after the first export, so the log text holds only what the update writes.
    testsupport::DebugLogCapture log;
    recordExport(*document_, "pad.local.", {}, changes, true);
    EXPECT_EQ(recordIDs(), (std::vector<int64_t>{1, 3, 4}));
    // After the merge the log lists the ticked inserts and deletes, the stored rows kept, and the new record.
    const std::string text = log.text();
    size_t at = text.find("AFTER:");
    // Each search starts where the previous line was found, so the lines must appear in this
    // order. The results show the merge putting the insert 4 before the kept rows 1 and 3.
    for (const char* line : {"Inserts: (4)", "Deletes: (2)", "LastExp: (1, 3)", "Results: (4, 1, 3)"}) {
        ASSERT_NE(at, std::string::npos) << text;
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in " << text;
    }

    record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
    // Item 2 is gone from the record and item 4 is now in it, so only the delete that was held
    // back remains.
    EXPECT_EQ(idsAndStatus(calculateChanges(items({1, 4}), *record)),
              (std::vector<std::pair<int64_t, uint64_t>>{{3, 3}}));
}

TEST_F(MobileRecordTest, NothingTickedNoRecordOrAnUnreadableOneChangeNothing) {
    // An update without a stored record stores nothing.
    recordExport(*document_, "pad.local.", {}, {}, true);
    EXPECT_FALSE(CBSavedMobileDevice::lastExport(*document_, "pad.local."));
    // A replace of the selection records only it.
    recordExport(*document_, "pad.local.", items({2}), {}, false);
    EXPECT_EQ(recordIDs(), std::vector<int64_t>{2});
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(*document_, "pad.local.");
    // Against a record of item 2 alone this selection gives two inserts and a delete; with all of
    // them unticked, nothing is left to resolve.
    CBSyncRows changes = calculateChanges(items({1, 3}), *record);
    for (const auto& row : changes) row->silentlySetToProcess(platform::Value(false));
    EXPECT_TRUE(resolveTickedRows(changes).empty());
    // A preference that is no record counts as none.
    document_->setPreference(platform::Value("garbage"), "EXPORT_pad.local.");
    // The garbage was stored under the key the record uses, so it replaced the readable record
    // written above.
    EXPECT_FALSE(CBSavedMobileDevice::lastExport(*document_, "pad.local."));
}

}  // namespace trovex
