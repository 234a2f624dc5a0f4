// A store written before whole days had their own form is brought to it once, at its opening: its submission
// days and loan days read as the days they were written for, in the zone that wrote them and in any other, and
// its instants stay instants. Each opening runs in a child process in its zone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DocumentTestSupport.h"
#include "core/document/CBStoreStack.h"
#include "core/moviemodel/CBMovieModel.h"
#include "platform/CalendarDay.h"
#include "platform/DateFormat.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "support/TimeZoneChild.h"

namespace trovex {
namespace {

using platform::Date;
using platform::Value;
using testsupport::runInTimeZone;

class StoredDaysFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        CBMovieModel::registerClasses();
    }

    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator() {
        auto made = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
        platform::StoreError error;
        EXPECT_TRUE(made->addStore(storePath_, platform::StoreCreation::IfMissing, &error)) << error.message;
        return made;
    }

    // A store as an older version wrote it: one movie and one loan with the given values.
    std::string writeOlderStore(const Date& submitted, const Date& added, const Date& lent, const Date& due) {
        auto stored = coordinator();
        platform::ManagedObjectContext context(stored);
        auto movie = context.insertNewObject("Movie");
        movie->setValueForKey(Value("Old"), "Title");
        movie->setValueForKey(Value(submitted), "LastSubmissionDate");
        movie->setValueForKey(Value(added), "dateAdded");
        auto loan = context.insertNewObject("Loan");
        loan->setValueForKey(Value(lent), "LoanDate");
        loan->setValueForKey(Value(due), "DueDate");
        platform::StoreError error;
        if (!context.save(&error)) return "not saved: " + error.message;
        stored->removeStore();
        return "saved";
    }

    // Opens the store as the document does.
    std::string openAsTheDocument() {
        CBDocumentError error;
        std::unique_ptr<CBStoreStack> stack =
            CBStoreStack::open(CBMovieModel::makeModel(), storePath_, nullptr, nullptr, &error);
        return stack ? "opened" : "not opened: " + error.message;
    }

    // The days the stored values stand for: submitted, added, lent, due, each "~" when it is a whole day.
    std::string storedDays() {
        auto stored = coordinator();
        platform::ManagedObjectContext context(stored);
        auto movies = context.objectsOfEntity("Movie");
        auto loans = context.objectsOfEntity("Loan");
        if (movies.size() != 1 || loans.size() != 1) return "not one movie and one loan";
        std::string out;
        auto day = [&](const Value& value) {
            if (!value.isDate()) return std::string("none ");
            return platform::formatDay(platform::dayOf(value.date()), "yyyy-MM-dd") +
                   (platform::isWholeDayDate(value.date()) ? "~ " : " ");
        };
        out += day(movies.front()->primitiveValueForKey("LastSubmissionDate"));
        out += day(movies.front()->primitiveValueForKey("dateAdded"));
        out += day(loans.front()->primitiveValueForKey("LoanDate"));
        out += day(loans.front()->primitiveValueForKey("DueDate"));
        stored->removeStore();
        return out;
    }

    // Only the whole days of a storedDays text.
    static std::string wholeDays(const std::string& days) {
        std::string out;
        for (size_t at = 0, end; (end = days.find(' ', at)) != std::string::npos; at = end + 1)
            if (days[end - 1] == '~') out += days.substr(at, end + 1 - at);
        return out;
    }

    static Date local(const char* text) { return *platform::parseDate(text, "yyyy-MM-dd HH:mm:ss"); }
    static Date noonUTC(int year, int month, int day) {
        return Date(
            std::floor(platform::wholeDayDate(*platform::CalendarDay::of(year, month, day)).timeIntervalSince1970()));
    }

    testsupport::TemporaryFolder folder_{"stored-days"};
    std::string storePath_ = folder_.file("Movie_data");
};

// Before whole days, a store kept a submission day or a loan day read from a file at the local midnight of the
// computer that wrote it; at UTC+12 that is 12:00:00 UTC of the day before. Later it kept them at 12:00:00 UTC.
// Both read, after the opening, as the days they were written for; the added date (an instant, a local
// midnight in a converted store) and a time picked in the loan editor stay what they were.
TEST_F(StoredDaysFormTest, AnOlderStoresDaysReadAsTheDaysTheyWereWrittenFor) {
    struct Case {
        const char* zone;
        bool noonForm;  // the days kept at 12:00:00 UTC, not at the local midnight
        const char* seen;
    } cases[] = {
        {"Pacific/Fiji", false, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Pacific/Tarawa", false, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Asia/Kamchatka", false, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Pacific/Auckland", false, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"America/New_York", false, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Europe/Berlin", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Asia/Tokyo", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
    };
    for (const Case& c : cases) {
        storePath_ = folder_.file(std::string("Movie_data-") + std::to_string(&c - cases));
        std::string seen = runInTimeZone(c.zone, [&]() -> std::string {
            const Date submitted = c.noonForm ? noonUTC(2024, 7, 15) : local("2024-07-15 00:00:00");
            const Date due = c.noonForm ? noonUTC(2024, 7, 29) : local("2024-07-29 00:00:00");
            // The loan date was picked in the loan editor: an instant, not a day read from a file.
            std::string written =
                writeOlderStore(submitted, local("2024-07-15 00:00:00"), local("2024-07-15 15:42:10"), due);
            if (written != "saved") return written;
            if (std::string opened = openAsTheDocument(); opened != "opened") return opened;
            return storedDays();
        });
        const std::string expected = c.seen;
        EXPECT_EQ(seen, expected) << c.zone;
        // The days stay those days in another zone, where the instants fall on their own days.
        EXPECT_EQ(runInTimeZone("America/Los_Angeles", [&] { return wholeDays(storedDays()); }), wholeDays(expected))
            << c.zone;
        EXPECT_EQ(testsupport::sqliteRows(storePath_,
                                          "SELECT \"text\" FROM \"_store_forms\" WHERE \"key\" = "
                                          "'whole-days'"),
                  std::vector<std::string>{"1"})
            << c.zone;
    }
}

// The conversion runs once: a store already marked keeps what it holds, and an instant written at 12:00:00 UTC
// afterwards (a time picked at midnight at UTC+12) stays an instant.
TEST_F(StoredDaysFormTest, AMarkedStoreIsNotConvertedAgain) {
    std::string seen = runInTimeZone("Pacific/Fiji", [&]() -> std::string {
        const Date midnight = local("2024-07-15 00:00:00");
        if (std::string written = writeOlderStore(midnight, midnight, midnight, midnight); written != "saved")
            return written;
        if (std::string opened = openAsTheDocument(); opened != "opened") return opened;
        {
            auto stored = coordinator();
            platform::ManagedObjectContext context(stored);
            auto loans = context.objectsOfEntity("Loan");
            if (loans.size() != 1) return "no loan";
            loans.front()->setValueForKey(Value(local("2024-07-20 00:00:00")), "DueDate");
            platform::StoreError error;
            if (!context.save(&error)) return "not saved: " + error.message;
            stored->removeStore();
        }
        if (std::string opened = openAsTheDocument(); opened != "opened") return opened;
        return storedDays();
    });
    EXPECT_EQ(seen, "2024-07-15~ 2024-07-15 2024-07-15~ 2024-07-20 ");
}

}  // namespace
}  // namespace trovex
