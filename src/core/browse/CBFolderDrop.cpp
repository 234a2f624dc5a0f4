#include "core/browse/CBFolderDrop.h"

#include "core/browse/CBFolderRow.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::CBFolderDrop {

using platform::ManagedObject;
using platform::ObjectPtr;
using platform::Value;

namespace {

constexpr std::string_view kDropUserFieldMarker = "UDFxUDFx";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The relationship or attribute an "add<Key>Object:" / "set<Key>:" / "remove<Key>:" message names on a stored
// object (the key as written, or with its first letter lowered); empty when the entity has none.
std::string storedKey(const ManagedObject& object, const std::string& key, bool toManyOnly) {
    if (key.empty() || !object.managedObjectContext()) return {};
    for (const std::string& candidate : {key, CBItemSupport::lowerFirst(key)}) {
        const auto& entity = object.entity();
        if (const auto* relationship = entity.relationship(candidate)) {
            if (!toManyOnly || relationship->toMany) return candidate;
        } else if (!toManyOnly && entity.hasAttribute(candidate)) {
            return candidate;
        }
    }
    return {};
}

ManagedObject* managed(const Value& value) {
    return value.isObject() ? dynamic_cast<ManagedObject*>(value.object().get()) : nullptr;
}

// "add<key>Object:" with the value, when the item answers it.
void addObject(ManagedObject& item, const std::string& key, const Value& value) {
    std::string selector = "add" + key + "Object:";
    if (item.respondsToSelector(selector)) {
        item.perform(selector, {value});
    } else if (std::string stored = storedKey(item, key, true); !stored.empty()) {
        if (ManagedObject* object = managed(value)) item.addRelatedObject(object, stored);
    }
}

// "set<key>:" with the value, when the item answers it.
void setValue(ManagedObject& item, const std::string& key, const Value& value) {
    std::string selector = platform::ClassInfo::setterSelector(key);
    if (item.respondsToSelector(selector)) {
        item.perform(selector, {value});
    } else if (std::string stored = storedKey(item, key, false); !stored.empty()) {
        item.setValueForKey(value, stored);
    }
}

// "remove<key>:" with the item's whole current set, emptying it.
void removeAll(ManagedObject& item, const std::string& key) {
    std::string selector = "remove" + key + ":";
    if (item.respondsToSelector(selector)) {
        item.perform(selector, {item.valueForKey(key)});
    } else if (std::string stored = storedKey(item, key, true); !stored.empty()) {
        item.setRelatedObjects({}, stored);
    }
}

// Sends the grouping's drop operation (updateDirector:) when the item answers it.
void sendDropSelector(ManagedObject& item, const std::string& selector, const Value& value) {
    if (item.respondsToSelector(selector)) item.perform(selector, {value});
}

// The value at the grouping's key path, read from the item and else from its top-level item.
Value currentValue(const ManagedObject& item, const std::string& keyPath) {
    Value value = item.valueForKeyPath(keyPath);
    if (!value.isNull()) return value;
    Value parent = item.valueForKey("mainParent");
    auto* top = managed(parent);
    if (!top || top == &item) return value;
    size_t dot = keyPath.find('.');
    if (dot == std::string::npos) return top->valueForKeyPath(keyPath);
    size_t second = keyPath.find('.', dot + 1);
    std::string firstTwo = keyPath.substr(0, second);
    return top->valueForKeyPath(firstTwo);
}

std::shared_ptr<CBUserDefinedField> fieldOf(CBDocument& document, const Value& lookupItem) {
    auto* value = managed(lookupItem);
    CBApplicationDelegate* delegate = document.application().delegate();
    if (!value || !delegate) return nullptr;
    return delegate->userDefinedFields().findUserDefinedFieldByMetaKey(value->valueForKey("FieldMetaKey").stringValue(),
                                                                       document.managedObjectContext().get());
}

// The item leaves the user-defined value the source folder stands for, and its field is emptied.
void leaveUserDefinedValue(CBDocument& document, CBItem& item, const Value& lookupItem) {
    auto* value = dynamic_cast<CBUserDefinedLookupItem*>(managed(lookupItem));
    if (!value) return;
    value->removeItemsObject(&item);
    if (auto field = fieldOf(document, lookupItem)) item.addUserDefinedValue(Value(), *field);
}

// The item takes the user-defined value the target folder stands for; a checkbox list keeps its other values.
void takeUserDefinedValue(CBDocument& document, CBItem& item, const Value& lookupItem) {
    auto* value = dynamic_cast<CBUserDefinedLookupItem*>(managed(lookupItem));
    auto field = fieldOf(document, lookupItem);
    if (!value || !field) return;
    std::string name = value->valueForKey("DisplayName").stringValue();
    CBUserDefinedValue* old = item.getUserDefinedValueForField(*field);
    if (old && !old->isEmptyValue() && field->fieldType() == 6) name = old->stringValue() + ";" + name;
    item.addUserDefinedValue(Value(name), *field);
    value->addItemsObject(&item);
}

struct Keys {
    std::string target;  // K
    std::string source;  // L
};

void dropOne(CBDocument& document, ManagedObject& item, const CBFolder& target, const CBFolder* source,
             const Keys& keys, const std::string& collectiblesName) {
    const CBFolderMetadata& grouping = target.folderMetadata();
    std::string keyPath = grouping.lookupItemsKeyPath.value_or("");
    const Value& folderItem = target.folderItem();
    bool none = folderItem.isNull();
    auto* userItem = dynamic_cast<CBItem*>(&item);
    bool userDefined = contains(keys.target, kDropUserFieldMarker) || contains(keyPath, kDropUserFieldMarker);
    Value current = currentValue(item, keyPath);

    // A user-defined grouping keeps its value in the item's own list, whatever its current value looks like.
    if (current.isArray() && !userDefined) {
        if (none)
            removeAll(item, keys.source);
        else if (grouping.dropSelector)
            sendDropSelector(item, *grouping.dropSelector, folderItem);
        else
            addObject(item, keys.target, folderItem);
        return;
    }
    // A to-one grouping, a user-defined field, or an item without a value yet (it takes the folder's value).
    if (none) {
        const CBFolderMetadata* sourceGrouping = source ? &source->folderMetadata() : nullptr;
        if (sourceGrouping && sourceGrouping->dropSelector) {
            sendDropSelector(item, *sourceGrouping->dropSelector, Value());
            return;
        }
        if (!contains(keys.source, kDropUserFieldMarker)) setValue(item, keys.source, Value());
        if (!source) return;
        const Value& sourceItem = source->folderItem();
        if (dynamic_cast<CBUserDefinedLookupItem*>(managed(sourceItem))) {
            if (userItem) leaveUserDefinedValue(document, *userItem, sourceItem);
        } else if (ManagedObject* value = managed(sourceItem)) {
            if (!storedKey(*value, collectiblesName, true).empty())
                value->removeRelatedObject(&item, storedKey(*value, collectiblesName, true));
            else if (!storedKey(*value, "Collectibles", true).empty())
                value->removeRelatedObject(&item, storedKey(*value, "Collectibles", true));
        }
        return;
    }
    if (grouping.dropSelector) {
        sendDropSelector(item, *grouping.dropSelector, folderItem);
    } else if (userDefined) {
        if (userItem) takeUserDefinedValue(document, *userItem, folderItem);
    } else if (current.isNull() && !storedKey(item, keys.target, true).empty()) {
        // An empty to-many grouping reached through a path: the value is added.
        addObject(item, keys.target, folderItem);
    } else {
        setValue(item, keys.target, folderItem);
    }
}

}  // namespace

std::vector<ObjectPtr> approvedItems(const std::vector<ObjectPtr>& dragged) {
    std::vector<ObjectPtr> movies;
    for (const ObjectPtr& object : dragged)
        if (std::dynamic_pointer_cast<CBMovie>(object)) movies.push_back(object);
    return movies;
}

bool saveMainContext(CBDocument& document) {
    platform::StoreError error;
    if (document.managedObjectContext()->save(&error)) return true;
    CB_DEBUG("Save error: " + CBApplicationDelegate::detailedErrorString(error));
    CB_DEBUG("Unresolved error " + error.message + ", " + error.key);
    CBFailureAlerts::tellSaveFailure(error);
    return false;
}

bool acceptDropToFolder(CBDocument& document, const std::vector<ObjectPtr>& items, const CBFolder* target,
                        const CBFolder* source, const std::string& collectiblesName, const Save& save) {
    if (!target || items.empty()) return false;
    const CBFolderMetadata& grouping = target->folderMetadata();
    auto keyOf = [&](const std::optional<std::string>& path) {
        std::string text = path.value_or("");
        return text.find('.') == std::string::npos ? text : grouping.entityName.value_or("");
    };
    Keys keys{keyOf(grouping.lookupItemsKeyPath),
              keyOf(source ? source->folderMetadata().lookupItemsKeyPath : std::nullopt)};

    platform::UndoManager& undo = document.undoManager();
    // Registration is off outside the edit window; the drop records its own step either way.
    int enabled = 0;
    for (; !undo.isUndoRegistrationEnabled(); ++enabled) undo.enableUndoRegistration();
    size_t depth = undo.undoCount();
    undo.beginUndoGrouping();
    for (const ObjectPtr& object : items) {
        ObjectPtr dropped = object;
        if (auto* row = dynamic_cast<CBFolderRow*>(object.get()); row && row->folder())
            dropped = row->folder()->folderItem().isObject() ? row->folder()->folderItem().object() : nullptr;
        if (auto* item = dynamic_cast<ManagedObject*>(dropped.get()))
            dropOne(document, *item, *target, source, keys, collectiblesName);
    }
    undo.endUndoGrouping();
    bool saved = save();
    // Only the drop's own step goes: other unsaved changes stay pending.
    if (!saved)
        while (undo.undoCount() > depth && undo.undo()) undo.popRedo();
    for (; enabled > 0; --enabled) undo.disableUndoRegistration();
    return saved;
}

}  // namespace trovex::CBFolderDrop
