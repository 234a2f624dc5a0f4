/*
 * Gives a collection a random mark that tells its own picture files from others, and says when no
 * picture may be stored for it. The mark is made on first demand, cached in pictureMark_ under
 * pictureMarkMutex_ and kept in the database's preferences. Save As drops it before the package is
 * copied, so that neither package goes on under the old mark.
 */
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "core/document/CBDocument.h"
#include "core/model/CBModelEnvironment.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"

namespace trovex {

using platform::Value;

namespace {

constexpr size_t kMarkLength = 8;

// Other lengths and upper-case digits are refused: "00ab12cd" passes, "00AB12CD" does not. A
// stored value that fails counts as no mark.
bool isMark(const Value& value) {
    if (!value.isString() || value.string().size() != kMarkLength) return false;
    for (char c : value.string())
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string newMark() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string mark;
    for (size_t i = 0; i < kMarkLength; ++i) mark += kDigits[digit(device)];
    return mark;
}

}  // namespace

std::optional<std::string> CBDocument::pictureWriteRefusal() const {
    if (!isReadOnly()) return std::nullopt;
    return "The collection \"" + fileURL_.value_or("") + "\" is open read-only (" + readOnlyReason() +
           "), so no picture is stored for it: nothing that names a new picture could be saved.";
}

std::string CBDocument::ownPictureMark(bool make) {
    if (isClosed() || isReadOnly()) return {};
    // Held to the end, so that two threads asking at once get the same mark instead of making one
    // each.
    std::lock_guard lock(pictureMarkMutex_);
    if (!pictureMark_) {
        // The database's own preference only: a user default of that name belongs to no collection.
        std::optional<Value::Dictionary> held = preferences_.documentPreferences();
        // Nothing is cached here, so a later call looks again. An empty pictureMark_, by contrast,
        // means the preferences were read and gave no mark.
        if (!held) return {};
        auto found = held->find(kPreferencesOwnPictureMark);
        pictureMark_ = found != held->end() && isMark(found->second) ? found->second.string() : std::string();
    }
    if (!pictureMark_->empty() || !make) return *pictureMark_;
    pictureMark_ = newMark();
    setPreference(Value(*pictureMark_), kPreferencesOwnPictureMark);
    // Kept at once: a file named with a mark the collection forgot would never be its own again.
    auto write = [open = whileOpen()] {
        if (std::shared_ptr<CBDocument> document = open())
            (void)document->savePreferencesToFile();  // a failure is logged and told
    };
    // Off the main thread the mark is returned before it reaches the file; the queued save does
    // nothing once open() answers null.
    if (platform::isMainThread())
        write();
    else
        platform::MainQueue::async(write);
    return *pictureMark_;
}

void CBDocument::installPictureServices() {
    // The callbacks keep this handle, not the bare object: when it answers null they give no
    // refusal and an empty mark.
    auto open = whileOpen();
    CBModelEnvironment::PictureServices services;
    services.writeRefusal = [open]() -> std::optional<std::string> {
        std::shared_ptr<CBDocument> document = open();
        return document ? document->pictureWriteRefusal() : std::nullopt;
    };
    services.ownPictureMark = [open](bool make) -> std::string {
        std::shared_ptr<CBDocument> document = open();
        return document ? document->ownPictureMark(make) : std::string();
    };
    CBModelEnvironment::setPictureServices(std::move(services));
}

void CBDocument::forgetPictureMarkForCopy() {
    {
        std::lock_guard lock(pictureMarkMutex_);
        pictureMark_.reset();
        std::optional<Value::Dictionary> held = preferences_.documentPreferences();
        if (!held || !held->contains(kPreferencesOwnPictureMark)) return;
        removePreferenceForKey(kPreferencesOwnPictureMark);
    }
    if (!savePreferencesToFile()) CB_DEBUG("The collection's picture mark could not be dropped from its preferences");
}

}  // namespace trovex
