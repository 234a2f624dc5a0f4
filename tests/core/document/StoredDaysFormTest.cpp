// A store written before whole days had their own form is brought to it once, at its opening: its submission
// days and loan days read as the days they were written for, in the zone that wrote them and in any other, and
// its instants stay instants. Each opening runs in a child process in its zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // A store with one movie submitted on `submitted` and a loan due on each of `dues`, as an older version wrote
    // them.
    std::string writeStore(const Date& submitted, const std::vector<Date>& dues) {
        auto stored = coordinator();
        platform::ManagedObjectContext context(stored);
        auto movie = context.insertNewObject("Movie");
        movie->setValueForKey(Value("Old"), "Title");
        movie->setValueForKey(Value(submitted), "LastSubmissionDate");
        for (size_t i = 0; i < dues.size(); ++i) {
            auto loan = context.insertNewObject("Loan");
            loan->setValueForKey(Value(std::to_string(i)), "Title");
            loan->setValueForKey(Value(dues[i]), "DueDate");
        }
        platform::StoreError error;
        if (!context.save(&error)) return "not saved: " + error.message;
        stored->removeStore();
        return "saved";
    }

    // The submission day, then the loans' due days in the order written.
    std::string storedDueDays() {
        auto stored = coordinator();
        platform::ManagedObjectContext context(stored);
        auto movies = context.objectsOfEntity("Movie");
        auto loans = context.objectsOfEntity("Loan");
        if (movies.size() != 1) return "not one movie";
        std::sort(loans.begin(), loans.end(),
                  [](const auto& a, const auto& b) { return a->stringForKey("Title") < b->stringForKey("Title"); });
        std::string out = day(movies.front()->primitiveValueForKey("LastSubmissionDate"));
        for (const auto& loan : loans) out += day(loan->primitiveValueForKey("DueDate"));
        stored->removeStore();
        return out;
    }

    bool isMarked() const {
        return testsupport::sqliteRows(storePath_,
                                       "SELECT \"text\" FROM \"_store_forms\" WHERE \"key\" = "
                                       "'whole-days'") == std::vector<std::string>{"1"};
    }

    static std::string day(const Value& value) {
        if (!value.isDate()) return "none ";
        return platform::formatDay(platform::dayOf(value.date()), "yyyy-MM-dd") +
               (platform::isWholeDayDate(value.date()) ? "~ " : " ");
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
// computer that wrote it (the older form); at UTC+12 that is 12:00:00 UTC of the day before. Later it kept them at
// 12:00:00 UTC (the later form), which it showed as that UTC day everywhere. Both read, after the opening, as the
// days they were written for; the added date (an instant, a local midnight in a converted store) and a time
// picked in the loan editor stay what they were. At UTC+12, where the two forms give the same value, a store of
// the older form whose values tell nothing else reads as the later form showed it.
TEST_F(StoredDaysFormTest, AnOlderStoresDaysReadAsTheDaysTheyWereWrittenFor) {
    struct Case {
        const char* zone;
        bool noonForm;  // the days kept at 12:00:00 UTC, not at the local midnight
        const char* seen;
    } cases[] = {
        {"Pacific/Fiji", false, "2024-07-14~ 2024-07-15 2024-07-15 2024-07-28~ "},
        {"Pacific/Tarawa", false, "2024-07-14~ 2024-07-15 2024-07-15 2024-07-28~ "},
        {"Asia/Kamchatka", false, "2024-07-14~ 2024-07-15 2024-07-15 2024-07-28~ "},
        {"Pacific/Auckland", false, "2024-07-14~ 2024-07-15 2024-07-15 2024-07-28~ "},
        {"America/New_York", false, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Europe/Berlin", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Asia/Tokyo", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Pacific/Fiji", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Pacific/Tarawa", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
        {"Pacific/Auckland", true, "2024-07-15~ 2024-07-15 2024-07-15 2024-07-29~ "},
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
        EXPECT_EQ(seen, expected) << c.zone << (c.noonForm ? " later form" : " older form");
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

// A store's other days tell which form wrote the values that could stand for two days at UTC+12, whatever zone
// opens it first: days of the later form a season apart sit at 12:00 UTC where the zone's midnight is not; days
// of the older form sit at the writer's midnights. A store whose days are midnights of another zone, or of both
// forms, keeps the values that could stand for two days as they are, unmarked, until an opening can tell.
TEST_F(StoredDaysFormTest, TheStoresOtherDaysTellWhichFormWroteIt) {
    struct Opening {
        const char* zone;
        const char* seen;  // the stored days, in the order written; "~" marks a whole day
        bool marked;
    };
    struct Case {
        const char* what;
        const char* writer;  // the zone of the older form's midnights; nullptr: the later form (12:00 UTC)
        std::vector<Opening> openings;
        bool laterDayToo = false;  // a day of the later form (20 January) added after the older one's
    } cases[] = {
        {"later form in Auckland, winter and summer days",
         nullptr,
         {{"Pacific/Auckland", "2024-07-15~ 2024-07-29~ 2024-01-10~ ", true}}},
        // The later form may have written the winter days beside the older form's summer one: see
        // AStoreBothVersionsWroteKeepsTheValuesThatCannotBeTold.
        {"older form in Auckland, winter and summer days",
         "Pacific/Auckland",
         {{"Pacific/Auckland", "2024-07-15 2024-07-29 2024-01-10 ", false}}},
        {"older form in Auckland, opened first in Los Angeles",
         "Pacific/Auckland",
         {{"America/Los_Angeles", "2024-07-14 2024-07-28 2024-01-09 ", false},
          {"Pacific/Auckland", "2024-07-15 2024-07-29 2024-01-10 ", false},
          {"America/Los_Angeles", "2024-07-14 2024-07-28 2024-01-09 ", false}}},
        {"older form in Berlin, opened first in Fiji",
         "Europe/Berlin",
         {{"Pacific/Fiji", "2024-07-15 2024-07-29 2024-01-10 ", false},
          {"Europe/Berlin", "2024-07-15~ 2024-07-29~ 2024-01-10~ ", true}}},
        // The later form wrote to the store too, and it showed the winter days as the days before.
        {"both forms in Auckland",
         "Pacific/Auckland",
         {{"Pacific/Auckland", "2024-07-14~ 2024-07-28~ 2024-01-10~ 2024-01-20~ ", true}},
         true},
    };
    for (const Case& c : cases) {
        storePath_ = folder_.file(std::string("Movie_data-other-") + std::to_string(&c - cases));
        const std::string written = runInTimeZone(c.writer ? c.writer : "UTC", [&]() -> std::string {
            auto day = [&](int year, int month, int dayOfMonth) {
                return c.writer ? platform::startOfLocalDay(*platform::CalendarDay::of(year, month, dayOfMonth))
                                : noonUTC(year, month, dayOfMonth);
            };
            std::vector<Date> dues{day(2024, 7, 29), day(2024, 1, 10)};
            if (c.laterDayToo) dues.push_back(noonUTC(2024, 1, 20));
            return writeStore(day(2024, 7, 15), dues);
        });
        ASSERT_EQ(written, "saved") << c.what;
        for (const Opening& opening : c.openings) {
            const std::string seen = runInTimeZone(opening.zone, [&]() -> std::string {
                if (std::string opened = openAsTheDocument(); opened != "opened") return opened;
                return storedDueDays();
            });
            EXPECT_EQ(seen, opening.seen) << c.what << ", opened in " << opening.zone;
            EXPECT_EQ(isMarked(), opening.marked) << c.what << ", opened in " << opening.zone;
        }
    }
}

// A store both versions wrote in its own zone: the older one a submission day at its local midnight, the later
// one two due days at 12:00 UTC, opened where they were written. At UTC+12 the later form's days are local
// midnights too, and where the older form's day is a summer midnight (Fiji in 2020, Auckland) nothing tells whether
// a winter one is the older form's or the later form's: the store keeps every value as it was, unmarked, and the
// due days never become the days after. Where every value meets both forms (Tarawa, Auckland in winter only),
// nothing tells either, and the days read as the later form showed them.
TEST_F(StoredDaysFormTest, AStoreBothVersionsWroteKeepsTheValuesThatCannotBeTold) {
    struct Case {
        const char* zone;
        int submittedMonth;  // the older form's submission day: the 5th of that month of 2020
        const char* seen;    // "kept": every value as it was
        bool marked;
    } cases[] = {
        {"Pacific/Fiji", 1, "kept", false},
        {"Pacific/Auckland", 1, "kept", false},
        {"Pacific/Auckland", 7, "2020-07-04~ 2024-07-29~ 2024-07-15~ ", true},
        {"Pacific/Tarawa", 1, "2020-01-04~ 2024-07-29~ 2024-07-15~ ", true},
    };
    for (const Case& c : cases) {
        storePath_ = folder_.file(std::string("Movie_data-both-") + std::to_string(&c - cases));
        const std::string seen = runInTimeZone(c.zone, [&]() -> std::string {
            const Date submitted = platform::startOfLocalDay(*platform::CalendarDay::of(2020, c.submittedMonth, 5));
            if (std::string written = writeStore(submitted, {noonUTC(2024, 7, 29), noonUTC(2024, 7, 15)});
                written != "saved")
                return written;
            const std::string before = storedDueDays();
            if (std::string opened = openAsTheDocument(); opened != "opened") return opened;
            const std::string after = storedDueDays();
            return after == before ? "kept" : after;
        });
        EXPECT_EQ(seen, c.seen) << c.zone << " " << c.submittedMonth;
        EXPECT_EQ(isMarked(), c.marked) << c.zone << " " << c.submittedMonth;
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
    // Nothing else in the store tells which form wrote the midnights: they read as the later form showed them.
    EXPECT_EQ(seen, "2024-07-14~ 2024-07-15 2024-07-14~ 2024-07-20 ");
}

// A store that cannot be written keeps its days as they are on disk, and its readers take them as the
// conversion would: the later form's days at UTC+12 are the days the person saw, not the next ones.
TEST_F(StoredDaysFormTest, AStoreThatCannotBeWrittenReadsItsDaysAsConvertedWithoutRewritingThem) {
    const std::string query = "SELECT DueDate FROM Loan";
    std::string seen = runInTimeZone("Pacific/Fiji", [&]() -> std::string {
        if (std::string written = writeStore(noonUTC(2024, 7, 15), {noonUTC(2024, 7, 29)}); written != "saved")
            return written;
        const std::vector<std::string> before = testsupport::sqliteRows(storePath_, query);
        std::filesystem::permissions(storePath_, std::filesystem::perms::owner_read);
        std::string out;
        {
            testsupport::PermissionsApply permissions;
            CBDocumentError error;
            std::unique_ptr<CBStoreStack> stack =
                CBStoreStack::open(CBMovieModel::makeModel(), storePath_, nullptr, nullptr, &error);
            if (!stack) return "not opened: " + error.message;
            if (!stack->isReadOnly()) return "opened for writing";
            auto movies = stack->mainContext()->objectsOfEntity("Movie");
            auto loans = stack->mainContext()->objectsOfEntity("Loan");
            if (movies.size() != 1 || loans.size() != 1) return "not one movie and one loan";
            out = day(movies.front()->primitiveValueForKey("LastSubmissionDate")) +
                  day(loans.front()->primitiveValueForKey("DueDate"));
            // Read as whole days, not changed: nothing would write them back.
            if (loans.front()->hasChanges() || movies.front()->changedValues().count("LastSubmissionDate") > 0)
                out += "changed ";
        }
        std::filesystem::permissions(storePath_,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        if (testsupport::sqliteRows(storePath_, query) != before) out += "rewritten ";
        if (isMarked()) out += "marked";
        return out;
    });
    EXPECT_EQ(seen, "2024-07-15~ 2024-07-29~ ");
}

}  // namespace
}  // namespace trovex
