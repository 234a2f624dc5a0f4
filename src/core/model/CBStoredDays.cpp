#include "core/model/CBStoredDays.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "platform/CalendarDay.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBStoredDays {

namespace {

using platform::CalendarDay;
using platform::Date;

constexpr double kSecondsPerDay = 86400;
constexpr double kQuarterHour = 900;

// The seconds since the UTC midnight of the value's day.
double utcTimeOfDay(const Date& date) {
    double seconds = std::fmod(date.timeIntervalSince1970(), kSecondsPerDay);
    return seconds < 0 ? seconds + kSecondsPerDay : seconds;
}

bool isLocalMidnight(const Date& date) { return platform::startOfLocalDay(platform::localDayOf(date)) == date; }

// Every zone's midnight falls on a whole quarter hour UTC.
bool atQuarterHour(const Date& date) { return std::fmod(utcTimeOfDay(date), kQuarterHour) == 0.0; }

bool nearNoon(const Date& date) {
    const double time = utcTimeOfDay(date);
    return time >= 10 * 3600.0 && time <= 14 * 3600.0;
}

struct Reading {
    std::weak_ptr<platform::SQLiteStore> store;
    Evidence evidence;
};

std::mutex& readingsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<const platform::SQLiteStore*, Reading>& readings() {
    static std::map<const platform::SQLiteStore*, Reading> held;
    return held;
}

// How many stores are read as converted: every fetch asks, and almost always none is.
std::atomic<int>& readingCount() {
    static std::atomic<int> count{0};
    return count;
}

struct Undecided {
    const platform::SQLiteStore* opened;  // the store of the opening that found it undecided
    Evidence evidence;
    Settling settling;
};

std::map<std::string, Undecided>& undecidedStores() {
    static std::map<std::string, Undecided> held;
    return held;
}

// How many stores wait undecided: every export and upload of an item asks, and almost always none does.
std::atomic<int>& undecidedCount() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

const std::vector<std::pair<const char*, const char*>>& dayAttributes() {
    static const std::vector<std::pair<const char*, const char*>> attributes = {
        {"Collectible", "LastSubmissionDate"},
        {"Loan", "LoanDate"},
        {"Loan", "DueDate"},
        {"Loan", "ReturnDate"},
    };
    return attributes;
}

void note(Evidence& evidence, const Date& stored) {
    if (platform::isWholeDayDate(stored)) return;
    const bool noon = platform::dayKeptAtNoonUTC(stored).has_value();
    const bool localMidnight = isLocalMidnight(stored);
    if (noon && !localMidnight) evidence.noonForm = true;
    if (localMidnight && !noon) evidence.localMidnights = true;
    if (!noon && !localMidnight && atQuarterHour(stored)) evidence.otherMidnights = true;
    if (!noon && !localMidnight && atQuarterHour(stored) && nearNoon(stored)) evidence.midnightsNearNoon = true;
}

Decision decide(const Date& stored, const Evidence& evidence) {
    if (platform::isWholeDayDate(stored)) return {};
    const std::optional<CalendarDay> utcDay = platform::dayKeptAtNoonUTC(stored);
    const bool localMidnight = isLocalMidnight(stored);
    auto wholeDay = [](const CalendarDay& day) {
        return Decision{Decision::Kind::WholeDay, platform::wholeDayDate(day)};
    };
    const Decision undecided{Decision::Kind::Undecided, Date()};
    if (utcDay && localMidnight) {
        // Local midnight here and 12:00:00 UTC: the two forms meet (UTC+12).
        const CalendarDay localDay = platform::localDayOf(stored);
        if (localDay == *utcDay) return wholeDay(localDay);
        if (evidence.otherMidnights) return undecided;
        // The later form wrote the store, and it showed every such value as its UTC day.
        if (evidence.noonForm) return wholeDay(*utcDay);
        // The older form wrote the store here; whether the later form wrote this value too cannot be told, as
        // every value it wrote is a midnight here (all year at UTC+12, in winter where summer adds an hour).
        if (evidence.localMidnights) return undecided;
        // Nothing tells: the day the later form showed here.
        return wholeDay(*utcDay);
    }
    if (utcDay) {
        // Midnights of another zone near 12:00 UTC: the value may be one of them, written a season apart.
        if (evidence.midnightsNearNoon) return undecided;
        return wholeDay(*utcDay);
    }
    if (localMidnight) return wholeDay(platform::localDayOf(stored));
    // The midnight of another zone: only an opening there tells its day.
    if (atQuarterHour(stored)) return undecided;
    return {};
}

void readAsConverted(const std::shared_ptr<platform::SQLiteStore>& store, const Evidence& evidence) {
    if (!store) return;
    std::lock_guard lock(readingsMutex());
    auto [at, added] = readings().insert_or_assign(store.get(), Reading{store, evidence});
    (void)at;
    if (added) ++readingCount();
}

void stopReadingAsConverted(const platform::SQLiteStore* store) {
    std::lock_guard lock(readingsMutex());
    if (readings().erase(store) > 0) --readingCount();
}

void applyReading(platform::ManagedObject& object) {
    if (readingCount().load(std::memory_order_acquire) == 0) return;
    platform::ManagedObjectContext* context = object.managedObjectContext();
    if (!context || !context->store()) return;
    Evidence evidence;
    {
        std::lock_guard lock(readingsMutex());
        auto found = readings().find(context->store().get());
        if (found == readings().end() || found->second.store.lock() != context->store()) return;
        evidence = found->second.evidence;
    }
    for (const auto& [entityName, attribute] : dayAttributes()) {
        (void)entityName;  // the attributes' names are their own
        if (!object.entity().hasAttribute(attribute)) continue;
        const platform::Value value = object.primitiveValueForKey(attribute);
        if (!value.isDate()) continue;
        const Decision decision = decide(value.date(), evidence);
        if (decision.kind == Decision::Kind::WholeDay)
            object.setPrimitiveValueForKey(platform::Value(decision.day), attribute);
    }
}

bool readsOtherThanStored(const platform::SQLiteStore* store, std::string_view attribute) {
    if (readingCount().load(std::memory_order_acquire) == 0 || !store) return false;
    const auto& days = dayAttributes();
    if (std::none_of(days.begin(), days.end(), [&](const auto& day) { return attribute == day.second; })) return false;
    std::lock_guard lock(readingsMutex());
    return readings().contains(store);
}

void keepUndecided(const std::shared_ptr<platform::SQLiteStore>& store, const Evidence& evidence,
                   const Settling& settling) {
    if (!store) return;
    std::lock_guard lock(readingsMutex());
    auto [at, added] = undecidedStores().insert_or_assign(store->path(), Undecided{store.get(), evidence, settling});
    (void)at;
    if (added) ++undecidedCount();
}

void forgetUndecided(const platform::SQLiteStore* store) {
    if (!store) return;
    std::lock_guard lock(readingsMutex());
    // A later opening of the same file keeps its own.
    auto found = undecidedStores().find(store->path());
    if (found == undecidedStores().end() || found->second.opened != store) return;
    undecidedStores().erase(found);
    --undecidedCount();
}

void followUndecided(const platform::SQLiteStore* store, const std::string& fromPath) {
    if (!store || store->path() == fromPath) return;
    std::lock_guard lock(readingsMutex());
    auto found = undecidedStores().find(fromPath);
    if (found == undecidedStores().end() || found->second.opened != store) return;
    Undecided moved = found->second;
    undecidedStores().erase(found);
    // Another opening of the copy's path (none is expected) keeps its own.
    if (!undecidedStores().emplace(store->path(), moved).second) --undecidedCount();
}

bool anyStoreUndecided() { return undecidedCount().load(std::memory_order_acquire) > 0; }

Settling settlingOfUndecided() {
    Settling together;
    std::lock_guard lock(readingsMutex());
    for (const auto& [path, undecided] : undecidedStores()) {
        (void)path;  // every store kept undecided counts
        together.someByTheirZone = together.someByTheirZone || undecided.settling.someByTheirZone;
        together.someShownAsTheLater = together.someShownAsTheLater || undecided.settling.someShownAsTheLater;
        together.someShownAsTheEarlier = together.someShownAsTheEarlier || undecided.settling.someShownAsTheEarlier;
        for (const std::string& attribute : undecided.settling.attributes)
            if (std::find(together.attributes.begin(), together.attributes.end(), attribute) ==
                together.attributes.end())
                together.attributes.push_back(attribute);
    }
    return together;
}

std::string undecidedDaysExplained(std::string_view carriedBy) {
    const Settling settling = settlingOfUndecided();
    if (settling.attributes.empty())
        return "A loan or submission day of each was kept by an earlier version in a form that reads as two different "
               "days in this time zone, and which one was meant cannot be told here. Opened on a computer set to the "
               "time zone the collection was written in, the collection keeps those days as the days they were "
               "written for, and " +
               std::string(carriedBy) + ".";
    // Midnight at UTC+12 is 12:00 UTC, which the later form wrote for the day before: where the collection was
    // written is no help, as that may be such a zone (this one, Fiji, Auckland in winter). The person tells the day.
    std::vector<std::string> days;
    bool loan = false, submission = false;
    for (const auto& [attribute, name] :
         {std::pair{"LoanDate", "loan date"}, std::pair{"DueDate", "due date"}, std::pair{"ReturnDate", "return date"},
          std::pair{"LastSubmissionDate", "submission date"}}) {
        if (std::find(settling.attributes.begin(), settling.attributes.end(), attribute) == settling.attributes.end())
            continue;
        days.emplace_back(name);
        (std::string_view(attribute) == "LastSubmissionDate" ? submission : loan) = true;
    }
    std::string named;
    for (size_t i = 0; i < days.size(); ++i) named += (i == 0 ? "" : i + 1 == days.size() ? " or " : ", ") + days[i];
    if (named.empty()) named = "loan or submission date";
    // 12:00 UTC shows as the day it is in UTC west of UTC+12, and as the day after from UTC+12 on.
    const std::string neighbour = settling.someShownAsTheLater == settling.someShownAsTheEarlier ? "next to it"
                                  : settling.someShownAsTheLater                                 ? "before"
                                                                                                 : "after";
    std::string text = "A " + named +
                       " of each was kept by an earlier version at 12:00 UTC, which is midnight where the clock is 12 "
                       "hours ahead of UTC, and whether the day shown or the day " +
                       neighbour + " was meant cannot be told, in this time zone or in any other.";
    if (loan || !submission)
        text +=
            " Choosing that date again in the movie's loan (Items > Loan Manager…, the loan selected, Edit…; a "
            "date that was right changed and set back) keeps the day chosen, and " +
            std::string(carriedBy) + ".";
    if (submission)
        text += " A submission date cannot be chosen again: a movie whose submission date is such a day stays out.";
    // Other values of the same collection are midnights of another zone: the opening there tells those.
    if (settling.someByTheirZone)
        text +=
            " Other loan or submission days were kept at a midnight of another time zone and cannot be told here: "
            "opened on a computer set to the time zone the collection was written in, the collection keeps those "
            "as the days they were written for.";
    return text;
}

std::vector<std::string> undecidedDays(const platform::ManagedObject& object) {
    std::vector<std::string> undecided;
    if (!anyStoreUndecided()) return undecided;
    platform::ManagedObjectContext* context = object.managedObjectContext();
    // An object of a child context (the sync's) holds the values of its root's store.
    while (context && context->parentContext()) context = context->parentContext().get();
    if (!context || !context->store()) return undecided;
    Evidence evidence;
    {
        std::lock_guard lock(readingsMutex());
        auto found = undecidedStores().find(context->store()->path());
        if (found == undecidedStores().end()) return undecided;
        evidence = found->second.evidence;
    }
    for (const auto& [entityName, attribute] : dayAttributes()) {
        (void)entityName;  // the attributes' names are their own
        if (!object.entity().hasAttribute(attribute)) continue;
        const platform::Value value = object.primitiveValueForKey(attribute);
        if (value.isDate() && decide(value.date(), evidence).kind == Decision::Kind::Undecided)
            undecided.emplace_back(attribute);
    }
    return undecided;
}

}  // namespace trovex::CBStoredDays
