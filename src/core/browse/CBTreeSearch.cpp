#include "core/browse/CBTreeSearch.h"

#include <string>
#include <unordered_map>

#include "core/browse/CBFolderRow.h"

namespace trovex::CBTreeSearch {

using platform::Object;

namespace {

const CBFolderRow* folderRowOf(const Object* object) { return dynamic_cast<const CBFolderRow*>(object); }

// What a row is known by: a folder row by its folder, since the list makes the row anew at each build.
const void* identityOf(const Object* object) {
    const CBFolderRow* folderRow = folderRowOf(object);
    return folderRow && folderRow->folder() ? static_cast<const void*>(folderRow->folder().get()) : object;
}

std::string titleOf(const CBFolderRow& row) { return row.folder() ? row.folder()->Title() : std::string(); }

class Search {
public:
    Search(const std::vector<const Object*>& objects, const Rows& rows)
        : objects_(objects), rows_(rows), found_(objects.size()) {}

    std::vector<std::optional<IndexPath>> run(Match match) {
        for (size_t i = 0; i < objects_.size(); ++i) {
            if (!objects_[i]) continue;
            std::optional<size_t> row = rows_.topLevelRowOf ? rows_.topLevelRowOf(objects_[i]) : std::nullopt;
            if (row)
                found_[i] = IndexPath{*row};
            else
                ++missing_;
        }
        if (missing_ > 0) findByIdentity();
        if (missing_ > 0 && match == Match::FolderTitle) findFolderRowsByTitle();
        return std::move(found_);
    }

private:
    // One walk for all the objects still missing: an import's thousands would each walk the list again.
    void findByIdentity() {
        for (size_t i = 0; i < objects_.size(); ++i)
            if (objects_[i] && !found_[i]) wanted_.emplace(identityOf(objects_[i]), i);
        IndexPath path;
        walk(path, [this](const Object* row, const IndexPath& at) {
            auto [first, last] = wanted_.equal_range(identityOf(row));
            for (auto match = first; match != last; ++match) take(match->second, at);
        });
    }

    void findFolderRowsByTitle() {
        std::vector<size_t> folders;
        for (size_t i = 0; i < objects_.size(); ++i)
            if (!found_[i] && folderRowOf(objects_[i])) folders.push_back(i);
        if (folders.empty()) return;
        // Only the folder rows are left to find from here.
        missing_ = folders.size();
        IndexPath path;
        walk(path, [&](const Object* row, const IndexPath& at) {
            if (!folderRowOf(row)) return;
            for (size_t i : folders)
                if (!found_[i] && isSameFolderTitle(*row, *objects_[i])) take(i, at);
        });
    }

    void take(size_t object, const IndexPath& at) {
        // The first row met keeps it.
        if (found_[object]) return;
        found_[object] = at;
        --missing_;
    }

    // Visits the rows below the folder row at path (the top level first), then the rows below each of its folder
    // rows; answers true once nothing is missing.
    template <class Visit>
    bool walk(IndexPath& path, const Visit& visit) {
        const std::vector<const Object*> rows = rows_.rowsBelow ? rows_.rowsBelow(path) : std::vector<const Object*>{};
        path.push_back(0);
        for (size_t j = 0; j < rows.size() && missing_ > 0; ++j) {
            path.back() = j;
            visit(rows[j], path);
        }
        for (size_t j = 0; j < rows.size() && missing_ > 0; ++j) {
            if (!folderRowOf(rows[j])) continue;
            path.back() = j;
            if (walk(path, visit)) break;
        }
        path.pop_back();
        return missing_ == 0;
    }

    const std::vector<const Object*>& objects_;
    const Rows& rows_;
    std::vector<std::optional<IndexPath>> found_;
    std::unordered_multimap<const void*, size_t> wanted_;
    size_t missing_ = 0;
};

}  // namespace

bool holdsFolderRows(const std::vector<platform::ObjectPtr>& objects) {
    for (const platform::ObjectPtr& object : objects)
        if (folderRowOf(object.get())) return true;
    return false;
}

bool isSameFolderTitle(const Object& row, const Object& wanted) {
    const CBFolderRow* a = folderRowOf(&row);
    const CBFolderRow* b = folderRowOf(&wanted);
    if (!a || !b) return false;
    for (; a && b; a = a->parentRow().get(), b = b->parentRow().get())
        if (titleOf(*a) != titleOf(*b)) return false;
    return true;
}

std::vector<std::optional<IndexPath>> indexPathsOfObjects(const std::vector<const Object*>& objects, const Rows& rows,
                                                          Match match) {
    return Search(objects, rows).run(match);
}

}  // namespace trovex::CBTreeSearch
