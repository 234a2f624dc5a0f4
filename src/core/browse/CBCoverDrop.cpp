#include "core/browse/CBCoverDrop.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "core/browse/CBDetailsPane.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/image/ImageFormat.h"

namespace trovex {

namespace {

namespace fs = std::filesystem;

constexpr int kFrontCover = 1;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

}  // namespace

bool CBCoverDrop::acceptsDraggedAddress(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    size_t slash = address.rfind('/');
    std::string last = platform::Text::toLower(slash == std::string_view::npos ? address : address.substr(slash + 1));
    return endsWith(last, "jpg") || endsWith(last, "png") || endsWith(last, "jpeg");
}

void CBCoverDrop::saveAndRefresh() {
    if (CBDocument* document = host_.document()) (void)CBFailureAlerts::saveDocument(*document);
    host_.refreshList();
    pane_.refreshTemplate();
}

void CBCoverDrop::linkFile(CBCollectible& item, const std::string& path) {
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
    if (!bytes) return refuse(why);
    return processDroppedImageData(*bytes);
}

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
    platform::ManagedObjectPtr keep = item->as<platform::ManagedObject>();
    std::weak_ptr<const bool> alive = alive_;
    item->saveCoverFromURLInBackground(url, kFrontCover, [this, alive, keep](bool saved, const std::string& error) {
        if (alive.expired()) {
            CB_DEBUG("Dropped web image answered after the window closed: " + (saved ? std::string("stored") : error));
            return;
        }
        auto* collectible = dynamic_cast<CBCollectible*>(keep.get());
        if (saved && collectible) {
            collectible->autoSetSyncFrontCover(true);
            collectible->setDirty(true);
        } else {
            CB_DEBUG("Dropped web image not stored: " + error);
        }
        saveAndRefresh();
    });
    return true;
}

void CBCoverDrop::processDroppedImageFile(int64_t tag) {
    if (droppedImageFile_) {
        std::string path = *droppedImageFile_;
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
    if (dontAskAgain_ && (tag == 1 || tag == 2))
        (void)defaults().setObject(platform::Value(tag), "kPreferencesDroppingCoverImage");
}

bool CBCoverDrop::processDroppedImageData(std::span<const uint8_t> data) {
    CBDocument* document = host_.document();
    if (!document) return false;
    std::string folder = document->internalCoverDirectory();
    bool internal = true;
    std::optional<std::string> external = defaults().stringForKey("kPreferencesSaveImageFolder");
    if (defaults().integerForKey("kPreferencesSaveImageIn") == 2 && external && !external->empty()) {
        folder = *external;
        internal = false;
    }
    std::string expanded = platform::Paths::expandTilde(folder);
    std::error_code ec;
    if (!fs::exists(expanded, ec)) {
        if (!CBDocument::createDirectory(expanded)) {
            std::cerr << "Failed to create image folder!" << std::endl;
            return false;
        }
    } else if (!fs::is_directory(expanded, ec)) {
        std::cerr << "Image path is not a directory!" << std::endl;
        return false;
    }
    bool stored = false;
    CBCollectible* item = pane_.currentSelectedCollectible();
    if (item && !data.empty()) {
        platform::Value::Dictionary dictionary{
            {"imageData", platform::Value(platform::Bytes(data.begin(), data.end()))},
            // The folder as written out: the stored path must not hang on a "~".
            {"directory", platform::Value(expanded)},
            {"tag", platform::Value(int64_t{kFrontCover})},
            {"isInternal", platform::Value(internal)},
        };
        std::string error;
        stored = item->saveCoverDataFromDictionary(dictionary, &error);
        if (stored) {
            item->autoSetSyncFrontCover(true);
        } else {
            CB_DEBUG("Dropped image not stored: " + error);
        }
    }
    saveAndRefresh();
    return stored;
}

}  // namespace trovex
