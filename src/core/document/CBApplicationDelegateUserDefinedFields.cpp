// The application delegate's side of the user-defined fields: finding them in the open database, loading
// the list, removing a field with everything that names it in the presets, and the caption of a pick-list
// kind that belongs to a field.

#include <string>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBUserDefinedField.h"
#include "core/support/CBDebugger.h"

namespace trovex {

using platform::ManagedObjectContext;
using platform::Value;

namespace {

// The main context of the open database; nullptr when none is open.
ManagedObjectContext* mainContext(CBDocument* document) {
    if (!document || document->isClosed()) return nullptr;
    return document->managedObjectContext().get();
}

constexpr int32_t kLastTableViewType = 9;

}  // namespace

CBApplicationDelegate::UserDefinedFieldPtr CBApplicationDelegate::findUserDefinedFieldByMetaKey(
    std::string_view metaKey) {
    if (metaKey.empty()) return nullptr;
    return userDefinedFields_.findUserDefinedFieldByMetaKey(metaKey, mainContext(currentDocument()));
}

CBApplicationDelegate::UserDefinedFieldPtr CBApplicationDelegate::findUserDefinedFieldByFieldName(
    std::string_view fieldName) {
    return userDefinedFields_.findUserDefinedFieldByFieldName(fieldName, mainContext(currentDocument()));
}

CBApplicationDelegate::UserDefinedFieldPtr CBApplicationDelegate::findUserDefinedFieldByFieldID(int64_t uniqueID) {
    return userDefinedFields_.findUserDefinedFieldByFieldID(uniqueID, mainContext(currentDocument()));
}

CBApplicationDelegate::UserDefinedFieldPtr CBApplicationDelegate::findUserDefinedFieldByFieldName(
    std::string_view fieldName, int32_t fieldType, const std::optional<std::string>& tableTypes) {
    return userDefinedFields_.findUserDefinedFieldByFieldName(fieldName, fieldType, tableTypes,
                                                              mainContext(currentDocument()));
}

bool CBApplicationDelegate::loadUserDefinedFields() {
    ManagedObjectContext* context = mainContext(currentDocument());
    if (!context) return false;
    if (userDefinedFields_.loadUserDefinedFields(*context)) return true;
    CB_DEBUG("The user-defined fields could not be read from the database");
    return false;
}

bool CBApplicationDelegate::removeUserDefinedField(const UserDefinedFieldPtr& field, platform::StoreError* error) {
    if (!field) return true;
    // The pick-list values go first (saved by the caller); a field whose values cannot be read stays listed.
    if (!field->removeUserDefinedLookupItems(error)) return false;
    userDefinedFields_.removeFromList(*field);
    // The column and sort presets of every table type share one key each: rewritten once. The folder presets
    // have a key per tree type.
    bool presetsRewritten = removeFieldFromColumnSets(*field, 1);
    presetsRewritten &= removeFieldFromSortSets(*field, 1);
    for (int32_t type = 0; type <= kLastTableViewType; ++type)
        presetsRewritten &= removeFieldFromFolderSets(*field, type);
    // Columns and folders of a field that no longer exists are skipped by their readers; the presets that
    // could not be rewritten only keep a dead entry.
    if (!presetsRewritten) CB_DEBUG("Some presets still name the removed field " + field->metaKey());
    return true;
}

bool CBApplicationDelegate::removeFieldFromColumnSets(const CBUserDefinedField& field, int32_t /*tableViewType*/) {
    return removeFieldFromSet(field, preferencesColumnsSet());
}

bool CBApplicationDelegate::removeFieldFromSortSets(const CBUserDefinedField& field, int32_t /*tableViewType*/) {
    return removeFieldFromSet(field, preferencesSortFieldSet());
}

bool CBApplicationDelegate::removeFieldFromSet(const CBUserDefinedField& field, const std::string& prefKey) {
    CBDocument* document = currentDocument();
    if (!document || document->isClosed()) return true;
    Value stored = document->applicationPreferenceForKey(prefKey);
    if (!stored.isDictionary() || stored.dictionary().empty()) return true;
    const auto& removeColumn = CBSubsystemSeams::shared().removeColumnFromPresetArchive;
    if (!removeColumn) {
        CB_DEBUG("The presets under " + prefKey + " cannot be read here; they keep the field " + field.metaKey());
        return false;
    }
    bool allRead = true;
    Value::Dictionary rewritten;
    for (const auto& [key, archive] : stored.dictionary()) {
        CBSubsystemSeams::PresetColumnRemoval edited = removeColumn(archive, field.metaKey());
        if (!edited) {
            // An unreadable preset is kept as it was rather than lost.
            CB_DEBUG("Unreadable preset " + key + " under " + prefKey);
            rewritten[key] = archive;
            allRead = false;
            continue;
        }
        rewritten[edited->first] = edited->second;
    }
    document->setApplicationPreference(Value(rewritten), prefKey);
    return allRead;
}

bool CBApplicationDelegate::removeFieldFromFolderSets(const CBUserDefinedField& field, int32_t tableViewType) {
    CBDocument* document = currentDocument();
    if (!document || document->isClosed()) return true;
    std::string prefKey = preferencesFolderGroupSets();
    if (tableViewType != 0) prefKey += "_" + std::to_string(tableViewType);
    Value stored = document->applicationPreferenceForKey(prefKey);
    if (stored.isNull()) return true;
    const auto& removeGroups = CBSubsystemSeams::shared().removeFolderGroupsFromPresetsArchive;
    if (!removeGroups) {
        CB_DEBUG("The folder presets under " + prefKey + " cannot be read here; they keep the field " +
                 field.metaKey());
        return false;
    }
    std::string metaKey = field.metaKey(), fieldName = field.fieldName();
    std::optional<Value> rewritten =
        removeGroups(stored, [&](const std::string& folderKey, const std::string& displayName) {
            return folderKey == metaKey || folderKey == fieldName || displayName == fieldName;
        });
    if (!rewritten) {
        CB_DEBUG("Unreadable folder presets under " + prefKey);
        return false;
    }
    document->setApplicationPreference(*rewritten, prefKey);
    return true;
}

std::string CBApplicationDelegate::lookupItemFieldNameFromUDF(const std::string& metaKey) {
    CBEditLookupMetadata kind = registries_.editLookupItemMetadataForMetadataKey(metaKey);
    if (kind.displayName.find(CBUserDefinedField::kMetaKeyMarker) == std::string::npos) return metaKey;
    std::string fieldKey = metaKey.starts_with("df") ? metaKey.substr(2) : metaKey;
    UserDefinedFieldPtr field = findUserDefinedFieldByMetaKey(fieldKey);
    return field ? field->fieldName() : metaKey;
}

}  // namespace trovex
