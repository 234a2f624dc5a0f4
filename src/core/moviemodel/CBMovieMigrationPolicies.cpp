/*
 * Fills in movie and episode fields that a model migration has to compute rather than copy. A
 * policy lets the base class make the relationships, asks the manager for the old object behind
 * the new one, and passes both to the small setters below. These read old attributes by name, hand
 * the values to the CBMovieMigration functions, which touch no store, and write the result as a
 * primitive value. An attribute missing on the old side reads as null, and one missing on the new
 * side is skipped without an error.
 */
#include "core/moviemodel/CBMovieMigrationPolicies.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>

namespace trovex {

using platform::EntityMapping;
using platform::ManagedObject;
using platform::MigrationManager;
using platform::StoreError;
using platform::Value;

namespace {

constexpr const char* kImdbTitleAddress = "https://www.imdb.com/title/tt";
constexpr const char* kImdbReferral = "movietrovex";

// Answers null when the manager knows no source under that mapping name; the policies then leave
// the computed fields alone. The name has to match the one in the mapping model.
ManagedObject* sourceOf(ManagedObject& destination, const char* mappingName, const MigrationManager& manager) {
    std::vector<ManagedObject*> sources = manager.sourceInstancesForEntityMappingNamed(mappingName, {&destination});
    return sources.empty() ? nullptr : sources.front();
}

// The index comes from the source's own entity, since the old and the new model may place an
// attribute differently.
Value sourceValue(const ManagedObject& source, const char* key) {
    const platform::AttributeDescription* a = source.entity().attribute(key);
    return a ? source.attributeValue(a->index) : Value();
}

// Writes a computed field without the class's accessors: the migration copies stored values only.
void store(ManagedObject& destination, const char* key, const Value& value) {
    if (const platform::AttributeDescription* a = destination.entity().attribute(key))
        destination.setPrimitiveAttributeValue(a->coerce(value), a->index);
}

// Counts episodes over the old movie's discs, so it does not depend on the new relationships. Only
// true is written; without episodes the field keeps what it had.
void setTVSeriesFlag(ManagedObject& destination, const ManagedObject& source) {
    size_t episodes = 0;
    for (ManagedObject* disc : source.relatedObjects("Discs")) episodes += disc->relatedObjects("Episodes").size();
    if (episodes > 0) store(destination, "isTVSeries", Value(true));
}

// With no usable purchase date the moment of the migration is stored, so the field is not left
// empty.
void setDateAdded(ManagedObject& destination, const ManagedObject& source) {
    std::optional<platform::Date> date = CBMovieMigration::purchaseDate(
        sourceValue(source, "PurchaseYear"), sourceValue(source, "PurchaseMonth"), sourceValue(source, "PurchaseDay"));
    store(destination, "dateAdded", Value(date.value_or(platform::Date::now())));
}

void setBoxsetRank(ManagedObject& destination, const ManagedObject& source) {
    store(destination, "boxsetRank", Value(CBMovieMigration::boxsetRank(sourceValue(source, "MovieReleaseYear"))));
}

// Serves movies and episodes alike, as both entities name these fields ImdbNumber and imdbUrl.
// Without a usable number nothing is written.
void setImdbUrl(ManagedObject& destination, const ManagedObject& source) {
    if (std::optional<std::string> url = CBMovieMigration::imdbUrl(sourceValue(source, "ImdbNumber")))
        store(destination, "imdbUrl", Value(*url));
}

}  // namespace

namespace CBMovieMigration {

// Year 2007 with null month and day becomes tm_year 107, tm_mon 0 and tm_mday 1, the local
// midnight of 1 January 2007. Day 31 of month 2 in that year rolls over to 3 March.
std::optional<platform::Date> purchaseDate(const Value& year, const Value& month, const Value& day) {
    if (year.isNull()) return std::nullopt;
    // Out-of-range parts roll over as the calendar does (month 13 is January of the next year); parts too
    // large for the calendar give no date.
    auto part = [](const Value& v, int64_t whenNull, int64_t offset) -> std::optional<int> {
        // The offset turns a calendar number into the one std::tm expects: years count from 1900
        // and months from 0, while days stay as they are.
        int64_t n = v.isNull() ? whenNull : v.integerValue();
        // Checked in 64 bits before the cast, which could otherwise turn a huge number into a
        // plausible one. Half the int range leaves room for parts that carry into each other.
        if (n - offset < std::numeric_limits<int>::min() / 2 || n - offset > std::numeric_limits<int>::max() / 2)
            return std::nullopt;
        return static_cast<int>(n - offset);
    };
    std::optional<int> y = part(year, 0, 1900), m = part(month, 1, 1), d = part(day, 1, 0);
    if (!y || !m || !d) return std::nullopt;
    std::tm parts{};
    parts.tm_year = *y;
    parts.tm_mon = *m;
    parts.tm_mday = *d;
    // Lets mktime work out whether daylight saving time applies on that date. The 0 left by the
    // initialization would put summer dates an hour off in zones that use it.
    parts.tm_isdst = -1;
    std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;  // never a local midnight
    return platform::Date(static_cast<double>(seconds));
}

int64_t boxsetRank(const Value& movieReleaseYear) {
    // Compared unsigned: a year before 1900 is no rank below 0 but the last one.
    uint64_t y = static_cast<uint64_t>(movieReleaseYear.integerValue()) - 1900u;
    // 1900 gives 0, 1999 gives 99 and 2017 gives 117. 2018 and later give 118, and so does 1895,
    // whose difference wraps to a huge unsigned number.
    return y <= 117 ? static_cast<int64_t>(y) : 118;
}

std::optional<std::string> imdbUrl(const Value& imdbNumber) {
    std::string text = imdbNumber.isNull() ? std::string() : imdbNumber.stringValue();
    if (text.empty()) return std::nullopt;
    int64_t n = platform::integerFromText(text);
    if (n <= 0) return std::nullopt;
    char number[32];
    // The precision pads with zeros to at least seven digits and cuts nothing: 76759 becomes
    // 0076759, and an eight-digit number stays whole. An int64_t has at most 19 digits, so the
    // buffer is large enough.
    std::snprintf(number, sizeof number, "%.7" PRId64, n);
    return std::string(kImdbTitleAddress) + number + "/?ref_=" + kImdbReferral;
}

}  // namespace CBMovieMigration

bool CBMovieToMoviev7tov8Policy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                           const EntityMapping& mapping,
                                                                           MigrationManager& manager,
                                                                           StoreError* error) {
    // The computed fields are written even if this step fails; its result is still what the caller
    // gets.
    bool ok = EntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
    if (ManagedObject* source = sourceOf(destination, "MovieToMovie", manager)) {
        setTVSeriesFlag(destination, *source);
        setDateAdded(destination, *source);
        setBoxsetRank(destination, *source);
    }
    return ok;
}

// Goes over version 8 in one step, so it has to set the fields of the 7 to 8 policy as well as the
// address. A field added to that policy is needed here too.
bool CBMovieToMoviev7tov9Policy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                           const EntityMapping& mapping,
                                                                           MigrationManager& manager,
                                                                           StoreError* error) {
    bool ok = EntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
    if (ManagedObject* source = sourceOf(destination, "MovieToMovie", manager)) {
        setTVSeriesFlag(destination, *source);
        setDateAdded(destination, *source);
        setBoxsetRank(destination, *source);
        setImdbUrl(destination, *source);
    }
    return ok;
}

bool CBMovieToMoviev8tov9Policy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                           const EntityMapping& mapping,
                                                                           MigrationManager& manager,
                                                                           StoreError* error) {
    bool ok = EntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
    // The other computed fields are already part of version 8, so just the address is worked out
    // here.
    if (ManagedObject* source = sourceOf(destination, "MovieToMovie", manager)) setImdbUrl(destination, *source);
    return ok;
}

bool CBEpisodeToEpisodev8tov9Policy::createRelationshipsForDestinationInstance(ManagedObject& destination,
                                                                               const EntityMapping& mapping,
                                                                               MigrationManager& manager,
                                                                               StoreError* error) {
    bool ok = EntityMigrationPolicy::createRelationshipsForDestinationInstance(destination, mapping, manager, error);
    // Episodes have a mapping name of their own; under the movie's name the lookup would not be
    // asking for episode sources.
    if (ManagedObject* source = sourceOf(destination, "EpisodeToEpisode", manager)) setImdbUrl(destination, *source);
    return ok;
}

}  // namespace trovex
