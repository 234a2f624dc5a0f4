#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Date.h"

namespace trovex {

namespace platform {
class ManagedObject;
class SQLiteStore;
}  // namespace platform

// How the day values of a store written before whole days had their own form are read (a submission day, a
// loan's days). Such a store kept a day as an instant, in one of two forms:
// - the older one: the local midnight of the computer that wrote it;
// - the later one: exactly 12:00:00 UTC of the day, shown as that UTC day in every zone.
// At UTC+12 the two forms meet, and one stored value can stand for two days. What decides is what the store
// says of its writer, never the zone that opens it: its other values that only one form gives. When nothing
// tells, or a value only the later form gives is there, the day is the one the later form showed, which is what
// the person saw last. A value that cannot be decided is left as it is: the store holds midnights of another
// zone, or local midnights that only the older form gives, which the later form may have written beside.
namespace CBStoredDays {

// The attributes that keep a day without a time of day, by the entity that declares them.
const std::vector<std::pair<const char*, const char*>>& dayAttributes();

// What a store's day values say of the version and the zone that wrote them.
struct Evidence {
    bool noonForm = false;           // a value at 12:00:00 UTC that is no local midnight here
    bool localMidnights = false;     // a value at a local midnight here that is not 12:00:00 UTC
    bool otherMidnights = false;     // a value at a whole quarter hour UTC that is neither (a midnight elsewhere)
    bool midnightsNearNoon = false;  // such a midnight elsewhere between 10:00 and 14:00 UTC
};

// Adds what one stored day value says.
void note(Evidence& evidence, const platform::Date& stored);

struct Decision {
    enum class Kind {
        Keep,       // already a whole day, or an instant
        WholeDay,   // stands for the whole day `day`
        Undecided,  // could stand for two days: left as it is
    };
    Kind kind = Kind::Keep;
    platform::Date day;
};

// What a stored value of a store with that evidence stands for, in the local time zone.
Decision decide(const platform::Date& stored, const Evidence& evidence);

// A store whose days stay in their older form (it cannot be written, or no copy could be kept before the
// rewrite) is read as if converted: each object of it woken from a fetch takes the decided whole days in memory,
// and nothing is written back.
void readAsConverted(const std::shared_ptr<platform::SQLiteStore>& store, const Evidence& evidence);
void stopReadingAsConverted(const platform::SQLiteStore* store);
// Called by the objects that keep days when they wake from a fetch.
void applyReading(platform::ManagedObject& object);
// Whether an object of the store woken from a fetch may hold another value of the attribute than its row has (a day
// of a store read as converted): the stored values then do not stand for what its objects answer.
bool readsOtherThanStored(const platform::SQLiteStore* store, std::string_view attribute);

// What can settle the values a store keeps undecided.
struct Settling {
    // The attributes of the values kept at 12:00:00 UTC (dayAttributes), each once. A value at 12:00:00 UTC may have
    // been written at UTC+12, where it is a midnight too, so that no zone tells it; with none, every such value is a
    // midnight of another zone than this one, and an opening in that zone tells its day.
    std::vector<std::string> attributes;
    // Some other value is a midnight of another zone than this one, which an opening in that zone tells.
    bool someByTheirZone = false;
    // Whether this zone shows such a value as the later of its two days (east of UTC by 12 hours or more: the day
    // before may be meant), or as the earlier (the day after may be meant); both when it shows some each way.
    bool someShownAsTheLater = false;
    bool someShownAsTheEarlier = false;
};

// A store left unconverted because one of its values could stand for two days, by its file's path, so that
// what reads it on any connection (an export's reader) can tell which of its values are undecided.
void keepUndecided(const std::shared_ptr<platform::SQLiteStore>& store, const Evidence& evidence,
                   const Settling& settling = {});
void forgetUndecided(const platform::SQLiteStore* store);
// The store went on in a copy at another path (a Save As): what it kept undecided goes with it, as the copy holds
// the same values.
void followUndecided(const platform::SQLiteStore* store, const std::string& fromPath);
// The day attributes of the object whose values cannot be decided in its store: none almost always. Such a
// value is an instant whose day here need not be the one its writer saw, so it never leaves the computer as a
// day (an export, an upload).
std::vector<std::string> undecidedDays(const platform::ManagedObject& object);
// Whether any open store waits undecided: almost always not, and nothing need be read to ask the objects.
bool anyStoreUndecided();
// What settles the undecided values of every open store together: by their zone only when it does for each.
Settling settlingOfUndecided();
// Why the person's movies with undecided days were left out, and what brings them back, in whole sentences;
// carriedBy ends the sentence of what then carries them ("an export then carries them").
std::string undecidedDaysExplained(std::string_view carriedBy);

}  // namespace CBStoredDays

}  // namespace trovex
