/*
 * Carries a movie row's title, year and barcode into a keyed archive and back, on top of what the
 * base row stores. Encoding and decoding must use the same three keys, and both run the base
 * class's part first.
 */
#include "core/moviemodel/CBSyncMovie.h"

#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

const platform::ClassInfo& CBSyncMovie::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBSyncMovie", &CBSyncCollectible::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBSyncMovie>();
            c.property(
                "title", [](const CBSyncMovie& self) { return self.title(); },
                [](CBSyncMovie& self, const Value& v) { self.setTitle(textOf(v)); });
            c.getter("year", [](const CBSyncMovie& self) { return self.year(); });
            c.property(
                "upc", [](const CBSyncMovie& self) { return self.upc(); },
                [](CBSyncMovie& self, const Value& v) { self.setUpc(textOf(v)); });
        });
    return info;
}

void CBSyncMovie::encodeValues(Value::Dictionary& archive) const {
    CBSyncCollectible::encodeValues(archive);
    // An unset field leaves no key, while a set but empty text is still written.
    if (title_) archive["title"] = Value(*title_);
    if (year_) archive["year"] = Value(*year_);
    if (upc_) archive["upc"] = Value(*upc_);
}

void CBSyncMovie::decodeValues(const Value::Dictionary& archive) {
    CBSyncCollectible::decodeValues(archive);
    auto text = [&archive](const char* key) -> std::optional<std::string> {
        auto found = archive.find(key);
        // A missing key gives nullopt, and the assignments below replace whatever the row held, so
        // decoding into a used row keeps no earlier text.
        return found == archive.end() ? std::nullopt : textOf(found->second);
    };
    title_ = text("title");
    year_ = text("year");
    upc_ = text("upc");
}

}  // namespace trovex
