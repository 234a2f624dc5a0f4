#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex::platform {
class ManagedObject;
}

namespace trovex {

class CBDisc;
class CBEpisode;
class CBItem;
class CBRegistries;

// The edit window's copies of a disc and of an episode. A copy holds the record's editable texts and
// numbers, which the window changes freely, and writes them back on push; relationships, the edit brackets
// and the credits are not copied but act on the record at once. Every copied value is reachable by its key
// ("Title", "Rank", ...) through key-value coding, and so is every forwarded operation ("addFeaturesObject:",
// "prepareItemForEndEdit", ...).
class CBEditCopy : public platform::Object {
public:
    platform::Value value(std::string_view key) const;
    void setValue(const platform::Value& value, std::string_view key);

    // The record the copy was filled from; null before.
    virtual CBItem* record() const = 0;

    // ---- Forwarded to the record (nothing without one) ----
    // Adds objects to, or removes them from, the record's to-many relationship, each through the record's own
    // "add<Relationship>Object:" / "remove<Relationship>Object:" where it has one (a disc deletes an episode
    // taken from it, an episode a credit), else by changing the relationship.
    void addRecordObjects(std::string_view relationship, const std::vector<platform::ManagedObject*>& objects) {
        changeRecordObjects(relationship, objects, true);
    }
    void removeRecordObjects(std::string_view relationship, const std::vector<platform::ManagedObject*>& objects) {
        changeRecordObjects(relationship, objects, false);
    }
    void loadTransients();
    void unloadTransients();
    // Turns the record's edit strings changed during its edit into relationships.
    void processTransientChanges(const CBRegistries& registries);
    // The record's answers: false when its edit had already begun (ended).
    bool prepareItemForBeginEdit();
    bool prepareItemForEndEdit();

protected:
    // Registers the forwarded operations: the edit brackets and transient handling, and for each relationship
    // "add<R>Object:", "remove<R>Object:" (one object) and "add<R>:", "remove<R>:" (a list of objects).
    static void registerForwarding(platform::ClassInfo& c, std::initializer_list<const char*> relationships);

    std::map<std::string, platform::Value, std::less<>> values_;

private:
    void changeRecordObjects(std::string_view relationship, const std::vector<platform::ManagedObject*>& objects,
                             bool add);
};

class CBDiscWrapper : public CBEditCopy {
    TROVEX_CLASS_INFO
public:
    // Title, formatString, ExtraFeatures, Rank, StorageSlot, storageDeviceString.
    static const std::vector<std::string>& copiedKeys();

    // Fills the copy from the disc and keeps the disc. Always true.
    bool setFromDisc(CBDisc* disc);
    // Writes the copy back: the title, the format of formatString (found or created; an empty text keeps
    // the disc's format), the extra features, rank and slot, and the storage-device text when it differs
    // from the device the disc had when copied (an untouched box never clears the stored device).
    void pushChangesToDisc();
    CBDisc* disc() const { return disc_; }
    CBItem* record() const override;
    int64_t numberOfEpisodes() const;
    std::string description() const override;

private:
    CBDisc* disc_ = nullptr;
    std::string storageDeviceAtCopy_;
};

class CBEpisodeWrapper : public CBEditCopy {
    TROVEX_CLASS_INFO
public:
    // The episode attributes copied, in the order they are filled.
    static const std::vector<std::string>& copiedKeys();

    bool setFromEpisode(CBEpisode* episode);
    // Writes the copy back; a date part that is blank or unset is stored as none.
    void pushChangesToEpisode();
    CBEpisode* episode() const { return episode_; }
    CBItem* record() const override;

private:
    CBEpisode* episode_ = nullptr;
};

}  // namespace trovex
