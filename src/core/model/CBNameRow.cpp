#include "core/model/CBNameRow.h"

#include "core/model/CBLookupItem.h"
#include "core/model/CBStoredValues.h"
#include "core/model/EscapedStrings.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::CBNameRow {

using platform::Value;

namespace {
constexpr std::string_view kRelationship = "Delegate";
}  // namespace

void insertFor(platform::ManagedObject& owner, std::string_view rowEntity) {
    if (platform::ManagedObjectContext* context = owner.managedObjectContext()) {
        if (auto row = context->insertNewObject(rowEntity)) owner.setRelatedObject(row.get(), kRelationship);
    }
}

Value get(const platform::ManagedObject& owner, std::string_view key) {
    platform::ManagedObject* row = owner.relatedObject(kRelationship);
    return row ? CBStoredValues::get(*row, key) : Value();
}

void set(platform::ManagedObject& owner, const Value& value, std::string_view key) {
    if (platform::ManagedObject* row = owner.relatedObject(kRelationship)) CBStoredValues::set(*row, value, key);
}

std::string element(std::string_view name, std::string_view text) {
    std::string n(name);
    return "<" + n + ">" + EscapedStrings::escapedXMLString(text) + "</" + n + ">";
}

std::string wrapped(std::string body, std::string_view elementName) {
    if (elementName.empty()) return body;
    std::string n(elementName);
    return "<" + n + ">" + body + "</" + n + ">";
}

std::string templateNameElements(std::string_view displayName, std::string_view sortName, std::string_view image,
                                 std::string_view templateImage) {
    std::string out;
    if (!displayName.empty()) out += element("displayname", displayName);
    if (!sortName.empty()) out += element("sortname", sortName);
    if (!image.empty()) out += element("image", CBLookupItem::processedImagePath(image, true));
    if (!templateImage.empty()) out += element("templateimage", CBLookupItem::processedImagePath(templateImage, false));
    return out;
}

}  // namespace trovex::CBNameRow
