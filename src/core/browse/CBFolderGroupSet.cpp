/*
 * Converts folder presets between memory and the document's application preferences, and finds the
 * current one. A tree type has its array of presets under one preference and the UUID of the
 * chosen preset under another. Reading runs from folderGroupSetsInDocument through setsInArray to
 * the two decode methods, which refresh captions and drop unknown groups by the registry; writing
 * runs back through encodeArray and the encode methods. currentFolderStructure joins the two
 * preferences by UUID, so a chosen UUID is of use only once its preset is stored with it.
 */
#include "core/browse/CBFolderGroupSet.h"

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBString.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"

namespace trovex {

using platform::Value;

CBFolderGroup CBFolderGroup::folderGroupWithKey(const std::string& key, const CBRegistries& registries) {
    CBFolderMetadata record = registries.folderMetadataForKey(key);
    // The display name doubles as the folder key, and CBFolderGroupSet::decode looks that key up
    // in the registry. A group made here therefore lasts through a reload only if the registry
    // finds a record under its display name.
    return CBFolderGroup{.displayName = record.displayName, .folderKey = record.displayName, .groupName = key};
}

Value CBFolderGroup::encode() const {
    return Value(Value::Dictionary{
        {"displayName", Value(displayName)}, {"groupName", Value(groupName)}, {"folderKey", Value(folderKey)}});
}

std::optional<CBFolderGroup> CBFolderGroup::decode(const Value& stored, const CBRegistries* registries) {
    if (!stored.isDictionary()) return std::nullopt;
    CBFolderGroup group;
    group.displayName = stored.objectForKey("displayName").stringValue();
    // The folder key is settled from the stored values before the caption is refreshed below;
    // taken afterwards, the fallback would follow the new caption instead of the stored name.
    group.folderKey = group.displayName;
    if (std::string key = stored.objectForKey("folderKey").stringValue(); !key.empty()) group.folderKey = key;
    group.groupName = stored.objectForKey("groupName").stringValue();
    if (registries) {
        CBFolderMetadata record = registries->folderMetadataForKey(group.groupName);
        // Later sources win: the stored caption, then the record's display name, then the field
        // name of its metadata key. When neither lookup gives a name, the stored caption stays.
        if (!CBFolderMetadataIsNull(record)) group.displayName = record.displayName;
        if (record.metadataKey) {
            CBFieldNameMetadata field = registries->fieldNameMetadataForMetaDataKey(*record.metadataKey);
            if (!CBFieldNameMetadataIsNull(field) && field.fieldName) group.displayName = *field.fieldName;
        }
    }
    return group;
}

CBFolderGroupSet::CBFolderGroupSet() : folderSetName_("New Group"), uuid_(CBString::UUID()) {}

std::vector<std::string> CBFolderGroupSet::folderKeys() const {
    std::vector<std::string> keys;
    for (const CBFolderGroup& group : selectedFolders_) keys.push_back(group.folderKey);
    return keys;
}

Value CBFolderGroupSet::encode() {
    // The new UUID stays in this object as well as in the stored form, which is why encode is not
    // const.
    if (uuid_.empty()) uuid_ = CBString::UUID();
    Value::Array groups;
    for (const CBFolderGroup& group : selectedFolders_) groups.push_back(group.encode());
    return Value(Value::Dictionary{{"folderSetName", Value(folderSetName_)},
                                   {"UUID", Value(uuid_)},
                                   {"selectedFolders", Value(std::move(groups))}});
}

std::optional<CBFolderGroupSet> CBFolderGroupSet::decode(const Value& stored, const CBRegistries* registries) {
    if (!stored.isDictionary()) return std::nullopt;
    CBFolderGroupSet set;
    set.folderSetName_ = stored.objectForKey("folderSetName").stringValue();
    std::vector<CBFolderGroup> groups;
    // An entry that is not a dictionary is skipped without losing the rest of the preset.
    for (const Value& archived : stored.objectForKey("selectedFolders").array())
        if (auto group = CBFolderGroup::decode(archived, registries)) groups.push_back(std::move(*group));
    set.changeSelectedFolders(std::move(groups));
    // The constructor has already given the set a new UUID, which stays when none is stored. Until
    // the set is written back, each decoding of such an entry makes a different one.
    if (std::string uuid = stored.objectForKey("UUID").stringValue(); !uuid.empty()) set.uuid_ = uuid;
    if (registries)
        std::erase_if(set.selectedFolders_, [&](const CBFolderGroup& group) {
            // Looks up folderKey, not the groupName used for the caption. A preset that loses all
            // its groups this way is still returned, empty.
            return CBFolderMetadataIsNull(registries->folderMetadataForKey(group.folderKey));
        });
    return set;
}

std::string CBFolderGroupSet::preferenceKeyForTreeType(int64_t treeType) {
    std::string key = CBApplicationDelegate::preferencesFolderGroupSets();
    return treeType == 0 ? key : key + "_" + std::to_string(treeType);
}

std::optional<std::vector<CBFolderGroupSet>> CBFolderGroupSet::setsInArray(const Value& stored,
                                                                           const CBRegistries* registries) {
    // A stored empty array is different: it gives an empty list, not nullopt.
    if (!stored.isArray()) return std::nullopt;
    std::vector<CBFolderGroupSet> sets;
    for (const Value& archived : stored.array())
        if (auto set = decode(archived, registries)) sets.push_back(std::move(*set));
    return sets;
}

Value CBFolderGroupSet::encodeArray(std::vector<CBFolderGroupSet>& sets) {
    Value::Array stored;
    // Encoding can give a set its missing UUID, hence the modifiable list.
    for (CBFolderGroupSet& set : sets) stored.push_back(set.encode());
    return Value(std::move(stored));
}

std::optional<std::vector<CBFolderGroupSet>> CBFolderGroupSet::folderGroupSetsInDocument(
    const CBDocument& document, int64_t treeType, const CBRegistries& registries) {
    return setsInArray(document.applicationPreferenceForKey(preferenceKeyForTreeType(treeType)), &registries);
}

void CBFolderGroupSet::storeFolderGroupSets(CBDocument& document, int64_t treeType,
                                            std::vector<CBFolderGroupSet>& sets) {
    // Replaces the whole array of this tree type: a preset left out of sets is gone from the
    // preference.
    document.setApplicationPreference(encodeArray(sets), preferenceKeyForTreeType(treeType));
}

std::optional<std::vector<std::string>> CBFolderGroupSet::currentFolderStructure(const CBDocument& document,
                                                                                 int64_t treeType,
                                                                                 const CBRegistries& registries) {
    std::string current =
        document.applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentFolderSet(treeType))
            .stringValue();
    if (current.empty() || current == "0") return std::nullopt;
    auto sets = folderGroupSetsInDocument(document, treeType, registries);
    if (!sets) return std::nullopt;
    // The first preset with the UUID wins. One without groups gives an empty list, distinct from
    // the nullopt for no folders.
    for (const CBFolderGroupSet& set : *sets)
        if (set.UUID() == current) return set.folderKeys();
    return std::nullopt;
}

void CBFolderGroupSet::convertSelectedFolderGroupForTreeType(CBDocument& document, int64_t treeType,
                                                             const CBRegistries& registries) {
    if (!document.documentPreferences()) return;
    Value old = document.applicationPreferenceForKey("kPreferencesFolderArray_" + std::to_string(treeType));
    std::optional<std::vector<std::string>> oldKeys;
    if (old.isArray()) {
        oldKeys.emplace();
        for (const Value& key : old.array()) oldKeys->push_back(key.stringValue());
        if (*oldKeys == std::vector<std::string>{"No folders"}) oldKeys.reset();
    }
    const std::string currentKey = CBApplicationDelegate::preferencesCurrentFolderSet(treeType);
    // Read once before the loop, so one match does not stop a later one from overwriting it. A
    // stored "0" is not empty and therefore counts as a choice already made.
    const bool noCurrent = document.applicationPreferenceForKey(currentKey).stringValue().empty();
    auto sets = folderGroupSetsInDocument(document, treeType, registries);
    if (!sets) return;
    for (const CBFolderGroupSet& set : *sets) {
        // The comparison covers order and count: Genre, Year does not match Year, Genre. Groups
        // dropped on reading are missing from folderKeys, so an old list that still names an
        // unknown key matches no preset.
        if (set.selectedFolders().empty() || !noCurrent || !oldKeys || set.folderKeys() != *oldKeys) continue;
        CB_DEBUG("selected UUID " + set.UUID());
        document.setApplicationPreference(Value(set.UUID()), currentKey);
    }
    // Written even when nothing matched. Decoding may have made new UUIDs, and the one stored
    // above would name no preset if these same sets were not saved.
    storeFolderGroupSets(document, treeType, *sets);
}

}  // namespace trovex
