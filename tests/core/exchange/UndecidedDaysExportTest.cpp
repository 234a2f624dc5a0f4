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

class UndecidedDaysExportTest : public ExchangeTest {};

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

// The same held back in the zone the collection was written in: an earlier version kept, in Auckland, a submission
// day of a summer (11:00 UTC) and a due day of winter (12:00 UTC, a local midnight there all winter). Opened in
// Auckland, the due day still cannot be told from a later version's, so the movie is left out; the sentence then
// must not send the person to the zone they are in already (where no opening tells it), but to the way that does:
// choosing the date again in the movie's loan.
TEST_F(UndecidedDaysExportTest, InItsOwnZoneAnUndecidedMovieIsWrittenOrThePersonToldTheWayThatWorks) {
    const std::string seen = testsupport::runInTimeZone("Pacific/Auckland", [&]() -> std::string {
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        auto made = CBItem::newObjectWithEntityName("Loan", &context());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        if (!loan || !movie) return "no loan";
        object->setValueForKey(Value("Lent in Auckland"), "Title");
        loan->setTitle("Lent in Auckland");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        movie->setLastLoan(loan);
        movie->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        const std::string path = *document_->fileURL();
        const std::string store = path + "/" + document_->storeFileName();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // Midnight in Auckland on 29 July 2024 and on 5 January 2020, as the earlier version kept them.
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722168000 WHERE DueDate IS NOT NULL; "
                                  "UPDATE Item SET LastSubmissionDate = 1578135600 WHERE Title = 'Lent in Auckland'; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        CBDocumentError error;
        if (!delegate_.openDatabaseAtPath(path, &error)) return "not opened: " + error.message;
        document_ = app_.documents().front();
        const std::string file = folder_.file("export.xml");
        CBXMLExport run(document_);
        std::vector<platform::ManagedObjectID> ids;
        for (const auto& item : context().objectsOfEntity("Movie")) ids.push_back(item->objectID());
        if (!runExport(run, file, ids).completed) return "export not completed";
        if (testsupport::readFile(file).find("Lent in Auckland") != std::string::npos) return "written";
        const std::string told = CBXMLExport::heldBackSentence(run.heldBack());
        if (told.find("time zone the collection was written in") != std::string::npos)
            return "held back, sent to its own zone: " + told;
        return told.find("A due date of each") != std::string::npos &&
                       told.find("Choosing that date again in the movie's loan") != std::string::npos
                   ? "held back, told to choose the due date again"
                   : "held back: " + told;
    });
    EXPECT_TRUE(seen == "written" || seen == "held back, told to choose the due date again") << seen;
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
