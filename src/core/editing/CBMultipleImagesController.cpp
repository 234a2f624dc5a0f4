/*
 * Collects the files an image viewer lists for one item, decides which to start on, and works out
 * picture and window sizes. showImagesForCollectible fills the list and returns a starting index
 * but leaves the stored selection at -1. The strip then reports that index to selectionDidChange,
 * which answers the path to show. sizeImage works from its argument alone and touches none of this
 * state.
 */
#include "core/editing/CBMultipleImagesController.h"

#include <cmath>

#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "platform/Text.h"

namespace trovex {

std::optional<int64_t> CBMultipleImagesController::showImagesForCollectible(const CBCollectible* item,
                                                                            const std::vector<std::string>& imageFields,
                                                                            const std::string& selectPath) {
    title_ = item ? item->outlineTitle() : std::string();
    selectedImageIdx_ = -1;
    imagesList_.clear();
    if (item) {
        for (const std::string& key : imageFields) {
            // A key the item does not know answers null, which lists nothing.
            const std::string value = item->valueForKey(key).stringValue();
            // The value "a.jpg; b.jpg;" gives a.jpg, b.jpg and a last empty piece, which
            // addFilePathToList drops. An empty value makes one such pass and ends.
            size_t start = 0;
            while (start <= value.size()) {
                size_t end = value.find(';', start);
                if (end == std::string::npos) end = value.size();
                addFilePathToList(platform::Text::trimWhitespaceAndNewlines(value.substr(start, end - start)),
                                  selectPath);
                start = end + 1;
            }
        }
    }
    if (imagesList_.empty()) {
        selectedImageIdx_ = -1;
        return std::nullopt;
    }
    // The choice is copied out before the member goes back to -1. If the member kept it,
    // selectionDidChange would take the strip's report for a repeat and answer nothing.
    const int64_t chosen = selectedImageIdx_ < 0 ? 0 : selectedImageIdx_;
    // The strip's own selection change shows the picture.
    selectedImageIdx_ = -1;
    return chosen;
}

void CBMultipleImagesController::addFilePathToList(const std::string& path, const std::string& selectPath) {
    if (path.empty()) return;
    imagesList_.push_back(path);
    if (path == selectPath) selectedImageIdx_ = static_cast<int64_t>(imagesList_.size()) - 1;
}

std::optional<std::string> CBMultipleImagesController::selectionDidChange(std::optional<int64_t> lastSelected) {
    // The range test guards the subscript below, and the equality test swallows repeated reports
    // of the picture already shown.
    if (!lastSelected || *lastSelected == selectedImageIdx_ || *lastSelected < 0 ||
        *lastSelected >= static_cast<int64_t>(imagesList_.size()))
        return std::nullopt;
    selectedImageIdx_ = *lastSelected;
    return imagesList_[static_cast<size_t>(*lastSelected)];
}

CBMultipleImagesController::WindowSize CBMultipleImagesController::sizeImage(const Geometry& g) {
    const double visibleWidth = std::trunc(g.visibleWidth);
    const double visibleHeight = std::trunc(g.visibleHeight);
    const double strip = std::trunc(g.stripWidth);
    const double bottom = std::trunc(g.bottomHeight);
    double w = static_cast<double>(g.bitmapWidth);
    double h = static_cast<double>(g.bitmapHeight);
    // A bitmap with a zero side skips the fitting, which keeps both divisions away from zero.
    if (g.bitmapWidth > 0 && g.bitmapHeight > 0) {
        if (h + bottom > visibleHeight) {
            w = std::round(visibleHeight / static_cast<double>(g.bitmapHeight) * static_cast<double>(g.bitmapWidth));
            h = visibleHeight - bottom;
        } else if (w + strip > visibleWidth) {
            h = std::round(visibleWidth / static_cast<double>(g.bitmapWidth) * static_cast<double>(g.bitmapHeight));
            w = visibleWidth - strip;
        }
    }
    return WindowSize{w, h, w + strip, h + bottom};
}

void CBMultipleImagesController::setPopupItemState(int64_t mode, CBDocument* document) {
    // The mode is kept even without a document, and it is not checked against Sizing.
    selectedSizing_ = mode;
    if (document) document->setApplicationPreference(platform::Value(mode), "kPreferencesImagesPopupSizing");
}

}  // namespace trovex
