#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBEditLookupMetadata.h"
#include "core/registry/CBFolderMetadata.h"
#include "core/registry/CBTableColumnMetadata.h"

namespace trovex {

// What the registries need to know of one user-defined field of the open database.
struct CBUserDefinedFieldFacts {
    std::string metaKey;    // contains "UDFxUDFx"
    std::string fieldName;  // the caption
    int32_t fieldType = 0;  // 0 text, 1 pick list, 2 whole number, 3 decimal, 4 checkbox, 5 date, 6 checkbox list
    std::vector<int32_t> tableViewTypes;  // the table types the field is shown in

    bool hasTableViewType(int32_t type) const {
        for (int32_t t : tableViewTypes)
            if (t == type) return true;
        return false;
    }
};

// Answers registry questions about keys that name user-defined fields (keys containing "UDFxUDFx").
// User-defined fields are rows of the open database, not of a registry; the application delegate
// supplies the real resolver once it holds the database's fields. Every answer defaults to "no such
// field", so a registry without a resolver answers such keys with its null entry.
class CBUserDefinedFieldResolver {
public:
    virtual ~CBUserDefinedFieldResolver() = default;

    // The field whose meta key equals metaKey; nullopt for none (and for an empty key).
    virtual std::optional<CBUserDefinedFieldFacts> findUserDefinedFieldByMetaKey(std::string_view metaKey) const {
        return std::nullopt;
    }

    // The field whose caption equals fieldName; nullopt for none.
    virtual std::optional<CBUserDefinedFieldFacts> findUserDefinedFieldByFieldName(std::string_view fieldName) const {
        return std::nullopt;
    }

    // The open database's fields, in the order they were loaded or added.
    virtual std::vector<CBUserDefinedFieldFacts> userDefinedFields() const { return {}; }

    // The records a field builds for itself (its list column, its folder grouping, its pick-list kind).
    // A field of a type that has no such record answers the record's null entry.
    virtual CBTableColumnMetadata columnMetaData(const CBUserDefinedFieldFacts& field) const {
        return CBTableColumnMetadataNull;
    }
    virtual CBFolderMetadata folderMetaData(const CBUserDefinedFieldFacts& field) const { return CBFolderMetadataNull; }
    virtual CBEditLookupMetadata editLookupMetaData(const CBUserDefinedFieldFacts& field) const {
        return CBEditLookupMetadataNull;
    }
};

}  // namespace trovex
