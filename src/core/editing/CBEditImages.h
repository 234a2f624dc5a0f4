#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// The images of an edit: the file chosen per image kind while the window is open, what each well shows, how a
// dropped file is taken (by the user default kPreferencesDroppingCoverImage) and how the chosen files reach the
// items when the edit is written. Nothing is written to an item before then. Main thread.
//
// Kinds are the wells' tags: 1 front cover, 2 back cover, 3 preview art (not kept here), 4 movie poster, 5 to 7
// the backdrop. A path is either nullopt (the image removed), the empty text (a multiple edit's "keep every
// item's image") or a file: a bare name is the item's own stored image, a path in the temporary folder a
// picture dropped as data or found on-line.
class CBEditImages {
public:
    using Objects = std::vector<platform::ObjectPtr>;
    using Path = std::optional<std::string>;

    // The item key a tag names; null outside 1 to 7.
    static const char* keyForTag(int64_t tag);
    // The kind a tag keeps its path under (5 to 7 are the one backdrop); 0 for a tag that keeps none.
    static int64_t kindForTag(int64_t tag);

    // What a dropped file does: 1 copy into the image store, 2 link to the file where it lies, any other
    // preference asks the user.
    enum class DropAction { Copy, Link, Ask };
    static DropAction dropActionForPreference(int64_t preference);

    // Told after every change of a kind's path (the window shows it again).
    void setChanged(std::function<void(int64_t kind)> changed) { changed_ = std::move(changed); }

    // The start of an edit: a single edit takes the item's stored values, a multiple edit the empty text.
    void begin(const Objects& items, bool multiple);
    // Drops every path (the edit ended).
    void end();
    bool isMultiple() const { return multiple_; }

    // The path of a kind; nullopt for none.
    Path path(int64_t tag) const;
    // The kind's setter: the path (nullopt removes) is kept for the commit and shown.
    void setCover(int64_t tag, Path path);
    // A file the person chose (browsed for, or dropped to link): it becomes the kind's path only when it is
    // a whole PNG or JPEG image; a damaged or other file is refused with a message that says so, and the
    // well keeps what it had.
    bool setChosenFile(int64_t tag, const std::string& file);
    // Cut and Delete in a well: the image goes, at commit, from every item.
    void clearCover(int64_t tag) { setCover(tag, std::nullopt); }

    // What a well shows for its path. file: the picture to load (a bare name inside the item folder), empty
    // for none; label: the path by its name, except files of the temporary folder; message: the text over an
    // empty well ("Multiple" and "Clear" in a multiple edit, "No image" else), given the file could not be
    // read when loaded is false.
    struct Shown {
        std::string file;
        std::string label;
        std::string message;
    };
    Shown shown(int64_t tag, const std::string& imageFolder) const;
    // A path whose file gives no picture, for every kind alike: "No image" is kept for a well without a path.
    static std::string messageForUnreadable() { return "Image does not exist"; }

    // A file dropped on a well: Link sets the path, Copy takes the file's bytes as dropped data; Ask keeps
    // the path waiting for the user's choice (answer false: the drop is not done yet).
    bool didDroppedFile(const std::string& path, int64_t tag, int64_t preference);
    // The user's choice for the waiting file: 1 copy, 2 link, anything else drops it. With dontAskAgain the
    // choice becomes the preference (stored through setPreference).
    void processDroppedImageFile(int64_t choice, bool dontAskAgain, const std::function<void(int64_t)>& setPreference);
    const std::optional<std::string>& droppedImageFile() const { return droppedImageFile_; }
    int64_t droppedImageFileTag() const { return droppedImageFileTag_; }

    // Image bytes (a PNG or JPEG file's, or a pasted picture encoded by the window) written to a new temporary
    // file with the extension of their format, which becomes the kind's path; false for bytes that are no
    // PNG or JPEG image or a file that cannot be written (the path is left).
    bool processDroppedImageData(std::span<const uint8_t> data, int64_t tag);
    // Reads a file and hands its bytes on as dropped data.
    bool processDroppedFileAsData(const std::string& file, int64_t tag);

    // Downloads a dropped web image on a thread of its own into a temporary file; on the main queue its path
    // becomes the kind's path unless the edit ended or a later choice replaced it meanwhile. false (with the
    // reason) when no download can start.
    bool didDroppedURL(const std::string& url, int64_t tag, std::string* error = nullptr);

    // The commit of every kind this edit keeps (front, back, poster, backdrop) to the items; see
    // setCoverForItems. Answers the pictures that could not be stored, for the person to be told.
    struct PictureNotStored {
        platform::ObjectPtr item;
        int64_t tag = 0;
        std::string reason;  // with, for a picture dropped or found, where its only copy lies
    };
    using NotStored = std::vector<PictureNotStored>;
    NotStored commit(const Objects& items) const;
    // Stores a path on the items: a blank path in a multiple edit leaves them; a path equal to a single item's
    // stored value is left as it is; a removed (nullopt) or empty path, and a file outside the temporary folder
    // while kPreferencesSaveImageIn is not 1, is stored as it is; otherwise (a temporary file, or any file
    // with kPreferencesSaveImageIn 1) each item copies the file into its image store. A copy that fails leaves
    // that item's image and is added to notStored with its reason (and, for a picture that was dropped or
    // found, where its only copy lies).
    static void setCoverForItems(const Path& path, int64_t tag, const Objects& items, bool multiple,
                                 NotStored* notStored = nullptr);

    // Whether a path lies inside the system's temporary folder.
    static bool isTemporaryFile(const std::string& path);

private:
    std::function<void(int64_t)> changed_;
    std::map<int64_t, Path> paths_;
    bool multiple_ = false;
    std::optional<std::string> droppedImageFile_;
    int64_t droppedImageFileTag_ = 0;
    // Expires with each begin and end, so that a download that answers late finds its edit gone.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace trovex
