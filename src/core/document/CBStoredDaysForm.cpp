/*
 * Brings a store's day values to whole days in two passes and then marks the store as done.
 * readDays first collects the stored days together with the evidence they give about their writer;
 * convertOnce decides on each value once that evidence is complete. A single undecided value holds
 * back the whole rewrite, and the readers are then given the converted values in memory.
 */
#include "core/document/CBStoredDaysForm.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/CBModel.h"
#include "core/model/CBStoredDays.h"
#include "platform/CalendarDay.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBStoredDaysForm {

namespace {

using platform::Date;

struct StoredDay {
    platform::ManagedObjectPtr object;
    const char* attribute;
    Date stored;
};

// Every day value the store holds, with what they say of their writer; false with the reason when they cannot be
// read.
bool readDays(platform::ManagedObjectContext& context, std::vector<StoredDay>& days, CBStoredDays::Evidence& evidence,
              std::string* reason) {
    const platform::ManagedObjectModel& model = context.coordinator()->model();
    platform::StoreError error;
    for (const auto& [entityName, attribute] : CBStoredDays::dayAttributes()) {
        const platform::EntityDescription* entity = model.entity(entityName);
        if (!entity || !entity->hasAttribute(attribute)) continue;
        platform::FetchRequest request(entityName, platform::Predicate::parse(std::string(attribute) + " != nil"));
        for (const platform::ManagedObjectPtr& object : context.executeFetchRequest(request, &error)) {
            const platform::Value value = object->primitiveValueForKey(attribute);
            if (!value.isDate()) continue;
            CBStoredDays::note(evidence, value.date());
            days.push_back({object, attribute, value.date()});
        }
        // One failed fetch ends the reading, since decisions on partial evidence could come out
        // differently.
        if (error.code != platform::StoreError::None) {
            if (reason) *reason = error.message;
            return false;
        }
    }
    return true;
}

}  // namespace

bool convertOnce(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator,
                 const CopyBeforeRewrite& keepCopy, std::string* reason) {
    const std::shared_ptr<platform::SQLiteStore>& store = coordinator->store();
    if (!store) return true;
    platform::StoreError error;
    std::optional<std::string> mark = store->keyedText(CBModel::kStoreFormsTable, kWholeDaysKey, &error);
    if (mark) return true;
    // A missing mark and a failed read both give nullopt; the error code tells them apart, so that
    // a failed read is not taken for an unmarked store.
    if (error.code != platform::StoreError::None) {
        if (reason) *reason = error.message;
        return false;
    }
    // A context of its own: the new values stay in memory until the save, and are dropped with it
    // on the early returns.
    platform::ManagedObjectContext context(coordinator, platform::ManagedObjectContext::ConcurrencyType::Confinement);
    std::vector<StoredDay> days;
    CBStoredDays::Evidence evidence;
    if (!readDays(context, days, evidence, reason)) return false;
    bool undecided = false;
    CBStoredDays::Settling settling;
    for (const StoredDay& day : days) {
        const CBStoredDays::Decision decision = CBStoredDays::decide(day.stored, evidence);
        if (decision.kind == CBStoredDays::Decision::Kind::Undecided) {
            undecided = true;
            // 12:00 UTC on 5 March is the 5th by UTC, but also the midnight that begins 6 March at
            // UTC+12. A reader at UTC+1 sees 13:00 on the 5th, equal to utcDay, so the earlier day
            // is shown; at UTC+13 it is 01:00 on the 6th, so the later one is.
            const std::optional<platform::CalendarDay> utcDay = platform::dayKeptAtNoonUTC(day.stored);
            if (!utcDay) {
                settling.someByTheirZone = true;
                continue;
            }
            (platform::localDayOf(day.stored) == *utcDay ? settling.someShownAsTheEarlier
                                                         : settling.someShownAsTheLater) = true;
            if (std::find(settling.attributes.begin(), settling.attributes.end(), day.attribute) ==
                settling.attributes.end())
                settling.attributes.emplace_back(day.attribute);
        }
        if (decision.kind == CBStoredDays::Decision::Kind::WholeDay)
            day.object->setPrimitiveValueForKey(platform::Value(decision.day), day.attribute);
    }
    // Until the store holds its days as whole days, its readers take them as the conversion would.
    auto readAsConverted = [&] {
        if (context.hasChanges()) CBStoredDays::readAsConverted(store, evidence);
    };
    // A value that could stand for two days waits, with every other, for an opening that can tell: the values
    // that tell stay as they are for it, and the store stays unmarked.
    if (undecided) CBStoredDays::keepUndecided(store, evidence, settling);
    // Answers true although the store stays unmarked: this is no failure, and the next opening
    // looks at the values again.
    if (store->isReadOnly() || undecided) {
        readAsConverted();
        return true;
    }
    // With nothing to rewrite, as in a store without days, no copy is asked for and the mark
    // follows directly.
    if (context.hasChanges()) {
        std::string why;
        if (keepCopy && !keepCopy(&why)) {
            readAsConverted();
            if (reason) *reason = "no copy of the store could be kept before its days were rewritten: " + why;
            return false;
        }
        if (!context.save(&error)) {
            readAsConverted();
            if (reason) *reason = error.message;
            return false;
        }
    }
    // The mark counts by its presence, not its text. It comes after the save because, if written
    // before a save that failed, it would make later openings skip days still in their older form.
    if (!store->setKeyedText(CBModel::kStoreFormsTable, kWholeDaysKey, std::string("1"), &error)) {
        if (reason) *reason = error.message;
        return false;
    }
    return true;
}

}  // namespace trovex::CBStoredDaysForm
