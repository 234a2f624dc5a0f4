#include "platform/store/SQLiteStore.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <thread>

#include "platform/FileAccess.h"
#include "platform/Uuid.h"

#include "platform/store/SQLiteSharedIndex.h"
#include "platform/store/SQLiteStoreSql.h"

namespace trovex::platform {

using namespace sqlite_sql;

namespace {

// trovex_test(term, attribute type, column): whether the column's value satisfies the comparison term, decided
// by the predicate evaluator itself (same folding, same LIKE and MATCHES, same typing rules).
void narrowingTest(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* term = static_cast<const Predicate::Term*>(sqlite3_value_pointer(argv[0], kTermPointer));
    int type = sqlite3_value_int(argv[1]);
    if (!term || type < static_cast<int>(AttributeType::Integer) || type > static_cast<int>(AttributeType::Data)) {
        sqlite3_result_error(context, "trovex_test needs a predicate term and an attribute type", -1);
        return;
    }
    try {
        sqlite3_result_int(context, term->testLeft(valueOf(argv[2], static_cast<AttributeType>(type))) ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// trovex_sort_number(column): a double or date column's value as a number SQL orders as memory does (-0.0
// kept in its exact bytes reads back as -0.0, equal to 0.0). NaN has no place in either order: it reads as NULL
// and marks the sort as not the in-memory one.
void sortNumber(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    double d = doubleOf(argv[0]);
    if (std::isnan(d)) {
        *static_cast<bool*>(sqlite3_user_data(context)) = true;
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_double(context, d);
}

// trovex_text_key(kind, column): the text's sort key for a descriptor of that kind, so SQL sorts by plain bytes
// (each row's key made once) in the order the collation would give; NULL stays NULL.
void textKey(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    try {
        auto kind = static_cast<SortDescriptor::Kind>(sqlite3_value_int(argv[0]));
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        std::string_view view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[1])));
        std::optional<std::string> key = textSortKey(kind, view);
        if (!key) {
            sqlite3_result_value(context, argv[1]);
            return;
        }
        sqlite3_result_blob64(context, key->data(), key->size(), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

int collateTexts(void* kind, int aLength, const void* a, int bLength, const void* b) {
    try {
        return compareTextsAs(static_cast<const TextCollation*>(kind)->kind,
                              std::string_view(static_cast<const char*>(a), static_cast<size_t>(aLength)),
                              std::string_view(static_cast<const char*>(b), static_cast<size_t>(bLength)));
    } catch (...) {
        // No way to report from here: fall back to code-point order (and never throw through SQLite).
        return std::string_view(static_cast<const char*>(a), static_cast<size_t>(aLength))
            .compare(std::string_view(static_cast<const char*>(b), static_cast<size_t>(bLength)));
    }
}

}  // namespace

namespace {

// A commit that leaves the log this long (in pages) asks the checkpointing thread to copy it back, or does so
// itself when that thread has no connection; one that leaves it this much longer (the thread does not get
// through) copies it back itself, so the log stays bounded.
constexpr int kCheckpointFrames = 1000;
constexpr int kOverdueCheckpointFrames = 64 * kCheckpointFrames;

// The first commit count of each store: ranges of 2^32 apart.
uint64_t firstCommitCountOfANewStore() {
    static std::atomic<uint64_t> stores{0};
    return stores.fetch_add(1, std::memory_order_relaxed) << 32;
}

}  // namespace

// The log's copy back into the file, and the sync that follows it, on a thread and a connection of their own:
// a commit that fills the log then never waits for them, which a busy disk stretches to long pauses of whatever
// thread committed. A passive checkpoint runs beside readers and writers and copies only what is committed.
class SQLiteStore::Checkpointer {
public:
    // Null when no connection opens. The connection is opened by the committing thread, just after a commit
    // that found the file where the store had it, so it reads that file whatever is done at the path later.
    static std::unique_ptr<Checkpointer> make(const std::string& path) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        // The store's own connection, the last to close, ends the log.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // A first read finds the log: a connection that has read nothing yet takes the file for one without.
        if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        return std::unique_ptr<Checkpointer>(new Checkpointer(db));
    }
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        sqlite3_close_v2(db_);
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    void request() {
        {
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        wake_.notify_one();
    }
    uint64_t done() const { return done_.load(); }

private:
    explicit Checkpointer(sqlite3* db) : db_(db), thread_([this] { run(); }) {}
    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return requested_ || stopping_; });
                if (stopping_) return;
                requested_ = false;
            }
            int logged = 0;
            int copied = 0;
            if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) == SQLITE_OK &&
                copied > 0)
                ++done_;
        }
    }

    sqlite3* const db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    std::atomic<uint64_t> done_{0};
    std::thread thread_;  // last: it runs on the members above
};

uint64_t SQLiteStore::backgroundCheckpoints() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return checkpointer_ ? checkpointer_->done() : 0;
}

SQLiteStore::SQLiteStore(std::string path, std::shared_ptr<const ManagedObjectModel> model)
    : path_(std::move(path)), model_(std::move(model)), commits_(firstCommitCountOfANewStore()) {
    installSharedIndexRoomCheck();
}

SQLiteStore::~SQLiteStore() { close(); }

void SQLiteStore::close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    closeDatabase();
    releaseFile();
}

void SQLiteStore::closeDatabase() {
    // Its connection goes first, so the store's own, the last, ends the log as before.
    checkpointer_.reset();
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    statements_.clear();
    for (EntityMap& map : entityMaps_) {
        sqlite3_finalize(map.updateStatement);
        map.updateStatement = nullptr;
        for (auto& [columns, s] : map.columnUpdates) sqlite3_finalize(s);
        map.columnUpdates.clear();
    }
    for (Table& t : tables_) {
        sqlite3_finalize(t.insertOneStatement);
        sqlite3_finalize(t.insertBatchStatement);
        t.insertOneStatement = t.insertBatchStatement = nullptr;
    }
    for (LinkTable& l : linkTables_) {
        sqlite3_finalize(l.insertStatement);
        sqlite3_finalize(l.insertBatchStatement);
        sqlite3_finalize(l.deleteSourceStatement);
        l.insertStatement = l.insertBatchStatement = l.deleteSourceStatement = nullptr;
    }
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SQLiteStore::fail(StoreError* error, const std::string& what) const {
    if (!db_) {
        setError(error, StoreError(StoreError::SQLite, what));
        return false;
    }
    setError(error, sqliteFailure(db_, what));
    return false;
}

bool SQLiteStore::exec(const std::string& sql, StoreError* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        StoreError e(StoreError::SQLite, "Store command failed: " + text);
        e.reason = failureReason(db_);
        setError(error, std::move(e));
        return false;
    }
    return true;
}

sqlite3_stmt* SQLiteStore::statement(const std::string& sql, StoreError* error) {
    if (!db_) {
        setError(error, StoreError(StoreError::SQLite, "The store is closed"));
        return nullptr;
    }
    ++statementCount_;
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK) {
        fail(error, "Store statement failed");
        return nullptr;
    }
    statements_.emplace(sql, s);
    return s;
}

std::vector<SQLiteStore::StatementPlan> SQLiteStore::plansOf(const std::function<void()>& work) {
    std::vector<std::string> texts;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (db_) {
            // Called on the thread running a statement, which holds mutex_.
            sqlite3_trace_v2(
                db_, SQLITE_TRACE_STMT,
                [](unsigned, void* context, void* statement, void*) {
                    auto* seen = static_cast<std::vector<std::string>*>(context);
                    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                    if (sql && std::find(seen->begin(), seen->end(), sql) == seen->end()) seen->emplace_back(sql);
                    return 0;
                },
                &texts);
        }
    }
    work();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<StatementPlan> plans;
    if (!db_) return plans;
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    for (const std::string& sql : texts) {
        StatementPlan plan{sql, {}};
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr) != SQLITE_OK) {
            plan.plan.push_back(std::string("cannot plan: ") + sqlite3_errmsg(db_));
        } else {
            while (sqlite3_step(s) == SQLITE_ROW) plan.plan.push_back(columnText(s, 3));
        }
        sqlite3_finalize(s);
        plans.push_back(std::move(plan));
    }
    return plans;
}

sqlite3_stmt* SQLiteStore::cached(sqlite3_stmt*& slot, const std::string& sql, StoreError* error) {
    if (!db_) {
        setError(error, StoreError(StoreError::SQLite, "The store is closed"));
        return nullptr;
    }
    if (slot) {
        sqlite3_reset(slot);
        return slot;
    }
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &slot, nullptr) !=
        SQLITE_OK) {
        slot = nullptr;
        fail(error, "Store statement failed");
        return nullptr;
    }
    return slot;
}

bool SQLiteStore::step(sqlite3_stmt* s, StoreError* error, const std::string& what) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(s);
        return true;
    }
    fail(error, what);
    sqlite3_reset(s);
    return false;
}

bool SQLiteStore::step(sqlite3_stmt* s, StoreError* error, const char* what, const std::string& subject,
                       const char* tail) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(s);
        return true;
    }
    fail(error, what + subject + tail);
    sqlite3_reset(s);
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Opening

std::shared_ptr<SQLiteStore> SQLiteStore::open(const std::string& path, std::shared_ptr<const ManagedObjectModel> model,
                                               StoreCreation creation, StoreError* error) {
    return open(path, std::move(model), creation, false, error);
}

std::shared_ptr<SQLiteStore> SQLiteStore::openReadOnly(const std::string& path,
                                                       std::shared_ptr<const ManagedObjectModel> model,
                                                       StoreError* error) {
    return open(path, std::move(model), StoreCreation::Never, true, error);
}

std::shared_ptr<SQLiteStore> SQLiteStore::openReader(StoreError* error) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!db_) {
        setError(error, StoreError(StoreError::SQLite, "The store at " + path_ + " is closed"));
        return nullptr;
    }
    std::shared_ptr<SQLiteStore> reader(new SQLiteStore(path_, model_));
    reader->buildLayout();
    reader->readOnly_ = true;
    reader->reader_ = true;
    reader->readOnlyReason_ = "it only reads beside the store that writes";
    if (!reader->openDatabase(readOnly_ ? Access::Looking : Access::Reading, error) || !reader->readMetadata(error) ||
        !reader->exec(kReaderPageCache, error)) {
        reader->close();
        return nullptr;
    }
    return reader;
}

bool SQLiteStore::beginReading(StoreError* error) {
    if (!db_) return fail(error, "The store is closed");
    if (!sqlite3_get_autocommit(db_)) return fail(error, "A transaction is under way");
    // Deferred: the first read takes the moment, and the journal keeps it until the end.
    sharedRows_.checked = false;
    return exec("BEGIN", error);
}

void SQLiteStore::endReading() {
    sharedRows_.checked = false;
    if (db_ && !sqlite3_get_autocommit(db_)) exec("COMMIT", nullptr);
}

std::shared_ptr<SQLiteStore> SQLiteStore::open(const std::string& path, std::shared_ptr<const ManagedObjectModel> model,
                                               StoreCreation creation, bool readOnly, StoreError* error) {
    if (!model || !model->isFinalized()) {
        setError(error, StoreError(StoreError::NotAStore, "The model is not finalised"));
        return nullptr;
    }
    std::shared_ptr<SQLiteStore> store(new SQLiteStore(path, std::move(model)));
    store->buildLayout();
    if (readOnly) {
        store->readOnly_ = true;
        store->readOnlyReason_ = "it was opened only to be read";
    }
    bool created = false;
    if (!store->reserveFile(creation, created, error)) return nullptr;
    if (created) {
        if (!store->openDatabase(Access::Writing, error) || !store->configureDatabase(error) ||
            !store->createSchema(error)) {
            store->close();
            removeFilesOfStoreAt(path);
            return nullptr;
        }
    } else {
        // Judged through a connection that only looks: a file that is refused is never written to (not even
        // switched to WAL, nor given side files). A store that cannot be written keeps that connection.
        bool ours =
            store->openDatabase(Access::Looking, error) && store->readMetadata(error) && store->checkSchema(error);
        if (!ours) {
            store->close();
            return nullptr;
        }
        if (!store->readOnly_) {
            store->closeDatabase();
            StoreError writing;
            if (!store->openDatabase(Access::Writing, &writing) || !store->fileIsStillThere(&writing) ||
                !store->configureDatabase(&writing)) {
                // A full disk leaves no room for the journals a store that writes keeps: it is read as it is, and
                // says why, rather than not opened at all.
                const bool full = writing.reason == std::strerror(ENOSPC) || writing.reason == std::strerror(EDQUOT);
                store->closeDatabase();
                if (!full || !store->openDatabase(Access::Looking, error)) {
                    if (!full) setError(error, std::move(writing));
                    store->close();
                    return nullptr;
                }
                store->readOnly_ = true;
                store->readOnlyReason_ = "its disk is full (" + writing.reason + ")";
            }
        }
        if (!store->readOnly_) {
            // A store written before its value and listing indexes were kept gets them once, at this opening, and
            // one written when more were kept loses those no read needs. Either way, if the step fails (a full disk,
            // say) the store still answers every look-up and takes every write, only slower.
            (void)store->matchKeptIndexes(nullptr);
            // Likewise the keyed text tables; without them the store only keeps no such texts.
            (void)store->addMissingKeyedTextTables(nullptr);
        }
    }
    if (!store->readNextKeys(error)) {
        store->close();
        return nullptr;
    }
    return store;
}

namespace {

// The store's path as an SQLite file URI: every byte but the unreserved ones and "/" is percent-encoded.
std::string fileURI(const std::string& path, const char* query) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = path.rfind('/', 0) == 0 ? "file://" : "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?" + query;
}

// Whether the write-ahead log beside the store holds pages that are not in the store file yet (it was not
// closed cleanly, or is open elsewhere): such a store reads correctly only through its log.
bool logHoldsPages(const std::string& path) {
    struct stat log {};
    return ::stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0;
}

// Whether the connection's last failure was the disk's lack of room.
bool failedForRoom(sqlite3* db) {
    if (sqlite3_errcode(db) == SQLITE_FULL) return true;
    const int e = sqlite3_system_errno(db);
    return e == ENOSPC || e == EDQUOT;
}

// A connection that writes nothing: SQLite's immutable open, which makes no side files; only a store whose log
// holds pages is opened plainly read-only, since its side files are there already. Such a store on a disk without
// room for the index SQLite keeps beside its log is read with that index in memory (the log read whole at each
// read), rather than taken for no store at all.
int openToLook(const std::string& path, sqlite3** db, int flags = 0) {
    installSharedIndexRoomCheck();
    if (!logHoldsPages(path))
        return sqlite3_open_v2(fileURI(path, "immutable=1").c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | flags,
                               nullptr);
    int rc = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READONLY | flags, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_db_config(*db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The first read builds the index; its failure is left to the caller's first read unless the disk is full.
    if (sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK ||
        !failedForRoom(*db))
        return SQLITE_OK;
    sqlite3_close_v2(*db);
    *db = nullptr;
    return sqlite3_open_v2(fileURI(path, "readonly_shm=1").c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | flags,
                           nullptr);
}

}  // namespace

bool SQLiteStore::openDatabase(Access access, StoreError* error) {
    // Every call into the connection is made holding mutex_: SQLite's own locking of it would only cost.
    int rc = SQLITE_OK;
    switch (access) {
        case Access::Writing:
            rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
            break;
        case Access::Looking: rc = openToLook(path_, &db_, SQLITE_OPEN_NOMUTEX); break;
        case Access::Reading:
            rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            break;
    }
    if (rc != SQLITE_OK) {
        fail(error, "Cannot open the store at " + path_);
        closeDatabase();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    if (sqlite3_create_function_v2(db_, "trovex_test", 3, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, &narrowingTest,
                                   nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db_, "trovex_sort_number", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &unorderedSortKey_,
                                   &sortNumber, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db_, "trovex_text_key", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY | SQLITE_DETERMINISTIC,
                                   nullptr, &textKey, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(error, "Cannot prepare the store at " + path_);
        closeDatabase();
        return false;
    }
    for (const TextCollation& c : kTextCollations) {
        if (sqlite3_create_collation_v2(db_, c.name, SQLITE_UTF8, const_cast<TextCollation*>(&c), &collateTexts,
                                        nullptr) != SQLITE_OK) {
            fail(error, "Cannot prepare the store at " + path_);
            closeDatabase();
            return false;
        }
    }
    // A connection that only looks or reads must never write the file when it closes.
    if (access != Access::Writing) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return true;
}

bool SQLiteStore::configureDatabase(StoreError* error) {
    // synchronous=FULL: every commit is flushed to the disk before it returns, so a save that is called done
    // stays done when the disk goes away or the power fails right after it (in the log one flush per commit).
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; "
              "PRAGMA wal_autocheckpoint=0; " +
                  std::string(kUsualPageCache),
              error))
        return false;
    // Called after every commit, on the committing thread, holding mutex_.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3* db, const char*, int frames) {
            auto* store = static_cast<SQLiteStore*>(self);
            if (frames < kCheckpointFrames) return SQLITE_OK;
            if (!store->checkpointer_) store->checkpointer_ = Checkpointer::make(store->path_);
            if (store->checkpointer_ && frames < kOverdueCheckpointFrames)
                store->checkpointer_->request();
            else
                (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        },
        this);
    return true;
}

bool SQLiteStore::readNextKeys(StoreError* error) {
    for (Table& t : tables_) {
        sqlite3_stmt* s = statement("SELECT max(\"_pk\") FROM " + sqlName(t.name), error);
        if (!s) return false;
        if (sqlite3_step(s) == SQLITE_ROW) t.nextKey = sqlite3_column_int64(s, 0) + 1;
        sqlite3_reset(s);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The file: one store object per file

namespace {

// The stores this process has open, by file. A second opener in this process is refused here, before it opens a
// descriptor of the file: closing one would drop the locks SQLite holds on the file for the first.
// The owning process is kept with each entry, so that a child made by fork() is judged by the file lock alone.
struct OpenFiles {
    std::mutex mutex;
    std::map<std::pair<uint64_t, uint64_t>, pid_t> owners;
};

// Never destroyed: a store may still be closed while the program's statics go.
OpenFiles& openFiles() {
    static auto* files = new OpenFiles;
    return *files;
}

bool claimFile(uint64_t device, uint64_t inode) {
    OpenFiles& files = openFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    auto [it, inserted] = files.owners.try_emplace({device, inode}, getpid());
    if (inserted) return true;
    if (it->second == getpid()) return false;
    it->second = getpid();
    return true;
}

void releaseClaim(uint64_t device, uint64_t inode) {
    OpenFiles& files = openFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    auto it = files.owners.find({device, inode});
    if (it != files.owners.end() && it->second == getpid()) files.owners.erase(it);
}

// Between processes, the opener holds a lock on one byte of the file, far from the bytes SQLite locks. It is an
// open-file-description lock, so closing some other descriptor of the file (SQLite's, for one) does not drop it.
constexpr off_t kOpenerLockByte = 0x40000000 + 0x10000;

enum class LockResult { Locked, Busy, Unsupported };

LockResult lockOpenerByte(int fd, bool forWriting) {
    struct flock lock {};
    lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kOpenerLockByte;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return LockResult::Locked;
    if (errno == EAGAIN || errno == EACCES) return LockResult::Busy;
    return LockResult::Unsupported;  // a file system without such locks: this process's own check remains
}

// "<what>: <the system's reason>", for an errno taken right after the failing call.
StoreError systemFailure(int64_t code, const std::string& what, int savedErrno) {
    StoreError e(code, what + ": " + std::strerror(savedErrno));
    e.reason = std::strerror(savedErrno);
    return e;
}

// Whether this process may make and remove files in the folder of the store at path (the journals SQLite keeps
// beside a store); false with the system's reason. Judged with the effective identity and capabilities.
bool folderIsWritable(const std::string& path, std::string* reason) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    if (reason) *reason = "its folder cannot be written: " + std::string(std::strerror(errno));
    return false;
}

}  // namespace

bool SQLiteStore::canWriteStoreAt(const std::string& path, std::string* reason) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) == 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (reason) *reason = "the file cannot be written: " + std::string(std::strerror(errno));
        return false;
    }
    return folderIsWritable(path, reason);
}

bool SQLiteStore::isInUse(const std::string& path) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return false;
    {
        OpenFiles& files = openFiles();
        std::lock_guard<std::mutex> lock(files.mutex);
        auto it = files.owners.find({static_cast<uint64_t>(seen.st_dev), static_cast<uint64_t>(seen.st_ino)});
        // Checked before a descriptor is opened: closing one would drop the locks SQLite holds for our opener.
        if (it != files.owners.end() && it->second == getpid()) return true;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kOpenerLockByte;
    lock.l_len = 1;
    bool used = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return used;
}

bool SQLiteStore::reserveFile(StoreCreation creation, bool& created, StoreError* error) {
    created = false;
    const bool askedReadOnly = readOnly_;
    // A second round only when the path changed under us between looking and opening.
    for (int round = 0; round < 3; ++round) {
        struct stat seen {};
        int fd = -1;
        readOnly_ = askedReadOnly;
        if (::stat(path_.c_str(), &seen) != 0) {
            int e = errno;
            if (e != ENOENT) {
                setError(error, systemFailure(StoreError::SQLite, "Cannot open the store at " + path_, e));
                return false;
            }
            if (creation == StoreCreation::Never) {
                setError(error, StoreError(StoreError::NoStoreFile, "There is no store at " + path_));
                return false;
            }
            fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                e = errno;
                if (e == EEXIST) continue;  // made by someone else meanwhile: open that
                setError(error, systemFailure(StoreError::SQLite, "Cannot create the store at " + path_, e));
                return false;
            }
            if (::fstat(fd, &seen) != 0) {
                e = errno;
                setError(error, systemFailure(StoreError::SQLite, "Cannot create the store at " + path_, e));
                ::close(fd);
                std::error_code ec;
                std::filesystem::remove(path_, ec);
                return false;
            }
            created = true;
        } else if (!S_ISREG(seen.st_mode)) {
            setError(error, StoreError(StoreError::NotAStore, "The store at " + path_ + " is not a file"));
            return false;
        } else if (seen.st_size == 0) {
            // SQLite would take an empty file for a new database and make an empty collection of it.
            setError(error, StoreError(StoreError::NotAStore, "The store file at " + path_ + " is empty"));
            return false;
        }

        FileIdentity identity{static_cast<uint64_t>(seen.st_dev), static_cast<uint64_t>(seen.st_ino)};
        if (!claimFile(identity.device, identity.inode)) {
            if (fd >= 0) ::close(fd);
            setError(error, StoreError(StoreError::InUse, "The store at " + path_ + " is already open"));
            return false;
        }
        if (fd < 0) {
            if (!readOnly_) {
                fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
                    // A store that cannot be written is read, and others may read it too.
                    readOnly_ = true;
                    readOnlyReason_ = "the file cannot be written: " + std::string(std::strerror(errno));
                }
            }
            if (readOnly_) fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat opened {};
            if (fd < 0 || ::fstat(fd, &opened) != 0) {
                int e = errno;
                setError(error, systemFailure(StoreError::SQLite, "Cannot open the store at " + path_, e));
                if (fd >= 0) ::close(fd);
                releaseClaim(identity.device, identity.inode);
                return false;
            }
            if (static_cast<uint64_t>(opened.st_dev) != identity.device ||
                static_cast<uint64_t>(opened.st_ino) != identity.inode) {
                ::close(fd);
                releaseClaim(identity.device, identity.inode);
                continue;
            }
            // Without its folder SQLite could keep no journal: such a store is read as well.
            if (!readOnly_ && !folderIsWritable(path_, &readOnlyReason_)) readOnly_ = true;
        }
        if (lockOpenerByte(fd, !readOnly_) == LockResult::Busy) {
            ::close(fd);
            releaseClaim(identity.device, identity.inode);
            setError(error, StoreError(StoreError::InUse, "The store at " + path_ + " is in use by another program"));
            return false;
        }
        fileLock_ = fd;
        fileReserved_ = true;
        fileIdentity_ = identity;
        return true;
    }
    setError(error, StoreError(StoreError::SQLite, "The store at " + path_ + " kept changing while it was opened"));
    return false;
}

void SQLiteStore::releaseFile() {
    if (fileLock_ >= 0) {
        ::close(fileLock_);
        fileLock_ = -1;
    }
    if (fileReserved_) {
        releaseClaim(fileIdentity_.device, fileIdentity_.inode);
        fileReserved_ = false;
    }
}

bool SQLiteStore::fileIsStillThere(StoreError* error) const {
    struct stat now {};
    if (::stat(path_.c_str(), &now) == 0 && static_cast<uint64_t>(now.st_dev) == fileIdentity_.device &&
        static_cast<uint64_t>(now.st_ino) == fileIdentity_.inode) {
        return true;
    }
    setError(error, StoreError(StoreError::FileMoved,
                               "The store file " + path_ + " was moved, removed or replaced since it was opened"));
    return false;
}

bool SQLiteStore::fileIsStillOurs(StoreError* error) {
    if (fileIsStillThere(error)) return true;
    if (commitMark_ == 0 || !sqlite3_get_autocommit(db_)) return false;
    {
        // The file itself must be a store: the log left beside a file put in its place would read as one.
        // A file whose header fails to read is told as unreadable, with the system's reason, not as another file.
        char header[16] = {};
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        size_t got = 0;
        int readError = 0;
        while (got < sizeof header) {
            const ssize_t n = ::read(fd, header + got, sizeof header - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) readError = errno;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (readError != 0) {
            setError(error, systemFailure(StoreError::SQLite, "Cannot read the store file at " + path_, readError));
            return false;
        }
        if (got < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) return false;
    }
    {
        // Another file at the path: this store only when it holds exactly what the last commit wrote, not an older
        // copy of it (a backup put there, say) nor another collection.
        std::shared_ptr<SQLiteStore> found = openReadOnly(path_, model_, nullptr);
        const bool same = found && found->identifier() == identifier_ && found->commitMark() == commitMark_;
        if (found) found->close();
        if (!same) return false;
    }
    letGoOfFileWritingNothing();
    StoreError reopening;
    if (reopenFile(&reopening)) return true;
    setError(error, reopening);
    return false;
}

bool SQLiteStore::holdsFileAtItsPath(StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!db_) return fail(error, "The store is closed");
    return fileIsStillOurs(error);
}

bool SQLiteStore::reopenFile(StoreError* error) {
    bool created = false;
    if (!reserveFile(StoreCreation::Never, created, error)) return false;
    if (openDatabase(readOnly_ ? Access::Looking : Access::Writing, error) &&
        (readOnly_ || (fileIsStillThere(error) && configureDatabase(error))))
        return true;
    closeDatabase();
    releaseFile();
    return false;
}

std::vector<std::string> SQLiteStore::filesOfStoreAt(const std::string& path) {
    return {path, path + "-wal", path + "-shm", path + "-journal"};
}

void SQLiteStore::removeFilesOfStoreAt(const std::string& path) {
    std::error_code ec;
    for (const std::string& file : filesOfStoreAt(path)) std::filesystem::remove(file, ec);
}

bool SQLiteStore::copyTo(const std::string& path, StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!db_) return fail(error, "The store is closed");
    // Made here first, so that nothing already at the path is ever written over. The copy is as readable as the
    // store, never more: made with the store's own bits (the umask may narrow them), then given its bits and group.
    // A store that cannot be looked at gives a copy only its owner may read.
    struct stat store {};
    const bool storeSeen = ::stat(path_.c_str(), &store) == 0;
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, storeSeen ? (store.st_mode & 0777) | 0600 : 0600);
    if (fd < 0) {
        int e = errno;
        setError(error, systemFailure(e == EEXIST ? StoreError::FileExists : StoreError::SQLite,
                                      "Cannot copy the store to " + path, e));
        return false;
    }
    if (storeSeen) FileAccess::takeAccessAsCopyOf(fd, store);
    ::close(fd);
    sqlite3* copy = nullptr;
    std::optional<StoreError> failure;
    if (sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        failure = sqliteFailure(copy, "Cannot copy the store to " + path);
    } else if (sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main")) {
        // One step: the copy is taken from one read transaction, so it is consistent.
        int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);  // leaves the step's error on the copy's connection
        if (rc != SQLITE_DONE) failure = sqliteFailure(copy, "Cannot copy the store to " + path);
    } else {
        failure = sqliteFailure(copy, "Cannot copy the store to " + path);
    }
    sqlite3_close_v2(copy);
    if (failure) {
        std::error_code ec;
        for (const std::string& file : filesOfStoreAt(path)) std::filesystem::remove(file, ec);
        setError(error, std::move(*failure));
        return false;
    }
    return true;
}

void SQLiteStore::letGoOfFileWritingNothing() {
    if (db_) {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        int keepLog = 1;
        (void)sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keepLog);
    }
    closeDatabase();
    releaseFile();
}

bool SQLiteStore::continueAt(const std::string& path, StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!db_) return fail(error, "The store is closed");
    if (!sqlite3_get_autocommit(db_)) return fail(error, "A transaction is under way");
    {
        // Judged before the old file is let go.
        std::shared_ptr<SQLiteStore> copy = openReadOnly(path, model_, error);
        if (!copy) return false;
        const bool ours = copy->identifier() == identifier_;
        copy->close();
        if (!ours) {
            setError(error, StoreError(StoreError::NotAStore, "The store at " + path + " is not a copy of " + path_));
            return false;
        }
    }
    const std::string previous = path_;
    const bool wasReadOnly = readOnly_;
    const std::string previousReason = readOnlyReason_;
    letGoOfFileWritingNothing();
    path_ = path;
    readOnly_ = false;
    readOnlyReason_.clear();
    if (reopenFile(error)) return true;
    // Back to the file it had, as far as that can still be opened.
    path_ = previous;
    readOnly_ = wasReadOnly;
    readOnlyReason_ = previousReason;
    (void)reopenFile(nullptr);
    return false;
}

std::optional<int64_t> SQLiteStore::modelVersionOfStoreAt(const std::string& path, StoreError* error) {
    sqlite3* db = nullptr;
    if (openToLook(path, &db) != SQLITE_OK) {
        setError(error, StoreError(StoreError::SQLite, "Cannot open the store at " + path + ": " + sqlite3_errmsg(db)));
        sqlite3_close_v2(db);
        return std::nullopt;
    }
    std::optional<int64_t> version;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT \"value\" FROM \"_metadata\" WHERE \"key\" = 'version'", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        version = sqlite3_column_int64(s, 0);
    } else {
        setError(error, StoreError(StoreError::NotAStore, "The file at " + path + " is not a store"));
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return version;
}

bool SQLiteStore::checkStoreAt(const std::string& path, const ModelForVersion& modelForVersion, StoreError* error) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_size == 0) {
        setError(error, StoreError(StoreError::NotAStore, "The file at " + path + " is not a store"));
        return false;
    }
    std::string damage;
    sqlite3* db = nullptr;
    if (openToLook(path, &db) != SQLITE_OK) {
        damage = sqlite3_errmsg(db);
    } else {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(3)", -1, &s, nullptr) != SQLITE_OK) {
            damage = sqlite3_errmsg(db);
        } else {
            int rc = SQLITE_ROW;
            std::string found;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) found += (found.empty() ? "" : "; ") + columnText(s, 0);
            if (rc != SQLITE_DONE)
                damage = sqlite3_errmsg(db);
            else if (found != "ok")
                damage = found;
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    if (!damage.empty()) {
        setError(error, StoreError(StoreError::NotAStore, "The store at " + path + " is damaged: " + damage));
        return false;
    }
    std::optional<int64_t> version = modelVersionOfStoreAt(path, error);
    if (!version) return false;
    if (!modelForVersion) return true;
    std::shared_ptr<const ManagedObjectModel> model = modelForVersion(*version);
    if (!model) {
        StoreError e(StoreError::ModelVersionMismatch, "The store at " + path + " was written with model version " +
                                                           std::to_string(*version) + ", which cannot be read here");
        e.storeVersion = *version;
        setError(error, e);
        return false;
    }
    std::shared_ptr<SQLiteStore> store = openReadOnly(path, std::move(model), error);
    if (!store) return false;
    store->close();
    return true;
}

}  // namespace trovex::platform
