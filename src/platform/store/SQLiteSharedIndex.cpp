#include "platform/store/SQLiteSharedIndex.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace trovex::platform {

namespace {

// The file methods of the system's layer with their shared-memory mapping replaced; ours first, so that a file's
// methods pointer leads back to the system's.
struct CheckedMethods {
    sqlite3_io_methods ours;
    const sqlite3_io_methods* theirs;
};

sqlite3_vfs* systemLayer = nullptr;
sqlite3_vfs checkedLayer;

// Every page of the mapped part is made present and writable now (blocks are taken for its holes). A disk with
// no room answers EFAULT here, where a write through the mapping would have been a SIGBUS.
int mapWithRoom(sqlite3_file* file, int region, int regionSize, int extend, void volatile** mapped) {
    const auto* methods = reinterpret_cast<const CheckedMethods*>(file->pMethods);
    int rc = methods->theirs->xShmMap(file, region, regionSize, extend, mapped);
    if (rc != SQLITE_OK || !*mapped) return rc;
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(*mapped) & ~(page - 1);
    const auto end =
        (reinterpret_cast<uintptr_t>(*mapped) + static_cast<uintptr_t>(regionSize) + page - 1) & ~(page - 1);
    void* start = reinterpret_cast<void*>(begin);
    if (::madvise(start, end - begin, MADV_POPULATE_WRITE) == 0) return SQLITE_OK;
    if (errno != EFAULT) return SQLITE_OK;  // a system that cannot populate: the mapping as it is
    // An index SQLite could only open for reading is mapped read-only and never written: nothing to make room for.
    // Such a mapping cannot be made writable; asking for what a writable one has already changes nothing.
    if (::mprotect(start, end - begin, PROT_READ | PROT_WRITE) != 0 && errno == EACCES) return SQLITE_OK;
    *mapped = nullptr;
    return SQLITE_FULL;
}

const sqlite3_io_methods* checkedMethodsFor(const sqlite3_io_methods* theirs) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<CheckedMethods>> made;  // kept for the life of the process
    std::lock_guard lock(mutex);
    for (const auto& m : made)
        if (m->theirs == theirs) return &m->ours;
    auto m = std::make_unique<CheckedMethods>();
    m->ours = *theirs;
    m->ours.xShmMap = &mapWithRoom;
    m->theirs = theirs;
    made.push_back(std::move(m));
    return &made.back()->ours;
}

int openChecked(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    int rc = systemLayer->xOpen(systemLayer, name, file, flags, outFlags);
    if (file->pMethods && file->pMethods->iVersion >= 2 && file->pMethods->xShmMap)
        file->pMethods = checkedMethodsFor(file->pMethods);
    return rc;
}

}  // namespace

void installSharedIndexRoomCheck() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        systemLayer = sqlite3_vfs_find(nullptr);
        if (!systemLayer) return;
        checkedLayer = *systemLayer;
        checkedLayer.zName = "trovex-room-checked";
        checkedLayer.xOpen = &openChecked;
        sqlite3_vfs_register(&checkedLayer, 1);
    });
}

}  // namespace trovex::platform
