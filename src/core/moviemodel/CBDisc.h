#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBEpisode;
class CBFeature;
class CBFolder;
class CBLookupItemMovie;
class CBMovie;
class CBStorageDevice;

// One disc of a movie (entity "Disc"): title, 1-based rank, format, storage device and slot, features and
// its episodes. A disc belongs to one movie; one that has lost its movie is deleted when the context saves.
class CBDisc : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_TEXT_PROPERTY(storageSlot, setStorageSlot, "StorageSlot")
    CB_TEXT_PROPERTY(extraFeatures, setExtraFeatures, "ExtraFeatures")
    CB_TO_ONE_DECL(CBLookupItemMovie, format, setFormat)
    CB_TO_ONE_DECL(CBStorageDevice, storageDevice, setStorageDevice)
    CB_TO_ONE_DECL(CBMovie, movie, setMovie)
    CB_TO_MANY_DECL(CBFeature, features)
    CB_TO_MANY_DECL(CBEpisode, episodes)

    // ---- Life cycle ----
    // A new disc is stored on the device the user default kFieldDefaultStorageDevice names (found or
    // created), or on none when it names none.
    void awakeFromInsert() override;
    void willSave() override;
    // Names an untitled disc "Disc <rank>" when its edit begins.
    bool prepareItemForBeginEdit() override;

    // ---- Transient edit strings ----
    platform::Value formatString() const { return transientValue("formatString"); }
    void setFormatString(const platform::Value& name) { setTransientValue(name, "formatString"); }
    platform::Value storageDeviceString() const { return transientValue("storageDeviceString"); }
    void setStorageDeviceString(const platform::Value& name) { setTransientValue(name, "storageDeviceString"); }
    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    const std::vector<std::string>& keyPathsNeedsObserving() const override {
        static const std::vector<std::string> keys{"formatString", "storageDeviceString"};
        return keys;
    }

    // ---- Episodes ----
    int64_t numberOfEpisodes() const { return static_cast<int64_t>(episodes().size()); }
    std::vector<CBEpisode*> episodesByRank() const;
    // A new episode at the end of the list (rank one more than the highest).
    CBEpisode* addNewEpisode();
    // Takes an episode from the disc: it is deleted with its credits.
    void removeEpisode(CBEpisode* episode);

    // ---- Values of lists and nodes ----
    platform::Value allStorageDevicesString() const { return storageDeviceString(); }
    std::string allStorageSlotString() const { return storageSlot(); }
    CBLookupItemMovie* discFormat() const { return format(); }
    void setDiscFormat(CBLookupItemMovie* f) { setFormat(f); }
    CBMovie* mainParent() const { return movie(); }
    // -1, 0 or 1 by the numeric ranks.
    int compare(const CBDisc& other) const;
    platform::Value defaultItemSmallIcon() const override;
    platform::Value imageRepresentation() const;
    std::string description() const override;
    // Makes node (a child of the movie's node, carrying the movie) stand for this disc: one leaf node per
    // episode in rank order titled "<sequence number>. <title>", the episodes as its items.
    void folderize(CBFolder& node, const std::vector<std::string>& structure);

    // ---- XML (CBDiscEpisodeXML.cpp) ----
    // The file form: title, extra features, format, features, storage device and slot, episodes.
    void exportXMLToString(std::string& out) const;
    // The phone form: only the episodes, wrapped in elementName when it is not empty.
    std::string toXML(std::string_view elementName) const override;

    // A copy with the source's attributes, copies of its episodes, and its features, movie and storage
    // device; the caller moves it to its new movie.
    static CBDisc* duplicate(const CBDisc& source, platform::ManagedObjectContext* context);
};

}  // namespace trovex
