#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/NamedOperations.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

// The name row that pick-list values and persons keep their names in (relationship "Delegate"): what both
// owners do with it the same way.
namespace trovex::CBNameRow {

// Inserts a row of the entity into the owner's context and links it; nothing without a context.
void insertFor(platform::ManagedObject& owner, std::string_view rowEntity);

// A name attribute of the owner's row (null without the row or the attribute); writes are ignored without the row.
platform::Value get(const platform::ManagedObject& owner, std::string_view key);
void set(platform::ManagedObject& owner, const platform::Value& value, std::string_view key);

// "<name>text</name>" with the text escaped for XML.
std::string element(std::string_view name, std::string_view text);
// The body in an element of that name, or the body alone for an empty name.
std::string wrapped(std::string body, std::string_view elementName);

// The template elements "displayname", "sortname", "image" and "templateimage", each left out when its text
// is empty; the image names are resolved as the owners' ImageProcessedPath and TemplateImageProcessedPath.
std::string templateNameElements(std::string_view displayName, std::string_view sortName, std::string_view image,
                                 std::string_view templateImage);

// Key-value coding of the name keys: each key reads and writes the owner's row.
template <class Owner>
void registerKeys(platform::ClassInfo& c, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::string k = key;
        c.property(
            k, [k](const Owner& self) { return self.nameValue(k); },
            [k](Owner& self, const platform::Value& v) { self.setNameValue(v, k); });
    }
}

}  // namespace trovex::CBNameRow

// A text accessor pair over the name row, for use inside the owner's class body.
#define CB_NAME_PROPERTY(getter, setter, key)                                  \
    std::string getter() const { return nameValue(key).stringValue(); }      \
    void setter(std::string_view v) { setNameValue(::trovex::platform::Value(v), key); }
