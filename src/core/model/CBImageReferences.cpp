#include "core/model/CBImageReferences.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBImageReferences {

namespace {

bool hasImageAttribute(const platform::EntityDescription& entity) {
    const std::vector<std::string>& names = imageAttributeNames();
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return entity.attribute(n); });
}

// Hands every set image value of the saved objects of entity's family to take, read from the store without making
// the objects; false where the store does not answer for what the context holds (values may have been handed).
bool readStoredImageValues(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                           const std::function<void(const platform::Value&)>& take) {
    if (!context.answersFromStore(entity)) return false;
    for (const platform::EntityDescription* member : entity.selfAndDescendants()) {
        // Each kind reads the image attributes it adds to its parent's; the parent's reads cover its rows too.
        std::vector<const platform::AttributeDescription*> added;
        for (const std::string& name : imageAttributeNames()) {
            const platform::AttributeDescription* attribute = member->attribute(name);
            if (!attribute) continue;
            if (attribute->transient) return false;
            if (member != &entity && member->superentity() && member->superentity()->attribute(name)) continue;
            added.push_back(attribute);
        }
        if (added.empty()) continue;
        if (!context.readSavedColumns(*member, added, {}, [&](const platform::SQLiteStore::Columns& row) {
                for (const platform::Value& value : row.values) take(value);
            }))
            return false;
    }
    return true;
}

}  // namespace

const std::vector<std::string>& imageAttributeNames() {
    static const std::vector<std::string> names = {"FrontCover", "BackCover", "PreviewArt",   "MoviePoster",
                                                   "Backdrop",   "Image",     "TemplateImage"};
    return names;
}

std::vector<std::string> referencedImageValues(platform::ManagedObjectContext& context, platform::StoreError* error) {
    std::vector<std::string> values;
    std::unordered_set<std::string> seen;
    auto take = [&](const platform::Value& value) {
        if (value.isString() && !value.string().empty() && seen.insert(value.string()).second)
            values.push_back(value.string());
    };
    for (const platform::EntityDescription* entity : context.model().entities()) {
        // A fetch of an entity answers its sub-entities too: start at the highest entity with images.
        if (!hasImageAttribute(*entity)) continue;
        if (entity->superentity() && hasImageAttribute(*entity->superentity())) continue;
        if (readStoredImageValues(context, *entity, take)) continue;
        platform::StoreError failure;
        std::vector<platform::ManagedObjectPtr> objects =
            context.executeFetchRequest(platform::FetchRequest(entity->name()), &failure);
        if (failure.code != platform::StoreError::None) {
            if (error) *error = failure;
            return {};
        }
        for (const platform::ManagedObjectPtr& object : objects) {
            for (const std::string& name : imageAttributeNames()) {
                if (!object->entity().attribute(name)) continue;
                take(object->valueForKey(name));
            }
        }
    }
    return values;
}

}  // namespace trovex::CBImageReferences
