#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBUserDefinedField.h"
#include "core/registry/CBUserDefinedFieldResolver.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

// The user-defined fields of the open database, kept in memory so that registries, lists, folders, editors
// and imports find a field quickly; and the resolver through which the registries answer user-defined keys.
//
// Each finder scans the list first and, given a context, then fetches from that context (so fields of an
// import's context, or not yet listed, are found too). A listed field is only answered for a context when
// it belongs to that context, so a background context never receives the main context's objects.
// The list holds the fields of the context it was loaded from (the main one) only: a field another context makes
// (an import's, on its own thread) stays out of it, and comes in when the list is loaded again after that work.
// The list may be read from an import's thread while the main thread changes it: it is guarded.
class CBUserDefinedFields : public CBUserDefinedFieldResolver {
public:
    using FieldPtr = std::shared_ptr<CBUserDefinedField>;

    // The list, in the order fields were loaded or added.
    std::vector<FieldPtr> fields() const;
    size_t count() const;
    bool empty() const { return count() == 0; }
    void setFields(std::vector<FieldPtr> fields);

    FieldPtr findUserDefinedFieldByMetaKey(std::string_view metaKey, platform::ManagedObjectContext* context) const;
    FieldPtr findUserDefinedFieldByFieldName(std::string_view fieldName, platform::ManagedObjectContext* context) const;
    FieldPtr findUserDefinedFieldByFieldID(int64_t uniqueID, platform::ManagedObjectContext* context) const;
    FieldPtr findUserDefinedFieldByFieldName(std::string_view fieldName, int32_t fieldType,
                                             const std::optional<std::string>& tableTypes,
                                             platform::ManagedObjectContext* context) const;

    // Fields shown in a table type / all fields, by FieldIndex ascending.
    std::vector<FieldPtr> getUDFFieldsForTableViewType(int32_t tableViewType) const;
    std::vector<FieldPtr> getUDFFields() const;
    // Replaces the list with every field of context (fetch order); the list is then context's. False when the
    // fetch fails; the list is then left as it was.
    [[nodiscard]] bool loadUserDefinedFields(platform::ManagedObjectContext& context);
    // A new field in context with these settings, appended to the list when context is the list's (or, while no
    // list was ever loaded, when it is made on the main thread); null when it could not be made.
    FieldPtr addUserDefinedField(std::string_view metaKey, std::string_view fieldName, int32_t fieldType,
                                 std::string_view tableViewTypes, int64_t index,
                                 platform::ManagedObjectContext& context);
    // The index a new field of context takes: after the fields of the list and those context holds (an import's
    // context holds the new fields it made, which the list does not).
    int64_t nextFieldIndex(platform::ManagedObjectContext& context) const;
    // Takes the field out of the list (the object stays in its context).
    void removeFromList(const CBUserDefinedField& field);

    // ---- CBUserDefinedFieldResolver ----
    std::optional<CBUserDefinedFieldFacts> findUserDefinedFieldByMetaKey(std::string_view metaKey) const override;
    std::optional<CBUserDefinedFieldFacts> findUserDefinedFieldByFieldName(std::string_view fieldName) const override;
    std::vector<CBUserDefinedFieldFacts> userDefinedFields() const override;
    CBTableColumnMetadata columnMetaData(const CBUserDefinedFieldFacts& field) const override;
    CBFolderMetadata folderMetaData(const CBUserDefinedFieldFacts& field) const override;
    CBEditLookupMetadata editLookupMetaData(const CBUserDefinedFieldFacts& field) const override;

private:
    FieldPtr scan(const std::function<bool(CBUserDefinedField&)>& matches,
                  platform::ManagedObjectContext* context) const;

    mutable std::mutex mutex_;
    std::vector<FieldPtr> fields_;
    // The notification value of the context the list was last loaded from; none before the first load.
    std::optional<platform::Value> listedContext_;
};

}  // namespace trovex
