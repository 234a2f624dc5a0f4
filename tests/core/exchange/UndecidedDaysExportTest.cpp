// A collection kept by an earlier version in Berlin holds its loan's due day as the Berlin midnight; opened in Los
// Angeles, that instant is the evening before, and which day it stands for cannot be told there. The XML export
// leaves such a movie out, and says which and why, rather than write a day its writer never saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExchangeTestSupport.h"
#include "core/exchange/CBXMLExport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLoan.h"
#include "platform/CalendarDay.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "support/TimeZoneChild.h"

namespace trovex::exchangetest {
namespace {

using platform::Value;

class UndecidedDaysExportTest : public ExchangeTest {
protected:
    // With whole, a movie held back answers "held back: " and the whole sentence the person is told.
    std::string exportedWhereWritten(const char* zone, const char* submitted, bool whole = false);
};

TEST_F(UndecidedDaysExportTest, AMovieWhoseDueDayCannotBeToldIsLeftOutOfTheExportAndNamed) {
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        for (const char* title : {"Lent in Berlin", "At Home"}) {
            auto object = CBItem::newObjectWithEntityName("Movie", &context());
            object->setValueForKey(Value(title), "Title");
            if (std::string(title) != "Lent in Berlin") continue;
            auto made = CBItem::newObjectWithEntityName("Loan", &context());
            auto* loan = dynamic_cast<CBLoan*>(made.get());
            auto* movie = dynamic_cast<CBCollectible*>(object.get());
            if (!loan || !movie) return "no loan";
            loan->setTitle(title);
            loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
            movie->setLastLoan(loan);
            movie->addRelatedObject(loan, "LoanHistory");
        }
        if (!document_->saveDocument()) return "not saved";
        const std::string path = *document_->fileURL();
        const std::string store = path + "/" + document_->storeFileName();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // As the earlier version kept it: midnight in Berlin on 29 July 2024 (22:00 UTC the day before), in a store
        // not brought to whole days yet.
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722204000 WHERE DueDate IS NOT NULL; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        CBDocumentError error;
        if (!delegate_.openDatabaseAtPath(path, &error)) return "not opened: " + error.message;
        document_ = app_.documents().front();
        const std::string file = folder_.file("export.xml");
        CBXMLExport run(document_);
        std::vector<platform::ManagedObjectID> ids;
        for (const auto& movie : context().objectsOfEntity("Movie")) ids.push_back(movie->objectID());
        if (!runExport(run, file, ids).completed) return "export not completed";
        const std::string text = testsupport::readFile(file);
        std::string out;
        for (const char* title : {"Lent in Berlin", "At Home"})
            out += std::string(title) + (text.find(title) != std::string::npos ? " written; " : " left out; ");
        if (text.find("2024-07-28") != std::string::npos) out += "28 July written; ";
        for (const std::string& title : run.heldBack()) out += "held back: " + title + "; ";
        // The store stays as it was for an opening that can tell.
        out += testsupport::sqliteRows(store, "SELECT DueDate FROM Item WHERE DueDate IS NOT NULL").front();
        return out;
    });
    EXPECT_EQ(seen, "Lent in Berlin left out; At Home written; held back: Lent in Berlin; 1722204000.0");
    const std::string told = CBXMLExport::heldBackSentence({"Lent in Berlin"});
    EXPECT_EQ(told.rfind("Left out of the file: \"Lent in Berlin\". ", 0), 0u) << told;
    EXPECT_NE(told.find("time zone the collection was written in"), std::string::npos) << told;
}

// A loan due on 29 July 2024 written by the earlier version at UTC+12, as midnight there (12:00 UTC the day before,
// which the later version wrote for 28 July), beside a submission day it wrote at a midnight 2020 (UTC seconds):
// what the XML export, run in that zone, makes of the movie.
std::string UndecidedDaysExportTest::exportedWhereWritten(const char* zone, const char* submitted, bool whole) {
    return testsupport::runInTimeZone(zone, [&]() -> std::string {
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        auto made = CBItem::newObjectWithEntityName("Loan", &context());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        if (!loan || !movie) return "no loan";
        object->setValueForKey(Value("Lent at UTC+12"), "Title");
        loan->setTitle("Lent at UTC+12");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        movie->setLastLoan(loan);
        movie->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        const std::string path = *document_->fileURL();
        const std::string store = path + "/" + document_->storeFileName();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722168000 WHERE DueDate IS NOT NULL; "
                                  "UPDATE Item SET LastSubmissionDate = " +
                                      std::string(submitted) +
                                      " WHERE Title = 'Lent at UTC+12'; "
                                      "DELETE FROM _store_forms WHERE key = 'whole-days';");
        CBDocumentError error;
        if (!delegate_.openDatabaseAtPath(path, &error)) return "not opened: " + error.message;
        document_ = app_.documents().front();
        const std::string file = folder_.file("export.xml");
        CBXMLExport run(document_);
        std::vector<platform::ManagedObjectID> ids;
        for (const auto& item : context().objectsOfEntity("Movie")) ids.push_back(item->objectID());
        if (!runExport(run, file, ids).completed) return "export not completed";
        const std::string text = testsupport::readFile(file);
        if (text.find("Lent at UTC+12") != std::string::npos)
            return std::string("written, due ") + (text.find("2024-07-28") != std::string::npos   ? "28 July"
                                                   : text.find("2024-07-29") != std::string::npos ? "29 July"
                                                                                                  : "none");
        const std::string told = CBXMLExport::heldBackSentence(run.heldBack());
        if (whole) return "held back: " + told;
        if (told.find("time zone the collection was written in") != std::string::npos)
            return "held back, sent to its own zone: " + told;
        return told.find("A due date of each") != std::string::npos &&
                       told.find("Choosing that date again in the movie's loan") != std::string::npos
                   ? "held back, told to choose the due date again"
                   : "held back: " + told;
    });
}

// The same held back in the zone the collection was written in: an earlier version kept, in Auckland, a submission
// day of a summer (11:00 UTC) and a due day of winter (12:00 UTC, a local midnight there all winter). Opened in
// Auckland, the due day still cannot be told from a later version's, so the movie is left out; the sentence then
// must not send the person to the zone they are in already (where no opening tells it), but to the way that does:
// choosing the date again in the movie's loan.
TEST_F(UndecidedDaysExportTest, InItsOwnZoneAnUndecidedMovieIsWrittenOrThePersonToldTheWayThatWorks) {
    const std::string seen = exportedWhereWritten("Pacific/Auckland", "1578135600");
    EXPECT_TRUE(seen == "written" || seen == "held back, told to choose the due date again") << seen;
}

// Fiji kept summer time in January 2020 (midnight at 11:00 UTC), as Auckland does: the same.
TEST_F(UndecidedDaysExportTest, InFijiAnUndecidedMovieIsHeldBackWithTheWayThatWorks) {
    EXPECT_EQ(exportedWhereWritten("Pacific/Fiji", "1578135600"), "held back, told to choose the due date again");
}

// Tarawa keeps UTC+12 all year: every value meets both forms, nothing tells, and the store is read as the later
// version showed it, the due day included (28 July), which is then what the export carries.
TEST_F(UndecidedDaysExportTest, InTarawaEveryValueReadsAsTheLaterVersionShowedIt) {
    EXPECT_EQ(exportedWhereWritten("Pacific/Tarawa", "1578139200"), "written, due 28 July");
}

// The Auckland store opened in Los Angeles: the due day at 12:00 UTC cannot be told anywhere, but the summer
// submission day (11:00 UTC, a midnight at UTC+13) can, in Auckland. The movie is left out, never with 28 July; the
// person is told to choose the due date again and to open the collection in its zone for the rest, never that the
// submission date was kept at 12:00 UTC and the movie stays out for good.
TEST_F(UndecidedDaysExportTest, AStoreWrittenAtUTCPlusTwelveOpenedElsewhereIsHeldBackWithBothWaysThatWork) {
    const std::string seen = exportedWhereWritten("America/Los_Angeles", "1578135600", true);
    EXPECT_EQ(seen.rfind("held back", 0), 0u) << seen;
    EXPECT_NE(seen.find("A due date of each was kept by an earlier version at 12:00 UTC"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Choosing that date again in the movie's loan"), std::string::npos) << seen;
    EXPECT_NE(seen.find("the time zone the collection was written in"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("A submission date cannot be chosen again"), std::string::npos) << seen;
    // Here 12:00 UTC on 28 July shows as 28 July: the writer meant it or 29 July. In Auckland it shows as 29 July.
    EXPECT_NE(seen.find("whether the day shown or the day after was meant"), std::string::npos) << seen;
    const std::string inItsZone = exportedWhereWritten("Pacific/Auckland", "1578135600", true);
    EXPECT_NE(inItsZone.find("whether the day shown or the day before was meant"), std::string::npos) << inItsZone;
}

// Saved under another name, the collection goes on in the copy with the same values: a movie whose due day cannot be
// told stays out of the export there too, and never reaches the file as 28 July.
TEST_F(UndecidedDaysExportTest, AfterSaveAsTheMovieWhoseDueDayCannotBeToldIsStillLeftOut) {
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        auto made = CBItem::newObjectWithEntityName("Loan", &context());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        if (!loan || !movie) return "no loan";
        object->setValueForKey(Value("Lent in Berlin"), "Title");
        loan->setTitle("Lent in Berlin");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        movie->setLastLoan(loan);
        movie->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        const std::string path = *document_->fileURL();
        const std::string store = path + "/" + document_->storeFileName();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722204000 WHERE DueDate IS NOT NULL; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        CBDocumentError error;
        if (!delegate_.openDatabaseAtPath(path, &error)) return "not opened: " + error.message;
        document_ = app_.documents().front();
        const std::string copy = folder_.file("Copy of Exchange.tqbx");
        if (!document_->writeSafelyToURL(copy, "Movie", CBDocument::SaveOperation::SaveAs, &error))
            return "not saved as: " + error.message;
        const std::string file = folder_.file("export.xml");
        CBXMLExport run(document_);
        std::vector<platform::ManagedObjectID> ids;
        for (const auto& item : context().objectsOfEntity("Movie")) ids.push_back(item->objectID());
        if (!runExport(run, file, ids).completed) return "export not completed";
        const std::string text = testsupport::readFile(file);
        std::string out = text.find("Lent in Berlin") != std::string::npos ? "written" : "left out";
        if (text.find("2024-07-28") != std::string::npos) out += "; 28 July written";
        return out;
    });
    EXPECT_EQ(seen, "left out");
}

}  // namespace
}  // namespace trovex::exchangetest
