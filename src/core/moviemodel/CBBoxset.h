#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/moviemodel/CBLookupItemMovie.h"
#include "platform/image/Image.h"
#include "platform/image/ImageFormat.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

class CBLookupItemBoxset;

// A box set (entity "Boxset"): a pick-list value with a record of its own (covers, barcode, purchase and
// release data, store, condition, on-line ids) whose member movies are in Movies.
class CBBoxset : public CBLookupItemMovie {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(upc, setUpc, "UPC")
    CB_TEXT_PROPERTY(notes, setNotes, "Notes")
    CB_TEXT_PROPERTY(frontCover, setFrontCover, "FrontCover")
    CB_TEXT_PROPERTY(backCover, setBackCover, "BackCover")
    CB_TEXT_PROPERTY(purchaseDay, setPurchaseDay, "PurchaseDay")
    CB_TEXT_PROPERTY(purchaseMonth, setPurchaseMonth, "PurchaseMonth")
    CB_TEXT_PROPERTY(purchaseYear, setPurchaseYear, "PurchaseYear")
    CB_DOUBLE_PROPERTY(purchasePrice, setPurchasePrice, "PurchasePrice")
    CB_DOUBLE_PROPERTY(currentValue, setCurrentValue, "CurrentValue")
    CB_TEXT_PROPERTY(releaseDay, setReleaseDay, "ReleaseDay")
    CB_TEXT_PROPERTY(releaseMonth, setReleaseMonth, "ReleaseMonth")
    CB_TEXT_PROPERTY(releaseYear, setReleaseYear, "ReleaseYear")
    CB_TEXT_PROPERTY(bpMovieID, setBpMovieID, "bpMovieID")
    CB_TEXT_PROPERTY(bpMediaID, setBpMediaID, "bpMediaID")
    CB_TO_ONE_DECL(CBLookupItemBoxset, store, setStore)
    CB_TO_ONE_DECL(CBLookupItemBoxset, condition, setCondition)
    std::string description() const override;

    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();

    // ---- Covers ----
    // Full path of the cover file: a bare file name lies in the open database's image folder, a leading "~"
    // is expanded; nullopt for no cover (or a bare name while no database is open).
    std::optional<std::string> frontCoverImageLocation() const;
    std::optional<std::string> backCoverImageLocation() const;
    // The image at that path; nullopt when there is none or it cannot be read.
    std::optional<platform::Image> frontCoverImage() const;
    std::optional<platform::Image> backCoverImage() const;
    // Stores a copy of the image file as the cover of that kind (1 front, 2 back) in the cover folder the
    // user chose (kPreferencesSaveImageIn 2 with kPreferencesSaveImageFolder) or the database's image folder.
    // False, with the reason in error and nothing changed, when the file cannot be read, is no image or no
    // folder can be used.
    [[nodiscard]] bool loadCoverFromFile(const std::string& sourcePath, int tag, std::string* error = nullptr);
    // Writes image data as the cover of that kind into directory and sets FrontCover or BackCover to the bare
    // name (isInternalStorage) or the full path. A replaced cover file in the user's image folder is removed.
    // Undo brings back the file's former contents, the removed file and the attribute. Refused, with nothing
    // changed and the reason in error, for data that is not a PNG or JPEG image, another kind and a file
    // that cannot be written.
    [[nodiscard]] bool saveCoverData(std::span<const uint8_t> data, const std::string& directory, int tag,
                                     bool isInternalStorage, std::string* error = nullptr);
    // "box_<id>_<f|b>_<name>.<ext>", the name part from the first 25 characters of the display name, the
    // extension that of the image's real format.
    std::string boxsetGenerateImageFileName(int tag, platform::ImageFormat format = platform::ImageFormat::jpeg) const;
    // Whether the program may remove the file of a stored cover value (see CBImageFiles).
    static bool canDeleteCurrentCoverAtPath(std::string_view value);
    // Deletion: the cover files the program may remove are removed once the deletion is saved; undo of the
    // deletion brings them back.
    void prepareForDeletion() override;

    // ---- Names ----
    // A box set's sort name is never rederived when its name parts change.
    void updateSortName() override {}
    // Derives the sort name only when it is empty or blank: "Name, The", else Name, else DisplayName.
    void updateSortNameIfEmpty();

    // ---- Edit strings (store and condition names) ----
    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    const std::vector<std::string>& keyPathsNeedsObserving() const override {
        static const std::vector<std::string> keys{"storeString", "conditionString"};
        return keys;
    }

    // ---- XML ----
    // The box-set element; rank -1 writes no rank. Members are renumbered first and written in rank order.
    void exportXMLToString(std::string& out) const { exportXMLToString(out, -1); }
    void exportXMLToString(std::string& out, int32_t rank) const;
    // The box-set node of an on-line search reply: barcode, sort name, release date, on-line ids.
    void parseBoxsetFromSearchXML(const platform::xml::XmlNode& node);
    // Downloads the covers the reply names, for the covers not yet set. The downloaded data passes through
    // a temporary file, removed afterwards whatever happens.
    void fetchCoversFromSearchXML(const platform::xml::XmlNode& node);
    // The <boxset> node of the program's own XML (file, import and cloud forms).
    void parseBoxset(const platform::xml::XmlNode& node);

    // ---- Cover search ----
    std::optional<CBImageKeywords> getImageKeywords() const override;
    std::optional<CBImageKeywords> getAdditionalKeywords() const override { return std::nullopt; }
    std::optional<CBImageParams> getImageParams() const override;
    std::optional<CBImageParams> getNotificationParams() const override;

    // ---- Members ----
    // The member movies by ascending boxsetRank (members without a rank first).
    std::vector<CBMovie*> moviesByBoxsetRank() const;
    int64_t maxMovieBoxsetRank() const;
    // Ranks 1 .. n in the present rank order.
    void renumberMovies();
    // The rank renumberMovies would give a member, without changing anything; 0 for a movie not in the set.
    int64_t renumberedRank(const CBMovie& movie) const;
};

}  // namespace trovex
