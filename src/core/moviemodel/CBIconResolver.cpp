/*
 * Gives pick list items an icon path where the stored one is empty or its file is gone, then saves
 * the context once. Each entity's items are fetched, their display names are handed to a chooser,
 * and the answers are set on the items in place. Formats are handled apart from the other lists
 * because their template image is asked for on each run.
 */
#include "core/moviemodel/CBIconResolver.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/model/CBLookupItem.h"
#include "core/registry/CBIconChoosers.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

namespace {

using Chooser = std::function<std::string(const std::optional<std::string>&)>;

bool isMissing(const std::string& path) {
    std::error_code ec;
    // The error code form of exists does not throw and answers false on an error, so a path that
    // cannot be checked counts as missing too.
    return path.empty() || !std::filesystem::exists(path, ec);
}

std::vector<CBLookupItem*> itemsOf(platform::ManagedObjectContext& context, const char* entity) {
    std::vector<CBLookupItem*> out;
    platform::StoreError error;
    for (const platform::ManagedObjectPtr& object :
         context.executeFetchRequest(platform::FetchRequest(entity), &error)) {
        if (auto* item = dynamic_cast<CBLookupItem*>(object.get())) out.push_back(item);
    }
    return out;
}

std::optional<std::string> nameOf(const CBLookupItem& item) {
    platform::Value name = item.nameValue("DisplayName");
    // A name that is not a string reaches the chooser as nullopt, not as empty text.
    return name.isString() ? std::optional<std::string>(name.string()) : std::nullopt;
}

// Both images from one chooser, each only when missing.
void fillBoth(platform::ManagedObjectContext& context, const char* entity, const Chooser& chooser) {
    for (CBLookupItem* item : itemsOf(context, entity)) {
        if (isMissing(item->image())) item->setImage(chooser(nameOf(*item)));
        if (isMissing(item->templateImage())) item->setTemplateImage(chooser(nameOf(*item)));
    }
}

}  // namespace

bool resolveIconImages(platform::ManagedObjectContext& context, const CBIconChoosers& choosers,
                       platform::StoreError* error) {
    using Name = const std::optional<std::string>&;
    fillBoth(context, "AudienceRating", [&](Name n) { return choosers.templateAudienceRatingIcons(n); });
    fillBoth(context, "Region", [&](Name n) { return choosers.templateRegionIcons(n); });
    fillBoth(context, "Language", [&](Name n) { return choosers.templateLanguageIcons(n); });
    for (CBLookupItem* format : itemsOf(context, "Format")) {
        std::optional<std::string> name = nameOf(*format);
        if (isMissing(format->image())) format->setImage(choosers.smallFormatIcons(name));
        // The chooser sees the present template image and decides itself: an empty answer keeps
        // it, any other replaces it even if its file exists.
        std::string templateImage = choosers.templateFormatIcons(name, format->templateImage());
        if (!templateImage.empty()) format->setTemplateImage(templateImage);
    }
    // Countries share the language chooser, so a change to its answers affects both lists.
    fillBoth(context, "Country", [&](Name n) { return choosers.templateLanguageIcons(n); });
    return context.save(error);
}

}  // namespace trovex
