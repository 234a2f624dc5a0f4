#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex {

class CBDisc;
class CBEpisode;
class CBRegistries;

// The edit window's copies of a disc and of an episode. A copy holds the record's editable texts and
// numbers, which the window changes freely, and writes them back on push; relationships and credits are
// not copied but act on the record at once through record(). Every copied value is reachable by its key
// ("Title", "Rank", ...) through key-value coding.
class CBEditCopy : public platform::Object {
public:
    platform::Value value(std::string_view key) const;
    void setValue(const platform::Value& value, std::string_view key);

protected:
    std::map<std::string, platform::Value, std::less<>> values_;
};

class CBDiscWrapper : public CBEditCopy {
    TROVEX_CLASS_INFO
public:
    // Title, formatString, ExtraFeatures, Rank, StorageSlot, storageDeviceString.
    static const std::vector<std::string>& copiedKeys();

    // Fills the copy from the disc and keeps the disc. Always true.
    bool setFromDisc(CBDisc* disc);
    // Writes the copy back: the title, the format of formatString (found or created; an empty text keeps
    // the disc's format), the extra features, rank, slot and storage-device text.
    void pushChangesToDisc();
    CBDisc* disc() const { return disc_; }
    int64_t numberOfEpisodes() const;
    std::string description() const override;

private:
    CBDisc* disc_ = nullptr;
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

private:
    CBEpisode* episode_ = nullptr;
};

}  // namespace trovex
