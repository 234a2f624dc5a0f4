#include "core/sync/KWOSyncOverwriteWatch.h"

#include <algorithm>
#include <optional>

namespace trovex {

void KWOSyncOverwriteWatch::clear() {
    uploads_.clear();
    unseen_.clear();
    downloaded_.clear();
}

void KWOSyncOverwriteWatch::ownUpload(int64_t before, int64_t count, const std::string& guid,
                                      const std::string& title) {
    uploads_[count] = {guid, title};
    if (count > before + 1) unseen_.emplace_back(before + 1, count - 1);
}

void KWOSyncOverwriteWatch::downloaded(int64_t count, const std::string& guid) { downloaded_[count] = guid; }

std::vector<std::string> KWOSyncOverwriteWatch::replacedTitles() const {
    // The first unseen change that the download no longer holds: it was changed again later.
    std::optional<int64_t> firstReplaced;
    for (const auto& [first, last] : unseen_) {
        for (int64_t count = first; count <= last && (!firstReplaced || count < *firstReplaced); ++count) {
            if (downloaded_.count(count) || uploads_.count(count)) continue;
            firstReplaced = count;
            break;
        }
    }
    std::vector<std::string> titles;
    if (!firstReplaced) return titles;
    // Any own upload after it whose copy is still the cloud's may be what replaced it; where another computer
    // changed the item again later, that computer's own run answers for it.
    for (auto it = uploads_.upper_bound(*firstReplaced); it != uploads_.end(); ++it) {
        auto held = downloaded_.find(it->first);
        if (held == downloaded_.end() || held->second != it->second.guid) continue;
        if (std::find(titles.begin(), titles.end(), it->second.title) == titles.end())
            titles.push_back(it->second.title);
    }
    return titles;
}

}  // namespace trovex
