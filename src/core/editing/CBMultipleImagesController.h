#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovex {

class CBCollectible;
class CBDocument;

// The image viewer's decisions: which files of an item it lists, which one it shows, and how large its
// window and picture are. The window (src/ui/editing) draws what this answers. Main thread only.
class CBMultipleImagesController {
public:
    // How the picture and the window fit each other.
    enum Sizing : int64_t { kWindowFitsPicture = 0, kPictureFitsWindow = 1, kPictureFitsWindowNoStretch = 2 };

    // The window's parts in points, and what sizeImage makes of them.
    struct Geometry {
        double visibleWidth = 0;  // the screen's visible area
        double visibleHeight = 0;
        double stripWidth = 0;
        double bottomHeight = 0;
        int64_t bitmapWidth = 0;  // the chosen picture in pixels
        int64_t bitmapHeight = 0;
    };
    struct WindowSize {
        double imageWidth = 0;
        double imageHeight = 0;
        double windowWidth = 0;
        double windowHeight = 0;
        bool operator==(const WindowSize&) const = default;
    };

    // Lists the files of the item's image fields (each value split at ";", parts trimmed, empty ones skipped),
    // in the order of the fields; the file equal to selectPath is chosen (the last one when several are),
    // else the first. Answers the index the strip is to select, nullopt for an empty list. The selected index
    // itself is -1 until the strip reports its selection (selectionDidChange).
    std::optional<int64_t> showImagesForCollectible(const CBCollectible* item,
                                                    const std::vector<std::string>& imageFields,
                                                    const std::string& selectPath);
    void addFilePathToList(const std::string& path, const std::string& selectPath);
    // The strip's last selected index changed; answers the file to show, or nothing when the index is none,
    // the one shown already or past the end.
    std::optional<std::string> selectionDidChange(std::optional<int64_t> lastSelected);

    // The picture's pixel size once it is shown.
    void setBitmapSize(int64_t width, int64_t height) {
        bitmapWidth_ = width;
        bitmapHeight_ = height;
    }
    // The window sized to the picture: cut to the visible height first, else to the visible width.
    static WindowSize sizeImage(const Geometry& geometry);

    // Stores the mode as the application-level preference kPreferencesImagesPopupSizing (when a database is
    // open) and keeps it.
    void setPopupItemState(int64_t mode, CBDocument* document);

    const std::vector<std::string>& imagesList() const { return imagesList_; }
    int64_t selectedImageIdx() const { return selectedImageIdx_; }
    const std::string& title() const { return title_; }
    int64_t bitmapWidth() const { return bitmapWidth_; }
    int64_t bitmapHeight() const { return bitmapHeight_; }
    int64_t selectedSizing() const { return selectedSizing_; }

private:
    std::vector<std::string> imagesList_;
    int64_t selectedImageIdx_ = -1;
    std::string title_;
    int64_t bitmapWidth_ = 0;
    int64_t bitmapHeight_ = 0;
    int64_t selectedSizing_ = kWindowFitsPicture;
};

}  // namespace trovex
