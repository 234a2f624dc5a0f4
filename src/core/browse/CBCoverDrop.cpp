/*
 * Turns an image dropped on the details pane into an item's front cover, either by linking the
 * dropped file or by storing a JPEG copy. A dropped file is linked, copied or held back until the
 * pop-up is answered; copies and downloaded web images both end in storeDroppedImage, which picks
 * the folder, writes the picture, saves and refreshes. Downloads run on their own thread and come
 * back to the main queue, where the item and this object are checked again before use. The pending
 * path and the check box state live here between didDroppedFile and processDroppedImageFile.
 */
#include "core/browse/CBCoverDrop.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/browse/CBDetailsPane.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/ImageFormat.h"

namespace trovex {

namespace {

namespace fs = std::filesystem;

constexpr int kFrontCover = 1;

// The size test comes first because text.size() - end.size() would wrap around for a text shorter
// than the ending.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// A copied cover is stored as JPEG at compression 0.5, whatever format was dropped; false (with the reason)
// when the bytes are no picture, and then nothing is written.
bool storeCopiedCover(CBCollectible& item, std::span<const uint8_t> data, const std::string& folder, bool internal,
                      std::string* error) {
    platform::ImageError imageError;
    std::optional<platform::Image> image = platform::decodeImage(data, &imageError);
    std::optional<std::vector<uint8_t>> jpeg;
    // Encoding runs only on a decoded picture, so imageError holds the message of whichever of the
    // two steps failed.
    if (image) jpeg = platform::encodeJPEG(*image, 0.5f, &imageError);
    if (!jpeg) {
        if (error) *error = imageError.message;
        return false;
    }
    platform::Value::Dictionary dictionary{
        {"imageData", platform::Value(platform::Bytes(jpeg->begin(), jpeg->end()))},
        // The folder as written out: the stored path must not hang on a "~".
        {"directory", platform::Value(folder)},
        {"tag", platform::Value(int64_t{kFrontCover})},
        {"isInternal", platform::Value(internal)},
    };
    // The sync flag is set only once the item has taken the data; a failed save leaves it alone
    // and passes its reason on in error.
    if (!item.saveCoverDataFromDictionary(dictionary, error)) return false;
    item.autoSetSyncFrontCover(true);
    return true;
}

}  // namespace

bool CBCoverDrop::acceptsDraggedAddress(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    size_t slash = address.rfind('/');
    std::string last = platform::Text::toLower(slash == std::string_view::npos ? address : address.substr(slash + 1));
    return endsWith(last, "jpg") || endsWith(last, "png") || endsWith(last, "jpeg");
}

void CBCoverDrop::saveAndRefresh() {
    // The save result is dropped on purpose of the signature: the views are refreshed whether or
    // not the save worked, and also without a document.
    if (CBDocument* document = host_.document()) (void)CBFailureAlerts::saveDocument(*document);
    refresh();
}

void CBCoverDrop::refresh() {
    host_.refreshList();
    pane_.refreshTemplate();
}

void CBCoverDrop::linkFile(CBCollectible& item, const std::string& path) {
    // Only the path is handed to the item and no bytes are copied, so the cover depends on the
    // file staying where it is. Saving is left to the caller, which follows with saveAndRefresh.
    item.setFrontCover(path);
    item.autoSetSyncFrontCover(true);
    // A linked cover is a change like any other: edited, and dirty for the cloud.
    item.updateLastEditDate();
    item.setDirty(true);
}

bool CBCoverDrop::copyFile(const std::string& path) {
    // Only a picture the covers can show is copied, and nothing is read whole before its size is known.
    std::string name = fs::path(path).filename().string();
    auto refuse = [&name](const std::string& why) {
        CBAlert alert;
        alert.message = "The dropped file was not used as the cover.";
        alert.informativeText = "\"" + name + "\" " + why;
        alert.buttons = {"OK"};
        alert.style = CBAlertStyle::Warning;
        CBMessageService::shared().runAlert(alert);
        return false;
    };
    std::string why;
    std::optional<std::vector<uint8_t>> bytes = CBImageFiles::readCoverFile(path, &why);
    if (!bytes) {
        refuse(why);
        // Nothing on the item changed, so the views are refreshed without a save.
        refresh();
        return false;
    }
    // From here a dropped file takes the same way as dropped bytes: decoded, encoded again as JPEG
    // and saved for the item selected at this moment.
    return processDroppedImageData(*bytes);
}

// True means the drop was settled without asking, not that a cover was stored: it is also returned
// when no item is shown or the copy was refused. With a stored action other than 1 or 2 the path
// is kept and the pop-up decides later through processDroppedImageFile.
bool CBCoverDrop::didDroppedFile(const std::string& path) {
    CBCollectible* item = pane_.currentSelectedCollectible();
    int64_t action = defaults().integerForKey("kPreferencesDroppingCoverImage");
    if (action == 2) {
        if (item) linkFile(*item, path);
        saveAndRefresh();
        return true;
    }
    if (action == 1) {
        (void)copyFile(path);
        return true;
    }
    // Each pop-up starts with the box cleared, so a tick from an earlier drop cannot turn this
    // answer into the stored preference.
    dontAskAgain_ = false;
    droppedImageFile_ = path;
    host_.showImageDroppedActionPopup();
    return false;
}

bool CBCoverDrop::didDroppedWebAddress(const std::string& url) {
    CBCollectible* item = pane_.currentSelectedCollectible();
    if (!item) return false;
    if (!CBCoverDownloader::shared()) {
        CBMessageService::showAlertWithMsg("Images from the web cannot be downloaded in this version.");
        return false;
    }
    // The thread holds the item and this object only weakly, so a long download keeps neither of
    // them alive. The downloader is held by a shared pointer because the detached thread may
    // outlive everything else.
    std::weak_ptr<CBCollectible> weak = item->as<CBCollectible>();
    std::weak_ptr<const bool> alive = alive_;
    std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared();
    // The fetch waits for the network away from the main thread; the result is posted back because
    // items, document and views are used on the main thread only.
    std::thread([this, alive, weak, url, downloader] {
        std::optional<std::vector<uint8_t>> data = downloader->fetch(url, kCoverDownloadTimeout);
        platform::MainQueue::async([this, alive, weak, url, data = std::move(data)] {
            std::shared_ptr<CBCollectible> collectible = weak.lock();
            // A successful lock is not enough: somebody may still hold an item that was deleted or
            // has left its context, and such an item must not be given a cover.
            if (!collectible || !collectible->managedObjectContext() || collectible->isDeleted()) {
                CB_DEBUG("Dropped web image arrived after its item was removed: " + url);
                return;
            }
            if (!data || data->empty()) CB_DEBUG("Dropped web image not downloaded: " + url);
            // The captured this may be used only after this test. A failed download is passed on
            // as empty data, which storeDroppedImage answers with a refresh and no write.
            if (!alive.expired()) {
                (void)storeDroppedImage(collectible.get(), data ? *data : std::vector<uint8_t>());
                return;
            }
            // The window closed meanwhile: the item still takes its cover, and the next save keeps it.
            std::string error;
            // The host and its document cannot be reached through this object any more, so folder
            // and internal flag come from preparedStorage instead.
            std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(&error);
            if (data && !data->empty() && storage &&
                storeCopiedCover(*collectible, *data, storage->folder, storage->internal, &error))
                return;
            CB_DEBUG("Dropped web image not stored: " + error);
        });
    }).detach();
    // True says that the download was started; whether a cover came of it is known only later, on
    // the main queue.
    return true;
}

void CBCoverDrop::processDroppedImageFile(int64_t tag) {
    if (droppedImageFile_) {
        std::string path = *droppedImageFile_;
        // The path is taken out before any work, so a second answer finds no file and only closes
        // the pop-up and keeps the choice.
        droppedImageFile_.reset();
        if (tag == 2) {
            if (CBCollectible* item = pane_.currentSelectedCollectible()) linkFile(*item, path);
            saveAndRefresh();
        } else if (tag == 1) {
            (void)copyFile(path);
        } else {
            saveAndRefresh();
        }
    }
    host_.closeImageDroppedActionPopup();
    // A cancel is not kept even with the box ticked, so the next drop asks again.
    if (dontAskAgain_ && (tag == 1 || tag == 2))
        (void)defaults().setObject(platform::Value(tag), "kPreferencesDroppingCoverImage");
}

bool CBCoverDrop::processDroppedImageData(std::span<const uint8_t> data) {
    return storeDroppedImage(pane_.currentSelectedCollectible(), data);
}

namespace {

void tellNotStored(const std::string& why) {
    CBAlert alert;
    alert.message = "The dropped picture was not stored as the cover.";
    alert.informativeText = why;
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
}

}  // namespace

// Checks run in the order document, write refusal, folder, data, and each failure returns before
// the item is touched. The item is passed in because a web image belongs to the item selected when
// it was dropped, not to the one selected when it arrives.
bool CBCoverDrop::storeDroppedImage(CBCollectible* item, std::span<const uint8_t> data) {
    CBDocument* document = host_.document();
    if (!document) return false;
    // Nothing is written for a collection that cannot keep it, not even the folder.
    if (std::optional<std::string> refusal = CBImageFiles::writeRefusal(); refusal && item) {
        tellNotStored(*refusal);
        refresh();
        return false;
    }
    std::string folder = document->internalCoverDirectory();
    bool internal = true;
    std::optional<std::string> external = defaults().stringForKey("kPreferencesSaveImageFolder");
    // The user's folder counts only when the preference is 2 and a path is set; otherwise the
    // document's own cover folder stays in use. The internal flag follows the same choice and is
    // stored with the cover.
    if (defaults().integerForKey("kPreferencesSaveImageIn") == 2 && external && !external->empty()) {
        folder = *external;
        internal = false;
    }
    std::string expanded = platform::Paths::expandTilde(folder);
    // With an error code the file system calls report failure as false instead of throwing.
    std::error_code ec;
    // A folder that cannot be used stops the copy; the item stays as it was, the views still refresh.
    if (!fs::exists(expanded, ec)) {
        if (!CBDocument::createDirectory(expanded)) {
            std::cerr << "Failed to create image folder!" << std::endl;
            refresh();
            return false;
        }
    } else if (!fs::is_directory(expanded, ec)) {
        std::cerr << "Image path is not a directory!" << std::endl;
        refresh();
        return false;
    }
    // Tested after the folder, so empty data can still have led to the folder being created.
    if (data.empty()) {
        refresh();
        return false;
    }
    bool stored = false;
    if (item) {
        std::string error;
        stored = storeCopiedCover(*item, data, expanded, internal, &error);
        if (!stored) {
            CB_DEBUG("Dropped image not stored: " + error);
            tellNotStored(error);
        }
    }
    saveAndRefresh();
    return stored;
}

}  // namespace trovex
