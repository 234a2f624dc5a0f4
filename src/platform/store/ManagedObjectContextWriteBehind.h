// A save's store write running on another thread (ManagedObjectContextWriteBehind.cpp). Complete wherever a context
// is made or destroyed, as the context owns one.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/store/ManagedObjectContext.h"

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
