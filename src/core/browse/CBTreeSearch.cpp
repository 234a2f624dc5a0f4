#include "core/browse/CBTreeSearch.h"

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "platform/KeyValueCoding.h"

namespace trovex::CBTreeSearch {

using platform::Value;

namespace {

bool sameObject(const Value& a, const Value& b) {
    return a.isObject() && b.isObject() ? a.object() == b.object() : a == b;
}

// A collectible shown as its own top-level row has no rows to search below it.
bool isTopLevelCollectible(const Value& row) {
    auto collectible = row.objectAs<CBCollectible>();
    return collectible && platform::valueForKey(row, "mainParent").object() == row.object();
}

bool search(const Value& row, const Value& object, const Value& title, const Children& children, bool byTitle,
            IndexPath& path) {
    if (isTopLevelCollectible(row) || !children) return false;
    std::vector<Value> below = children(row);
    for (size_t j = 0; j < below.size(); ++j) {
        bool match = byTitle ? !title.isNull() && platform::valueForKey(below[j], "Title") == title
                             : sameObject(below[j], object);
        if (match) {
            path.push_back(j);
            return true;
        }
    }
    for (size_t j = 0; j < below.size(); ++j) {
        path.push_back(j);
        if (search(below[j], object, title, children, byTitle, path)) return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

std::optional<IndexPath> indexPathForObject(const std::vector<Value>& topLevel, const Value& object,
                                            const Children& children, bool byTitle) {
    Value title = platform::valueForKey(object, "Title");
    if (!title.isNull()) {
        for (size_t i = 0; i < topLevel.size(); ++i)
            if (sameObject(topLevel[i], object)) return IndexPath{i};
    }
    for (size_t i = 0; i < topLevel.size(); ++i) {
        IndexPath path{i};
        if (search(topLevel[i], object, title, children, byTitle, path)) return path;
    }
    return std::nullopt;
}

std::vector<IndexPath> indexPathsForObjects(const std::vector<Value>& topLevel, const std::vector<Value>& objects,
                                            const Children& children, bool byTitle, bool mainParents) {
    std::vector<IndexPath> paths;
    for (Value object : objects) {
        if (mainParents && object.objectAs<CBItem>()) {
            Value parent = platform::valueForKey(object, "mainParent");
            if (!parent.isNull()) object = parent;
        }
        if (auto path = indexPathForObject(topLevel, object, children, byTitle)) paths.push_back(*path);
    }
    return paths;
}

}  // namespace trovex::CBTreeSearch
