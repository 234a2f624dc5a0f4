#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

// One row of the add-or-link files window: a found file, or a folder row grouping the files found in one
// folder.
class CBAddFilesItem {
public:
    using Ptr = std::shared_ptr<CBAddFilesItem>;

    // A file row (unchecked).
    CBAddFilesItem(std::string title, std::string filename);
    // A folder row with these files (unchecked).
    CBAddFilesItem(std::string title, std::string filename, std::vector<Ptr> children);
    virtual ~CBAddFilesItem() = default;

    bool isChecked = false;
    // The title a new item would get.
    std::string title;
    // A file: its path relative to the scanned folder. A folder row: its relative path, or the scanned folder's
    // full path for the files lying directly in it. Empty for a placeholder.
    std::string filename;
    std::vector<Ptr> children;
    // The folder row this file was last grouped under; null before grouping and for folder rows.
    CBAddFilesItem* folderRow = nullptr;
    // A file some item of the collection links to already (a local link or an episode's movie file).
    bool isLinked = false;

    // The text a file or folder name shows as a title: a name whose bytes are not UTF-8 is read as Latin-1 (the
    // path keeps the bytes as the file system spells them), and line breaks and other control characters
    // become spaces.
    static std::string displayName(std::string_view name);

    bool isFolder() const { return isFolder_; }
    // The filename without its last component.
    std::string path() const;
    // The last component of the filename.
    std::string lastComponent() const;
    std::string description() const;
    // Hook for media layers that read more from a file's path; nothing here.
    virtual void parseMetadataFromPath(const std::string& path) { (void)path; }

private:
    bool isFolder_ = false;
};

}  // namespace trovex
