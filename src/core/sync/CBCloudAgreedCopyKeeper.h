#pragma once

#include "platform/NotificationCenter.h"

namespace trovex {

class CBDocument;

// A synced movie not changed here since its last sync is what this database and the cloud last agreed on. When
// such a movie has no agreed cloud copy kept (a store written before the copies were kept, or a movie no sync has
// touched since), the form it had before its first change here is kept as that copy, as the change is saved, so a
// later clash merges it field by field. Only the movies of that save are read, once each; nothing is written for
// the rest of the collection.
//
// Watches the saves of the open databases' main contexts (main thread).
class CBCloudAgreedCopyKeeper {
public:
    CBCloudAgreedCopyKeeper();
    ~CBCloudAgreedCopyKeeper();
    CBCloudAgreedCopyKeeper(const CBCloudAgreedCopyKeeper&) = delete;
    CBCloudAgreedCopyKeeper& operator=(const CBCloudAgreedCopyKeeper&) = delete;

    // Keeps the stored form of every synced movie of the document's pending save that is changed for the first
    // time since its last sync and has no agreed copy yet. Call it before the save writes.
    static void keepFormsBeforeFirstChange(CBDocument& document);

private:
    platform::NotificationCenter::Token token_{};
};

}  // namespace trovex
