#include "core/model/CBImageReferences.h"

#include <algorithm>
#include <unordered_set>

#include "platform/store/FetchRequest.h"

namespace trovex::CBImageReferences {

namespace {

bool hasImageAttribute(const platform::EntityDescription& entity) {
    const std::vector<std::string>& names = imageAttributeNames();
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return entity.attribute(n); });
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
    for (const platform::EntityDescription* entity : context.model().entities()) {
        // A fetch of an entity answers its sub-entities too: start at the highest entity with images.
        if (!hasImageAttribute(*entity)) continue;
        if (entity->superentity() && hasImageAttribute(*entity->superentity())) continue;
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
                platform::Value value = object->valueForKey(name);
                if (!value.isString() || value.string().empty()) continue;
                if (seen.insert(value.string()).second) values.push_back(value.string());
            }
        }
    }
    return values;
}

}  // namespace trovex::CBImageReferences
