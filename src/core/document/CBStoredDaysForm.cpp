#include "core/document/CBStoredDaysForm.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/CBModel.h"
#include "platform/CalendarDay.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBStoredDaysForm {

namespace {

using platform::Date;

// The attributes that keep a day without a time of day, by the entity that declares them.
const std::vector<std::pair<const char*, const char*>>& dayAttributes() {
    static const std::vector<std::pair<const char*, const char*>> attributes = {
        {"Collectible", "LastSubmissionDate"},
        {"Loan", "LoanDate"},
        {"Loan", "DueDate"},
        {"Loan", "ReturnDate"},
    };
    return attributes;
}

// The whole day an older day value stands for, or nullopt for a value that is an instant. A local midnight
// where the store is opened is the day it starts (the form of every store before whole days, written in the
// person's zone); 12:00:00 UTC otherwise is the UTC day (the later form). At UTC+12 the two forms meet, and the
// day of the local midnight is taken, as every older store wrote it.
std::optional<Date> wholeDayOf(const Date& stored) {
    if (platform::isWholeDayDate(stored)) return std::nullopt;
    const platform::CalendarDay local = platform::localDayOf(stored);
    if (platform::startOfLocalDay(local) == stored) return platform::wholeDayDate(local);
    if (std::optional<platform::CalendarDay> day = platform::dayKeptAtNoonUTC(stored))
        return platform::wholeDayDate(*day);
    return std::nullopt;
}

}  // namespace

bool convertOnce(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator, std::string* reason) {
    const std::shared_ptr<platform::SQLiteStore>& store = coordinator->store();
    if (!store || store->isReadOnly()) return true;
    platform::StoreError error;
    std::optional<std::string> mark = store->keyedText(CBModel::kStoreFormsTable, kWholeDaysKey, &error);
    if (mark) return true;
    if (error.code != platform::StoreError::None) {
        if (reason) *reason = error.message;
        return false;
    }
    const platform::ManagedObjectModel& model = coordinator->model();
    platform::ManagedObjectContext context(coordinator, platform::ManagedObjectContext::ConcurrencyType::Confinement);
    for (const auto& [entityName, attribute] : dayAttributes()) {
        const platform::EntityDescription* entity = model.entity(entityName);
        if (!entity || !entity->hasAttribute(attribute)) continue;
        platform::FetchRequest request(entityName, platform::Predicate::parse(std::string(attribute) + " != nil"));
        for (const platform::ManagedObjectPtr& object : context.executeFetchRequest(request, &error)) {
            const platform::Value value = object->primitiveValueForKey(attribute);
            if (!value.isDate()) continue;
            if (std::optional<Date> whole = wholeDayOf(value.date()))
                object->setPrimitiveValueForKey(platform::Value(*whole), attribute);
        }
        if (error.code != platform::StoreError::None) {
            if (reason) *reason = error.message;
            return false;
        }
    }
    if (context.hasChanges() && !context.save(&error)) {
        if (reason) *reason = error.message;
        return false;
    }
    if (!store->setKeyedText(CBModel::kStoreFormsTable, kWholeDaysKey, std::string("1"), &error)) {
        if (reason) *reason = error.message;
        return false;
    }
    return true;
}

}  // namespace trovex::CBStoredDaysForm
