/*
 * Publishes the keyword's three fields to key-value coding as KeywordType, KeywordValue and
 * DefaultChecked and registers a factory for the class; the two texts pass through lambdas that
 * take an optional by reference, so that an absent text can be set as well as read.
 */
#include "core/model/CBImageKeyword.h"

#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBImageKeyword::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBImageKeyword", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBImageKeyword>();
            c.property(
                "KeywordType", [](const CBImageKeyword& self) { return self.keywordType(); },
                [](CBImageKeyword& self, const std::optional<std::string>& type) { self.setKeywordType(type); });
            c.property(
                "KeywordValue", [](const CBImageKeyword& self) { return self.keywordValue(); },
                [](CBImageKeyword& self, const std::optional<std::string>& value) { self.setKeywordValue(value); });
            c.property("DefaultChecked", &CBImageKeyword::defaultChecked, &CBImageKeyword::setDefaultChecked);
        });
    return info;
}

}  // namespace trovex
