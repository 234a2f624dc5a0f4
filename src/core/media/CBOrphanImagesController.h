#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace trovex {

class CBDocument;
class CBImageFileIdentity;

// One image file of the image folder that nothing in the database refers to.
struct CBOrphanImageItem {
    std::string path;
    double size = 0;  // megabytes: bytes / 1,000,000
    bool isChecked = false;
    std::string fileName() const;
};

// The orphan images window's work: the images the database refers to, the image folder's picture files that are
// not among them, the checks with their counts and sizes, and the checked files moved to the desktop's trash.
class CBOrphanImagesController {
public:
    // Moves one file to the trash; false with the reason in error. The window layer gives the desktop's trash.
    using Trasher = std::function<bool(const std::string& path, std::string* error)>;

    CBOrphanImagesController(CBDocument& document, Trasher trash);

    // Lists the pictures of the image folder that no stored image value names, in any spelling. When the stored
    // values cannot be read the list stays empty and the person is told why.
    void scan();

    const std::string& directoryPath() const { return directoryPath_; }
    // The scanned folder is the user's own (which may hold other pictures than the database's).
    bool scansUserFolder() const { return scansUserFolder_; }
    // The window's two notes: the image folder (with the warning for a folder of the user's own), the database.
    std::string folderNote() const;
    std::string databaseNote() const;

    const std::vector<CBOrphanImageItem>& images() const { return images_; }
    void setChecked(const std::vector<size_t>& rows, bool checked);
    void selectAll(bool checked);
    std::string countText() const;
    std::string sizeText() const;
    bool deleteEnabled() const;

    // Asks, then moves the checked files to the trash; those moved leave the list, those that could not be moved
    // stay checked and are named to the user with the reason. false when nothing was asked for or confirmed.
    bool removeImages();
    static std::string helpURL();

private:
    // Every file a stored image value of any object names, resolved; nullopt (reported) when they cannot be read.
    std::optional<std::unordered_set<std::string>> referencedFiles(CBImageFileIdentity& identity) const;

    CBDocument& document_;
    Trasher trash_;
    std::string directoryPath_;
    bool scansUserFolder_ = false;
    std::vector<CBOrphanImageItem> images_;
};

}  // namespace trovex
