// Two computers changing the same movies between syncs, through the stand-in: nothing a person made is lost by a
// clash, both sides end holding what the cloud holds, and each says what happened, naming the movie.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBSyncRecordHandOver.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModel.h"
#include "core/model/CBNamedItem.h"
#include "core/model/CBOwner.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/sync/CBCloudSyncController.h"
#include "core/sync/CBSharedCloudSyncAccess.h"
#include "core/sync/KWOSyncOverwriteWatch.h"
#include "platform/CalendarDay.h"
#include "platform/DateFormat.h"
#include "platform/PropertyList.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/SQLiteStore.h"
#include "support/CaseInChild.h"
#include "support/ChildCase.h"
#include "support/CloudSyncDatabases.h"
#include "support/ImmutableFile.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"

namespace trovex {
namespace {

using platform::Value;

// What the controller and the engine tell the window.
struct RecordingWindow : CloudSyncDelegate, KWOSyncServiceProgressDelegate {
    std::mutex mutex;
    std::vector<std::string> lines;
    void logMessage(const std::string& text, bool) override { add(text); }
    void didDeleteRemotely(KWOSyncService&, const std::string& title) override { add("removal sent: " + title); }
    void didDeleteLocally(KWOSyncService&, const std::string& title) override { add("deleted here: " + title); }
    void didUpdateLocally(KWOSyncService&, const std::string& title) override { add("updated here: " + title); }
    void syncServiceDidEncounterError(KWOSyncService&, const KWOSyncServiceDataDelegateResult& result) override {
        add("error: " + result.errorMessage);
    }
    void add(const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    // Whether a line holds every part, and forgets what was said so far.
    bool said(const std::vector<std::string>& parts) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](const std::string& part) { return line.find(part) != std::string::npos; });
        });
    }
    size_t count(const std::string& line) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex);
        lines.clear();
    }
};

// Cancels the run it is given as the first upload has been acknowledged.
struct CancelAtFirstUpload : KWOSyncServiceProgressDelegate {
    CBCloudSync* sync = nullptr;
    void didAddRemotely(KWOSyncService&, const std::string&) override {
        if (sync) sync->cancel(false);
        sync = nullptr;
    }
};

class CloudSyncClashTest : public testsupport::CloudSyncDatabasesTest {
    friend class FreeRunningComputer;

protected:
    CloudSyncClashTest() : CloudSyncDatabasesTest("trovex-cloudsync-clash") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CloudSyncDatabasesTest::SetUp());
        sync_->setSyncDelegate(&window_);
        sync_->mySyncService().addProgressDelegate(&window_);
    }
    void TearDown() override {
        sync_->mySyncService().removeProgressDelegate(&canceller_);
        sync_->mySyncService().removeProgressDelegate(&window_);
        CloudSyncDatabasesTest::TearDown();
    }

    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }

    CBCollectible* movie(const std::string& title) {
        for (const auto& object : document_->allRootObjects())
            if (auto* m = dynamic_cast<CBCollectible*>(object.get()); m && m->title() == title) return m;
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }

    // A synced on A and B with these movies, A open.
    void syncedOnBoth(const std::vector<std::string>& titles) {
        ASSERT_NO_FATAL_FAILURE(open("A"));
        for (const std::string& title : titles) {
            auto object = CBItem::newObjectWithEntityName("Movie", &context());
            object->setValueForKey(Value(title), "Title");
            dynamic_cast<CBCollectible&>(*object).setDirty(true, false);
        }
        ASSERT_TRUE(document_->saveDocument());
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_TRUE(syncOnce());
        ASSERT_EQ(storedTitles().size(), titles.size());
        ASSERT_NO_FATAL_FAILURE(open("A"));
    }

    // The movie lent to borrower on the day given, as the Loan command does; the movie is saved as changed.
    void lend(const std::string& title, const std::string& borrower, const std::string& day) {
        std::optional<platform::Date> noon = platform::parseDate(day + " 12:00:00", "y-M-d HH:mm:ss");
        ASSERT_TRUE(noon);
        lend(title, borrower, *noon);
    }
    // The same at the moment the computer's clock gave.
    void lend(const std::string& title, const std::string& borrower, platform::Date at) {
        CBCollectible* item = movie(title);
        ASSERT_TRUE(item);
        auto made = CBItem::newObjectWithEntityName("Loan", &context());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        ASSERT_TRUE(loan);
        (void)loan->connectHash();
        loan->setLoanDate(at);
        loan->setTitle(item->outlineTitle());
        loan->setLoaner(dynamic_cast<CBLoaner*>(
            CBItem::objectWithEntityName("Loaner", "DisplayName", Value(borrower), &context()).get()));
        item->setLastLoan(loan);
        item->addRelatedObject(loan, "LoanHistory");
        changed(*item);
    }

    // count new movies titled "Harbor 1"... in the open database, never synced, to go up as new ones.
    void addNewMovies(int count, std::vector<std::string>& titles) {
        for (int i = 1; i <= count; ++i) {
            titles.push_back("Harbor " + std::to_string(i));
            auto object = CBItem::newObjectWithEntityName("Movie", &context());
            object->setValueForKey(Value(titles.back()), "Title");
            dynamic_cast<CBCollectible&>(*object).setDirty(true, false);
        }
        ASSERT_TRUE(document_->saveDocument());
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    }

    // New movies in A, about to go up into an empty cloud that another computer changes just before the first of
    // them lands; with cancel, the run is cancelled as that upload is acknowledged.
    void newMoviesMeetingAChangeElsewhere(int count, bool cancel, std::vector<std::string>& titles) {
        canceller_.sync = cancel ? sync_.get() : nullptr;
        sync_->mySyncService().addProgressDelegate(&canceller_);
        ASSERT_NO_FATAL_FAILURE(open("A"));
        ASSERT_NO_FATAL_FAILURE(addNewMovies(count, titles));
        standin_.fault({{"pattern", "<action>update"}, {"fault", "concurrent"}});
    }

    void changed(CBCollectible& item) {
        item.setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
    }

    // The movies removed with the Remove command, the list's selection being the movies; the database is saved.
    void removeWithTheRemoveCommand(const std::vector<std::string>& titles) {
        CBRootItemSelection selection;
        for (const std::string& title : titles) {
            ASSERT_TRUE(movie(title));
            selection.selected.push_back(
                document_->getCollectibleWithConnectHash(movie(title)->connectHash(), context()));
        }
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnRemove"));
        CBSubsystemSeams::shared().selectedRootItems = [&] { return selection; };
        document_->removeSelectedRootItems();
        CBSubsystemSeams::shared().selectedRootItems = nullptr;
        selection = {};
        ASSERT_TRUE(document_->saveDocument());
    }

    // Values set on a movie as the edit window stores them; the movie is saved as changed.
    using Values = std::vector<std::pair<std::string, Value>>;
    void setValues(const std::string& title, const Values& values) {
        CBCollectible* item = movie(title);
        ASSERT_TRUE(item);
        for (const auto& [key, value] : values) item->setValueForKey(value, key);
        ASSERT_NO_FATAL_FAILURE(changed(*item));
    }

    // A fresh start for a case of a table: an empty cloud, and "Bay 1" and "Bay 2" synced on A and B anew.
    void bothSyncedAnew() {
        standin_.syncControl("clear");
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
        std::filesystem::remove_all(folder_.file("A.tqbx"));
        std::filesystem::remove_all(folder_.file("B.tqbx"));
        ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    }

    // A case of the warning starts afresh: both computers synced with "Bay 1" and "Bay 2", then this one's edit of
    // "Bay 2" (its Notes, and a new cover when the request the case watches is the cover upload).
    void bothSyncedThenThisOneSends(const std::string& action) {
        ASSERT_NO_FATAL_FAILURE(bothSyncedAnew());
        if (action == "<action>uploadcover") {
            ASSERT_TRUE(
                movie("Bay 2")->saveCoverData(thisComputersCover(), document_->internalCoverDirectory(), 1, true));
        }
        ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Mine")}}));
    }
    // A new cover of "Bay 2" in the open database, stored as the edit window stores it.
    void coverOfBay2Set(const std::vector<uint8_t>& cover) {
        ASSERT_TRUE(movie("Bay 2")->saveCoverData(cover, document_->internalCoverDirectory(), 1, true));
        ASSERT_NO_FATAL_FAILURE(changed(*movie("Bay 2")));
    }
    // The other computer (B, the open database) done with its edits, A is opened and this computer's Notes of the
    // movie edited; other is B's path, for the other computer's sync.
    void thenThisComputerEditsTheNotesOf(const std::string& title, std::string& other) {
        other = *document_->fileURL();
        ASSERT_NO_FATAL_FAILURE(open("A"));
        ASSERT_NO_FATAL_FAILURE(setValues(title, {{"Notes", Value("Mine")}}));
    }
    // Both computers synced anew, then this one's cover of "Bay 2" sent and taken by B in turn; B is the one open.
    void bothSyncedWithThisComputersCover() {
        ASSERT_NO_FATAL_FAILURE(bothSyncedAnew());
        ASSERT_NO_FATAL_FAILURE(coverOfBay2Set(thisComputersCover()));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_TRUE(syncOnce());
    }
    static std::vector<uint8_t> thisComputersCover() { return testsupport::greyCover(100); }
    static std::vector<uint8_t> anotherCoverOfTheSameByteSize() { return testsupport::greyCoverOfTheByteSizeOf(100); }
    std::vector<std::string> storedValue(const std::string& title, const std::string& column) {
        return stored("SELECT " + column + " FROM Item WHERE Title = '" + title + "'");
    }

    // As a version that kept no agreed cloud copies left the open database: its movies clash as a whole.
    void forgetAgreedCopies() {
        for (const auto& object : document_->allRootObjects()) {
            if (auto* m = dynamic_cast<CBCollectible*>(object.get())) {
                ASSERT_TRUE(
                    context().store()->setKeyedText(CBModel::kCloudAgreedCopiesTable, m->connectHash(), std::nullopt));
            }
        }
    }

    // The movie's loans as the store holds them: "borrower open" or "borrower returned", by borrower.
    std::vector<std::string> storedLoans(const std::string& title) {
        return stored(
            "SELECT d.DisplayName || CASE WHEN l.ReturnDate IS NULL THEN ' open' ELSE ' returned' END FROM Item l "
            "JOIN Item m ON m._pk = l._to_CollectibleHistory JOIN Item b ON b._pk = l._to_Loaner JOIN Item d ON "
            "d._pk = b._to_Delegate WHERE m.Title = '" +
            title + "' ORDER BY d.DisplayName");
    }
    // The return date the store holds for the movie's loan to borrower, in seconds since 1970; nothing when open.
    std::optional<double> storedReturnDate(const std::string& title, const std::string& borrower) {
        std::vector<std::string> rows = stored(
            "SELECT l.ReturnDate FROM Item l JOIN Item m ON m._pk = l._to_CollectibleHistory JOIN Item b ON b._pk = "
            "l._to_Loaner JOIN Item d ON d._pk = b._to_Delegate WHERE l.ReturnDate IS NOT NULL AND m.Title = '" +
            title + "' AND d.DisplayName = '" + borrower + "'");
        if (rows.size() != 1) return std::nullopt;
        double seconds = 0;
        const std::string& text = rows.front();
        if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) return std::nullopt;
        return seconds;
    }
    // The borrower of the movie's current loan; "" when none is open.
    std::string currentBorrower(const std::string& title) {
        CBCollectible* item = movie(title);
        CBLoan* loan = item ? item->lastLoan() : nullptr;
        return loan && loan->loaner() ? loan->loaner()->displayName() : std::string();
    }

    // This computer's request (update, cover or removal, set up by bothSyncedThenThisOneSends) goes up in a child
    // just after another computer's change of the same movie, and the child is killed while the reply is held back:
    // the cloud holds the child's change, and the database, closed, holds the record of the request.
    void killedWhileTheReplyIsHeld(const std::string& action);

    // A, opened again: its next sync names "Bay 2" as a movie whose edit made elsewhere was replaced, and not "Bay 1";
    // the sync after it names nothing and leaves nothing to send.
    void openedAgainANamesBay2Once() {
        ASSERT_NO_FATAL_FAILURE(open("A"));
        window_.clear();
        (void)syncOnce();
        EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 2."})) << window_.all();
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 1"})) << window_.all();
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }

    // The record of this computer's update of "Bay 2" left in A by a program killed while the reply was held back.
    void anUpdatesRecordLeftByAKill() {
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends("<action>update"));
        ASSERT_NO_FATAL_FAILURE(killedWhileTheReplyIsHeld("<action>update"));
    }
    // Two syncs of the open database: the first names "Bay 2" as a movie whose edit made elsewhere was replaced when
    // firstNames, the second names nothing.
    void twoSyncsNameBay2(bool firstNames) {
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            window_.clear();
            (void)syncOnce();
            EXPECT_EQ(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 2."}), firstNames && run == 1)
                << window_.all();
        }
    }
    // The open database saved as a copy at path, as the Save As menu item does.
    void savedAs(const std::filesystem::path& path) {
        CBDocumentError error;
        ASSERT_TRUE(document_->writeSafelyToURL(path.string(), "", CBDocument::SaveOperation::SaveAs, &error))
            << error.message;
    }
    // As a run leaves the record of its requests out in the package when none of them is left unanswered.
    static void writeARecordOfNoRequest(const std::filesystem::path& package) {
        const Value none(Value::Dictionary{{"unanswered", Value(Value::Array{})}});
        ASSERT_TRUE(
            platform::PropertyList::writeToFile(none, (package / CBCloudSync::kRequestOutFileName).string()).ok());
    }
    // A case of the record's hand-over at Save As starts afresh: both computers synced anew, a record held in the
    // source (A), and the open database saved as a copy at each of copies in turn, then closed.
    void aHeldRecordSavedAsCopies(const std::vector<std::filesystem::path>& copies) {
        ASSERT_NO_FATAL_FAILURE(bothSyncedAnew());
        ASSERT_NO_FATAL_FAILURE(writeARecordOfNoRequest(folder_.file("A.tqbx")));
        for (const std::filesystem::path& copy : copies) ASSERT_NO_FATAL_FAILURE(savedAs(copy));
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
    }
    // A program saves the database at source as a copy at copy, and is killed after the step of the hand-over of
    // the sync's record named.
    void saveAsKilledAfter(const std::filesystem::path& source, const std::filesystem::path& copy,
                           const std::string& step);

    // This computer's sync, run while the other computer (the database at other, in a child) syncs: the other
    // computer's first request is booked before this computer's first upload, and the run goes on after that upload
    // once the cloud has taken `requests` requests (theirs and this one), then afterOther is called. again: the other
    // computer edits "Bay 2" and syncs a second time once its first sync is done.
    void syncWhileTheOtherComputerSyncs(const std::string& other, int64_t requests, bool again,
                                        const std::function<void()>& afterOther = nullptr);
    // When the other computer's requests land, counted as the cloud's count from where it stood before: reached
    // before this computer's run starts (0: the other computer starts at this one's first upload, and its first
    // request is booked before that upload goes), before this computer's first upload goes, and before the run goes
    // on after that upload. The other computer's first request (its update) is booked, and its reply held for
    // replyHeldMs, so that its next request (a cover) comes that much later.
    struct OtherComputerTiming {
        int64_t beforeRun = 0;
        int64_t beforeUpload = 1;
        int64_t afterUpload = 0;
        int replyHeldMs = 3000;
    };
    void syncAsTheOtherComputerSyncs(const std::string& other, const OtherComputerTiming& timing, bool again,
                                     const std::function<void()>& afterOther = nullptr);

    // How the warning of changes that may be lost names the movie: "" (not at all), "unsure" (as one that may have
    // lost nothing) or "surely".
    std::string howNamed(const std::string& title) {
        std::lock_guard lock(window_.mutex);
        std::string how;
        for (const std::string& line : window_.lines) {
            const size_t warning = line.find(kKWOSyncReplacedElsewhereMessage);
            if (warning == std::string::npos) continue;
            const size_t unsure = line.find(kKWOSyncReplacedElsewhereUnsureMessage);
            const size_t named = line.find(title, warning);
            if (named == std::string::npos) continue;
            if (unsure != std::string::npos && line.find(title, unsure) != std::string::npos)
                how = how.empty() ? "unsure" : how;
            else
                how = "surely";
        }
        return how;
    }

    RecordingWindow window_;
    CancelAtFirstUpload canceller_;
    // The requests the cloud had taken since syncAsTheOtherComputerSyncs began when this computer's run ended.
    int64_t requestsWhenTheRunEnded_ = 0;
};

// A lends to Xavier and syncs; B lends the same movie to Yolanda and syncs: B's version is kept, with A's loan in
// it. Both computers then hold both loans, the earlier one returned, and both say what was merged.
TEST_F(CloudSyncClashTest, TwoLoansOfOneMovieAreBothKept) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Quiet Harbor"}));
    ASSERT_NO_FATAL_FAILURE(lend("Quiet Harbor", "Xavier", "2026-12-01"));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(lend("Quiet Harbor", "Yolanda", "2026-12-03"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    const std::vector<std::string> both = {"Xavier returned", "Yolanda open"};
    EXPECT_EQ(storedLoans("Quiet Harbor"), both);
    EXPECT_EQ(currentBorrower("Quiet Harbor"), "Yolanda");
    EXPECT_TRUE(window_.said({"Loans of Quiet Harbor merged with the other computer's",
                              "the loan to Xavier made "
                              "there is kept",
                              "the loan to Xavier is returned into the history"}))
        << window_.all();
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);

    ASSERT_NO_FATAL_FAILURE(open("A"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedLoans("Quiet Harbor"), both);
    EXPECT_EQ(currentBorrower("Quiet Harbor"), "Yolanda");
    EXPECT_TRUE(window_.said({"Loans of Quiet Harbor updated from the other computer", "the loan to Yolanda is added",
                              "the loan to Xavier is returned into the history"}))
        << window_.all();
    // Nothing more travels either way.
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedLoans("Quiet Harbor"), both);
}

// A lends, syncs; B lends the same movie later and syncs, with the two clocks apart: B's loan reaches the cloud last
// and stays the open one on both computers, and A's is returned no later than the moment of the merge, unless A's
// clock dated the loan itself later: a return is never before its loan, whichever clock was ahead or behind.
TEST_F(CloudSyncClashTest, OfTwoLoansOfOneMovieTheOneThatReachesTheCloudLastStaysOpenWhateverTheClocks) {
    constexpr double kDay = 24 * 60 * 60;
    constexpr double kHour = 60 * 60;
    // The last midnight UTC: two clocks two hours apart on either side of it.
    const double midnight = std::floor(platform::Date::now().timeIntervalSince1970() / kDay) * kDay;
    struct Case {
        const char* clocks;
        double xavierAt;   // when A lent, by A's clock
        double yolandaAt;  // when B lent afterwards, by B's clock
    } cases[] = {
        {"A a day ahead", platform::Date::now().timeIntervalSince1970() + kDay,
         platform::Date::now().timeIntervalSince1970()},
        {"B a day behind", platform::Date::now().timeIntervalSince1970(),
         platform::Date::now().timeIntervalSince1970() - kDay},
        {"A two hours ahead over midnight", midnight + 0.5 * kHour, midnight - 1.5 * kHour},
    };
    std::vector<std::string> titles;
    for (size_t i = 1; i <= std::size(cases); ++i) titles.push_back("Quiet Harbor " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth(titles));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string& title = titles[i];
        SCOPED_TRACE(c.clocks);
        ASSERT_NO_FATAL_FAILURE(open("A"));
        ASSERT_NO_FATAL_FAILURE(lend(title, "Xavier", platform::Date(c.xavierAt)));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_NO_FATAL_FAILURE(lend(title, "Yolanda", platform::Date(c.yolandaAt)));
        ASSERT_TRUE(syncOnce());
        const double mergedBy = platform::Date::now().timeIntervalSince1970();
        ASSERT_NO_FATAL_FAILURE(open("A"));
        ASSERT_TRUE(syncOnce());
        for (const char* computer : {"A", "B"}) {
            ASSERT_NO_FATAL_FAILURE(open(computer));
            EXPECT_EQ(storedLoans(title), (std::vector<std::string>{"Xavier returned", "Yolanda open"})) << computer;
            EXPECT_EQ(currentBorrower(title), "Yolanda") << computer;
            std::optional<double> returned = storedReturnDate(title, "Xavier");
            ASSERT_TRUE(returned) << computer;
            // A return is kept as a whole day (noon UTC), on both computers: it is judged by its day, never by the
            // moment, which lies ahead of the merge for most of the morning.
            const auto lentDay = platform::dayOf(platform::Date(c.xavierAt));
            const auto returnDay = platform::dayOf(platform::Date(*returned));
            EXPECT_LE(returnDay, std::max(lentDay, platform::dayOf(platform::Date(mergedBy)))) << computer;
            EXPECT_GE(returnDay, lentDay) << computer;
        }
    }
}

// B returns a loan; A changes the movie meanwhile and merges the two versions: the return stays, on A and in the cloud,
// and reaches B again unchanged. A loan opened again on A opens it on B too: each ends as the cloud holds it.
TEST_F(CloudSyncClashTest, AReturnMadeOnOneComputerHoldsOnBoth) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Golden Harbor"}));
    ASSERT_NO_FATAL_FAILURE(lend("Golden Harbor", "Xavier", "2026-11-20"));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(storedLoans("Golden Harbor"), std::vector<std::string>{"Xavier open"});
    movie("Golden Harbor")->lastLoan()->returnLoan();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("A"));
    // A change the cloud form does not carry, like a user-defined value: B's return comes into A's version.
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Golden Harbor")));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    const std::vector<std::string> returned = {"Xavier returned"};
    EXPECT_EQ(storedLoans("Golden Harbor"), returned);
    EXPECT_EQ(currentBorrower("Golden Harbor"), "");
    EXPECT_TRUE(window_.said(
        {"Loans of Golden Harbor updated from the other computer", "the loan to Xavier is returned into the history"}))
        << window_.all();
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedLoans("Golden Harbor"), returned);

    // Opened again on A (the return taken back): B follows the cloud.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    CBLoan* loan = movie("Golden Harbor")->loanHistory().front();
    loan->setReturnDate(std::nullopt);
    movie("Golden Harbor")->setLastLoan(loan);
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Golden Harbor")));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedLoans("Golden Harbor"), std::vector<std::string>{"Xavier open"});
    EXPECT_EQ(currentBorrower("Golden Harbor"), "Xavier");
    EXPECT_TRUE(window_.said({"Loans of Golden Harbor updated", "the loan to Xavier is open again"})) << window_.all();
}

// Movies changed here before the agreed copies were kept clash as a whole: the clash is said once, as it ended; notes
// written on the computer whose version loses are kept where the winner has none, else named as replaced there; the
// update that brings the winner's notes to the other computer says nothing of notes written there.
TEST_F(CloudSyncClashTest, NotesOfTheLosingVersionAreKeptOrNamed) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Noted Harbor", "Twice Noted"}));
    ASSERT_NO_FATAL_FAILURE(open("B"));
    movie("Noted Harbor")->setValueForKey(Value("Written on B"), "Notes");
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Noted Harbor")));
    movie("Twice Noted")->setValueForKey(Value("B's note"), "Notes");
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Twice Noted")));
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("A"));
    movie("Noted Harbor")->setValueForKey(Value(int64_t{4}), "MyRating");
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Noted Harbor")));
    movie("Twice Noted")->setValueForKey(Value("A's note"), "Notes");
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Twice Noted")));
    ASSERT_NO_FATAL_FAILURE(forgetAgreedCopies());
    window_.clear();
    ASSERT_TRUE(syncOnce());
    for (const char* title : {"Noted Harbor", "Twice Noted"})
        EXPECT_EQ(window_.count("Changed here and in KWO Cloud: this computer's version of " + std::string(title) +
                                " was kept"),
                  1)
            << window_.all();
    EXPECT_EQ(stored("SELECT Notes FROM Item WHERE Title = 'Noted Harbor'"), std::vector<std::string>{"Written on B"});
    EXPECT_EQ(stored("SELECT Notes FROM Item WHERE Title = 'Twice Noted'"), std::vector<std::string>{"A's note"});
    EXPECT_TRUE(window_.said({"Notes of Noted Harbor written on the other computer are kept"})) << window_.all();
    EXPECT_TRUE(window_.said({"Notes of Twice Noted written on the other computer are replaced by this computer's"}))
        << window_.all();

    ASSERT_NO_FATAL_FAILURE(open("B"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(stored("SELECT Notes FROM Item WHERE Title = 'Noted Harbor'"), std::vector<std::string>{"Written on B"});
    EXPECT_EQ(stored("SELECT Notes FROM Item WHERE Title = 'Twice Noted'"), std::vector<std::string>{"A's note"});
    EXPECT_FALSE(window_.said({"Notes of"})) << window_.all();
}

// A and B change one movie before either syncs; A syncs, then B, then A. A field changed on one computer only ends
// everywhere as that computer made it; a field changed on both ends as the computer that met the clash (B) has it,
// and B names it, saying the clash once. Each computer says what came from the other. So it goes also for movies
// whose agreed copies were never kept (a store written before they were): their form before the first change is.
class CloudSyncFieldMergeTest : public CloudSyncClashTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloudSyncFieldMergeTest, AClashIsMergedFieldByField) {
    const bool copiesKeptAtSync = GetParam();
    struct Case {
        std::string title;
        Values onA, onB;
        std::vector<std::pair<std::string, std::string>> everywhere;  // column, stored value
        std::vector<std::vector<std::string>> saidOnB, saidOnA;
    };
    const std::vector<Case> cases = {
        {"Night Harbor",
         {{"TitleExtension", Value("Director's Cut")}, {"Notes", Value("Seen at the festival")}},
         {{"MyRating", Value(int64_t{4})}, {"SeenIt", Value(true)}, {"SeenWhere", Value("Harbor Cinema")}},
         {{"TitleExtension", "Director's Cut"},
          {"Notes", "Seen at the festival"},
          {"MyRating", "4"},
          {"SeenIt", "1"},
          {"SeenWhere", "Harbor Cinema"}},
         {{"Night Harbor merged with the other computer's version: Notes and Title Extension from the other "
           "computer; My Rating, Seen It and Seen Where from this computer"}},
         {{"Night Harbor updated from the other computer: My Rating, Seen It and Seen Where"}}},
        {"Twice Harbor",
         {{"TitleExtension", Value("Extended")}, {"MyRating", Value(int64_t{2})}},
         {{"TitleExtension", Value("Theatrical")}, {"SeenWhere", Value("At home")}},
         {{"TitleExtension", "Theatrical"}, {"MyRating", "2"}, {"SeenWhere", "At home"}},
         {{"Twice Harbor merged with the other computer's version: My Rating from the other computer; Seen Where "
           "and Title Extension from this computer"},
          {"Title Extension of Twice Harbor was changed on both computers: this computer's is kept"}},
         {{"Twice Harbor updated from the other computer: Seen Where and Title Extension"}}},
    };
    std::vector<std::string> titles;
    for (const Case& c : cases) titles.push_back(c.title);
    titles.push_back("Untouched Harbor");
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth(titles));
    if (!copiesKeptAtSync) {
        ASSERT_NO_FATAL_FAILURE(forgetAgreedCopies());
    }
    for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(setValues(c.title, c.onA));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    if (!copiesKeptAtSync) {
        ASSERT_NO_FATAL_FAILURE(forgetAgreedCopies());
        ASSERT_NO_FATAL_FAILURE(setValues(cases[0].title, cases[0].onB));
        // Only the movie changed gets its copy; the rest of the collection is left alone.
        EXPECT_EQ(stored("SELECT COUNT(*) FROM " + std::string(CBModel::kCloudAgreedCopiesTable)),
                  std::vector<std::string>{"1"});
    }
    for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(setValues(c.title, c.onB));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    for (const Case& c : cases)
        for (const std::vector<std::string>& line : c.saidOnB) EXPECT_TRUE(window_.said(line)) << window_.all();
    EXPECT_FALSE(window_.said({"Changed here and in KWO Cloud"})) << window_.all();
    // Only a field changed on both is named so: the others read back on B as A wrote them.
    EXPECT_FALSE(window_.said({"Night Harbor", "changed on both"})) << window_.all();
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);

    for (const char* computer : {"B", "A"}) {
        SCOPED_TRACE(computer);
        ASSERT_NO_FATAL_FAILURE(open(computer));
        window_.clear();
        ASSERT_TRUE(syncOnce());
        for (const Case& c : cases) {
            for (const auto& [column, value] : c.everywhere)
                EXPECT_EQ(storedValue(c.title, column), std::vector<std::string>{value}) << c.title << " " << column;
            if (std::string(computer) != "A") continue;
            for (const std::vector<std::string>& line : c.saidOnA) EXPECT_TRUE(window_.said(line)) << window_.all();
        }
        EXPECT_FALSE(window_.said({"changed on both"})) << window_.all();
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AgreedCopies, CloudSyncFieldMergeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "KeptAtTheLastSync" : "NeverKept";
                         });

// An ordinary update of a movie not changed here replaces nothing written here: nothing is said of notes, and the
// fields the other computer changed are named.
TEST_F(CloudSyncClashTest, AnUpdateOfAMovieNotChangedHereNamesWhatChangedThere) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Calm Harbor"}));
    ASSERT_NO_FATAL_FAILURE(setValues("Calm Harbor", {{"Notes", Value("First")}}));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(storedValue("Calm Harbor", "Notes"), std::vector<std::string>{"First"});
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(setValues("Calm Harbor", {{"Notes", Value("Second")}, {"MyRating", Value(int64_t{3})}}));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedValue("Calm Harbor", "Notes"), std::vector<std::string>{"Second"});
    EXPECT_FALSE(window_.said({"Notes of"})) << window_.all();
    EXPECT_TRUE(window_.said({"Calm Harbor updated from the other computer: Notes and My Rating"})) << window_.all();
}

// A loan the cloud never saw (one an older database kept, without its key) is kept when the other computer's copy of
// the movie comes, and given its key then: it is no loan that computer added. The loan that computer made is.
TEST_F(CloudSyncClashTest, AnUpdateNamesOnlyTheLoansTheOtherComputerMade) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Old Loan"}));
    CBCollectible* item = movie("Old Loan");
    ASSERT_TRUE(item);
    auto made = CBItem::newObjectWithEntityName("Loan", &context());
    auto* loan = dynamic_cast<CBLoan*>(made.get());
    ASSERT_TRUE(loan);
    loan->setLoanDate(*platform::parseDate("2020-01-01 12:00:00", "y-M-d HH:mm:ss"));
    loan->setTitle(item->outlineTitle());
    loan->setLoaner(
        dynamic_cast<CBLoaner*>(CBItem::objectWithEntityName("Loaner", "DisplayName", Value("Zed"), &context()).get()));
    loan->setReturnDate(*platform::parseDate("2020-01-05 12:00:00", "y-M-d HH:mm:ss"));
    item->addRelatedObject(loan, "LoanHistory");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_EQ(document_->dirtyCollectiblesCount(), 0);

    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(lend("Old Loan", "Yolanda", "2026-12-03"));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("A"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(window_.count("Loans of Old Loan updated from the other computer: the loan to Yolanda is added"), 1)
        << window_.all();
    EXPECT_EQ(storedLoans("Old Loan"), (std::vector<std::string>{"Yolanda open", "Zed returned"}));
}

// The other computer changes a movie's notes, and moves it into another collection or not; this computer names the
// fields changed there. A movie that came into the cloud with no collection is put into the first one by each
// computer on its own, as it arrives or as the database opens: the other computer then naming the collection it is
// in here already is no change made there. One moved there into another collection is.
TEST_F(CloudSyncClashTest, AnUpdateNamesTheCollectionOnlyWhenTheOtherComputerMovedTheMovie) {
    struct Case {
        std::string title;
        bool wentUpInACollection;  // else it came with none, and each computer put it into its first collection
        bool movedThere;           // into a new collection "Shelf" on the other computer
        std::string said;
        std::string collectionHere;  // the title of the collection it ends in here
    };
    const std::vector<Case> cases = {
        {"Only Notes", true, false, "Only Notes updated from the other computer: Notes", "MyCollection"},
        {"Moved There", true, true, "Moved There updated from the other computer: Notes and Collection", "Shelf"},
        {"Placed On Arrival", false, false, "Placed On Arrival updated from the other computer: Notes", "MyCollection"},
        {"Placed Then Moved", false, true, "Placed Then Moved updated from the other computer: Notes and Collection",
         "Shelf"},
    };
    std::vector<std::string> titles;
    for (const Case& c : cases) titles.push_back(c.title);
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth(titles));
    // The database opened again has put its movies into its first collection; a change sends that one along.
    for (const Case& c : cases)
        if (c.wentUpInACollection) ASSERT_NO_FATAL_FAILURE(setValues(c.title, {{"SeenWhere", Value("At home")}}));
    ASSERT_TRUE(syncOnce());
    const std::string inCollection =
        "SELECT c.title FROM Item m JOIN Item c ON c._pk = m._to_collection WHERE m.Title = '";

    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    for (const Case& c : cases)
        EXPECT_EQ(stored(inCollection + c.title + "'"), std::vector<std::string>{"MyCollection"});
    // A new collection, as the collections manager adds it, and the movies moved into it.
    auto shelf = CBItem::newObjectWithEntityName("Collection", &context());
    auto* collection = dynamic_cast<CBCollection*>(shelf.get());
    ASSERT_TRUE(collection);
    collection->setTitle("Shelf");
    collection->setRank(1);
    for (const Case& c : cases) {
        if (c.movedThere) movie(c.title)->moveToCollection(collection);
        ASSERT_NO_FATAL_FAILURE(setValues(c.title, {{"Notes", Value("Written on B")}}));
    }
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("A"));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(window_.count(c.said), 1) << window_.all();
        EXPECT_EQ(storedValue(c.title, "Notes"), std::vector<std::string>{"Written on B"});
        EXPECT_EQ(stored(inCollection + c.title + "'"), std::vector<std::string>{c.collectionHere});
    }
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// Another computer's upload of the same movie lands between this computer's download and its own upload: the cloud
// cannot merge the two, so this computer's copy takes the place of the other's there. The person is told which
// movie, the run does not end as done, and the next run finds nothing more to say.
TEST_F(CloudSyncClashTest, AnUploadThatMetTheSameMovieSentFromElsewhereIsNamed) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Calm Harbor", "Quiet Bay"}));
    ASSERT_NO_FATAL_FAILURE(setValues("Calm Harbor", {{"Notes", Value("Mine")}}));
    window_.clear();
    standin_.fault({{"pattern", "<action>update"}, {"fault", "clash"}});
    (void)syncOnce();
    EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, "Calm Harbor."})) << window_.all();
    EXPECT_FALSE(window_.said({"Quiet Bay."})) << window_.all();
    EXPECT_EQ(storedValue("Calm Harbor", "Notes"), std::vector<std::string>{"Mine"});
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// Another computer's changes that land while this one sends: the warning names exactly the movies whose other edit
// the cloud no longer holds, once. Another computer's new movie with its cover (its update, then its cover) and this
// computer's own update, cover or removal whose reply never came replaced nothing. An edit (or cover) made elsewhere
// just before this computer's upload, cover or removal of the same movie is gone: it is named by the run, or, when
// the reply is lost or the run stops before its download, by the next run.
TEST_F(CloudSyncClashTest, TheWarningNamesOnlyMoviesWhoseOtherEditWasReplaced) {
    struct Case {
        std::string name;
        std::string action;  // the request the other computer's change lands before
        std::string fault;
        bool cancelAtFirstUpload;
        std::string named;  // "" for no warning
        int namedByRun;     // 1: the run that met it, 2: the next one
    };
    const std::vector<Case> cases = {
        {"a new movie and its cover", "<action>update", "newcovered", false, "", 0},
        // This computer's own update, booked, whose connection then closed unanswered: it is not sent again blindly,
        // and it is no other computer's change.
        {"this computer's own update, its connection closed", "<action>update", "reset", false, "", 0},
        {"an edit of the movie removed", "<action>delete", "clash", false, "Bay 1", 1},
        {"an edit of the movie sent", "<action>update", "clash", false, "Bay 2", 1},
        {"an edit of the movie sent, the reply lost", "<action>update", "clashlost", false, "Bay 2", 2},
        {"an edit of the movie sent, the run stopped", "<action>update", "clash", true, "Bay 2", 2},
        {"an edit of the movie removed, the reply lost", "<action>delete", "clashlost", false, "Bay 1", 2},
        {"this computer's own removal, the reply lost", "<action>delete", "dropped", false, "", 0},
        {"a cover sent over another computer's", "<action>uploadcover", "clash", false, "Bay 2", 1},
        {"a cover sent over another computer's, the reply lost", "<action>uploadcover", "clashlost", false, "Bay 2", 2},
        {"this computer's own cover, the reply lost", "<action>uploadcover", "dropped", false, "", 0},
        {"this computer's own cover, its connection closed", "<action>uploadcover", "reset", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        if (c.action == "<action>delete") {
            ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Bay 1"}));
        }
        canceller_.sync = c.cancelAtFirstUpload ? sync_.get() : nullptr;
        sync_->mySyncService().addProgressDelegate(&canceller_);
        standin_.fault({{"pattern", c.action}, {"fault", c.fault}});
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            window_.clear();
            (void)syncOnce();
            if (c.named.empty() || run != c.namedByRun) {
                EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
            } else {
                EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named + "."})) << window_.all();
                EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named == "Bay 2" ? "Bay 1" : "Bay 2"}))
                    << window_.all();
            }
        }
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        if (c.action == "<action>uploadcover") {
            // This computer's cover is the cloud's.
            const std::string key = movie("Bay 2")->connectHash();
            std::error_code error;
            const auto here = std::filesystem::file_size(*movie("Bay 2")->frontCoverImageLocation(), error);
            int held = 0;
            const nlohmann::json cloud = standin_.syncState();
            for (const auto& item : cloud["items"])
                if (item["hash"] == key) {
                    ++held;
                    EXPECT_EQ(item["frontCoverBytes"].get<uint64_t>(), here);
                }
            EXPECT_EQ(held, 1);
        }
    }
}

// Cancels the run it is given as its first cover upload has been acknowledged.
struct CancelAtFirstCover : KWOSyncServiceProgressDelegate {
    CBCloudSync* sync = nullptr;
    void didUploadCover(KWOSyncService&, const std::string&) override {
        if (sync) sync->cancel(false);
        sync = nullptr;
    }
};

// This computer's update, or its cover, goes up just after another computer's change of the same movie, and the run
// stops once it is acknowledged, before its download. What the next run judges was written by an earlier version,
// which kept neither the kind of each upload nor the count it was sent at: read back from the database's settings
// file after the program opens it again, the movie is still named.
TEST_F(CloudSyncClashTest, AWatchAnEarlierVersionKeptStillNamesTheMovie) {
    for (const std::string action : {"<action>update", "<action>uploadcover"}) {
        SCOPED_TRACE(action);
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(action));
        CancelAtFirstCover coverStopper;
        canceller_.sync = action == "<action>update" ? sync_.get() : nullptr;
        coverStopper.sync = action == "<action>uploadcover" ? sync_.get() : nullptr;
        sync_->mySyncService().addProgressDelegate(&canceller_);
        sync_->mySyncService().addProgressDelegate(&coverStopper);
        standin_.fault({{"pattern", action}, {"fault", "clash"}});
        window_.clear();
        (void)syncOnce();
        sync_->mySyncService().removeProgressDelegate(&coverStopper);
        ASSERT_EQ(canceller_.sync, nullptr);
        ASSERT_EQ(coverStopper.sync, nullptr);
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();

        Value kept = document_->preferenceForKey(CBCloudSync::kOverwriteWatchKey);
        ASSERT_TRUE(kept.isDictionary());
        int uploads = 0;
        for (Value& entry : kept.mutableDictionary()["uploads"].mutableArray()) {
            ++uploads;
            entry.mutableDictionary().erase("before");
            entry.mutableDictionary().erase("cover");
        }
        ASSERT_GT(uploads, 0);
        document_->setPreference(kept, CBCloudSync::kOverwriteWatchKey);
        ASSERT_TRUE(document_->savePreferencesToFile());
        ASSERT_NO_FATAL_FAILURE(openedAgainANamesBay2Once());
    }
}

// Cancels the run it is given as a movie made on another computer has been added here.
struct CancelWhenAMovieArrives : KWOSyncServiceProgressDelegate {
    CBCloudSync* sync = nullptr;
    void didAddLocally(KWOSyncService&, const std::string&) override {
        if (sync) sync->cancel(false);
        sync = nullptr;
    }
};

// Ends this process, as a kill would, as a movie made on another computer has been added here.
struct KillWhenAMovieArrives : KWOSyncServiceProgressDelegate {
    void didAddLocally(KWOSyncService&, const std::string&) override { testsupport::killSelf(); }
};

// What the child of a case killed as a movie arrives is told: the database it syncs, and the stand-in's address.
constexpr const char* kArrivalDatabase = "TROVEX_ARRIVAL_DATABASE";
constexpr const char* kArrivalService = "TROVEX_ARRIVAL_SERVICE";

// In the child: syncs the parent's database through the parent's stand-in, and is killed as another computer's movie
// has been added.
TEST_F(CloudSyncClashTest, DISABLED_KilledAsAMovieArrives) {
    KillWhenAMovieArrives killer;
    syncInChildUntilKilled(kArrivalDatabase, kArrivalService, killer);
}

// Another computer's new movie and its cover land while this computer sends: two counts of that computer. The run
// stops once the movie is here, before it judged them (cancelled, or killed in a child); the next run downloads the
// same again from before its upload and judges them: the movie, here already, still took two counts, and nothing is
// named.
TEST_F(CloudSyncClashTest, AnotherComputersMovieWithItsCoverIsNoLossWhenTheRunStopsOnceItCame) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "cancelled");
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends("<action>update"));
        standin_.fault({{"pattern", "<action>update"}, {"fault", "newcovered"}});
        window_.clear();
        if (killed) {
            const std::string path = *document_->fileURL();
            ASSERT_NO_FATAL_FAILURE(closeDatabase());
            const std::string log = folder_.file("arrival.log");
            ASSERT_EQ(testsupport::runCaseInChild("CloudSyncClashTest.DISABLED_KilledAsAMovieArrives",
                                                  {{kArrivalDatabase, path}, {kArrivalService, standin_.baseURL()}},
                                                  folder_.path(), log),
                      128 + SIGKILL)
                << testsupport::readFile(log);
            ASSERT_NO_FATAL_FAILURE(open("A"));
            // The other computer's movie was stored before the kill.
            ASSERT_EQ(storedTitles().size(), 3u);
        } else {
            CancelWhenAMovieArrives stopper;
            stopper.sync = sync_.get();
            sync_->mySyncService().addProgressDelegate(&stopper);
            EXPECT_FALSE(syncOnce());
            sync_->mySyncService().removeProgressDelegate(&stopper);
            ASSERT_EQ(stopper.sync, nullptr) << window_.all();
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            window_.clear();
            EXPECT_TRUE(syncOnce()) << window_.all();
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        }
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// As TheWarningNamesOnlyMoviesWhoseOtherEditWasReplaced, the program closed and opened again after the run whose
// reply was lost: what the next run judges comes back from the database's files, removals and covers included.
TEST_F(CloudSyncClashTest, ARequestWhoseReplyWasLostIsJudgedAfterTheDatabaseIsOpenedAgain) {
    struct Case {
        std::string action;
        std::string fault;
        std::string named;  // "" for no warning
    };
    const std::vector<Case> cases = {
        {"<action>update", "clashlost", "Bay 2"}, {"<action>delete", "clashlost", "Bay 1"},
        {"<action>delete", "dropped", ""},        {"<action>uploadcover", "clashlost", "Bay 2"},
        {"<action>uploadcover", "dropped", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " " + c.fault);
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        if (c.action == "<action>delete") {
            ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Bay 1"}));
        }
        standin_.fault({{"pattern", c.action}, {"fault", c.fault}});
        window_.clear();
        (void)syncOnce();
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        ASSERT_NO_FATAL_FAILURE(open("A"));
        window_.clear();
        (void)syncOnce();
        if (c.named.empty()) {
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        } else {
            EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named + "."})) << window_.all();
        }
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// This computer's update or cover goes up and its reply is lost; the other computer then changes the movie again and
// syncs (once, or twice): another field, its cover alone, or the very field the update sent. The next sync here names
// the movie when the request replaced another computer's change first (clashlost), and nothing when it replaced none
// and the other computer changed it once after (dropped, or a cover answered with an error page before the service
// took it). The counts alone tell that another computer's change may have been replaced, not that one was: one change
// before the request and one after leave the same counts as two after it, so the movie is named with a word that the
// set is not exact. Another computer's cover of exactly the byte size of this one's unsent cover is not taken for it.
TEST_F(CloudSyncClashTest, ALostReplyIsJudgedAfterTheOtherComputerChangedTheMovieAgain) {
    struct Case {
        std::string action;
        std::string fault;
        // the other computer's later change: "My Rating", "a cover" (alone), "a cover of the same size" (as this
        // computer's, alone) or "Notes"
        std::string later;
        std::string named;  // "" for no warning
        bool unsure;        // named as one that may have lost nothing
        // What the lost cover upload left was kept by an earlier version, which knew its size alone.
        bool keptBySizeAlone = false;
        // The other computer's later change made twice, in two syncs.
        bool twice = false;
    };
    const std::vector<Case> cases = {
        {"<action>update", "clashlost", "My Rating", "Bay 2", true},
        {"<action>update", "dropped", "My Rating", "", false},
        {"<action>uploadcover", "clashlost", "My Rating", "Bay 2", true},
        {"<action>uploadcover", "dropped", "My Rating", "", false},
        {"<action>update", "clashlost", "a cover", "Bay 2", true},
        {"<action>update", "dropped", "a cover", "", false},
        {"<action>update", "clashlost", "Notes", "Bay 2", true},
        {"<action>update", "dropped", "Notes", "", false},
        {"<action>uploadcover", "clashlost", "a cover", "Bay 2", true},
        {"<action>uploadcover", "dropped", "a cover", "", false},
        {"<action>uploadcover", "html", "a cover of the same size", "", false},
        {"<action>uploadcover", "html", "a cover of the same size", "", false, true},
        {"<action>update", "dropped", "My Rating", "Bay 2", true, false, true},
        {"<action>uploadcover", "dropped", "My Rating", "Bay 2", true, false, true},
        {"<action>uploadcover", "clashlost", "My Rating", "Bay 2", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " " + c.fault + " then " + c.later + (c.twice ? " twice" : "") +
                     (c.keptBySizeAlone ? ", kept by size" : ""));
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        standin_.fault({{"pattern", c.action}, {"fault", c.fault}});
        window_.clear();
        (void)syncOnce();
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        if (c.keptBySizeAlone) {
            Value kept = document_->preferenceForKey(CBCloudSync::kOverwriteWatchKey);
            int held = 0;
            for (Value& entry : kept.mutableDictionary()["unanswered"].mutableArray())
                held += static_cast<int>(entry.mutableDictionary().erase("frontCoverDigest"));
            ASSERT_EQ(held, 1);
            document_->setPreference(kept, CBCloudSync::kOverwriteWatchKey);
            ASSERT_TRUE(document_->savePreferencesToFile());
        }
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_TRUE(syncOnce());
        if (c.later == "a cover") {
            auto png = platform::encodePNG(platform::Image(70, 90));
            ASSERT_TRUE(png);
            ASSERT_TRUE(movie("Bay 2")->saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
            ASSERT_NO_FATAL_FAILURE(changed(*movie("Bay 2")));
        } else if (c.later == "a cover of the same size") {
            const std::vector<uint8_t> theirs = anotherCoverOfTheSameByteSize();
            ASSERT_EQ(theirs.size(), thisComputersCover().size());
            ASSERT_NE(theirs, thisComputersCover());
            ASSERT_NO_FATAL_FAILURE(coverOfBay2Set(theirs));
        } else if (c.later == "Notes") {
            ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Theirs")}}));
        } else {
            ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"MyRating", Value(int64_t{c.twice ? 3 : 4})}}));
        }
        ASSERT_TRUE(syncOnce());
        if (c.twice) {
            ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"MyRating", Value(int64_t{4})}}));
            ASSERT_TRUE(syncOnce());
        }
        ASSERT_NO_FATAL_FAILURE(open("A"));
        window_.clear();
        (void)syncOnce();
        if (c.named.empty()) {
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        } else {
            EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named + "."})) << window_.all();
            EXPECT_EQ(window_.said({kKWOSyncReplacedElsewhereMessage,
                                    std::string(kKWOSyncReplacedElsewhereUnsureMessage) + c.named + "."}),
                      c.unsure)
                << window_.all();
        }
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        // The later edit of the same field meets this computer's unsent one: this computer's is kept, and said.
        EXPECT_EQ(storedValue("Bay 2", "Notes"), std::vector<std::string>{"Mine"});
        if (c.later == "My Rating") {
            EXPECT_EQ(storedValue("Bay 2", "MyRating"), std::vector<std::string>{"4"});
        }
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// As ALostReplyIsJudgedAfterTheOtherComputerChangedTheMovieAgain, the download that judges the lost update is cut
// after the chunk that brings the movie and before the end: the sync that follows, whole, still names the movie.
TEST_F(CloudSyncClashTest, ALostReplyIsJudgedWhenTheDownloadThatBroughtTheMovieWasCut) {
    struct Case {
        std::string later;  // the field the other computer changed again after the lost update
    };
    const std::vector<Case> cases = {{"MyRating"}, {"Notes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        standin_.syncControl("config", {{"sizechunk", 100}});
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends("<action>update"));
        standin_.fault({{"pattern", "<action>update"}, {"fault", "clashlost"}});
        (void)syncOnce();
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(
            setValues("Bay 2", {{c.later, c.later == "Notes" ? Value("Theirs") : Value(int64_t{4})}}));
        ASSERT_TRUE(syncOnce());
        // A later change elsewhere, so that the download goes on after the movie's chunk.
        ASSERT_NO_FATAL_FAILURE(setValues("Bay 1", {{"MyRating", Value(int64_t{2})}}));
        ASSERT_TRUE(syncOnce());
        int64_t bay2At = -1;
        const nlohmann::json cloud = standin_.syncState();
        for (const auto& item : cloud["items"])
            if (item["xml"].get<std::string>().find("Bay 2") != std::string::npos) bay2At = item["usn"].get<int64_t>();
        ASSERT_GT(bay2At, 0);
        ASSERT_NO_FATAL_FAILURE(open("A"));
        standin_.syncControl("config", {{"sizechunk", 1}});
        standin_.fault({{"pattern", "<afterusn>" + std::to_string(bay2At) + "</afterusn><max>"},
                        {"fault", "http500"},
                        {"count", 0}});
        window_.clear();
        (void)syncOnce();
        ASSERT_TRUE(window_.said({"error: "})) << window_.all();
        standin_.reset();
        window_.clear();
        (void)syncOnce();
        // Named as one that may have lost nothing (see ALostReplyIsJudgedAfterTheOtherComputerChangedTheMovieAgain).
        EXPECT_TRUE(window_.said(
            {kKWOSyncReplacedElsewhereMessage, std::string(kKWOSyncReplacedElsewhereUnsureMessage) + "Bay 2."}))
            << window_.all();
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// This computer's update or cover is refused before the service takes it (an error page), and the next sync sends it
// again; only then does the other computer change the movie, having seen it. Nothing of the other computer was
// replaced: the sync here that brings its change warns of nothing.
TEST_F(CloudSyncClashTest, ARequestThatNeverReachedTheServiceAndWentLaterNamesNothing) {
    struct Case {
        std::string action;
        std::string later;  // the field the other computer changes after both synced
    };
    const std::vector<Case> cases = {{"<action>update", "MyRating"},
                                     {"<action>update", "Notes"},
                                     {"<action>uploadcover", "MyRating"},
                                     {"<action>uploadcover", "Notes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " then " + c.later);
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        standin_.fault({{"pattern", c.action}, {"fault", "html"}});
        (void)syncOnce();
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        ASSERT_EQ(document_->dirtyCollectiblesCount(), 0);
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(
            setValues("Bay 2", {{c.later, c.later == "Notes" ? Value("Theirs") : Value(int64_t{4})}}));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("A"));
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
    }
}

// B removes a movie and the reply of its removal is lost (the service booked it); A, before it syncs, removes the same
// movie. A finds it removed in the cloud already and sends no removal of its own, so nothing of A's was lost and the
// cloud's counts show B's removal alone: B's next sync warns of nothing, and sends its removal no more.
TEST_F(CloudSyncClashTest, ARemovalWhoseReplyWasLostIsNotTakenForTheSameRemovalMadeElsewhere) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Bay 1"}));
    standin_.fault({{"pattern", "<action>delete"}, {"fault", "dropped"}});
    (void)syncOnce();
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Bay 1"}));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_FALSE(window_.said({"removal sent: Bay 1"})) << window_.all();
    EXPECT_TRUE(document_->deletedCollectibles().empty());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    window_.clear();
    (void)syncOnce();
    EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
    EXPECT_FALSE(window_.said({"removal sent: Bay 1"})) << window_.all();
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Bay 2"});
    EXPECT_TRUE(document_->deletedCollectibles().empty());
}

// Ends the program as its first cover upload is acknowledged.
struct KillAtFirstAcknowledgedCover : KWOSyncServiceProgressDelegate {
    void didUploadCover(KWOSyncService&, const std::string&) override { testsupport::killSelf(); }
};

// In the child: syncs the database given through the stand-in given, and is killed as its first cover upload is
// acknowledged.
TEST_F(CloudSyncClashTest, DISABLED_KilledAtTheFirstAcknowledgedCover) {
    KillAtFirstAcknowledgedCover killer;
    syncInChildUntilKilled("TROVEX_KILLED_SYNC_DATABASE", "TROVEX_KILLED_SYNC_SERVICE", killer);
}

// A program killed as its update, or its cover, sent over a change made elsewhere, is acknowledged (before the
// download that would judge it): what the warning needs is on disk, and the next sync names the movie.
TEST_F(CloudSyncClashTest, AnEditReplacedBeforeAKillIsNamedByTheNextSync) {
    struct Case {
        std::string action;
        std::string child;  // the case that syncs in the child, killed as that request is acknowledged
    };
    // The child of the covers' kill test: it syncs the database given and is killed at its first acknowledged update.
    const std::vector<Case> cases = {
        {"<action>update", "CloudSyncCoversTest.DISABLED_KilledBetweenTheUpdateAndItsCover"},
        {"<action>uploadcover", "CloudSyncClashTest.DISABLED_KilledAtTheFirstAcknowledgedCover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        const std::string path = *document_->fileURL();
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
        standin_.fault({{"pattern", c.action}, {"fault", "clash"}});
        const std::string log = folder_.file("child.log");
        ASSERT_EQ(
            testsupport::runCaseInChild(
                c.child, {{"TROVEX_KILLED_SYNC_DATABASE", path}, {"TROVEX_KILLED_SYNC_SERVICE", standin_.baseURL()}},
                folder_.path(), log),
            128 + SIGKILL)
            << testsupport::readFile(log);
        ASSERT_NO_FATAL_FAILURE(openedAgainANamesBay2Once());
    }
}

// What the child of a held-reply test is given.
constexpr const char* kHeldReplyDatabase = "TROVEX_HELD_REPLY_DATABASE";
constexpr const char* kHeldReplyService = "TROVEX_HELD_REPLY_SERVICE";

// Ends the program a while after its sync starts: its update or cover has gone up by then, and the reply is still
// held back.
struct KillWhileTheReplyIsHeld : KWOSyncServiceProgressDelegate {
    void syncServiceWillSync(KWOSyncService&) override {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            testsupport::killSelf();
        }).detach();
    }
};

// In the child: syncs the parent's database through the parent's stand-in, and is killed while the reply of a
// request that changed the cloud is held back.
TEST_F(CloudSyncClashTest, DISABLED_KilledWhileTheReplyIsHeld) {
    KillWhileTheReplyIsHeld killer;
    syncInChildUntilKilled(kHeldReplyDatabase, kHeldReplyService, killer);
}

void CloudSyncClashTest::killedWhileTheReplyIsHeld(const std::string& action) {
    const std::string key = movie("Bay 2")->connectHash();
    std::error_code noCover;
    const uint64_t coverBytes =
        std::filesystem::file_size(movie("Bay 2")->frontCoverImageLocation().value_or(""), noCover);
    const std::string path = *document_->fileURL();
    ASSERT_NO_FATAL_FAILURE(closeDatabase());
    standin_.fault({{"pattern", action}, {"fault", "clashheld"}, {"delayMs", 8000}});
    const std::string log = folder_.file("child.log");
    ASSERT_EQ(testsupport::runCaseInChild("CloudSyncClashTest.DISABLED_KilledWhileTheReplyIsHeld",
                                          {{kHeldReplyDatabase, path}, {kHeldReplyService, standin_.baseURL()}},
                                          folder_.path(), log),
              128 + SIGKILL)
        << testsupport::readFile(log);
    // The cloud took the child's request, over the other computer's change.
    auto taken = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const nlohmann::json cloud = standin_.syncState();
        bool removed = false, sent = false;
        for (const auto& item : cloud["items"]) {
            removed = removed || (item["hash"] != key && item["deleted"].get<bool>());
            sent = sent || (item["hash"] == key && item["xml"].get<std::string>().find("Mine") != std::string::npos &&
                            (action != "<action>uploadcover" || item["frontCoverBytes"].get<uint64_t>() == coverBytes));
        }
        return sent && (removed || action != "<action>delete");
    };
    ASSERT_TRUE(testsupport::waitUntil(taken, 30)) << testsupport::readFile(log);
}

// This computer's update, cover or removal goes up just after another computer's change of the same movie, and it is
// killed while it waits for the reply: the other computer's change is gone from the cloud. The record put on the
// disk before the request tells the next sync, which names the movie; the sync after it names nothing.
TEST_F(CloudSyncClashTest, AChangeSentOverAnotherBeforeAKillIsNamedByTheNextSync) {
    struct Case {
        std::string action;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"<action>update", "Bay 2"}, {"<action>uploadcover", "Bay 2"}, {"<action>delete", "Bay 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        if (c.action == "<action>delete") {
            ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Bay 1"}));
        }
        ASSERT_NO_FATAL_FAILURE(killedWhileTheReplyIsHeld(c.action));
        ASSERT_NO_FATAL_FAILURE(open("A"));
        window_.clear();
        (void)syncOnce();
        EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named + "."})) << window_.all();
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// A record of a request out that cannot be read is told, with its reason, and kept aside: not taken for none.
TEST_F(CloudSyncClashTest, ARecordOfARequestOutThatCannotBeReadIsTold) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    const std::filesystem::path package = *document_->fileURL();
    ASSERT_TRUE(testsupport::writeFile((package / CBCloudSync::kRequestOutFileName).string(), "<plist><dict>cut"));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Mine")}}));
    window_.clear();
    (void)syncOnce();
    EXPECT_TRUE(window_.said({"could not be read", CBCloudSync::kRequestOutFileName, "is not known"})) << window_.all();
    int keptAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(package))
        if (entry.path().filename().string().starts_with(std::string(CBCloudSync::kRequestOutFileName) + ".unread"))
            ++keptAside;
    EXPECT_EQ(keptAside, 1);
    EXPECT_FALSE(std::filesystem::exists(package / CBCloudSync::kRequestOutFileName));
    EXPECT_EQ(storedValue("Bay 2", "Notes"), std::vector<std::string>{"Mine"});
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// Save As while a sync's update is out: the copy, which is the open database from then on, takes the record of that
// update and gets the records of the requests that follow, and neither package keeps the record of a request whose
// reply has come.
TEST_F(CloudSyncClashTest, ARecordOfARequestOutFollowsTheDatabaseSavedAsACopy) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 1", {{"Notes", Value("Mine")}}));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Mine")}}));
    const std::filesystem::path old = *document_->fileURL();
    const std::filesystem::path copy = folder_.file("C.tqbx");
    const std::string record = CBCloudSync::kRequestOutFileName;
    const std::vector<std::string> keys = {movie("Bay 1")->connectHash(), movie("Bay 2")->connectHash()};
    standin_.fault({{"pattern", "<action>update"}, {"fault", "delay"}, {"count", 2}, {"delayMs", 1500}});
    sync_->resetSync();
    sync_->syncChanges();
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(old / record); }, 10));
    ASSERT_TRUE(document_->writeSafelyToURL(copy.string(), "", CBDocument::SaveOperation::SaveAs, nullptr));
    // The old package's record goes at the latest with the first reply; the second update's record is the copy's
    // alone.
    bool oldGone = false, oldAgain = false, inCopyAfter = false;
    std::set<std::string> recordedInCopy;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const bool inOld = std::filesystem::exists(old / record);
            oldAgain = oldAgain || (oldGone && inOld);
            oldGone = oldGone || !inOld;
            inCopyAfter = inCopyAfter || (oldGone && std::filesystem::exists(copy / record));
            const std::string text = testsupport::readFile((copy / record).string());
            for (const std::string& key : keys)
                if (text.find(key) != std::string::npos) recordedInCopy.insert(key);
            return sync_->mySyncService().isIdle();
        },
        30));
    EXPECT_FALSE(oldAgain);
    EXPECT_TRUE(inCopyAfter);
    EXPECT_EQ(recordedInCopy.size(), keys.size()) << "the record of each update, the first one's moved at Save As";
    EXPECT_FALSE(std::filesystem::exists(old / record));
    EXPECT_FALSE(std::filesystem::exists(copy / record));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// As ARecordOfARequestOutFollowsTheDatabaseSavedAsACopy, the record in the collection it was copied from being one that cannot
// be removed (immutable, which holds even for the superuser): the copy takes the record and goes on, and the person is
// told in the message panel that the source still holds it, with the reason and what it means for them.
TEST_F(CloudSyncClashTest, ARecordTheSourceCannotLetGoAtSaveAsIsTold) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1"}));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 1", {{"Notes", Value("Mine")}}));
    const std::filesystem::path old = *document_->fileURL();
    const std::filesystem::path copy = folder_.file("C.tqbx");
    const std::filesystem::path record = old / CBCloudSync::kRequestOutFileName;
    standin_.fault({{"pattern", "<action>update"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 1500}});
    sync_->resetSync();
    sync_->syncChanges();
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(record); }, 10));
    testsupport::ImmutableFile held(record.string());
    if (!held.made()) GTEST_SKIP() << "no file can be made immutable here: " << held.whyNot();
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    ASSERT_TRUE(document_->writeSafelyToURL(copy.string(), "", CBDocument::SaveOperation::SaveAs, nullptr));
    std::vector<CBAlert> told;
    for (const CBAlert& alert : messages.alerts())
        if (alert.message == CBFailureAlerts::kSyncRecordLeftHeadline) told.push_back(alert);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].informativeText.find("\"" + record.string() + "\" could not be removed"), std::string::npos)
        << told[0].informativeText;
    EXPECT_NE(told[0].informativeText.find(std::strerror(EPERM)), std::string::npos) << told[0].informativeText;
    EXPECT_NE(told[0].informativeText.find("may warn once more"), std::string::npos) << told[0].informativeText;
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync_->mySyncService().isIdle(); }, 30));
    EXPECT_TRUE(std::filesystem::exists(record));
    EXPECT_FALSE(std::filesystem::exists(copy / CBCloudSync::kRequestOutFileName));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    // The copy saved as another copy in turn has no record to leave: nothing is told again.
    ASSERT_TRUE(document_->writeSafelyToURL(folder_.file("D.tqbx"), "", CBDocument::SaveOperation::SaveAs, nullptr));
    size_t toldInAll = 0;
    for (const CBAlert& alert : messages.alerts())
        toldInAll += alert.message == CBFailureAlerts::kSyncRecordLeftHeadline ? 1 : 0;
    EXPECT_EQ(toldInAll, 1u);
}

// The record of a request out stays in the package until the collection's settings hold what it tells, while they
// cannot be written (something else stands where the settings file goes, or the disk is full): a sync taking up the
// record a killed request left stops before its download (which fails here too) and says why; a sync whose own
// update's reply is lost stops as it would. The person is told what kept the settings from being saved. The program
// then ends without having written them; opened again with the settings writable, the next sync still names the movie
// whose edit made elsewhere was replaced.
TEST_F(CloudSyncClashTest, ARecordStaysUntilTheSettingsThatTakeItUpAreWritten) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        bool killed;  // else the reply of the update is lost in the sync that meets the settings failing
        bool fullDisk;
        std::string reason;
        std::string action = "<action>update";
        std::string named = "Bay 2";
    };
    const std::vector<Case> cases = {
        {"taken up, a folder where the settings file goes", true, false, "preferences.plist\" is a folder"},
        {"taken up, a full disk", true, true, "No space left on device"},
        {"its reply lost, a folder where the settings file goes", false, false, "preferences.plist\" is a folder"},
        {"a cover's reply lost, a folder where the settings file goes", false, false, "preferences.plist\" is a folder",
         "<action>uploadcover"},
        {"a removal's reply lost, a folder where the settings file goes", false, false,
         "preferences.plist\" is a folder", "<action>delete", "Bay 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testsupport::SmallDisk> disk;
        if (c.fullDisk) {
            disk.emplace(16 << 20);
            if (!disk->available()) {
                std::cerr << "Not tried with " << c.name << ": " << disk->whyNot() << "\n";
                continue;
            }
        }
        ASSERT_NO_FATAL_FAILURE(bothSyncedThenThisOneSends(c.action));
        if (c.action == "<action>delete") {
            ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Bay 1"}));
        }
        fs::path package = folder_.file("A.tqbx");
        if (c.killed) {
            ASSERT_NO_FATAL_FAILURE(killedWhileTheReplyIsHeld(c.action));
            if (disk) {
                fs::copy(package, disk->file("A.tqbx"), fs::copy_options::recursive);
                package = disk->file("A.tqbx");
            }
            ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
                [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(package.string(), error); }));
            document_ = app_.documents().front();
        }
        const fs::path settings = package / CBDocument::kPreferencesFileName;
        const fs::path settingsAside = folder_.file("settings aside.plist");
        const fs::path record = package / CBCloudSync::kRequestOutFileName;
        EXPECT_EQ(fs::exists(record), c.killed);
        if (disk) {
            disk->fillLeaving(0);
        } else {
            fs::rename(settings, settingsAside);
            ASSERT_TRUE(fs::create_directories(settings / "in the way"));
        }
        if (c.killed)
            standin_.fault({{"pattern", "<action>getsyncchunk"}, {"fault", "http500"}});
        else
            standin_.fault({{"pattern", c.action}, {"fault", "clashlost"}});
        testsupport::ScriptedMessageService messages;
        messages.acceptAlertsByDefault();
        window_.clear();
        (void)syncOnce();
        if (c.killed) {
            EXPECT_TRUE(window_.said({"error: ", "could not be kept with the collection's settings", c.reason}))
                << window_.all();
        } else {
            EXPECT_TRUE(window_.said({"error: "})) << window_.all();
        }
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        EXPECT_TRUE(fs::exists(record));
        const std::vector<CBAlert> alerts = messages.alerts();
        EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [&](const CBAlert& alert) {
            return alert.message == CBFailureAlerts::kSettingsSaveFailedHeadline &&
                   alert.informativeText.find(c.reason) != std::string::npos;
        }));

        ASSERT_NO_FATAL_FAILURE(closeDatabase());
        if (disk) {
            disk->freeFiller();
        } else {
            fs::remove_all(settings);
            fs::rename(settingsAside, settings);
        }
        ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
            [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(package.string(), error); }));
        document_ = app_.documents().front();
        standin_.reset();
        window_.clear();
        (void)syncOnce();
        EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named + "."})) << window_.all();
        EXPECT_FALSE(fs::exists(record));
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        // Closed while its disk is still there.
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
    }
}

// A program killed with its update out leaves the record in the package, and the database is then saved as a copy:
// the record goes with the copy, the database that goes on, and only the copy's sync names the movie; the source,
// opened and synced afterwards, names nothing. A Save As that fails (a full disk) leaves the record where it was.
TEST_F(CloudSyncClashTest, ARecordLeftByAKillGoesWithTheDatabaseSavedAsACopy) {
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(anUpdatesRecordLeftByAKill());
    ASSERT_NO_FATAL_FAILURE(open("A"));
    const fs::path source = *document_->fileURL();
    const fs::path copy = folder_.file("C.tqbx");
    const std::string record = CBCloudSync::kRequestOutFileName;
    ASSERT_TRUE(fs::exists(source / record));
    if (testsupport::SmallDisk disk(4 << 20); disk.available()) {
        disk.fillLeaving(0);
        EXPECT_FALSE(document_->writeSafelyToURL(disk.file("C.tqbx"), "", CBDocument::SaveOperation::SaveAs, nullptr));
        EXPECT_FALSE(fs::exists(disk.file("C.tqbx")));
        EXPECT_TRUE(fs::exists(source / record));
        EXPECT_TRUE(fs::equivalent(*document_->fileURL(), source));
    }
    CBDocumentError error;
    ASSERT_TRUE(document_->writeSafelyToURL(copy.string(), "", CBDocument::SaveOperation::SaveAs, &error))
        << error.message;
    EXPECT_TRUE(fs::exists(copy / record));
    EXPECT_FALSE(fs::exists(source / record));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        window_.clear();
        (void)syncOnce();
        EXPECT_EQ(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 2."}), run == 1) << window_.all();
    }
    ASSERT_NO_FATAL_FAILURE(open("A"));
    window_.clear();
    (void)syncOnce();
    EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
    EXPECT_FALSE(fs::exists(source / record));
}

// A full disk: the record of the update cannot be written first, so the update is not sent and the person is told why;
// it goes with the next sync once there is room, and no half-written record stays in the package.
TEST_F(CloudSyncClashTest, AnUpdateWhoseRecordCannotBeWrittenIsNotSentAndTold) {
    testsupport::SmallDisk disk(16 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Mine")}}));
    const std::string from = *document_->fileURL();
    ASSERT_NO_FATAL_FAILURE(closeDatabase());
    const std::filesystem::path package = disk.file("A.tqbx");
    std::filesystem::copy(from, package, std::filesystem::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(package.string(), error); }));
    document_ = app_.documents().front();
    standin_.reset();
    disk.fillLeaving(0);
    window_.clear();
    (void)syncOnce();
    EXPECT_TRUE(window_.said({"error: ", "could not be recorded first", "it was not sent"})) << window_.all();
    for (const auto& entry : standin_.journal()) EXPECT_EQ(entry.dump().find("<action>update"), std::string::npos);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 1);
    disk.freeFiller();
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_FALSE(window_.said({"error: "})) << window_.all();
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    for (const auto& entry : std::filesystem::directory_iterator(package))
        EXPECT_EQ(entry.path().filename().string().find("sync-request-out"), std::string::npos) << entry.path();
    // Closed while its disk is still there.
    ASSERT_NO_FATAL_FAILURE(closeDatabase());
}

// A program killed after a record was written but before its request went, or after the reply came but before the
// record was removed, leaves a record of a request that replaced nothing: the next sync warns of nothing, whatever
// the other computer changed meanwhile, and sends what is still to go.
TEST_F(CloudSyncClashTest, ARecordLeftByAKillAroundItsRequestNamesNothing) {
    struct Case {
        std::string name;
        bool sent;          // the request went and its reply came before the kill
        std::string later;  // what the other computer changes meanwhile: "", "rating", "cover"
    };
    const std::vector<Case> cases = {
        {"killed before the request", false, ""},
        {"killed before the request, the other computer's edit meanwhile", false, "rating"},
        {"killed after the reply", true, ""},
        {"killed after the reply, the other computer's edit after it", true, "rating"},
        {"killed after the reply, the other computer's cover after it", true, "cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bothSyncedAnew());
        const std::string key = movie("Bay 2")->connectHash();
        ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Mine")}}));
        const std::filesystem::path record =
            std::filesystem::path(*document_->fileURL()) / CBCloudSync::kRequestOutFileName;
        if (c.sent) {
            // The record the run wrote, taken while the reply is held back, is put back once it is gone.
            const std::filesystem::path taken = folder_.file("record.plist");
            standin_.fault({{"pattern", "<action>update"}, {"fault", "delay"}, {"delayMs", 1500}});
            sync_->resetSync();
            sync_->syncChanges();
            ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(record); }, 10));
            std::filesystem::copy_file(record, taken, std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(testsupport::waitUntil([&] { return sync_->mySyncService().isIdle(); }, 30));
            ASSERT_FALSE(std::filesystem::exists(record));
            std::filesystem::copy_file(taken, record);
        } else {
            // As the run would write it for its update.
            KWOSyncOverwriteWatch entry;
            entry.unansweredUpload(document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(), key,
                                   "Bay 2", movie("Bay 2")->getCloudV2XML(), std::nullopt,
                                   sync_->agreedFormOf(key).value_or(""));
            ASSERT_TRUE(platform::PropertyList::writeToFile(entry.saved(), record.string()).ok());
        }
        if (!c.later.empty()) {
            ASSERT_NO_FATAL_FAILURE(open("B"));
            ASSERT_TRUE(syncOnce());
            if (c.later == "cover") {
                auto png = platform::encodePNG(platform::Image(70, 90));
                ASSERT_TRUE(png);
                ASSERT_TRUE(movie("Bay 2")->saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
                ASSERT_NO_FATAL_FAILURE(changed(*movie("Bay 2")));
            } else {
                ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"MyRating", Value(int64_t{4})}}));
            }
            ASSERT_TRUE(syncOnce());
            ASSERT_NO_FATAL_FAILURE(open("A"));
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            window_.clear();
            (void)syncOnce();
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        }
        EXPECT_EQ(storedValue("Bay 2", "Notes"), std::vector<std::string>{"Mine"});
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// What the other computer of a free-running test is given.
constexpr const char* kFreeRunDatabase = "TROVEX_FREE_RUN_DATABASE";
constexpr const char* kFreeRunService = "TROVEX_FREE_RUN_SERVICE";
constexpr const char* kFreeRunReady = "TROVEX_FREE_RUN_READY";
constexpr int kFreeRunRounds = 6;

// One computer's rounds of a free-running test: each adds a movie with a cover, edits one of its shelf of movies and
// syncs. No movie is changed on both computers, so no change can be replaced: a warning is a false one.
class FreeRunningComputer {
public:
    FreeRunningComputer(CloudSyncClashTest& test, std::string name) : test_(test), name_(std::move(name)) {}
    void round(int n);

private:
    CloudSyncClashTest& test_;
    std::string name_;
};

// In the child: the other computer of the free-running test, syncing its database through the parent's stand-in.
TEST_F(CloudSyncClashTest, DISABLED_TheOtherComputerSyncsFreely) {
    const char* database = std::getenv(kFreeRunDatabase);
    const char* service = std::getenv(kFreeRunService);
    const char* ready = std::getenv(kFreeRunReady);
    if (!database || !service || !ready) GTEST_SKIP() << "runs in the child its test starts";
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(std::string(service)), "kServiceHostCloudSync"));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(database, error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    ASSERT_TRUE(testsupport::writeFile(ready, ""));
    FreeRunningComputer computer(*this, "B");
    for (int n = 1; n <= kFreeRunRounds; ++n) ASSERT_NO_FATAL_FAILURE(computer.round(n));
}

// Two computers sync freely at the same time, each sending new movies with their covers and edits of its own movies:
// neither is ever told that a change of the other may be lost, and both end with every movie.
TEST_F(CloudSyncClashTest, FreeRunningSyncsOfTwoComputersGiveNoFalseWarning) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"A shelf 1", "A shelf 2", "B shelf 1", "B shelf 2"}));
    ASSERT_NO_FATAL_FAILURE(open("B"));
    const std::string other = *document_->fileURL();
    ASSERT_NO_FATAL_FAILURE(open("A"));
    const std::string ready = folder_.file("other-ready");
    testsupport::CaseInChild child(
        "CloudSyncClashTest.DISABLED_TheOtherComputerSyncsFreely",
        {{kFreeRunDatabase, other}, {kFreeRunService, standin_.baseURL()}, {kFreeRunReady, ready}},
        folder_.file("other.log"));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForFile(ready, std::chrono::seconds(60))) << child.log();
    FreeRunningComputer computer(*this, "A");
    for (int n = 1; n <= kFreeRunRounds; ++n) ASSERT_NO_FATAL_FAILURE(computer.round(n));
    EXPECT_EQ(child.wait(std::chrono::seconds(120)), 0) << child.log();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles().size(), 4u + 2 * kFreeRunRounds);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

void FreeRunningComputer::round(int n) {
    SCOPED_TRACE(name_ + " round " + std::to_string(n));
    auto& t = test_;
    auto object = CBItem::newObjectWithEntityName("Movie", &t.context());
    auto& added = dynamic_cast<CBCollectible&>(*object);
    added.setValueForKey(Value(name_ + " new " + std::to_string(n)), "Title");
    auto png = platform::encodePNG(platform::Image(20 + n, 30 + n));
    ASSERT_TRUE(png);
    ASSERT_TRUE(added.saveCoverData(*png, t.document_->internalCoverDirectory(), 1, true));
    added.setDirty(true, false);
    ASSERT_NO_FATAL_FAILURE(t.setValues(name_ + " shelf " + std::to_string(n % 2 + 1),
                                        {{"Notes", Value(name_ + " " + std::to_string(n))}}));
    t.window_.clear();
    (void)t.syncOnce();
    EXPECT_FALSE(t.window_.said({kKWOSyncReplacedElsewhereMessage})) << t.window_.all();
}

// What the other computer of a case that times its sync is told besides kFreeRun...: when to start its sync.
constexpr const char* kOtherComputerGo = "TROVEX_OTHER_COMPUTER_GO";
// Set: once its sync is done, it edits "Bay 2" again and syncs a second time.
constexpr const char* kOtherComputerAgain = "TROVEX_OTHER_COMPUTER_AGAIN";

// In the child: the other computer, its changes made, syncs once when told, and is told of no change of this one
// that may be lost.
TEST_F(CloudSyncClashTest, DISABLED_TheOtherComputerSyncsWhenTold) {
    const char* database = std::getenv(kFreeRunDatabase);
    const char* service = std::getenv(kFreeRunService);
    const char* ready = std::getenv(kFreeRunReady);
    const char* go = std::getenv(kOtherComputerGo);
    if (!database || !service || !ready || !go) GTEST_SKIP() << "runs in the child its test starts";
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(std::string(service)), "kServiceHostCloudSync"));
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(database, error); }));
    document_ = app_.documents().empty() ? nullptr : app_.documents().front();
    ASSERT_TRUE(document_);
    ASSERT_TRUE(testsupport::writeFile(ready, ""));
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(go); }, 60));
    window_.clear();
    (void)syncOnce();
    if (std::getenv(kOtherComputerAgain)) {
        ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Theirs again")}}));
        (void)syncOnce();
    }
    EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// Holds this computer's run while another computer's sync goes on: its first upload waits for beforeUpload, and the
// run goes on after that upload's reply once afterUpload returns. Both are called on threads of the run; they wait
// without turning the main queue.
struct UploadBetween : KWOSyncServiceProgressDelegate {
    std::function<void()> beforeUpload;
    std::function<void()> afterUpload;
    void syncServiceDidSyncOneItem(KWOSyncService&) override {
        // An item the download brings is told on the main thread, an upload on the run's own.
        if (platform::isMainThread()) return;
        if (auto call = std::exchange(beforeUpload, nullptr)) call();
    }
    void didAddRemotely(KWOSyncService&, const std::string&) override {
        if (auto call = std::exchange(afterUpload, nullptr)) call();
    }
};

void CloudSyncClashTest::syncWhileTheOtherComputerSyncs(const std::string& other, int64_t requests, bool again,
                                                        const std::function<void()>& afterOther) {
    syncAsTheOtherComputerSyncs(other, {.beforeRun = 0, .beforeUpload = 1, .afterUpload = requests}, again, afterOther);
}

void CloudSyncClashTest::syncAsTheOtherComputerSyncs(const std::string& other, const OtherComputerTiming& timing,
                                                     bool again, const std::function<void()>& afterOther) {
    const int64_t start = standin_.syncState()["updateCount"].get<int64_t>();
    standin_.fault({{"pattern", "<action>update"}, {"fault", "delay"}, {"count", 1}, {"delayMs", timing.replyHeldMs}});
    const std::string ready = folder_.file("other-ready"), go = folder_.file("other-go");
    std::filesystem::remove(ready);
    std::filesystem::remove(go);
    std::vector<std::pair<std::string, std::string>> environment = {{kFreeRunDatabase, other},
                                                                    {kFreeRunService, standin_.baseURL()},
                                                                    {kFreeRunReady, ready},
                                                                    {kOtherComputerGo, go}};
    if (again) environment.emplace_back(kOtherComputerAgain, "1");
    testsupport::CaseInChild child("CloudSyncClashTest.DISABLED_TheOtherComputerSyncsWhenTold", environment,
                                   folder_.file("other.log"));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForFile(ready, std::chrono::seconds(60))) << child.log();
    auto cloudReaches = [&](int64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (standin_.syncState()["updateCount"].get<int64_t>() < start + count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    if (timing.beforeRun > 0) {
        ASSERT_TRUE(testsupport::writeFile(go, ""));
        ASSERT_TRUE(cloudReaches(timing.beforeRun)) << child.log();
    }
    bool beforeUploadReached = false, afterUploadReached = false;
    UploadBetween between;
    between.beforeUpload = [&] {
        (void)testsupport::writeFile(go, "");
        beforeUploadReached = cloudReaches(timing.beforeUpload);
    };
    between.afterUpload = [&] {
        afterUploadReached = cloudReaches(timing.afterUpload);
        if (afterOther) afterOther();
    };
    sync_->mySyncService().addProgressDelegate(&between);
    window_.clear();
    (void)syncOnce();
    requestsWhenTheRunEnded_ = standin_.syncState()["updateCount"].get<int64_t>() - start;
    sync_->mySyncService().removeProgressDelegate(&between);
    EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.log();
    ASSERT_TRUE(beforeUploadReached && afterUploadReached);
}

// The other computer sends a movie whose cover it replaced by a cover of exactly the same byte size (another
// picture): the movie, then its cover, two requests. This computer's edit of another movie lands between the two.
// Nothing of the other computer was replaced: no warning, and this computer takes the new cover. Where the other
// computer had just edited the movie this computer sends as well, that edit is gone, and the movie is named.
TEST_F(CloudSyncClashTest, AnotherComputersCoverOfTheSameByteSizeSentAroundAnUploadIsNoLoss) {
    struct Case {
        std::string name;
        bool alsoEditsTheMovieSentHere;  // the other computer's first request, then, is its edit of "Bay 1"
        std::string named;               // "" for no warning
        // This computer's fetch of the new cover is answered with HTTP 500: whether the movie took two counts cannot
        // be told until the cover is here.
        bool coverFetchCut = false;
        bool namedUnsure = false;  // named as one that may have lost nothing
    };
    const std::vector<Case> cases = {
        {"its cover alone", false, ""},
        // The other computer's movie came after the missing count, and it may stand for it as well.
        {"its cover, and an edit of the movie sent here", true, "Bay 1", false, true},
        {"its cover alone, whose fetch here is cut", false, "Bay 1", true, true},
        {"its cover, and an edit of the movie sent here, the cover's fetch cut", true, "Bay 1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bothSyncedWithThisComputersCover());
        const std::vector<uint8_t> theirs = anotherCoverOfTheSameByteSize();
        ASSERT_EQ(theirs.size(), thisComputersCover().size());
        ASSERT_NE(theirs, thisComputersCover());
        ASSERT_NO_FATAL_FAILURE(coverOfBay2Set(theirs));
        if (c.alsoEditsTheMovieSentHere) {
            ASSERT_NO_FATAL_FAILURE(setValues("Bay 1", {{"MyRating", Value(int64_t{4})}}));
        }
        std::string other;
        ASSERT_NO_FATAL_FAILURE(thenThisComputerEditsTheNotesOf("Bay 1", other));

        // The other computer's requests, and this computer's upload among them.
        const int64_t requests = c.alsoEditsTheMovieSentHere ? 4 : 3;
        const std::string coverPath = "/sync/covers/" + movie("Bay 2")->connectHash() + "/front";
        ASSERT_NO_FATAL_FAILURE(syncWhileTheOtherComputerSyncs(other, requests, false, [&] {
            if (c.coverFetchCut) standin_.fault({{"pattern", coverPath}, {"fault", "http500"}, {"count", 1}});
        }));
        if (c.named.empty()) {
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        } else {
            EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, c.named + "."})) << window_.all();
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 2"})) << window_.all();
            EXPECT_EQ(window_.said({kKWOSyncReplacedElsewhereUnsureMessage}), c.namedUnsure) << window_.all();
        }
        if (c.coverFetchCut) {
            // The cover waits, and the next sync takes it.
            EXPECT_TRUE(window_.said({"Error downloading cover for Bay 2"})) << window_.all();
            window_.clear();
            EXPECT_TRUE(syncOnce()) << window_.all();
            EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        }
        EXPECT_EQ(testsupport::readFile(*movie("Bay 2")->frontCoverImageLocation()),
                  std::string(theirs.begin(), theirs.end()));
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// The other computer edits "Bay 2" and syncs, its request booked just before this computer's edit of "Bay 1" goes up,
// then edits "Bay 2" again and syncs once more: three counts, and nothing of the other computer was replaced. The
// counts alone cannot tell its first edit from an edit of "Bay 1" that this computer's upload replaced, so "Bay 1"
// may be named only as one that may have lost nothing, never surely.
TEST_F(CloudSyncClashTest, AnotherComputersTwoSyncsOfOneMovieAroundAnUploadNameNothingSurely) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"Notes", Value("Theirs")}}));
    const std::string other = *document_->fileURL();
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(setValues("Bay 1", {{"Notes", Value("Mine")}}));
    ASSERT_NO_FATAL_FAILURE(syncWhileTheOtherComputerSyncs(other, 3, true));
    const bool namedSurely = window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 1."}) &&
                             !window_.said({kKWOSyncReplacedElsewhereUnsureMessage});
    EXPECT_FALSE(namedSurely) << window_.all();
    EXPECT_EQ(storedValue("Bay 2", "Notes"), std::vector<std::string>{"Theirs again"});
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// The other computer replaces the cover of "Bay 2" (with its rating, or alone), or edits its rating alone, and sends
// it: its update, then its cover, two requests. This computer sends its own edit of "Bay 2" (its notes) meanwhile:
// - "taken first": this computer's download takes the other's update, and its upload goes after the cover landed; the
//   update leaves that cover in place, and nothing of the other computer is lost;
// - "between": the upload lands between the two, and this computer's run ends before the cover comes. The other's
//   update may have changed fields the upload replaced (its rating), or none (a cover alone, whose update carries no
//   change): the counts cannot tell, and the movie is named as one that may have lost nothing, never surely;
// - "around": the same, the cover landing before this computer's catch-up download.
// A run stopped once its upload is acknowledged leaves the same judgement to the next run.
// The other computer, whose cover upload left this computer's edit in place, names nothing (checked in its child).
// This computer ends with the other's cover and its own notes.
TEST_F(CloudSyncClashTest, AnotherComputersCoverSentAroundThisComputersEditOfTheSameMovie) {
    struct Case {
        std::string name;
        OtherComputerTiming timing;
        bool theirRating;
        std::string theirCover;  // "": none, "another" (of another byte size), "same size"
        std::string named;       // how "Bay 2" is named: "" (not at all), "unsure" or "surely"
        int64_t requestsWhenTheRunEnded;
        // This computer's run is cancelled once its upload is acknowledged: the next run judges what it met.
        bool stoppedAfterUpload = false;
    };
    const OtherComputerTiming takenFirst{.beforeRun = 1, .beforeUpload = 2, .afterUpload = 0};
    const OtherComputerTiming between{.beforeRun = 0, .beforeUpload = 1, .afterUpload = 0, .replyHeldMs = 5000};
    const OtherComputerTiming around{.beforeRun = 0, .beforeUpload = 1, .afterUpload = 3};
    const std::vector<Case> cases = {
        {"taken first, its rating and another cover", takenFirst, true, "another", "", 3},
        {"taken first, its rating and a cover of the same size", takenFirst, true, "same size", "", 3},
        {"taken first, another cover, the run stopped after its upload", takenFirst, true, "another", "", 3, true},
        {"taken first, a cover of the same size, the run stopped after its upload", takenFirst, true, "same size", "",
         3, true},
        {"between, a cover alone", between, false, "another", "unsure", 2},
        {"between, its rating alone", between, true, "", "unsure", 2},
        {"around, its rating and another cover", around, true, "another", "unsure", 3},
        {"around, a cover alone", around, false, "another", "unsure", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bothSyncedWithThisComputersCover());
        std::vector<uint8_t> theirs;
        if (c.theirCover == "same size") {
            theirs = anotherCoverOfTheSameByteSize();
            ASSERT_EQ(theirs.size(), thisComputersCover().size());
        } else if (c.theirCover == "another") {
            theirs = platform::encodePNG(platform::Image(70, 90)).value_or(std::vector<uint8_t>());
            ASSERT_NE(theirs.size(), thisComputersCover().size());
        }
        if (!theirs.empty()) {
            ASSERT_NO_FATAL_FAILURE(coverOfBay2Set(theirs));
        }
        if (c.theirRating) {
            ASSERT_NO_FATAL_FAILURE(setValues("Bay 2", {{"MyRating", Value(int64_t{4})}}));
        }
        std::string other;
        ASSERT_NO_FATAL_FAILURE(thenThisComputerEditsTheNotesOf("Bay 2", other));

        canceller_.sync = c.stoppedAfterUpload ? sync_.get() : nullptr;
        sync_->mySyncService().addProgressDelegate(&canceller_);
        ASSERT_NO_FATAL_FAILURE(syncAsTheOtherComputerSyncs(other, c.timing, false));
        sync_->mySyncService().removeProgressDelegate(&canceller_);
        ASSERT_EQ(canceller_.sync, nullptr);
        // The requests landed in the order the case is about.
        ASSERT_EQ(requestsWhenTheRunEnded_, c.requestsWhenTheRunEnded) << window_.all();
        EXPECT_EQ(howNamed("Bay 2"), c.named) << window_.all();
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 1"})) << window_.all();

        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({kKWOSyncReplacedElsewhereMessage})) << window_.all();
        const std::vector<uint8_t> cover = theirs.empty() ? thisComputersCover() : theirs;
        EXPECT_EQ(testsupport::readFile(*movie("Bay 2")->frontCoverImageLocation()),
                  std::string(cover.begin(), cover.end()));
        EXPECT_EQ(storedValue("Bay 2", "Notes"), std::vector<std::string>{"Mine"});
        if (c.timing.beforeRun > 0) {
            EXPECT_EQ(storedValue("Bay 2", "MyRating"), std::vector<std::string>{"4"});
        }
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    }
}

// Another computer's change that lands just before this computer's first upload to an empty cloud comes down: in the
// same run, or in the next when this one is cancelled right after that upload. A run after that finds nothing more.
class CloudSyncConcurrentChangeTest : public CloudSyncClashTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloudSyncConcurrentChangeTest, AChangeMadeElsewhereDuringTheFirstUploadComesDown) {
    const bool cancelAfterFirstUpload = GetParam();
    std::vector<std::string> titles;
    ASSERT_NO_FATAL_FAILURE(newMoviesMeetingAChangeElsewhere(5, cancelAfterFirstUpload, titles));
    EXPECT_EQ(syncOnce(), !cancelAfterFirstUpload);
    if (cancelAfterFirstUpload) {
        // Opened again, as after the program ended: the next run starts from what the store and preferences hold.
        ASSERT_NO_FATAL_FAILURE(open("A"));
        ASSERT_TRUE(syncOnce());
    }
    titles.insert(titles.begin(), "Changed elsewhere");
    EXPECT_EQ(storedTitles(), titles);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    EXPECT_EQ(standin_.syncState()["items"].size(), titles.size());
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), titles);
}

INSTANTIATE_TEST_SUITE_P(SameOrNextRun, CloudSyncConcurrentChangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CancelledAfterTheFirstUpload" : "Uninterrupted";
                         });

// Another computer's change lands just before this computer's first upload, and the run then ends early: cancelled,
// or with the service refusing the next upload it has stored all the same. The next runs, started straight from the
// window's button (nothing read again in between), start from before that change: a refused one leaves the stored
// count where it was, and the one after brings the change. The cloud handing back this computer's own uploads, the
// one it refused and the one changed here again since, is no clash.
class CloudSyncRestartPointTest : public CloudSyncClashTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloudSyncRestartPointTest, ARunEndedEarlyAfterTheCloudMovedKeepsTheRestartPoint) {
    const bool cancelled = GetParam();
    std::vector<std::string> titles;
    ASSERT_NO_FATAL_FAILURE(newMoviesMeetingAChangeElsewhere(3, cancelled, titles));
    if (!cancelled) standin_.fault({{"pattern", "<action>update"}, {"fault", "error"}, {"code", 100}});
    auto storedCount = [&] { return document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(); };
    // As the window opening binds it; its runs then follow without another reset.
    sync_->resetSync();
    auto runFromTheButton = [&] {
        sync_->syncChanges();
        ASSERT_TRUE(testsupport::waitUntil([this] { return sync_->mySyncService().isIdle(); }, 60));
    };
    ASSERT_NO_FATAL_FAILURE(runFromTheButton());
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 2);
    // The other computer's change came in as update count 1: the run must start again below it.
    const int64_t restartPoint = 0;
    EXPECT_EQ(storedCount(), restartPoint);

    standin_.fault({{"pattern", "getsyncstate"}, {"fault", "error"}, {"code", 100}});
    ASSERT_NO_FATAL_FAILURE(runFromTheButton());
    EXPECT_EQ(storedCount(), restartPoint);

    ASSERT_NO_FATAL_FAILURE(setValues("Harbor 1", {{"Notes", Value("Changed after its upload")}}));
    window_.clear();
    ASSERT_NO_FATAL_FAILURE(runFromTheButton());
    EXPECT_FALSE(sync_->cancelled());
    titles.insert(titles.begin(), "Changed elsewhere");
    EXPECT_EQ(storedTitles(), titles);
    EXPECT_EQ(storedValue("Harbor 1", "Notes"), std::vector<std::string>{"Changed after its upload"});
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    EXPECT_FALSE(window_.said({"Changed here and in KWO Cloud"})) << window_.all();
    EXPECT_FALSE(window_.said({"merged with the other computer's version"})) << window_.all();
    EXPECT_FALSE(window_.said({"from the other computer"})) << window_.all();
    size_t live = 0;
    const nlohmann::json state = standin_.syncState();
    for (const auto& item : state["items"]) {
        if (item.value("deleted", false)) continue;
        ++live;
        const std::string xml = item["xml"].get<std::string>();
        if (xml.find("<title>Harbor 1</title>") != std::string::npos) {
            EXPECT_NE(xml.find("Changed after its upload"), std::string::npos) << xml;
        }
    }
    EXPECT_EQ(live, titles.size());
}

INSTANTIATE_TEST_SUITE_P(EndedEarly, CloudSyncRestartPointTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByACancel" : "ByAServiceError";
                         });

// A run cut short after the cloud moved leaves its restart point below its own first upload: the next run downloads
// that upload again. It is no change made elsewhere, whether the movie is still here or was removed since.
TEST_F(CloudSyncClashTest, OwnUploadsDownloadedAgainAreNoChangeFromElsewhere) {
    for (const bool removedSince : {false, true}) {
        SCOPED_TRACE(removedSince ? "removed since" : "still here");
        standin_.syncControl("clear");
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
        std::filesystem::remove_all(folder_.file("A.tqbx"));
        std::vector<std::string> titles;
        ASSERT_NO_FATAL_FAILURE(newMoviesMeetingAChangeElsewhere(3, true, titles));
        EXPECT_FALSE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("A"));
        if (removedSince) {
            CBRootItemSelection selection;
            selection.selected.push_back(
                document_->getCollectibleWithConnectHash(movie("Harbor 1")->connectHash(), context()));
            ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnRemove"));
            CBSubsystemSeams::shared().selectedRootItems = [&] { return selection; };
            document_->removeSelectedRootItems();
            CBSubsystemSeams::shared().selectedRootItems = nullptr;
            selection = {};
            ASSERT_TRUE(document_->saveDocument());
        }
        window_.clear();
        ASSERT_TRUE(syncOnce());
        EXPECT_FALSE(window_.said({"updated here: Harbor 1"})) << window_.all();
        EXPECT_FALSE(window_.said({"changed on the other computer after it was removed here"})) << window_.all();
        EXPECT_EQ(window_.said({"removal sent: Harbor 1"}), removedSince) << window_.all();
    }
}

// Movies with covers, edited here, go up while another computer's change lands first: the run downloads them again
// and nothing of them is news, the cover of the one sent right after the landing (fetched to tell it) included.
TEST_F(CloudSyncClashTest, OwnCoveredUploadsDownloadedAgainAfterAChangeElsewhereAreNoChange) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Bay 1", "Bay 2"}));
    for (const std::string title : {"Bay 1", "Bay 2"}) {
        ASSERT_TRUE(movie(title)->saveCoverData(thisComputersCover(), document_->internalCoverDirectory(), 1, true));
        ASSERT_NO_FATAL_FAILURE(changed(*movie(title)));
    }
    ASSERT_TRUE(syncOnce());
    for (const std::string title : {"Bay 1", "Bay 2"}) {
        movie(title)->setValueForKey(Value("Edited on A"), "Notes");
        ASSERT_NO_FATAL_FAILURE(changed(*movie(title)));
    }
    standin_.fault({{"pattern", "<action>update"}, {"fault", "concurrent"}});
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_FALSE(window_.said({"updated here: Bay"})) << window_.all();
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// A removal and a change on the other computer: the removal sent over a change names the movie and says it had
// been changed there; a change kept over a removal says so on the computer that kept it.
TEST_F(CloudSyncClashTest, RemovalsAndChangesThatMeetAreNamed) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Hidden Harbor", "Kept Harbor"}));
    // A changes Hidden Harbor and syncs; B removes it.
    movie("Hidden Harbor")->setValueForKey(Value("Changed on A"), "Notes");
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Hidden Harbor")));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(removeWithTheRemoveCommand({"Hidden Harbor", "Kept Harbor"}));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(window_.said({"Hidden Harbor was changed on the other computer after it was removed here"}))
        << window_.all();
    EXPECT_TRUE(window_.said({"removal sent: Hidden Harbor"})) << window_.all();
    EXPECT_TRUE(window_.said({"removal sent: Kept Harbor"})) << window_.all();
    EXPECT_TRUE(document_->deletedCollectibles().empty());
    const Value titles = document_->preferenceForKey("kPreferencesDeletedTitles");
    EXPECT_TRUE(titles.isDictionary() && titles.dictionary().empty());
    EXPECT_EQ(storedTitles(), std::vector<std::string>{});

    // A changed Kept Harbor meanwhile: A keeps it and says why; it comes back to B.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    movie("Kept Harbor")->setValueForKey(Value("Changed on A"), "Notes");
    ASSERT_NO_FATAL_FAILURE(changed(*movie("Kept Harbor")));
    window_.clear();
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(window_.said({"deleted here: Hidden Harbor"})) << window_.all();
    EXPECT_TRUE(window_.said({"Kept Harbor was deleted on the other computer and kept because it was changed here"}))
        << window_.all();
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Kept Harbor"});
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Kept Harbor"});
}

// The sync window's log and display as its logic draws them.
class RecordingView : public CBCloudSyncView {
public:
    void showDisplay(const CBCloudSyncDisplay& d, bool) override { shown = d; }
    void resetLog(const std::string& message) override { log.assign(1, message); }
    void prependLog(const std::string& message) override { log.insert(log.begin(), message); }
    void showErrorList(const std::vector<std::string>&, std::function<void()> ended) override { ended(); }
    void closeWindow() override {}
    CBCloudSyncDisplay shown;
    std::vector<std::string> log;
};

// Computer A's export imported into a new database E on another computer, E signed into the same account: the
// sync window asks before anything travels. Keep Apart sends nothing; Start from KWO Cloud gives E the cloud's
// movies once, and the cloud keeps one copy of each.
TEST_F(CloudSyncClashTest, ANewDatabaseMeetingAFullCloudNeverDoublesTheMovies) {
    const std::vector<std::string> titles = {"Harbor One", "Harbor Three", "Harbor Two"};
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth(titles));
    // E, on a computer that never synced: the same movies as new ones, as an import makes them.
    ASSERT_NO_FATAL_FAILURE(open("E"));
    document_->setApplicationPreference(Value(""), "kLastSyncDBGUID");
    for (const std::string& title : titles) {
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        object->setValueForKey(Value(title), "Title");
        dynamic_cast<CBCollectible&>(*object).setDirty(true, false);
    }
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(false), "kPreferencesShowViewCollection"));

    CBSharedCloudSyncAccess access(*sync_);
    testsupport::ScriptedMessageService messages;
    auto openWindow = [&](RecordingView& view, int answer) {
        messages.answerAlert(answer);
        auto window = std::make_unique<CBCloudSyncController>(access, document_.get(), view);
        window->awakeFromNib();
        EXPECT_TRUE(testsupport::waitUntil([&] { return messages.unansweredCount() == 0; }));
        // The log lines are queued behind the answer.
        (void)testsupport::waitUntil([] { return !platform::MainQueue::processPending(); }, 1);
        return window;
    };
    auto liveInCloud = [&] {
        int live = 0;
        const nlohmann::json state = standin_.syncState();
        for (const auto& item : state["items"]) live += item.value("deleted", false) ? 0 : 1;
        return live;
    };

    {
        RecordingView view;
        auto window = openWindow(view, 0);
        ASSERT_EQ(messages.alerts().size(), 1u);
        const CBAlert question = messages.alerts().back();
        EXPECT_NE(question.informativeText.find("holds 3 movies"), std::string::npos) << question.informativeText;
        EXPECT_EQ(question.buttons, (std::vector<std::string>{"Keep Apart", "Start from KWO Cloud", "Bring Together"}));
        ASSERT_FALSE(view.log.empty());
        EXPECT_NE(view.log.front().find("kept apart from KWO Cloud"), std::string::npos) << view.log.front();
        EXPECT_FALSE(view.shown.syncButtonEnabled);
    }
    EXPECT_EQ(storedTitles(), titles);
    EXPECT_EQ(liveInCloud(), 3);

    RecordingView view;
    auto window = openWindow(view, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.shown.syncButtonEnabled; }));
    (void)testsupport::waitUntil([] { return !platform::MainQueue::processPending(); }, 1);
    EXPECT_EQ(storedTitles(), std::vector<std::string>{});
    // What was done stays in the log below the offer to sync.
    ASSERT_GE(view.log.size(), 2u);
    EXPECT_EQ(view.log.front(), "Click \"Sync Changes\" to start processing the changes");
    EXPECT_NE(std::find(view.log.begin(), view.log.end(),
                        "Removed this database's 3 movies: the collection in KWO Cloud is brought in"),
              view.log.end());
    messages.acceptAlertsByDefault();
    window->syncChanges();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return sync_->mySyncService().isIdle() && !view.log.empty() &&
                   view.log.front().find("synchronized") != std::string::npos;
        },
        60));
    (void)testsupport::waitUntil([] { return !platform::MainQueue::processPending(); }, 1);
    EXPECT_EQ(storedTitles(), titles);
    EXPECT_EQ(liveInCloud(), 3);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    // The finished run leaves nothing counted as waiting.
    EXPECT_EQ(view.shown.counters, (std::array<std::string, 4>{"0", "0", "0", "0"}));
    ASSERT_FALSE(view.log.empty());
    EXPECT_EQ(view.log.front(), "3 changes have been synchronized with KWO Cloud");
    window.reset();

    // A's next sync brings nothing new.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), titles);
}

// The service comes back empty (started again without its collection) and B sends its one change into it. A, asking
// after it, is not told it is up to date: the log says why and the window offers to upload the whole database; with
// Yes, A gets B's change and the cloud holds A's whole collection again.
TEST_F(CloudSyncClashTest, ACloudThatCameBackEmptyIsOfferedTheWholeDatabase) {
    ASSERT_NO_FATAL_FAILURE(syncedOnBoth({"Harbor One", "Harbor Three", "Harbor Two"}));
    standin_.stop();
    testsupport::StandinServer restarted;
    ASSERT_TRUE(restarted.isRunning());
    restarted.pointHostsHere();
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(setValues("Harbor Two", {{"Notes", Value("Written on B")}}));
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(restarted.syncState()["items"].size(), 1u);

    // A is the database this computer synced last.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    document_->setApplicationPreference(document_->preferenceForKey("kSyncPersistDBGUID"), "kLastSyncDBGUID");
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(false), "kPreferencesShowViewCollection"));
    CBSharedCloudSyncAccess access(*sync_);
    testsupport::ScriptedMessageService messages;
    messages.answerURLMessage(kURLMessageYes);
    RecordingView view;
    CBCloudSyncController window(access, document_.get(), view);
    window.awakeFromNib();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.shown.syncButtonEnabled; }));
    (void)testsupport::waitUntil([] { return !platform::MainQueue::processPending(); }, 1);
    ASSERT_EQ(messages.requests().size(), 1u);
    const auto* offer = std::get_if<CBURLMessage>(&messages.requests().front());
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->message,
              "You cleared your collection in KWO Cloud. You can upload this database or start with a new one. Upload "
              "this database?");
    auto logSays = [&](const std::string& part) {
        return std::any_of(view.log.begin(), view.log.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(logSays("KWO Cloud's update count (1) is below the one this database last synced with (3)"))
        << testing::PrintToString(view.log);
    EXPECT_FALSE(logSays("There are no changes")) << testing::PrintToString(view.log);

    messages.acceptAlertsByDefault();
    window.syncChanges();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return sync_->mySyncService().isIdle() && logSays("have been synchronized"); }, 60));
    EXPECT_EQ(storedValue("Harbor Two", "Notes"), std::vector<std::string>{"Written on B"});
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    const nlohmann::json state = restarted.syncState();
    EXPECT_EQ(state["items"].size(), 3u);
    for (const auto& item : state["items"])
        if (item["xml"].get<std::string>().find("Harbor Two") != std::string::npos) {
            EXPECT_NE(item["xml"].get<std::string>().find("Written on B"), std::string::npos);
        }
}

// The cloud form goes to other computers: no file path of this one travels in it, yet the cover does.
TEST_F(CloudSyncClashTest, TheCloudFormCarriesNoPathOfThisComputer) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    auto object = CBItem::newObjectWithEntityName("Movie", &context());
    auto* item = dynamic_cast<CBCollectible*>(object.get());
    ASSERT_TRUE(item);
    item->setValueForKey(Value("Pictured Harbor"), "Title");
    const std::optional<std::vector<uint8_t>> png = platform::encodePNG(platform::Image(40, 60));
    ASSERT_TRUE(png);
    ASSERT_TRUE(item->saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
    // A format and an owner with images of their own, one in the database's folder and one elsewhere.
    auto format = CBItem::objectWithEntityName("Format", "DisplayName", Value("DVD"), &context());
    ASSERT_TRUE(dynamic_cast<CBNamedItem*>(format.get()));
    dynamic_cast<CBNamedItem&>(*format).setImage("dvd.png");
    dynamic_cast<CBNamedItem&>(*format).setTemplateImage("/usr/share/icons/dvd-template.png");
    item->addRelatedObject(format.get(), "Formats");
    auto owner = CBItem::objectWithEntityName("Owner", "DisplayName", Value("Pat"), &context());
    ASSERT_TRUE(dynamic_cast<CBOwner*>(owner.get()));
    dynamic_cast<CBNamedItem&>(*owner).setImage("/home/pat/face.png");
    item->setOwner(dynamic_cast<CBOwner*>(owner.get()));
    // In a box set with a cover file of its own.
    auto set = CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Harbor Set"), &context());
    ASSERT_TRUE(dynamic_cast<CBBoxset*>(set.get()));
    ASSERT_TRUE(dynamic_cast<CBBoxset&>(*set).saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
    ASSERT_FALSE(dynamic_cast<CBBoxset&>(*set).frontCover().empty());
    ASSERT_TRUE(dynamic_cast<CBMovie*>(item));
    dynamic_cast<CBMovie&>(*item).setBoxset(dynamic_cast<CBBoxset*>(set.get()));
    item->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());

    const nlohmann::json state = standin_.syncState();
    ASSERT_EQ(state["items"].size(), 1u);
    const std::string sent = state["items"][0]["xml"].get<std::string>();
    const std::string folder = *document_->fileURL();
    for (const std::string& local :
         {std::string("file://"), std::string("/usr/share/icons"), std::string("/home/pat"), std::string("dvd.png"),
          std::string("<image>"), std::string("<frontcover>"), folder})
        EXPECT_EQ(sent.find(local), std::string::npos) << local << " in " << sent;
    EXPECT_NE(sent.find("<displayname>DVD</displayname>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<displayname>Pat</displayname>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<displayname>Harbor Set</displayname>"), std::string::npos) << sent;
    EXPECT_GT(state["items"][0]["frontCoverBytes"].get<int64_t>(), 0);
}

// Judgements of the same movie add up over a run and over runs kept in the settings: one that its counts name surely
// is told so, whatever a judgement that could only name it as unsure said of it before or after.
TEST(SyncOverwriteWatchTest, AMovieNamedSurelyOnceIsNeverToldAsUnsure) {
    struct Judgement {
        std::vector<std::string> named;
        std::vector<std::string> unsure;
    };
    struct Case {
        std::string name;
        std::vector<Judgement> judgements;
        bool keptBetween;  // the watch goes through the settings between judgements
        std::vector<std::string> toldUnsure;
    };
    const std::vector<Case> cases = {
        {"sure, then unsure", {{{"Bay 2"}, {}}, {{"Bay 2"}, {"Bay 2"}}}, false, {}},
        {"unsure, then sure", {{{"Bay 2"}, {"Bay 2"}}, {{"Bay 2"}, {}}}, false, {}},
        {"sure, kept, then unsure", {{{"Bay 2"}, {}}, {{"Bay 2"}, {"Bay 2"}}}, true, {}},
        {"unsure twice", {{{"Bay 2"}, {"Bay 2"}}, {{"Bay 1", "Bay 2"}, {"Bay 2"}}}, true, {"Bay 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWOSyncOverwriteWatch watch;
        for (const Judgement& judgement : c.judgements) {
            if (c.keptBetween) watch = KWOSyncOverwriteWatch::fromSaved(watch.saved());
            watch.addToTell(judgement.named, judgement.unsure);
        }
        EXPECT_EQ(watch.unsureToTell(), c.toldUnsure);
    }
}

// This computer's upload of "Bay 1" (its update, its cover, or its removal) landed after counts it never saw. A
// missing count is the change of an item changed again later. Where only this computer's upload came after it, a
// removal surely replaced it, and "Bay 1" is named surely; an update or a cover may have met the first step of another
// computer's new cover (an update that changed no field, its cover landing later), and "Bay 1" is named as one that
// may have lost nothing. So it is where another computer's item came down after it as well (that item may have been
// changed twice). A movie with its new cover, two counts, stands for one; so does a change of another computer that
// the upload left in place (a cover before an update, fields before a cover), unless that computer's two steps lie
// around this computer's upload of the same movie.
TEST(SyncOverwriteWatchTest, AMissingCountAnotherComputersLaterItemMayStandForNamesOnlyAsUnsure) {
    struct Downloaded {
        int64_t count;
        std::string key;
        bool twoSteps;
        bool fieldsChangedElsewhere = false;
    };
    struct Case {
        std::string name;
        std::string sent;  // "update", "cover" or "removal"
        int64_t ownCount;  // sent when the cloud was at 10
        std::vector<Downloaded> downloaded;
        std::vector<std::string> named;
        std::vector<std::string> unsure;
    };
    const std::vector<Case> cases = {
        {"only this computer's removal after it", "removal", 12, {{12, "bay-1", false}}, {"Bay 1"}, {}},
        {"only this computer's update after it", "update", 12, {{12, "bay-1", false}}, {"Bay 1"}, {"Bay 1"}},
        {"only this computer's cover after it", "cover", 12, {{12, "bay-1", false}}, {"Bay 1"}, {"Bay 1"}},
        {"another computer's item after it",
         "update",
         12,
         {{12, "bay-1", false}, {13, "bay-2", false}},
         {"Bay 1"},
         {"Bay 1"}},
        {"another computer's item between",
         "update",
         13,
         {{12, "bay-2", false}, {13, "bay-1", false}},
         {"Bay 1"},
         {"Bay 1"}},
        {"a movie with its new cover after it", "update", 12, {{12, "bay-1", false}, {13, "bay-2", true}}, {}, {}},
        {"two missing, a movie with its new cover after them",
         "update",
         13,
         {{13, "bay-1", false}, {14, "bay-2", true}},
         {"Bay 1"},
         {"Bay 1"}},
        {"the update came back with another computer's cover", "update", 12, {{12, "bay-1", true}}, {}, {}},
        {"the cover came back with another computer's fields", "cover", 12, {{12, "bay-1", false, true}}, {}, {}},
        {"the removal came back", "removal", 12, {{12, "bay-1", true, true}}, {"Bay 1"}, {}},
        {"another computer's movie and its cover around the update of it",
         "update",
         12,
         {{13, "bay-1", true}},
         {"Bay 1"},
         {"Bay 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWOSyncOverwriteWatch watch;
        if (c.sent == "removal")
            watch.ownRemovals(10, c.ownCount, {{"bay-1", "Bay 1"}});
        else if (c.sent == "cover")
            watch.ownCoverUpload(10, c.ownCount, "bay-1", "Bay 1");
        else
            watch.ownUpload(10, c.ownCount, "bay-1", "Bay 1");
        // What a run that stopped before its download keeps for the next run is judged alike.
        watch = KWOSyncOverwriteWatch::fromSaved(watch.saved());
        for (const Downloaded& item : c.downloaded)
            watch.downloaded(item.count, item.key, item.twoSteps, item.fieldsChangedElsewhere);
        std::vector<std::string> unsure;
        EXPECT_EQ(watch.replacedTitles(&unsure), c.named);
        EXPECT_EQ(unsure, c.unsure);
    }
}

// Set in the child of a Save As killed half-way: the database saved as a copy, where the copy goes, and the step of
// the hand-over of the sync's record after which it dies.
constexpr const char* kKilledSaveAsDatabase = "TROVEX_KILLED_SAVE_AS_DATABASE";
constexpr const char* kKilledSaveAsCopy = "TROVEX_KILLED_SAVE_AS_COPY";
constexpr const char* kKilledSaveAsStep = "TROVEX_KILLED_SAVE_AS_STEP";

// In the child: the parent's database is saved as a copy, and the program dies after the step named.
TEST_F(CloudSyncClashTest, DISABLED_KilledWhileSavingAsACopy) {
    const char* database = std::getenv(kKilledSaveAsDatabase);
    const char* copy = std::getenv(kKilledSaveAsCopy);
    const char* step = std::getenv(kKilledSaveAsStep);
    if (!database || !copy || !step) GTEST_SKIP() << "runs in the child its test starts";
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(database, error); }));
    document_ = app_.documents().front();
    CBSyncRecordHandOver::setStepHookForTesting([&](const std::string& now) {
        if (now == step) testsupport::killSelf();
    });
    (void)document_->writeSafelyToURL(copy, "", CBDocument::SaveOperation::SaveAs, nullptr);
    ADD_FAILURE() << "the Save As was to be killed after " << step;
}

void CloudSyncClashTest::saveAsKilledAfter(const std::filesystem::path& source, const std::filesystem::path& copy,
                                           const std::string& step) {
    const std::string log = folder_.file("save-as.log");
    ASSERT_EQ(
        testsupport::runCaseInChild(
            "CloudSyncClashTest.DISABLED_KilledWhileSavingAsACopy",
            {{kKilledSaveAsDatabase, source.string()}, {kKilledSaveAsCopy, copy.string()}, {kKilledSaveAsStep, step}},
            folder_.path(), log),
        128 + SIGKILL)
        << testsupport::readFile(log);
}

// A program killed with its update out leaves the record in the package; the database is then saved as a copy, and
// that program is killed in turn between the steps of the hand-over of the record. Whichever of the two collections
// syncs first names the movie whose edit made elsewhere was replaced; the other, synced after it, names nothing, and
// no record is left in either.
TEST_F(CloudSyncClashTest, ARecordHandedOverByAKilledSaveAsIsNamedOnce) {
    namespace fs = std::filesystem;
    struct Case {
        std::string step;
        bool copyInPlace;
        std::vector<std::string> order;  // the databases synced, in turn
    };
    const std::vector<Case> cases = {
        {"marked", false, {"A"}},
        {"copy in place", true, {"C", "A"}},
        {"copy in place", true, {"A", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step + ", " + c.order.front() + " first");
        const fs::path source = folder_.file("A.tqbx");
        const fs::path copy = folder_.file("C.tqbx");
        fs::remove_all(copy);
        ASSERT_NO_FATAL_FAILURE(anUpdatesRecordLeftByAKill());
        const fs::path record = CBCloudSync::kRequestOutFileName;
        ASSERT_TRUE(fs::exists(source / record));
        ASSERT_NO_FATAL_FAILURE(saveAsKilledAfter(source, copy, c.step));
        EXPECT_TRUE(fs::exists(source / record));
        EXPECT_EQ(fs::exists(copy / record), c.copyInPlace);
        for (size_t i = 0; i < c.order.size(); ++i) {
            SCOPED_TRACE(c.order[i]);
            ASSERT_NO_FATAL_FAILURE(open(c.order[i]));
            twoSyncsNameBay2(i == 0);
            EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        }
        EXPECT_FALSE(fs::exists(source / record));
        EXPECT_FALSE(fs::exists(copy / record));
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
    }
}

// The record of an update whose reply was lost before a Save As goes with the copy; the person then answers "Don't
// Sync" to the copy's question in its sync window. The record goes back to the collection it was copied from, with the mode it
// had, so the source's next sync names the movie whose edit made elsewhere was replaced. Whichever of the two
// syncs first takes the record, and the other names nothing: the source first, or the copy when the person lets
// it sync after all. A source that holds a record of its own by then keeps it: the copy keeps its record, and the
// person is told that the source's sync will not name the movie.
TEST_F(CloudSyncClashTest, ARecordGoesBackToTheSourceWhenTheCopyIsNotSynced) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        std::vector<std::string> order;  // the databases synced, in turn, after the answer
        bool sourceHoldsItsOwn = false;
    };
    const std::vector<Case> cases = {
        {"the source synced", {"A", "C"}},
        {"the copy synced after all", {"C", "A"}},
        {"the source holding a record of its own, the copy synced after all", {"C", "A"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder_.file("A.tqbx");
        const fs::path copy = folder_.file("C.tqbx");
        const fs::path record = CBCloudSync::kRequestOutFileName;
        fs::remove_all(copy);
        ASSERT_NO_FATAL_FAILURE(anUpdatesRecordLeftByAKill());
        fs::permissions(source / record, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_NO_FATAL_FAILURE(open("A"));
        ASSERT_NO_FATAL_FAILURE(savedAs(copy));
        EXPECT_FALSE(fs::exists(source / record));
        ASSERT_TRUE(fs::exists(copy / record));
        if (c.sourceHoldsItsOwn) {
            // As a run of the source leaves one of a request that replaced nothing.
            ASSERT_NO_FATAL_FAILURE(writeARecordOfNoRequest(source));
        }
        const std::string sourceBefore = testsupport::readFile((source / record).string());

        // On this computer the source was the database synced last (here another one stood for the other
        // computer).
        document_->setApplicationPreference(document_->preferenceForKey("kSyncPersistDBGUID"), "kLastSyncDBGUID");
        {
            CBSharedCloudSyncAccess access(*sync_);
            testsupport::ScriptedMessageService messages;
            messages.answerAlert(0);  // Don't Sync
            messages.acceptAlertsByDefault();
            RecordingView view;
            CBCloudSyncController window(access, document_.get(), view);
            window.awakeFromNib();
            ASSERT_TRUE(testsupport::waitUntil([&] { return messages.unansweredCount() == 0; }));
            (void)testsupport::waitUntil([] { return !platform::MainQueue::processPending(); }, 1);
            const std::vector<CBAlert> alerts = messages.alerts();
            ASSERT_EQ(alerts.size(), c.sourceHoldsItsOwn ? 2u : 1u) << testing::PrintToString(view.log);
            EXPECT_EQ(alerts.front().message, "This database is a copy made with Save As");
            if (c.sourceHoldsItsOwn) {
                EXPECT_NE(alerts.back().informativeText.find("could not be given back"), std::string::npos);
                EXPECT_NE(alerts.back().informativeText.find("\"" + source.string() + "\" holds a record of its own"),
                          std::string::npos)
                    << alerts.back().informativeText;
            }
        }
        ASSERT_TRUE(fs::exists(source / record));
        ASSERT_TRUE(fs::exists(copy / record));
        if (c.sourceHoldsItsOwn) {
            EXPECT_EQ(testsupport::readFile((source / record).string()), sourceBefore);
        } else {
            EXPECT_EQ(fs::status(source / record).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(testsupport::readFile((source / record).string()),
                      testsupport::readFile((copy / record).string()));
        }

        bool sourceSynced = false;
        for (size_t i = 0; i < c.order.size(); ++i) {
            SCOPED_TRACE(c.order[i]);
            ASSERT_NO_FATAL_FAILURE(open(c.order[i]));
            // The person lets the copy sync as the same collection.
            document_->removePreferenceForKey(CBDocument::kSyncSavedAsCopyKey);
            twoSyncsNameBay2(i == 0);
            // A record of the source's own goes only with the source's sync.
            sourceSynced = sourceSynced || c.order[i] == "A";
            EXPECT_EQ(fs::exists(source / record), c.sourceHoldsItsOwn && !sourceSynced);
            EXPECT_FALSE(fs::exists(copy / record));
        }
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
    }
}

// A collection holding the same record as a copy of it (given back by the copy answered "Don't Sync", or left by a
// Save As killed once the copy was in place) is saved as a copy in turn, from the copy: the source and the newest
// copy hold the same record, and the source's does not list the newest copy. Whichever of the two syncs first names
// the movie whose edit made elsewhere was replaced; the other, synced after it, names nothing, and no record is left.
TEST_F(CloudSyncClashTest, ARecordHandedOnByACopyOfACopyIsNamedOnce) {
    namespace fs = std::filesystem;
    struct Case {
        bool givenBack;                  // else the first Save As was killed with the copy in place
        std::vector<std::string> order;  // the databases synced, in turn
    };
    const std::vector<Case> cases = {
        {true, {"A", "D"}},
        {true, {"D", "A"}},
        {false, {"A", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.givenBack ? "given back" : "killed") + ", " + c.order.front() + " first");
        const fs::path source = folder_.file("A.tqbx");
        const fs::path copy = folder_.file("C.tqbx");
        const fs::path copyOfCopy = folder_.file("D.tqbx");
        const fs::path record = CBCloudSync::kRequestOutFileName;
        fs::remove_all(copy);
        fs::remove_all(copyOfCopy);
        ASSERT_NO_FATAL_FAILURE(anUpdatesRecordLeftByAKill());
        if (c.givenBack) {
            ASSERT_NO_FATAL_FAILURE(open("A"));
            ASSERT_NO_FATAL_FAILURE(savedAs(copy));
            ASSERT_NO_FATAL_FAILURE(closeDatabase());
            // As the copy's sync window does when the person answers "Don't Sync".
            EXPECT_EQ(CBSyncRecordHandOver::giveBack(copy.string()), "");
        } else {
            ASSERT_NO_FATAL_FAILURE(saveAsKilledAfter(source, copy, "copy in place"));
        }
        ASSERT_TRUE(fs::exists(source / record));
        ASSERT_TRUE(fs::exists(copy / record));
        ASSERT_NO_FATAL_FAILURE(open("C"));
        ASSERT_NO_FATAL_FAILURE(savedAs(copyOfCopy));
        ASSERT_FALSE(fs::exists(copy / record));
        ASSERT_TRUE(fs::exists(copyOfCopy / record));
        for (size_t i = 0; i < c.order.size(); ++i) {
            SCOPED_TRACE(c.order[i]);
            ASSERT_NO_FATAL_FAILURE(open(c.order[i]));
            // The person lets the copy sync as the same collection.
            document_->removePreferenceForKey(CBDocument::kSyncSavedAsCopyKey);
            window_.clear();
            (void)syncOnce();
            EXPECT_EQ(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 2."}), i == 0) << window_.all();
        }
        EXPECT_FALSE(fs::exists(source / record));
        EXPECT_FALSE(fs::exists(copy / record));
        EXPECT_FALSE(fs::exists(copyOfCopy / record));
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
    }
}

// A copy answered "Don't Sync" gives its record back only to the collection it was copied from: where that package is
// gone, moved away, or its place now holds a folder of something else or another collection, nothing is written
// there, the copy keeps its record, and the answer names why (the sync window tells it to the person).
TEST_F(CloudSyncClashTest, ARecordIsGivenBackOnlyToTheCollectionItCameFrom) {
    namespace fs = std::filesystem;
    enum class Source { Gone, Moved, AnotherFolder, AnotherCollection };
    struct Case {
        std::string name;
        Source source;
    };
    const std::vector<Case> cases = {
        {"gone", Source::Gone},
        {"moved", Source::Moved},
        {"a folder of something else in its place", Source::AnotherFolder},
        {"another collection in its place", Source::AnotherCollection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder_.file("A.tqbx");
        const fs::path moved = folder_.file("A moved.tqbx");
        const fs::path copy = folder_.file("C.tqbx");
        const fs::path record = CBCloudSync::kRequestOutFileName;
        fs::remove_all(copy);
        fs::remove_all(moved);
        ASSERT_NO_FATAL_FAILURE(aHeldRecordSavedAsCopies({copy}));
        ASSERT_TRUE(fs::exists(copy / record));
        ASSERT_FALSE(fs::exists(source / record));
        const std::string copysRecord = testsupport::readFile((copy / record).string());
        switch (c.source) {
            case Source::Gone: fs::remove_all(source); break;
            case Source::Moved: fs::rename(source, moved); break;
            case Source::AnotherFolder:
                fs::remove_all(source);
                fs::create_directory(source);
                ASSERT_TRUE(testsupport::writeFile((source / "notes.txt").string(), "not a collection"));
                break;
            case Source::AnotherCollection: {
                const std::string settings = (source / CBDocument::kPreferencesFileName).string();
                platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(settings);
                ASSERT_TRUE(read.ok()) << read.error;
                Value::Dictionary other = read.value.dictionary();
                other.insert_or_assign(CBDocumentSupport::kSyncPersistDBGUID, Value(std::string("another collection")));
                ASSERT_TRUE(platform::PropertyList::writeToFile(Value(other), settings).ok());
                break;
            }
        }
        const std::string why = CBSyncRecordHandOver::giveBack(copy.string());
        EXPECT_NE(why.find(source.string()), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(source / record));
        EXPECT_FALSE(fs::exists(moved / record));
        EXPECT_EQ(testsupport::readFile((copy / record).string()), copysRecord);
        fs::remove_all(moved);
    }
}

// A copy of a copy answered "Don't Sync": its record goes back to the collection that goes on syncing, the nearest
// package it came through that holds the same collection and is not itself a copy still waiting to be let sync. The
// copy in between, not let sync or gone, is passed over for the source; let sync, it takes the record.
TEST_F(CloudSyncClashTest, ARecordIsGivenBackToTheCollectionThatGoesOnSyncing) {
    namespace fs = std::filesystem;
    enum class Between { NotLetSync, LetSync, Gone };
    struct Case {
        std::string name;
        Between between;
        std::string takenBy;  // A or B
    };
    const std::vector<Case> cases = {
        {"the copy between not let sync", Between::NotLetSync, "A"},
        {"the copy between let sync", Between::LetSync, "B"},
        {"the copy between gone", Between::Gone, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder_.file("A.tqbx");
        const fs::path between = folder_.file("C.tqbx");
        const fs::path copy = folder_.file("D.tqbx");
        const fs::path record = CBCloudSync::kRequestOutFileName;
        fs::remove_all(between);
        fs::remove_all(copy);
        ASSERT_NO_FATAL_FAILURE(aHeldRecordSavedAsCopies({between, copy}));
        ASSERT_TRUE(fs::exists(copy / record));
        if (c.between == Between::Gone) fs::remove_all(between);
        if (c.between == Between::LetSync) {
            const std::string settings = (between / CBDocument::kPreferencesFileName).string();
            platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(settings);
            ASSERT_TRUE(read.ok()) << read.error;
            Value::Dictionary letSync = read.value.dictionary();
            ASSERT_EQ(letSync.erase(CBDocument::kSyncSavedAsCopyKey), 1u);
            ASSERT_TRUE(platform::PropertyList::writeToFile(Value(letSync), settings).ok());
        }
        // The copy's record private to its owner and a group other than the writer's (where the writer may give it).
        ASSERT_EQ(::chmod((copy / record).c_str(), 0640), 0);
        const gid_t group = ::getegid() == 65534 ? 0 : 65534;
        const bool grouped = ::chown((copy / record).c_str(), static_cast<uid_t>(-1), group) == 0;
        EXPECT_EQ(CBSyncRecordHandOver::giveBack(copy.string()), "");
        EXPECT_EQ(fs::exists(source / record), c.takenBy == "A");
        EXPECT_EQ(fs::exists(between / record), c.takenBy == "B");
        EXPECT_TRUE(fs::exists(copy / record));
        struct stat taken {};
        ASSERT_EQ(::stat(((c.takenBy == "A" ? source : between) / record).c_str(), &taken), 0);
        EXPECT_EQ(taken.st_mode & 07777, 0640u);
        if (grouped) EXPECT_EQ(taken.st_gid, group);
    }
}

// The same record in a copy of the collection, that the sync taking it up here cannot remove (immutable, which holds
// even for the superuser): the person is told in the message panel which file stays and what it means, and the movie
// is named here all the same.
TEST_F(CloudSyncClashTest, ASameRecordACopyCannotLetGoIsTold) {
    namespace fs = std::filesystem;
    const fs::path source = folder_.file("A.tqbx");
    const fs::path copy = folder_.file("C.tqbx");
    const fs::path record = CBCloudSync::kRequestOutFileName;
    fs::remove_all(copy);
    ASSERT_NO_FATAL_FAILURE(anUpdatesRecordLeftByAKill());
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(savedAs(copy));
    ASSERT_NO_FATAL_FAILURE(closeDatabase());
    ASSERT_EQ(CBSyncRecordHandOver::giveBack(copy.string()), "");
    {
        testsupport::ImmutableFile held((copy / record).string());
        if (!held.made()) GTEST_SKIP() << "no file can be made immutable here: " << held.whyNot();
        ASSERT_NO_FATAL_FAILURE(open("A"));
        window_.clear();
        (void)syncOnce();
        EXPECT_TRUE(window_.said({kKWOSyncReplacedElsewhereMessage, "Bay 2."})) << window_.all();
        EXPECT_TRUE(window_.said(
            {"\"" + (copy / record).string() + "\"", "could not be removed", std::strerror(EPERM), "warn once more"}))
            << window_.all();
        ASSERT_NO_FATAL_FAILURE(closeDatabase());
    }
    EXPECT_FALSE(fs::exists(source / record));
}

}  // namespace
}  // namespace trovex
