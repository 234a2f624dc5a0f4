/*
 * Holds one row of a change list, archives it to a dictionary and back, and reports changes of its
 * choice flag. Rows are built from a class name through the class table, and make() and decode()
 * both accept a name only when its class is this one or derives from it. A derived class archives
 * its own data by overriding encodeValues and decodeValues. The flag's setters share
 * changeToProcess, which tells the observer; setToProcess then posts the notification too, while
 * decode() writes the field directly and tells no one.
 */
#include "core/model/CBSyncCollectible.h"

#include "platform/NamedOperations.h"
#include "platform/NotificationCenter.h"

namespace trovex {

using platform::Value;

namespace {
constexpr const char* kSentEditKey = "SentEditDate";
}  // namespace

const platform::ClassInfo& CBSyncCollectible::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBSyncCollectible", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBSyncCollectible>();
            registerRowOperations(c);
        });
    return info;
}

void CBSyncCollectible::registerRowOperations(platform::ClassInfo& c) {
    c.property(
        "UniqueID", [](const CBSyncCollectible& self) { return self.uniqueID(); },
        [](CBSyncCollectible& self, const Value& id) { self.setUniqueID(id); });
    // A null year reaches the virtual setYear as nullopt, not as an empty text.
    c.property(
        "Year", [](const CBSyncCollectible& self) { return self.Year(); },
        [](CBSyncCollectible& self, const Value& year) { self.setYear(textOf(year)); });
    c.property(
        "syncStatus", [](const CBSyncCollectible& self) { return static_cast<int64_t>(self.syncStatus()); },
        [](CBSyncCollectible& self, const Value& status) {
            self.setSyncStatus(static_cast<uint64_t>(status.integerValue()));
        });
    c.property(
        "toProcess", [](const CBSyncCollectible& self) { return self.toProcess(); },
        [](CBSyncCollectible& self, const Value& on) { self.setToProcess(on.boolValue()); });
    c.operation("silentlySetToProcess:",
                [](CBSyncCollectible& self, const Value& number) { self.silentlySetToProcess(number); });
}

std::optional<std::string> CBSyncCollectible::textOf(const Value& value) {
    if (value.isNull()) return std::nullopt;
    return value.stringValue();
}

std::shared_ptr<CBSyncCollectible> CBSyncCollectible::make(std::string_view className) {
    // Runs this class's one-time definition first, so that the lookup by name can find it.
    staticClassInfo();
    const platform::ClassInfo* info = platform::classNamed(className);
    if (!info || !info->isKindOf(staticClassInfo())) return nullptr;
    auto row = std::dynamic_pointer_cast<CBSyncCollectible>(info->make());
    // The flag is already true by default; the call is made for its notification.
    if (row) row->setToProcess(true);
    return row;
}

Value::Dictionary CBSyncCollectible::encodeWithCoder() const {
    Value::Dictionary archive;
    archive[kClassKey] = Value(className());
    encodeValues(archive);
    return archive;
}

void CBSyncCollectible::encodeValues(Value::Dictionary& archive) const {
    // A null id writes no key, and decodeValues turns the missing key back into null.
    if (!uniqueID_.isNull()) archive["UniqueID"] = uniqueID_;
    if (Year_) archive["Year"] = Value(*Year_);
    // An item without an edit date is kept as the empty text, so that the row still says it knows.
    if (sentEditKnown_) archive[kSentEditKey] = sentEdit_ ? Value(*sentEdit_) : Value(std::string());
}

std::shared_ptr<CBSyncCollectible> CBSyncCollectible::decode(const Value::Dictionary& archive) {
    staticClassInfo();
    auto named = archive.find(kClassKey);
    if (named == archive.end() || !named->second.isString()) return nullptr;
    // Only row classes: an archive read from disk must not make objects of any other kind.
    const platform::ClassInfo* info = platform::classNamed(named->second.string());
    if (!info || !info->isKindOf(staticClassInfo())) return nullptr;
    auto row = std::dynamic_pointer_cast<CBSyncCollectible>(info->make());
    if (!row) return nullptr;
    // Runs before the two assignments below, so a choice or status that an override sets here is
    // replaced.
    row->decodeValues(archive);
    row->toProcess_ = true;
    row->syncStatus_ = 0;
    return row;
}

void CBSyncCollectible::decodeValues(const Value::Dictionary& archive) {
    auto id = archive.find("UniqueID");
    uniqueID_ = id == archive.end() ? Value() : id->second;
    // Sent through the row's own setter, as every year of an archive is.
    auto year = archive.find("Year");
    if (year != archive.end()) setYear(textOf(year->second));
    // Three cases come back: no key leaves the stamp unknown, a number such as 1700000000 is the
    // edit date, and a value of another type, as encodeValues writes for a missing date, means
    // known to have none.
    if (auto sent = archive.find(kSentEditKey); sent != archive.end())
        setSentEditStamp(sent->second.isNumber() ? std::optional(sent->second.doubleValue()) : std::nullopt);
}

// Status 0, which a decoded row starts with, and values above 3 fall to the default text colour.
CBSyncRowColor CBSyncCollectible::textColor() const {
    switch (syncStatus_) {
        case 1: return CBSyncRowColor::Green;
        case 2: return CBSyncRowColor::Orange;
        case 3: return CBSyncRowColor::Red;
        default: return CBSyncRowColor::ControlText;
    }
}

void CBSyncCollectible::changeToProcess(bool on) {
    // Stored before the observer runs, so the observer reads the new value from the row. It is
    // called even when the value stays the same.
    toProcess_ = on;
    if (changeObserver_) changeObserver_(*this, "toProcess");
}

void CBSyncCollectible::setToProcess(bool on) {
    changeToProcess(on);
    platform::NotificationCenter::defaultCenter().postNotificationName(kChosenChangesChanged, Value(self()));
}

void CBSyncCollectible::silentlySetToProcess(const Value& number) { changeToProcess(number.boolValue()); }

}  // namespace trovex
