#include "core/model/CBItemSupport.h"

#include <algorithm>
#include <unordered_map>

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBNameIndex.h"
#include "core/support/CBDebugger.h"
#include "platform/KeyValueCoding.h"
#include "platform/NumberText.h"
#include "platform/Predicate.h"
#include "platform/store/FetchRequest.h"

namespace trovex::CBItemSupport {

using platform::FetchRequest;
using platform::ManagedObjectPtr;
using platform::Predicate;
using platform::StoreError;
using platform::Value;
using platform::xml::XmlNode;

std::string seconds(Clock::time_point since) {
    return platform::fixedText(std::chrono::duration<double>(Clock::now() - since).count(), 5);
}

void logFetch(std::string_view entityName, Clock::time_point since) {
    CB_DEBUG("Fetching " + std::string(entityName) + " took: " + seconds(since) + " seconds");
}

namespace {

// The fetch's predicate; a malformed one is logged with the entity it was meant for.
std::optional<Predicate> parsedPredicate(std::string_view entityName, std::string_view format,
                                         const std::vector<Value>& arguments) {
    // The items of a multiple edit look the same name up one after another: the last parse is used again.
    struct Parsed {
        std::string format;
        std::vector<Value> arguments;
        std::optional<Predicate> predicate;
    };
    thread_local Parsed last;
    auto same = [](const Value& a, const Value& b) { return a.type() == b.type() && a.isEqual(b); };
    if (last.predicate && last.format == format &&
        std::equal(arguments.begin(), arguments.end(), last.arguments.begin(), last.arguments.end(), same))
        return last.predicate;
    std::string parseError;
    std::optional<Predicate> predicate = Predicate::parse(format, arguments, &parseError);
    if (!predicate) {
        CB_DEBUG("Bad predicate for " + std::string(entityName) + ": " + parseError);
        return predicate;
    }
    // Only plain values are kept: one naming an object would keep it alive.
    auto plain = [](const Value& v) { return !v.isObject() && !v.isArray() && !v.isDictionary(); };
    if (std::all_of(arguments.begin(), arguments.end(), plain))
        last = Parsed{std::string(format), arguments, predicate};
    return predicate;
}

// The same as parsedPredicate for a look-up by name with text arguments, parsed once per thread for each
// format and arguments: a load asks for the same few names (persons, genres, pick-list values) again and again.
std::optional<Predicate> rememberedPredicate(std::string_view entityName, std::string_view format,
                                             const std::vector<Value>& arguments) {
    std::string key(format);
    for (const Value& argument : arguments) {
        if (!argument.isString()) return parsedPredicate(entityName, format, arguments);
        // Each text with its length before it, so that no two lists of arguments make one key.
        key += '\0' + std::to_string(argument.string().size()) + ':';
        key += argument.string();
    }
    // Bounded: a load of many different names starts over now and then.
    constexpr size_t kMostRemembered = 4096;
    thread_local std::unordered_map<std::string, Predicate> remembered;
    if (auto found = remembered.find(key); found != remembered.end()) return found->second;
    std::optional<Predicate> predicate = parsedPredicate(entityName, format, arguments);
    if (!predicate) return predicate;
    if (remembered.size() >= kMostRemembered) remembered.clear();
    remembered.emplace(std::move(key), *predicate);
    return predicate;
}

}  // namespace

std::optional<std::vector<ManagedObjectPtr>> fetch(platform::ManagedObjectContext& context, std::string_view entityName,
                                                   std::string_view format, const std::vector<Value>& arguments) {
    auto start = Clock::now();
    std::optional<Predicate> predicate = parsedPredicate(entityName, format, arguments);
    if (!predicate) return std::nullopt;
    StoreError error;
    auto found = context.executeFetchRequest(FetchRequest(std::string(entityName), std::move(predicate)), &error);
    logFetch(entityName, start);
    if (error.code != StoreError::None) {
        CB_DEBUG("Fetching " + std::string(entityName) + " failed: " + error.message);
        return std::nullopt;
    }
    return found;
}

std::optional<std::vector<ManagedObjectPtr>> fetchByName(platform::ManagedObjectContext& context,
                                                         std::string_view entityName, const std::string& nameKeyPath,
                                                         const Value& name, std::string_view format,
                                                         const std::vector<Value>& arguments) {
    CBNameIndex* index = name.isString() ? CBNameIndex::activeFor(&context) : nullptr;
    if (!index) return fetch(context, entityName, format, arguments);
    auto start = Clock::now();
    std::optional<Predicate> predicate = rememberedPredicate(entityName, format, arguments);
    if (!predicate) return std::nullopt;
    auto found = index->find(entityName, nameKeyPath, name.string(), *predicate);
    logFetch(entityName, start);
    if (!found) CB_DEBUG("Fetching " + std::string(entityName) + " failed");
    return found;
}

void fileInNameIndex(const ManagedObjectPtr& object) {
    if (!object) return;
    if (CBNameIndex* index = CBNameIndex::activeFor(object->managedObjectContext())) index->file(object);
}

void updateSortNameOrLog(platform::ManagedObject& object) {
    if (object.respondsToSelector("updateSortName")) {
        object.perform("updateSortName");
    } else {
        CB_DEBUG("Object " + object.entityName() + " created but could not update sortname");
    }
}

void finishCreation(platform::ManagedObject& object, platform::ManagedObjectContext& context, Clock::time_point start) {
    if (auto* item = dynamic_cast<CBItem*>(&object)) (void)item->autoSetUniqueID();
    updateSortNameOrLog(object);
    context.processPendingChanges();
    CB_DEBUG("Adding to Core data took: " + seconds(start) + " seconds");
}

XmlNode lastChild(const XmlNode& node, std::string_view name) {
    XmlNode last;
    if (!node) return last;
    for (const XmlNode& child : node.childElements())
        if (child.name() == name) last = child;
    return last;
}

platform::ObjectPtr mainParent(const platform::ObjectPtr& object) {
    // A collectible is its own main parent: asked for every row of a large selection, it is not looked up.
    if (!dynamic_cast<CBItem*>(object.get()) || dynamic_cast<CBCollectible*>(object.get())) return object;
    platform::Value parent = platform::valueForKey(platform::Value(object), "mainParent");
    return parent.isObject() ? parent.object() : object;
}

}  // namespace trovex::CBItemSupport
