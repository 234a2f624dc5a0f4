#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trovex {

class CBCollectible;
class CBDetailsPane;
class CBDetailsPaneHost;

// An image dropped on the details pane becomes the front cover of the item shown. By the user default
// kPreferencesDroppingCoverImage the item links the dropped file where it lies (2), a copy in the image
// folder (1), or the user is asked with the "ImageDroppedAction" pop-up, whose check box keeps the choice.
// Every path marks the item edited and dirty and saves; the views are refreshed. Main thread.
class CBCoverDrop {
public:
    CBCoverDrop(CBDetailsPane& pane, CBDetailsPaneHost& host) : pane_(pane), host_(host) {}

    // Whether a drag whose first address is this may drop: its last path component ends in "jpg", "png"
    // or "jpeg", in any case.
    static bool acceptsDraggedAddress(std::string_view address);

    // A file dropped (a path): stored, or the pop-up asked (false).
    bool didDroppedFile(const std::string& path);
    // A web image dropped: downloaded and copied into the image folder as processDroppedImageData does
    // (never linked, nothing written elsewhere). False when nothing can download yet (the user is told). The
    // answer comes on the main queue; when the drop (owned by the main window) is gone by then, the item
    // still takes the cover but nothing is saved or refreshed.
    bool didDroppedWebAddress(const std::string& url);
    // The pop-up's answer: tag 1 copy, 2 link, anything else cancel; with dontAskAgain, 1 and 2 are kept.
    void processDroppedImageFile(int64_t tag);
    // Image bytes (PNG or JPEG) stored as the front cover of the item shown, as JPEG at compression 0.5, in the
    // image folder (kPreferencesSaveImageIn, kPreferencesSaveImageFolder); an empty span or an unusable
    // folder only refreshes. False when nothing was stored.
    bool processDroppedImageData(std::span<const uint8_t> data);

    const std::optional<std::string>& droppedImageFile() const { return droppedImageFile_; }
    bool dontAskAgainForDropFileAction() const { return dontAskAgain_; }
    void setDontAskAgainForDropFileAction(bool dontAsk) { dontAskAgain_ = dontAsk; }

private:
    void linkFile(CBCollectible& item, const std::string& path);
    bool copyFile(const std::string& path);
    bool storeDroppedImage(CBCollectible* item, std::span<const uint8_t> data);
    void saveAndRefresh();
    // Reloads the image views and the details pane.
    void refresh();

    CBDetailsPane& pane_;
    CBDetailsPaneHost& host_;
    std::optional<std::string> droppedImageFile_;
    bool dontAskAgain_ = false;
    // Expires with the drop, so a download answering after the window closed finds it gone.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace trovex
