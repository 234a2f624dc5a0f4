// A save whose store write runs on another thread: what the context keeps of it until it has ended. Every file
// that makes or ends a context sees it whole (a constructor that throws ends its members).
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

struct ManagedObjectContext::WriteBehind {
    std::shared_ptr<const StoreWrite> write;
    std::vector<ManagedObjectPtr> written;  // held until the write has ended
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool began = false;  // the transaction was asked for: open (begunOk) or refused
    bool begunOk = false;
    // Read once the thread has been joined.
    bool stored = false;
    StoreError error;

    // On the writing thread: the whole write in one transaction, inside the store's lock from before it begins
    // to after it ends.
    void run(SQLiteStore& store) {
        std::unique_lock<std::recursive_mutex> storeLock(store.mutex());
        StoreError failure;
        bool ok = store.beginTransaction(&failure);
        {
            std::lock_guard<std::mutex> lock(mutex);
            began = true;
            begunOk = ok;
        }
        changed.notify_all();
        if (ok) {
            try {
                ok = write->apply(store, &failure) && store.commitTransaction(&failure);
            } catch (const std::exception& e) {
                ok = false;
                failure.message = e.what();
            }
            if (!ok) store.rollbackTransaction();
        }
        stored = ok;
        error = std::move(failure);
    }
};

}  // namespace trovex::platform
