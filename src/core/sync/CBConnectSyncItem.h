#pragma once

#include <string>
#include <vector>

#include "core/sync/CBConnectSyncItemBase.h"

namespace trovex {

class CBMovie;

// A row of the whole-collection exchange for movies: the movie's columns, its 29-field comparison with the
// cloud item and the order of rows of one action.
class CBConnectSyncItem : public CBConnectSyncItemBase {
public:
    using CBConnectSyncItemBase::CBConnectSyncItemBase;

    // One compared field: the words of its difference line and the two texts written there.
    struct FieldDifference {
        std::string words;
        std::string local;
        std::string cloud;
    };
    // The fields of the local movie that differ from the cloud element, in table order.
    std::vector<FieldDifference> fieldDifferences(CBMovie& movie) const;

    int compareWithCollectible() override;
    int sortCompare(const CBConnectSyncItemBase& other) const override;
    void addTableColumnValuesToDict() override;
    CBQueryType queryTypeForConnectXML() const override { return CBQueryType::CloudItem; }

protected:
    std::string collectibleEntityName() const override { return "Movie"; }
};

}  // namespace trovex
