// A collection kept by an earlier version in Berlin holds its loan's due day as the Berlin midnight; opened in Los
// Angeles, that instant is the evening before, and which day it stands for cannot be told there. The sync sends the
// collection's other changes through the stand-in, keeps that movie back, changed, and says which and why, so the
// other computers never get a day its writer did not see.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBLoan.h"
#include "core/sync/CBConnectExchange.h"
#include "platform/CalendarDay.h"
#include "platform/xml/XmlDocument.h"
#include "support/CloudSyncDatabases.h"
#include "support/StoreQuery.h"
#include "support/TimeZoneChild.h"

namespace trovex {
namespace {

using platform::Value;

class UndecidedDaysSyncTest : public testsupport::CloudSyncDatabasesTest {
protected:
    UndecidedDaysSyncTest() : CloudSyncDatabasesTest("trovex-undecided-days-sync") {}

    CBCollectible* movie(const std::string& title) {
        for (const auto& object : document_->allRootObjects())
            if (auto* item = dynamic_cast<CBCollectible*>(object.get()); item && item->title() == title) return item;
        return nullptr;
    }
};

TEST_F(UndecidedDaysSyncTest, AMovieWhoseDueDayCannotBeToldStaysBackAndIsNamed) {
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        open("Berlin");
        if (!document_) return "not opened";
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        for (const char* title : {"Lent in Berlin", "At Home"}) {
            auto object = CBItem::newObjectWithEntityName("Movie", &context);
            auto* movie = dynamic_cast<CBCollectible*>(object.get());
            if (!movie) return "no movie";
            movie->setTitle(title);
            movie->setDirty(true, false);
            if (std::string(title) != "Lent in Berlin") continue;
            auto made = CBItem::newObjectWithEntityName("Loan", &context);
            auto* loan = dynamic_cast<CBLoan*>(made.get());
            if (!loan) return "no loan";
            (void)loan->connectHash();
            loan->setTitle(title);
            loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
            movie->setLastLoan(loan);
            movie->addRelatedObject(loan, "LoanHistory");
        }
        if (!document_->saveDocument()) return "not saved";
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
        closeDatabase();
        // As the earlier version kept it: midnight in Berlin on 29 July 2024 (22:00 UTC the day before), in a store
        // not brought to whole days yet.
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722204000 WHERE DueDate IS NOT NULL; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        open("Berlin");
        if (!syncOnce()) return "sync cancelled";
        std::string out;
        for (const std::string& error : sync_->errorList())
            out += "told: " + error.substr(0, error.find(':') + 1) +
                   (error.find("time zone the collection was written in") != std::string::npos ? " how to settle it"
                                                                                               : "") +
                   "; ";
        CBCollectible* kept = movie("Lent in Berlin");
        out += kept && kept->getDirty() ? "still changed; " : "not changed; ";
        // Another computer of the account takes what the cloud holds.
        open("Other");
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        if (!syncOnce()) return "second sync cancelled";
        for (const std::string& title : storedTitles()) out += "cloud: " + title + "; ";
        return out;
    });
    EXPECT_EQ(seen,
              "told: \"Lent in Berlin\" was not sent to KWO Cloud: how to settle it; still changed; cloud: At Home; ");
}

// The whole-collection exchange uploads a movie's loans as well: a movie whose due day cannot be told here must not go
// up with the day of Los Angeles (28 July) there either.
TEST_F(UndecidedDaysSyncTest, TheWholeCollectionExchangeDoesNotUploadAnUndecidedDay) {
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        open("Berlin");
        if (!document_) return "not opened";
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        auto object = CBItem::newObjectWithEntityName("Movie", &context);
        auto made = CBItem::newObjectWithEntityName("Loan", &context);
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        if (!movie || !loan) return "no loan";
        movie->setTitle("Lent in Berlin");
        movie->setConnectHash("h-lent");
        loan->setTitle("Lent in Berlin");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        movie->setLastLoan(loan);
        movie->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
        closeDatabase();
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722204000 WHERE DueDate IS NOT NULL; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        open("Berlin");
        if (!document_) return "not reopened";
        auto parsed = platform::xml::XmlDocument::parse(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vantoria><response><iserror>0</iserror><message>OK</message>"
            "</response><data><movieinfo><movielist></movielist></movieinfo></data></vantoria>");
        if (!parsed) return "no reply";
        const auto reply = std::shared_ptr<platform::xml::XmlDocument>(std::move(parsed.document));
        const CBConnectExchange::Proposal up = CBConnectExchange::createSyncItemsFromXML(
            reply, CBConnectExchange::FetchUp, document_->managedObjectContext(), {});
        std::vector<std::string> heldBack;
        const std::string xml = CBConnectExchange::makeUploadXML(up.rows, CBConnectExchange::Identity{}, {}, &heldBack);
        std::string out = std::to_string(up.rows.size()) + " rows";
        for (const std::string& title : heldBack) out += "; named: " + title;
        if (xml.find("Lent in Berlin") != std::string::npos) out += "; Lent in Berlin uploaded";
        if (xml.find("2024-07-28") != std::string::npos || xml.find("07/28/2024") != std::string::npos)
            out += "; 28 July uploaded";
        return out;
    });
    EXPECT_EQ(seen, "1 rows; named: Lent in Berlin");
}

// A held-back movie stays changed; when the other computer changes it as well, the sync merges the two versions field
// by field. The loan this computer cannot decide must come out of that merge as it was, neither written here nor sent
// up as the day of Los Angeles (28 July).
TEST_F(UndecidedDaysSyncTest, AMergeWithTheOtherComputersVersionKeepsAnUndecidedDayAsItWas) {
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        open("Berlin");
        if (!document_) return "not opened";
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        auto object = CBItem::newObjectWithEntityName("Movie", &context);
        auto made = CBItem::newObjectWithEntityName("Loan", &context);
        auto* lent = dynamic_cast<CBCollectible*>(object.get());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        if (!lent || !loan) return "no loan";
        lent->setTitle("Lent in Berlin");
        lent->setDirty(true, false);
        (void)loan->connectHash();
        loan->setTitle("Lent in Berlin");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        lent->setLastLoan(loan);
        lent->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        if (!syncOnce()) return "first sync cancelled";
        const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
        closeDatabase();
        // The other computer changes the movie's title.
        open("Other");
        if (!syncOnce()) return "other's first sync cancelled";
        CBCollectible* there = movie("Lent in Berlin");
        if (!there) return "not on the other computer";
        there->setTitle("Lent in Berlin, seen");
        there->setDirty(true, false);
        if (!document_->saveDocument() || !syncOnce()) return "other's change not sent";
        closeDatabase();
        // The earlier version's form of the due day, in a store not brought to whole days; the movie changed here too.
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722204000 WHERE DueDate IS NOT NULL; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        open("Berlin");
        CBCollectible* here = movie("Lent in Berlin");
        if (!here) return "not here";
        here->setDirty(true, false);
        if (!document_->saveDocument() || !syncOnce()) return "merging sync cancelled";
        std::string out;
        for (const std::string& error : sync_->errorList())
            if (error.find("\"Lent in Berlin, seen\" was not sent to KWO Cloud") == 0) out += "told; ";
        // The other computer's title is taken all the same, and the movie waits to go up.
        CBCollectible* merged = movie("Lent in Berlin, seen");
        out += merged && merged->getDirty() ? "merged, still changed; " : "not merged; ";
        closeDatabase();
        out += "here: " + testsupport::sqliteRows(store, "SELECT DueDate FROM Item WHERE DueDate IS NOT NULL").front();
        open("Other");
        if (!syncOnce()) return "other's last sync cancelled";
        for (const auto& item : document_->allRootObjects())
            if (auto* c = dynamic_cast<CBCollectible*>(item.get()); c && c->lastLoan() && c->lastLoan()->dueDate())
                out += "; there: " + platform::formatDay(platform::dayOf(*c->lastLoan()->dueDate()), "yyyy-MM-dd");
        return out;
    });
    EXPECT_EQ(seen, "told; merged, still changed; here: 1722204000.0; there: 2024-07-29") << seen;
}

// Written by the earlier version in Auckland: a summer submission day at its midnight (11:00 UTC) and a winter due day
// at its midnight (12:00 UTC, which the later version wrote for the day before). Opened there, the due day cannot be
// told: the movie stays back, and the person is told to choose the date again in its loan, not sent to a zone. Once
// chosen (kept as the whole day, as the loan window keeps it), the next sync sends it and the other computer gets that
// day.
TEST_F(UndecidedDaysSyncTest, InItsOwnZoneTheMovieGoesUpOnceItsDateIsChosenAgain) {
    const std::string seen = testsupport::runInTimeZone("Pacific/Auckland", [&]() -> std::string {
        open("Auckland");
        if (!document_) return "not opened";
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        auto object = CBItem::newObjectWithEntityName("Movie", &context);
        auto made = CBItem::newObjectWithEntityName("Loan", &context);
        auto* lent = dynamic_cast<CBCollectible*>(object.get());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        if (!lent || !loan) return "no loan";
        lent->setTitle("Lent in Auckland");
        lent->setDirty(true, false);
        loan->setTitle("Lent in Auckland");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        lent->setLastLoan(loan);
        lent->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
        closeDatabase();
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722168000 WHERE DueDate IS NOT NULL; "
                                  "UPDATE Item SET LastSubmissionDate = 1578135600 WHERE Title = 'Lent in Auckland'; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        open("Auckland");
        if (!syncOnce()) return "sync cancelled";
        std::string out;
        for (const std::string& error : sync_->errorList()) {
            if (error.find("\"Lent in Auckland\" was not sent to KWO Cloud") != 0) continue;
            out += "told";
            if (error.find("time zone the collection was written in") != std::string::npos) out += ", sent to its zone";
            if (error.find("Choosing that date again in the movie's loan") != std::string::npos) out += ", the loan";
            out += "; ";
        }
        CBCollectible* here = movie("Lent in Auckland");
        if (!here || !here->lastLoan()) return out + "no loan here";
        // What the loan window keeps for 29 July chosen again.
        here->lastLoan()->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        here->lastLoan()->setCollectibleDirty();
        if (!document_->saveDocument() || !syncOnce()) return out + "second sync cancelled";
        // Found again: the sync gives back the movies it read, and this one may have gone with them.
        here = movie("Lent in Auckland");
        if (!here) return out + "gone after the sync";
        out += here->getDirty() ? "still changed; " : "sent; ";
        // Opened again here, nothing is left undecided: the store is brought to whole days, the day chosen kept.
        closeDatabase();
        open("Auckland");
        out += "opened again: " +
               testsupport::sqliteRows(store, "SELECT \"text\" FROM \"_store_forms\" WHERE \"key\" = 'whole-days'")
                   .front() +
               " " + testsupport::sqliteRows(store, "SELECT DueDate FROM Item WHERE DueDate IS NOT NULL").front() +
               "; ";
        open("Other");
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        if (!syncOnce()) return out + "other's sync cancelled";
        for (const auto& item : document_->allRootObjects())
            if (auto* c = dynamic_cast<CBCollectible*>(item.get()); c && c->lastLoan() && c->lastLoan()->dueDate())
                out += "there: " + platform::formatDay(platform::dayOf(*c->lastLoan()->dueDate()), "yyyy-MM-dd");
        return out;
    });
    EXPECT_EQ(seen, "told, the loan; sent; opened again: 1 1722254400.00781; there: 2024-07-29") << seen;
}

}  // namespace
}  // namespace trovex
