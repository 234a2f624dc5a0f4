#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex {

// The colour a change list shows a row in.
enum class CBSyncRowColor { Green, Orange, Red, ControlText };

// One item in a list of changes (the phone export's additions, updates and removals): the item's UniqueID
// and year, whether it takes part in the next transfer, and its kind of change. Rows are archived as
// dictionaries with the last transfer of a device.
//
// Rows are made by class name (the class table), so that a product's row class (CBSyncMovie) stands in for
// this one; its values arrive through the setters the sync-row registry names ("setUniqueID:", "setYear:").
class CBSyncCollectible : public platform::Object {
    TROVEX_CLASS_INFO
public:
    static constexpr const char* kChosenChangesChanged = "chosenChangesChanged";
    // The archive key that names the row's class.
    static constexpr const char* kClassKey = "$class";

    // A row chosen for the transfer (toProcess set), not announced; use make() for a new row of a list.
    CBSyncCollectible() = default;

    // A new row of the class of that name (this class or one derived from it), chosen through setToProcess,
    // which posts "chosenChangesChanged"; null for any other name.
    static std::shared_ptr<CBSyncCollectible> make(std::string_view className);

    // ---- Archiving ----
    // The row's archived keys, with its class name under kClassKey.
    platform::Value::Dictionary encodeWithCoder() const;
    // A row read back from such an archive: chosen (set silently), status 0. Null when the archive names no
    // row class.
    static std::shared_ptr<CBSyncCollectible> decode(const platform::Value::Dictionary& archive);

    // ---- Values ----
    const platform::Value& uniqueID() const { return uniqueID_; }
    void setUniqueID(platform::Value id) { uniqueID_ = std::move(id); }
    const std::optional<std::string>& Year() const { return Year_; }
    // The row's year; a product row may keep its year elsewhere.
    virtual void setYear(std::optional<std::string> year) { Year_ = std::move(year); }
    // The item's LastEditDate (seconds since 1970; nullopt when it had none) as the phone received it: an item
    // whose date differs from it has been edited since, whatever either clock read. Rows archived before it was
    // kept have none: hasSentEditStamp() is false.
    bool hasSentEditStamp() const { return sentEditKnown_; }
    const std::optional<double>& sentEditStamp() const { return sentEdit_; }
    void setSentEditStamp(std::optional<double> stamp) {
        sentEditKnown_ = true;
        sentEdit_ = stamp;
    }
    // 1 added, 2 updated, 3 removed; 0 when not set.
    uint64_t syncStatus() const { return syncStatus_; }
    void setSyncStatus(uint64_t status) { syncStatus_ = status; }
    CBSyncRowColor textColor() const;

    // ---- Choice ----
    bool toProcess() const { return toProcess_; }
    // Sets the flag, tells the change observer, then posts "chosenChangesChanged" with the row.
    void setToProcess(bool on);
    // The same from a number's boolean value, without the notification (the caller posts once for many).
    void silentlySetToProcess(const platform::Value& number);
    // Told of every change of "toProcess" (as a list binding observes it).
    using ChangeObserver = std::function<void(const CBSyncCollectible& row, std::string_view key)>;
    void setChangeObserver(ChangeObserver observer) { changeObserver_ = std::move(observer); }

protected:
    virtual void encodeValues(platform::Value::Dictionary& archive) const;
    virtual void decodeValues(const platform::Value::Dictionary& archive);
    static std::optional<std::string> textOf(const platform::Value& value);
    static void registerRowOperations(platform::ClassInfo& c);

private:
    void changeToProcess(bool on);

    platform::Value uniqueID_;
    std::optional<std::string> Year_;
    bool sentEditKnown_ = false;
    std::optional<double> sentEdit_;
    uint64_t syncStatus_ = 0;
    bool toProcess_ = true;
    ChangeObserver changeObserver_;
};

}  // namespace trovex
