// The item's XML loaders (the generic loader, the constructors from XML) and the date texts and date
// elements every XML writer of the model uses.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

#include "core/model/CBDateText.h"
#include "core/model/CBItem.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBXMLReadText.h"
#include "core/model/EscapedStrings.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/CalendarDay.h"
#include "platform/DateFormat.h"
#include "platform/NamedOperations.h"
#include "platform/Text.h"
#include "platform/ValueTransformer.h"
#include "platform/store/AttributeDescription.h"

namespace trovex {

using platform::Date;
using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlNode;
using namespace CBItemSupport;

namespace {

void consoleLine(const std::string& text) { std::cerr << text << std::endl; }

// A fault of the registry rows (an operation the loaded class does not answer, a setter without a getter):
// the program is wrong, not the user's file. It is reported once per fault, on the console and in the debug
// log, and the value in question is left as it is, so an import goes on.
void reportRowFaultOnce(const std::string& fault, const std::string& debugLine) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(fault).second) return;
    }
    consoleLine(fault);
    CB_DEBUG(debugLine);
}

void reportMissingRegistries() {
    reportRowFaultOnce("XML loading before the application's registries were installed",
                       "XML loading before the application's registries were installed");
}

// The query types whose loads apply a key's missing node (its hook or setter then receives nothing).
bool appliesMissingNode(CBQueryType queryType) {
    switch (static_cast<int32_t>(queryType)) {
        case 25:
        case 28:
        case 29:
        case 30:
        case 31:
        case 47: return true;
        default: return false;
    }
}

// The key list of a query type; nullopt without registries. A type without a list gives an empty list.
std::optional<std::vector<std::string>> keyListForType(CBQueryType queryType) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) {
        reportMissingRegistries();
        return std::nullopt;
    }
    return registries->xmlParsingForType(queryType).value_or(std::vector<std::string>{});
}

// The registry's own row (no copy: a load reads about a hundred rows per item); nullptr for a key without one.
const CBXMLParsingMetadata* rowForKey(std::string_view key) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    return registries ? registries->xmlParsingRowForKey(key) : nullptr;
}

// Every key's row of the query type's list, in order; nullptr (after the console line) when a key has none,
// before anything is inserted or changed, so a constructor leaves nothing half-filled behind. A type without a
// list gives no rows.
const std::vector<const CBXMLParsingMetadata*>* rowsForType(CBQueryType queryType) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) {
        reportMissingRegistries();
        return nullptr;
    }
    const auto& rows = registries->xmlParsingRowsForType(queryType);
    if (!rows) {
        consoleLine("Metadata is NULL!!!");
        return nullptr;
    }
    return &*rows;
}

std::vector<XmlNode> nodesForRow(const XmlNode& element, const CBXMLParsingMetadata& row) {
    if (!element || !row.xpath) return {};
    return element.xpath(*row.xpath);
}

// Every node of an array row, else the last node; a missing one (null) only when applyMissing.
void applyRowNodes(CBItem& item, const std::vector<XmlNode>& nodes, const CBXMLParsingMetadata& row,
                   bool applyMissing) {
    if (row.isArray) {
        for (const XmlNode& node : nodes) item.loadValueFromXMLNode(node, row);
        return;
    }
    if (!nodes.empty()) {
        item.loadValueFromXMLNode(nodes.back(), row);
    } else if (applyMissing) {
        item.loadValueFromXMLNode(XmlNode(), row);
    }
}

void applyRow(CBItem& item, const XmlNode& element, const CBXMLParsingMetadata& row, bool applyMissing) {
    applyRowNodes(item, nodesForRow(element, row), row, applyMissing);
}

// The same, the row's nodes found through the element's children by name.
void applyRow(CBItem& item, const platform::xml::XmlChildIndex& children, const CBXMLParsingMetadata& row,
              bool applyMissing) {
    applyRowNodes(item, row.xpath ? children.xpath(*row.xpath) : std::vector<XmlNode>{}, row, applyMissing);
}

bool entityHasKey(const platform::EntityDescription& entity, std::string_view key) {
    return entity.hasAttribute(key) || entity.hasRelationship(key);
}

// Whether the item can read the key: an operation of its class, a stored key, or a transient edit string.
bool answersRowKey(const CBItem& item, const std::string& key) {
    if (item.respondsToSelector(key) || entityHasKey(item.entity(), key)) return true;
    const std::vector<std::string>& transients = item.keyPathsNeedsObserving();
    return std::find(transients.begin(), transients.end(), key) != transients.end();
}

// Writes value through the row's setter: an operation the class answers, else the stored key that a
// "set<Key>:" selector names ("setImdbUrl:" writes "imdbUrl" when there is no "ImdbUrl").
void applySetter(CBItem& item, const std::string& setter, const Value& value, const std::string& rowKey) {
    if (item.respondsToSelector(setter)) {
        item.perform(setter, {value});
        return;
    }
    if (setter.size() > 4 && setter.starts_with("set") && setter.ends_with(':')) {
        std::string key = setter.substr(3, setter.size() - 4);
        if (!entityHasKey(item.entity(), key)) key = lowerFirst(key);
        if (entityHasKey(item.entity(), key)) {
            item.setValueForKey(value, key);
            return;
        }
    }
    reportRowFaultOnce("-[" + item.className() + " " + setter + "]: the parsing row \"" + rowKey +
                           "\" names a setter the class does not answer",
                       "Unknown setter " + setter + " of " + item.className() + " in row " + rowKey);
}

// A transformer the row names; null (reported once) when there is no transformer class of that name.
std::shared_ptr<platform::ValueTransformer> transformerForRow(const CBXMLParsingMetadata& row) {
    auto transformer = platform::ValueTransformer::named(*row.transformerName);
    if (!transformer) {
        reportRowFaultOnce("The parsing row \"" + row.key + "\" names the unknown transformer " + *row.transformerName,
                           "Unknown transformer " + *row.transformerName + " in row " + row.key);
    }
    return transformer;
}

ManagedObjectPtr insertItem(std::string_view entityName, ManagedObjectContext& context) {
    ManagedObjectPtr object = context.insertNewObject(entityName);
    if (object && !dynamic_cast<CBItem*>(object.get())) {
        // Only items can be loaded from XML.
        context.deleteObject(*object);
        context.processPendingChanges();
        return nullptr;
    }
    return object;
}

// ---- Dates ----

using platform::CalendarDay;

std::string longDateText(const CalendarDay& day) { return CBDateText::longDateString(day); }
std::string patternText(const CalendarDay& day, std::string_view pattern) {
    return CBDateText::localizedString(day, pattern);
}

// Month names go with the calendar year ("y"): the week-based year ("Y") of the last days of December
// is the next year's.
constexpr std::string_view kMonthYearPattern = "MMMM y";
constexpr std::string_view kYearPattern = "y";
constexpr std::string_view kDayMonthPattern = "d MMMM";

struct DateParts {
    int64_t year;
    int64_t month;
    int64_t day;
};

DateParts partsOf(const Value& year, const Value& month, const Value& day) {
    return {year.integerValue(), month.integerValue(), day.integerValue()};
}

// The day of the parts with 12 and 10 in place of a month and day that are 0, and a leap year in place of a year
// that is 0: 29 February without a year is a day to show.
std::optional<CalendarDay> dayWithDefaults(const DateParts& p) {
    return CalendarDay::of(p.year != 0 ? p.year : 2000, p.month != 0 ? p.month : 12, p.day != 0 ? p.day : 10);
}

std::string twoDigits(int64_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(n));
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The load under way

CBItem::LoadScope::LoadScope(CBItem& item, std::optional<CBQueryType> type)
    : item_(item), previous_(item.loadQueryType_) {
    if (!item_.loadQueryType_) item_.loadQueryType_ = type;
}

CBItem::LoadScope::~LoadScope() { item_.loadQueryType_ = previous_; }

std::string CBItem::loadedText(const XmlNode& node) const { return CBXMLReadText::readText(node, loadQueryType_); }

// ---------------------------------------------------------------------------------------------------------------
// Loading

bool CBItem::hasPresentValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return false;
        case Value::Type::String: return !value.string().empty();
        case Value::Type::Bool:
        case Value::Type::Integer: return value.integerValue() != 0;
        case Value::Type::Double: return std::trunc(value.doubleValue()) != 0.0;
        default: return true;
    }
}

std::vector<std::string> CBItem::modifyResultXML(std::vector<std::string> keys, const XmlNode& /*element*/,
                                                 CBQueryType /*queryType*/) {
    return keys;
}

bool CBItem::loadFromXMLRootItemNode(const XmlNode& element, CBQueryType queryType) {
    LoadScope load(*this, queryType);
    std::vector<std::string> keys =
        modifyResultXML(keyListForType(queryType).value_or(std::vector<std::string>{}), element, queryType);
    if (element) {
        bool applyMissing = appliesMissingNode(queryType);
        // After modifyResultXML, which may take children away; the rows' hooks read the element but leave it.
        const platform::xml::XmlChildIndex children(element);
        for (const std::string& key : keys) {
            CB_DEBUG(key);
            const CBXMLParsingMetadata* row = rowForKey(key);
            if (!row) {
                consoleLine("Metadata is NULL!!!");
                continue;
            }
            applyRow(*this, children, *row, applyMissing);
        }
    }
    if (queryType == CBQueryType::ImportFile) {
        leaveOutDaysThatDoNotExist();
        saveCovers();
    }
    return true;
}

void CBItem::leaveOutDaysThatDoNotExist() {
    for (const DatePartKeys& keys : datePartKeys()) {
        const std::string day = valueForKey(keys.day).stringValue();
        const std::optional<std::string> refusal = CBTypedValues::refusalOfDay(
            valueForKey(keys.year).stringValue(), valueForKey(keys.month).stringValue(), day);
        if (!refusal) continue;
        const std::string title = entity().hasAttribute("Title") ? valueForKey("Title").stringValue() : std::string();
        std::string sentence = std::string("the ") + keys.name + " of \"" + title +
                               "\" keeps its month and year without its day " + day + " (" + *refusal + ")";
        CB_DEBUG("Read from the file: " + sentence);
        setValueForKey(Value(), keys.day);
        noteDayLeftOutOfFile(std::move(sentence));
    }
}

void CBItem::loadValueFromXMLNode(const XmlNode& node, const CBXMLParsingMetadata& row) {
    if (row.parseSelector) {
        const std::string& hook = *row.parseSelector;
        if (!respondsToSelector(hook)) {
            reportRowFaultOnce("-[" + className() + " " + hook + "]: the parsing row \"" + row.key +
                                   "\" names a parse operation the class does not answer",
                               "Unknown parse operation " + hook + " of " + className() + " in row " + row.key);
            return;
        }
        perform(hook, {node ? platform::box(node) : Value()});
        return;
    }
    if (!row.setter) return;
    if (!shouldOverrideExistingValues_ && !row.overrideExisting) {
        // Without a getter the keep-existing test cannot be made; overwriting might lose the user's value.
        if (!row.getter) {
            reportRowFaultOnce(
                "getSelector NULL: Fix the metadata! (parsing row \"" + row.key + "\" of " + className() + ")",
                "Should not happen!");
            return;
        }
        if (!answersRowKey(*this, *row.getter)) {
            reportRowFaultOnce("-[" + className() + " " + *row.getter + "]: the parsing row \"" + row.key +
                                   "\" names a getter the class does not answer",
                               "Unknown getter " + *row.getter + " of " + className() + " in row " + row.key);
            return;
        }
        if (hasPresentValue(valueForKey(*row.getter))) return;
    }
    Value value;
    if (row.entityName) {
        // Empty text names no value: it is read as an absent element.
        std::string name = node ? loadedText(node) : std::string();
        if (!name.empty()) {
            ManagedObjectPtr found =
                objectWithEntityName(*row.entityName, "DisplayName", Value(name), managedObjectContext());
            if (!found) {
                // The store could not be asked (or the item has no context): the named value is unknown, which
                // must not clear the value the item has.
                CB_DEBUG("No " + *row.entityName + " for row " + row.key + "; the value is left as it was");
                return;
            }
            value = Value(std::static_pointer_cast<platform::Object>(found));
        }
    } else {
        if (node) value = Value(loadedText(node));
        if (row.transformerName) {
            auto transformer = transformerForRow(row);
            if (!transformer) return;
            value = transformer->transformedValue(value);
        }
    }
    applySetter(*this, *row.setter, value, row.key);
}

ManagedObjectPtr CBItem::insertObjectWithEntityName(std::string_view entityName, const XmlNode& element,
                                                    CBQueryType queryType, ManagedObjectContext* context,
                                                    bool overrideExistingValues,
                                                    std::optional<CBQueryType> withinLoad) {
    if (!context || entityName.empty()) return nullptr;
    auto start = Clock::now();
    const std::vector<const CBXMLParsingMetadata*>* rows = rowsForType(queryType);
    if (!rows) return nullptr;
    ManagedObjectPtr object = insertItem(entityName, *context);
    if (!object) return nullptr;
    auto* item = static_cast<CBItem*>(object.get());
    item->setShouldOverrideExistingValues(overrideExistingValues);
    {
        LoadScope load(*item, withinLoad.value_or(queryType));
        for (const CBXMLParsingMetadata* row : *rows) applyRow(*item, element, *row, true);
    }
    finishCreation(*object, *context, start);
    return object;
}

ManagedObjectPtr CBItem::objectWithEntityNameFromXMLElement(std::string_view entityName, const XmlNode& element,
                                                            CBQueryType queryType, ManagedObjectContext* context,
                                                            bool overrideExistingValues,
                                                            std::optional<CBQueryType> withinLoad) {
    if (!element || !context || entityName.empty()) return nullptr;
    const CBQueryType load = withinLoad.value_or(queryType);
    const platform::EntityDescription* entity = context->model().entity(entityName);
    if (!entity) return nullptr;
    auto start = Clock::now();
    const std::vector<const CBXMLParsingMetadata*>* rows = rowsForType(queryType);
    if (!rows) return nullptr;
    const CBRegistries* registries = CBModelEnvironment::registries();
    std::optional<std::vector<std::string>> existKeys =
        registries ? registries->existKeysForType(queryType) : std::nullopt;

    // The values to match on, by key path; a later row for the same key path replaces an earlier one.
    using Matches = std::vector<std::pair<std::string, Value>>;
    auto put = [](Matches& matches, const std::string& keyPath, const Value& value) {
        auto it = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.first == keyPath; });
        if (it == matches.end()) {
            matches.emplace_back(keyPath, value);
        } else {
            it->second = value;
        }
    };
    Matches all;
    Matches identifying;
    const platform::RelationshipDescription* nameRow = entity->relationship("Delegate");
    for (const CBXMLParsingMetadata* rowPointer : *rows) {
        const CBXMLParsingMetadata& row = *rowPointer;
        if (row.isArray) continue;
        std::vector<XmlNode> nodes = nodesForRow(element, row);
        Value value = nodes.empty() ? Value() : Value(CBXMLReadText::readText(nodes.back(), load));
        if (row.transformerName) {
            if (auto transformer = platform::ValueTransformer::named(*row.transformerName)) {
                value = transformer->transformedValue(value);
            }
        }
        if (!row.getter || !hasPresentValue(value)) continue;
        const std::string& getter = *row.getter;
        // Compared as stored, so a number read as text matches the stored number.
        std::string keyPath;
        const platform::AttributeDescription* onRow =
            nameRow && nameRow->destination ? nameRow->destination->attribute(getter) : nullptr;
        if (const platform::AttributeDescription* a = entity->attribute(getter)) {
            keyPath = getter;
            value = a->coerce(value);
        } else if (onRow) {
            keyPath = "Delegate." + getter;
            value = onRow->coerce(value);
        } else {
            CB_DEBUG("No key of " + std::string(entityName) + " to match " + getter + " on");
            continue;
        }
        put(all, keyPath, value);
        if (existKeys && std::find(existKeys->begin(), existKeys->end(), row.key) != existKeys->end()) {
            put(identifying, keyPath, value);
        }
    }
    if (all.empty()) return nullptr;

    ManagedObjectPtr object;
    const Matches& matches = existKeys ? identifying : all;
    if (!matches.empty()) {
        std::string format;
        std::vector<Value> arguments;
        for (const auto& [keyPath, value] : matches) {
            if (!format.empty()) format += " AND ";
            format += "%K = %@";
            arguments.emplace_back(keyPath);
            arguments.push_back(value);
        }
        // A failed fetch cannot tell whether the item exists: nothing is made, so no duplicate.
        auto found = fetch(*context, entityName, format, arguments);
        if (!found) {
            CB_DEBUG("The " + std::string(entityName) + " could not be looked up; it is not added");
            return nullptr;
        }
        if (!found->empty()) object = found->back();
    }
    bool isNew = false;
    if (!object || !dynamic_cast<CBItem*>(object.get())) {
        object = insertItem(entityName, *context);
        if (!object) return nullptr;
        isNew = true;
    }
    auto* item = static_cast<CBItem*>(object.get());
    item->setShouldOverrideExistingValues(overrideExistingValues);
    {
        LoadScope scope(*item, load);
        for (const CBXMLParsingMetadata* row : *rows) applyRow(*item, element, *row, true);
    }
    if (isNew) (void)item->autoSetUniqueID();
    updateSortNameOrLog(*object);
    context->processPendingChanges();
    if (isNew) CB_DEBUG("Adding to Core data took: " + seconds(start) + " seconds");
    return object;
}

ManagedObjectPtr CBItem::objectWithEntityNameFromDisplayName(std::string_view entityName, const XmlNode& element,
                                                             CBQueryType queryType, ManagedObjectContext* context,
                                                             bool overrideExistingValues,
                                                             std::optional<CBQueryType> withinLoad) {
    if (!element || !context || entityName.empty()) return nullptr;
    const CBQueryType load = withinLoad.value_or(queryType);
    const platform::EntityDescription* entity = context->model().entity(entityName);
    if (!entity) return nullptr;
    auto start = Clock::now();
    XmlNode person = element;
    for (const XmlNode& child : element.childElements()) {
        if (child.name() == "person") person = child;
    }
    XmlNode displayName;
    for (const XmlNode& child : person.childElements()) {
        if (child.name() == "displayname") displayName = child;
    }
    if (!displayName) return nullptr;
    const std::string name = CBXMLReadText::readText(displayName, load);
    std::string pattern = EscapedStrings::likePredicateString(name);
    if (pattern.empty()) return nullptr;
    // Like the other constructors, give up before anything is changed when a key has no row.
    if (!rowsForType(queryType)) return nullptr;

    const std::string keyPath = namePropertyKeyPath(*entity, "DisplayName");
    auto found =
        fetchByName(*context, entityName, keyPath, Value(name), "%K LIKE[c] %@", {Value(keyPath), Value(pattern)});
    if (!found) {
        CB_DEBUG("The " + std::string(entityName) + " could not be looked up; it is not added");
        return nullptr;
    }
    if (!found->empty()) {
        if (auto* item = dynamic_cast<CBItem*>(found->back().get())) {
            item->setShouldOverrideExistingValues(overrideExistingValues);
            LoadScope scope(*item, load);
            item->loadFromXMLRootItemNode(element, queryType);
            item->loadTransients();
            fileInNameIndex(found->back());
            return found->back();
        }
    }
    ManagedObjectPtr object = insertObjectWithEntityName(entityName, element, queryType, context, false, load);
    fileInNameIndex(object);
    if (object) CB_DEBUG("Adding to Core data took: " + seconds(start) + " seconds");
    return object;
}

// ---------------------------------------------------------------------------------------------------------------
// Image locations and dates

std::optional<std::string> CBItem::decodeBPString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto replaceAll = [](std::string s, std::string_view code, std::string_view with) {
        std::string out;
        size_t at = 0;
        while (at < s.size()) {
            if (at + code.size() <= s.size() &&
                platform::Text::toLower(std::string_view(s).substr(at, code.size())) == code) {
                out += with;
                at += code.size();
            } else {
                out += s[at++];
            }
        }
        return out;
    };
    return replaceAll(replaceAll(std::string(text), "%23", "#"), "%25", "%");
}

std::optional<std::string> CBItem::getDateStringFromYear(const Value& year, const Value& month, const Value& day) {
    DateParts p = partsOf(year, month, day);
    if (p.day > 0 && p.month > 0 && p.year > 0) {
        std::optional<CalendarDay> whole = CalendarDay::of(p.year, p.month, p.day);
        if (!whole) return std::nullopt;
        return longDateText(*whole);
    }
    if (p.year > 0 && p.month > 0) {
        std::optional<CalendarDay> fourth = CalendarDay::of(p.year, p.month, 4);
        if (!fourth) return std::nullopt;
        return patternText(*fourth, kMonthYearPattern);
    }
    if (p.year > 0) return year.stringValue();
    return std::nullopt;
}

std::optional<std::string> CBItem::stringFromDateYear(const Value& year, const Value& month, const Value& day) {
    DateParts p = partsOf(year, month, day);
    std::optional<CalendarDay> shown = dayWithDefaults(p);
    if (!shown) return std::nullopt;
    if (p.day != 0 && p.month != 0 && p.year != 0) return longDateText(*shown);
    if (p.year != 0 && p.month != 0) return patternText(*shown, kMonthYearPattern);
    if (p.day != 0 && p.month != 0) return patternText(*shown, kDayMonthPattern);
    return std::nullopt;
}

std::string CBItem::exportYMDToXMLString(const Value& year, const Value& month, const Value& day,
                                         const std::optional<std::string>& dateFormat) {
    DateParts p = partsOf(year, month, day);
    std::string out;
    if (p.year >= 1) {
        out += "<year><displayname>" + EscapedStrings::escapedXMLString(year.stringValue()) + "</displayname></year>";
    }
    if (p.month > 0) out += "<month>" + EscapedStrings::escapedXMLString(month.stringValue()) + "</month>";
    if (p.day > 0) out += "<day>" + EscapedStrings::escapedXMLString(day.stringValue()) + "</day>";
    if (p.year >= 1) {
        if (std::optional<CalendarDay> shown = dayWithDefaults(p)) {
            std::string text;
            if (dateFormat) {
                text = patternText(*shown, *dateFormat);
            } else if (p.day != 0 && p.month != 0) {
                text = longDateText(*shown);
            } else if (p.month != 0) {
                text = patternText(*shown, kMonthYearPattern);
            } else {
                text = patternText(*shown, kYearPattern);
            }
            out += "<date>" + EscapedStrings::escapedXMLString(text) + "</date>";
        }
    }
    return out;
}

void CBItem::exportDateToXMLString(std::string& out, const Value& year, const Value& month, const Value& day,
                                   std::string_view nodeName) {
    std::string name(nodeName);
    out += "<" + name + ">" + exportYMDToXMLString(year, month, day) + "</" + name + ">";
}

void CBItem::exportDateToXMLString(std::string& out, const std::optional<Date>& date, std::string_view nodeName) {
    if (!date) return;
    const CalendarDay day = platform::dayOf(*date);
    std::string name(nodeName);
    out += "<" + name + ">";
    out += "<date>" + platform::formatDay(day, "yyyy-MM-dd") + "</date>";
    out += "<year>" + platform::formatDay(day, "yyyy") + "</year>";
    out += "<month>" + platform::formatDay(day, "MM") + "</month>";
    out += "<day>" + platform::formatDay(day, "dd") + "</day>";
    out += "</" + name + ">";
}

std::string CBItem::exportDateToConnectString(const Value& year, const Value& month, const Value& day) {
    DateParts p = partsOf(year, month, day);
    if (p.day != 0 && p.month != 0 && p.year != 0) {
        return std::to_string(p.year) + "/" + twoDigits(p.month) + "/" + twoDigits(p.day);
    }
    if (p.year != 0 && p.month != 0) return std::to_string(p.year) + "/" + twoDigits(p.month);
    if (p.day != 0 && p.month != 0) return twoDigits(p.month) + "/" + twoDigits(p.day);
    if (p.year != 0) return std::to_string(p.year);
    return {};
}

int64_t CBItem::getCurrentDateComponent(std::string_view dateFormat) {
    return Value(platform::formatDate(Date::now(), dateFormat)).integerValue();
}

}  // namespace trovex
