#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/CBTypedValues.h"
#include "core/picklists/CBLookupItemList.h"

namespace trovex {

class CBBoxset;
class CBMovie;

// The pick-list manager of the movie database: which movies a value touches, the box sets' Store and
// Condition at removal, and the box-set panel (covers, prices, store and condition lists, the movies in
// their box order).
class CBLookupItemListChild : public CBLookupItemList {
public:
    using CBLookupItemList::CBLookupItemList;

    // ---- Movie hooks ----
    std::vector<platform::ManagedObject*> getAffectedItems(const platform::ManagedObject& value) const override;
    std::optional<std::vector<platform::ManagedObject*>> prepareForRemoval(
        const platform::ManagedObject& value, std::vector<platform::ManagedObjectPtr>& toBeDeleted) override;
    void removeSelectedObject(const platform::ManagedObject& value, platform::ManagedObject& item) override;
    void updateIsImageUrlHidden() override;

    // ---- The box-set panel ----
    // The box set of the last selected row; null when it is no box set.
    CBBoxset* boxset() const;
    // The stored cover value of the selected box set (tag 1 front, 2 back); nullopt for none.
    std::optional<std::string> boxsetCoverPath(int tag) const;
    // What the panel shows for a cover: the file to show (nullopt: none) and the text under it.
    struct CoverShown {
        std::optional<std::string> imagePath;
        std::string message;
    };
    const CoverShown& coverShown(int tag) const { return tag == 2 ? backCover_ : frontCover_; }
    // The text under a cover whose file is gone or cannot be read.
    static std::string messageForMissingCover() { return "Image does not exist"; }
    void loadBoxsetCover(int tag, const std::optional<std::string>& path);
    void setBoxsetCover(int tag, const std::optional<std::string>& path);
    void clearBoxsetCover(int tag);
    // The chosen file becomes the cover where it lies; the commit copies it when the images are kept in the
    // database (kPreferencesSaveImageIn 1).
    void browseForBoxsetCover(int tag);
    // A file dropped on a cover view: with kPreferencesDroppingCoverImage 2 it is linked where it lies, otherwise
    // a copy in the image folder becomes the cover.
    void didDroppedFile(const std::string& path, int tag);
    // A copy of the file in the image folder becomes the cover (a file found on-line, a dropped one).
    void setBoxsetCoverFromFile(int tag, const std::string& path);
    // Whether the on-line cover search can be offered (its window is installed).
    static bool canFindBoxsetCover();
    // The on-line cover search for the selected box set: the picture chosen for tag 1 or 2 becomes that cover
    // (other kinds are not stored); the temporary file goes.
    void findBoxsetCover(int tag);
    // Image data dropped or pasted on a cover view: stored in the image folder as the cover.
    void processDroppedImageData(std::span<const uint8_t> data, int tag);
    int64_t selectedBoxsetCoverIndex() const { return selectedBoxsetCoverIndex_; }
    void setSelectedBoxsetCoverIndex(int64_t index) { selectedBoxsetCoverIndex_ = index; }

    // The two price boxes' texts, read as typed amounts at commit; a box left as it was shown keeps the stored
    // price.
    const std::string& purchasePriceText() const { return purchasePrice_.text; }
    const std::string& currentValueText() const { return currentValue_.text; }
    void setPurchasePriceText(std::string text) { purchasePrice_.text = std::move(text); }
    void setCurrentValueText(std::string text) { currentValue_.text = std::move(text); }
    void loadPricesInBoxset();
    // What a price box's text holds, as the movie's price boxes read it: blank is no price; any other text is read
    // as a typed amount, which refuses one it cannot keep as typed ("abc", "１２"), so that no typo deletes a price.
    static CBTypedValues::Reading readPrice(std::string_view text);

    const std::vector<std::string>& storeNames() const { return storeNames_; }
    const std::vector<std::string>& conditionNames() const { return conditionNames_; }
    void loadStores();
    void loadConditions();

    // The selected box set's movies by their rank in the box.
    const std::vector<CBMovie*>& boxsetMoviesContent() const { return boxsetMoviesContent_; }
    void loadMoviesInBoxset();
    // The movie at row from is dropped at row to (as the table's drop places it); ranks become 1..n.
    void moveBoxsetMovie(size_t from, size_t to);

protected:
    void preparePanelItemForBeginEdit() override;
    void loadPanelExtras(const std::string& panelName) override;
    void commitPanelExtras(platform::ManagedObject& value) override;
    // A price box whose text is refused; the panel shows its tab.
    std::optional<std::string> refusalOfPanelExtras(const platform::ManagedObject& value) override;
    void selectionDidChangeExtras() override;

private:
    // At commit: a linked cover file is copied into the image folder when the images are kept in the database or
    // the file is a temporary one; a cover already in the image folder keeps its file and name.
    void setCoverForItems(const std::string& path, int tag);

    CoverShown frontCover_{std::nullopt, "No image"};
    CoverShown backCover_{std::nullopt, "No image"};
    int64_t selectedBoxsetCoverIndex_ = 0;
    // A price box: its caption, its key, the text in it and the text it showed at loading.
    struct PriceBox {
        const char* caption;
        const char* key;
        std::string text;
        std::string shown;
        bool touched() const { return text != shown; }
    };
    PriceBox purchasePrice_{"Purchase Price", "PurchasePrice", {}, {}};
    PriceBox currentValue_{"Current Value", "CurrentValue", {}, {}};
    std::vector<std::string> storeNames_;
    std::vector<std::string> conditionNames_;
    bool storesLoaded_ = false;
    bool conditionsLoaded_ = false;
    std::vector<CBMovie*> boxsetMoviesContent_;
};

}  // namespace trovex
