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

#include "platform/Uuid.h"

namespace trovex::platform {

namespace {

// Names come from the model in code; quoting keeps any of them a plain identifier.
std::string sqlName(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

const char* sqlType(AttributeType type) {
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Boolean: return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Date: return "REAL";
        case AttributeType::String: return "TEXT";
        case AttributeType::Data: return "BLOB";
    }
    return "";
}

// The cause of the last failure on db: the system's words when the file system refused (a full disk, a
// missing permission), else SQLite's own.
std::string failureReason(sqlite3* db) {
    if (!db) return "the database could not be opened";
    switch (sqlite3_errcode(db)) {
        case SQLITE_FULL:
            // SQLite keeps no system error for a full disk (a store of ours has no size limit of its own).
            return std::strerror(ENOSPC);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            if (int e = sqlite3_system_errno(db)) return std::strerror(e);
            break;
        default: break;
    }
    return sqlite3_errmsg(db);
}

StoreError sqliteFailure(sqlite3* db, const std::string& what) {
    StoreError e(StoreError::SQLite, what + ": " + (db ? sqlite3_errmsg(db) : "the database could not be opened"));
    e.reason = failureReason(db);
    return e;
}

// A text column of a file we did not necessarily write: NULL reads as "".
std::string columnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return std::string(text ? text : "", text ? static_cast<size_t>(sqlite3_column_bytes(s, column)) : 0);
}

// SQLite keeps a whole REAL as an integer on disk (losing the sign of -0.0) and binds NaN as NULL: such a double
// goes in as its eight bytes (big-endian IEEE 754), which a REAL column keeps as they are.
bool needsExactBytes(double d) { return std::isnan(d) || (d == 0 && std::signbit(d)); }

void bindExactDouble(sqlite3_stmt* s, int parameter, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sqlite3_bind_blob(s, parameter, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

void bindDouble(sqlite3_stmt* s, int parameter, double d) {
    if (needsExactBytes(d)) {
        bindExactDouble(s, parameter, d);
    } else {
        sqlite3_bind_double(s, parameter, d);
    }
}

double doubleOf(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_BLOB && sqlite3_value_bytes(v) == 8) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(v));
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return sqlite3_value_double(v);
}

// A stored value as the attribute's type reads it; the narrowing function reads columns the same way, so SQL
// and memory see one value.
Value valueOf(sqlite3_value* v, AttributeType type) {
    int kind = sqlite3_value_type(v);
    if (kind == SQLITE_NULL) return Value();
    switch (type) {
        case AttributeType::Integer: return Value(static_cast<int64_t>(sqlite3_value_int64(v)));
        case AttributeType::Boolean: return Value(sqlite3_value_int64(v) != 0);
        case AttributeType::Double: return Value(doubleOf(v));
        case AttributeType::Date: return Value(Date(doubleOf(v)));
        case AttributeType::String: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return Value(std::string(text ? text : "", text ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0));
        }
        case AttributeType::Data: {
            const auto* blob = static_cast<const uint8_t*>(sqlite3_value_blob(v));
            int n = sqlite3_value_bytes(v);
            return Value(Bytes(blob, blob + n));
        }
    }
    return Value();
}

Value columnValue(sqlite3_stmt* s, int column, AttributeType type) {
    return valueOf(sqlite3_column_value(s, column), type);
}

// The pointer type of a predicate term bound for trovex_test.
constexpr const char* kTermPointer = "trovex_predicate_term";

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

// The text orders of sort descriptors as SQL collations: each calls the comparison the in-memory sort uses.
struct TextCollation {
    const char* name;
    SortDescriptor::Kind kind;
};
constexpr TextCollation kTextCollations[] = {
    {"trovex_fold", SortDescriptor::Kind::CaseInsensitive},
    {"trovex_localized", SortDescriptor::Kind::LocalizedCaseInsensitive},
    {"trovex_alphanumeric", SortDescriptor::Kind::AlphaNumeric},
};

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

void bindValue(sqlite3_stmt* s, int parameter, const Value& v, AttributeType type) {
    if (v.isNull()) {
        sqlite3_bind_null(s, parameter);
        return;
    }
    switch (type) {
        case AttributeType::Integer: sqlite3_bind_int64(s, parameter, v.integerValue()); return;
        case AttributeType::Boolean: sqlite3_bind_int64(s, parameter, v.boolValue() ? 1 : 0); return;
        case AttributeType::Double: bindDouble(s, parameter, v.doubleValue()); return;
        case AttributeType::Date:
            bindDouble(s, parameter, v.isDate() ? v.date().timeIntervalSince1970() : v.doubleValue());
            return;
        case AttributeType::String: {
            if (v.isString()) {
                // The value outlives the statement's step: no copy needed.
                sqlite3_bind_text64(s, parameter, v.string().data(), v.string().size(), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                std::string text = v.stringValue();
                sqlite3_bind_text64(s, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            return;
        }
        case AttributeType::Data:
            if (v.isData() && v.data().empty()) {
                // A null pointer would bind NULL: empty data is a zero-length blob.
                sqlite3_bind_zeroblob(s, parameter, 0);
            } else if (v.isData()) {
                sqlite3_bind_blob64(s, parameter, v.data().data(), v.data().size(), SQLITE_STATIC);
            } else {
                std::string text = v.stringValue();
                sqlite3_bind_blob64(s, parameter, text.data(), text.size(), SQLITE_TRANSIENT);
            }
            return;
    }
}

// "SELECT _pk, _entity, <every column of the table> FROM <table>", the form decodeRow reads.
template <class Table>
std::string selectEveryColumn(const Table& t) {
    std::string sql = "SELECT \"_pk\", \"_entity\"";
    for (const auto& c : t.columns) sql += ", " + sqlName(c.name);
    return sql + " FROM " + sqlName(t.name);
}

// "?, ?, ..." with n marks.
std::string placeholders(size_t n) {
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
    return marks;
}

// One row of a "SELECT _pk, _entity, <every column of the table>" into row, for entity e.
template <class EntityMap, class Table>
void decodeRow(sqlite3_stmt* s, const EntityDescription& e, const EntityMap& map, const Table& t,
               SQLiteStore::Row& row) {
    row.entity = &e;
    row.primaryKey = sqlite3_column_int64(s, 0);
    row.values.assign(e.attributes().size(), Value());
    row.toOneKeys.assign(e.relationships().size(), 0);
    for (size_t i = 0; i < map.attributeColumn.size(); ++i) {
        int c = map.attributeColumn[i];
        if (c >= 0) row.values[i] = columnValue(s, c + 2, t.columns[c].type);
    }
    for (size_t i = 0; i < map.relationshipColumn.size(); ++i) {
        int c = map.relationshipColumn[i];
        if (c >= 0) row.toOneKeys[i] = sqlite3_column_int64(s, c + 2);
    }
}

// Steps a selectEveryColumn statement to its end, handing each row of an entity in byNumber to sink, and resets
// it; the last step's result (SQLITE_DONE when every row was read).
template <class EntityMaps, class Table>
int readSelectedRows(sqlite3_stmt* s, const std::map<int64_t, const EntityDescription*>& byNumber,
                     const EntityMaps& entityMaps, const Table& t, SQLiteStore::Row& row,
                     const std::function<void(SQLiteStore::Row&)>& sink) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        auto it = byNumber.find(sqlite3_column_int64(s, 1));
        if (it == byNumber.end()) continue;
        decodeRow(s, *it->second, entityMaps[it->second->entityIndex()], t, row);
        sink(row);
    }
    sqlite3_reset(s);
    return rc;
}

}  // namespace

namespace {

// A commit that leaves the log this long (in pages) asks the checkpointing thread to copy it back, or does so
// itself when that thread has no connection; one that leaves it this much longer (the thread does not get
// through) copies it back itself, so the log stays bounded.
constexpr int kCheckpointFrames = 1000;
constexpr int kOverdueCheckpointFrames = 64 * kCheckpointFrames;

// The connection's page cache: its usual size, and the bound a write of many rows may fill until its commit.
// With only the usual size, SQLite spills dirty pages into the log mid-transaction once the cache is full and
// writes them again at the commit. Neither is stored in the file; SQLite takes memory only as pages come.
constexpr const char* kUsualPageCache = "PRAGMA cache_size=-2000";        // KiB, SQLite's own default
constexpr const char* kLargeWritePageCache = "PRAGMA cache_size=-65536";  // KiB
// A call of insertRows with this many rows is such a write.
constexpr size_t kLargeWriteRows = 512;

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
    : path_(std::move(path)), model_(std::move(model)) {}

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
            if (!store->openDatabase(Access::Writing, error) || !store->fileIsStillThere(error) ||
                !store->configureDatabase(error)) {
                store->close();
                return nullptr;
            }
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

// A connection that writes nothing: SQLite's immutable open, which makes no side files; only a store whose log
// holds pages is opened plainly read-only, since its side files are there already.
int openToLook(const std::string& path, sqlite3** db, int flags = 0) {
    if (logHoldsPages(path)) return sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READONLY | flags, nullptr);
    return sqlite3_open_v2(fileURI(path, "immutable=1").c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | flags,
                           nullptr);
}

}  // namespace

bool SQLiteStore::openDatabase(Access access, StoreError* error) {
    // Every call into the connection is made holding mutex_: SQLite's own locking of it would only cost.
    int rc = access == Access::Writing
                 ? sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                 : openToLook(path_, &db_, SQLITE_OPEN_NOMUTEX);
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
    // A connection that only looks must never write the file when it closes.
    if (access == Access::Looking) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return true;
}

bool SQLiteStore::configureDatabase(StoreError* error) {
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF; "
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
    // Made here first, so that nothing already at the path is ever written over.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        int e = errno;
        setError(error, systemFailure(e == EEXIST ? StoreError::FileExists : StoreError::SQLite,
                                      "Cannot copy the store to " + path, e));
        return false;
    }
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

void SQLiteStore::buildLayout() {
    // SQLite compares column names without regard to ASCII case.
    auto foldName = [](std::string n) {
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return n;
    };
    const auto& entities = model_->entities();
    entityMaps_.assign(entities.size(), EntityMap());
    for (const EntityDescription* root : entities) {
        if (root->superentity()) continue;
        Table table;
        table.name = root->name();
        // An attribute name declared with two kinds in one hierarchy gets a column per kind.
        std::map<std::string, std::set<AttributeType>> kinds;
        for (const EntityDescription* e : root->selfAndDescendants()) {
            for (const auto& a : e->ownAttributes()) {
                if (!a->transient) kinds[foldName(a->name)].insert(a->type);
            }
        }
        std::map<std::string, int> columnIndex;
        auto columnFor = [&](const std::string& name, AttributeType type) {
            auto it = columnIndex.find(foldName(name));
            if (it != columnIndex.end()) return it->second;
            int index = static_cast<int>(table.columns.size());
            table.columns.push_back({name, type});
            columnIndex.emplace(foldName(name), index);
            return index;
        };
        size_t tableIndex = tables_.size();
        for (const EntityDescription* e : root->selfAndDescendants()) {
            EntityMap& map = entityMaps_[e->entityIndex()];
            map.table = tableIndex;
            map.number = static_cast<int64_t>(e->entityIndex()) + 1;
            map.attributeColumn.assign(e->attributes().size(), -1);
            map.relationshipColumn.assign(e->relationships().size(), -1);
            // Sub-entities share a column for one name, but two properties of one entity whose names
            // differ only in case must never land in the same column.
            std::set<int> usedByEntity;
            auto ownColumn = [&](const std::string& name, AttributeType type) {
                int index = columnFor(name, type);
                for (int n = 2; usedByEntity.count(index); ++n) index = columnFor(name + "_" + std::to_string(n), type);
                usedByEntity.insert(index);
                return index;
            };
            for (const AttributeDescription* a : e->attributes()) {
                if (a->transient) continue;
                std::string name = a->name;
                if (kinds[foldName(a->name)].size() > 1) name += std::string("_") + attributeTypeName(a->type);
                map.attributeColumn[a->index] = ownColumn(name, a->type);
            }
            for (const RelationshipDescription* r : e->relationships()) {
                if (r->isToOne())
                    map.relationshipColumn[r->index] = ownColumn("_to_" + r->name, AttributeType::Integer);
            }
        }
        tables_.push_back(std::move(table));
    }
    // Statements per entity, over its own columns only.
    for (const EntityDescription* e : entities) {
        EntityMap& map = entityMaps_[e->entityIndex()];
        const Table& t = tables_[map.table];
        map.columnSlot.assign(t.columns.size(), -1);
        for (size_t i = 0; i < map.attributeColumn.size(); ++i) {
            if (map.attributeColumn[i] >= 0)
                map.columnSlot[static_cast<size_t>(map.attributeColumn[i])] = static_cast<int>(i);
        }
        for (size_t i = 0; i < map.relationshipColumn.size(); ++i) {
            if (map.relationshipColumn[i] >= 0)
                map.columnSlot[static_cast<size_t>(map.relationshipColumn[i])] = -2 - static_cast<int>(i);
        }
        std::vector<int> cols;
        for (int c : map.attributeColumn) {
            if (c >= 0) cols.push_back(c);
        }
        for (int c : map.relationshipColumn) {
            if (c >= 0) cols.push_back(c);
        }
        std::string sets;
        for (int c : cols) {
            if (!sets.empty()) sets += ", ";
            sets += sqlName(t.columns[c].name) + " = ?";
        }
        map.updateSQL =
            sets.empty() ? std::string() : "UPDATE " + sqlName(t.name) + " SET " + sets + " WHERE \"_pk\" = ?";
    }
    // Link tables: one per many-to-many pair (owned by the side that sorts first) or one-sided to-many.
    for (const EntityDescription* e : entities) {
        for (const auto& r : e->ownRelationships()) {
            if (!r->usesLinkTable() || !ownsLinkTable(*r)) continue;
            LinkTable link;
            link.name = "_link_" + e->name() + "_" + r->name;
            link.owner = r.get();
            link.deleteSourceSQL = "DELETE FROM " + sqlName(link.name) + " WHERE \"source\" = ?";
            linkTableByRelationship_[r.get()] = linkTables_.size();
            if (r->inverse) linkTableByRelationship_[r->inverse] = linkTables_.size();
            linkTables_.push_back(std::move(link));
        }
    }
}

bool SQLiteStore::ownsLinkTable(const RelationshipDescription& rel) {
    if (!rel.usesLinkTable()) return false;
    const RelationshipDescription* inv = rel.inverse;
    if (!inv) return true;
    if (rel.entity->name() != inv->entity->name()) return rel.entity->name() < inv->entity->name();
    return rel.name < inv->name;
}

const SQLiteStore::LinkTable* SQLiteStore::linkTableOf(const RelationshipDescription& rel) const {
    auto it = linkTableByRelationship_.find(&rel);
    return it == linkTableByRelationship_.end() ? nullptr : &linkTables_[it->second];
}

bool SQLiteStore::createSchema(StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    bool ok = exec("CREATE TABLE \"_metadata\" (\"key\" TEXT PRIMARY KEY, \"value\")", error) &&
              exec("CREATE TABLE \"_entities\" (\"number\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL UNIQUE)", error);
    for (const Table& t : tables_) {
        if (!ok) break;
        std::string sql =
            "CREATE TABLE " + sqlName(t.name) + " (\"_pk\" INTEGER PRIMARY KEY, \"_entity\" INTEGER NOT NULL";
        for (const Column& c : t.columns) sql += ", " + sqlName(c.name) + " " + sqlType(c.type);
        sql += ")";
        ok = exec(sql, error) &&
             exec("CREATE INDEX " + sqlName(t.name + "_entity") + " ON " + sqlName(t.name) + " (\"_entity\")", error);
        for (const Column& c : t.columns) {
            if (ok && c.name.rfind("_to_", 0) == 0) {
                // Most rows of a hierarchy table leave most links empty; only the set ones are looked up.
                ok = exec("CREATE INDEX " + sqlName(t.name + c.name) + " ON " + sqlName(t.name) + " (" +
                              sqlName(c.name) + ") WHERE " + sqlName(c.name) + " IS NOT NULL",
                          error);
            }
        }
    }
    for (const LinkTable& l : linkTables_) {
        if (!ok) break;
        ok =
            exec("CREATE TABLE " + sqlName(l.name) + " (\"source\" INTEGER NOT NULL, \"destination\" INTEGER NOT NULL)",
                 error) &&
            exec("CREATE UNIQUE INDEX " + sqlName(l.name + "_source") + " ON " + sqlName(l.name) +
                     " (\"source\", \"destination\")",
                 error) &&
            exec("CREATE INDEX " + sqlName(l.name + "_destination") + " ON " + sqlName(l.name) + " (\"destination\")",
                 error);
    }
    identifier_ = newUUIDString();
    if (ok) {
        sqlite3_stmt* s = statement("INSERT INTO \"_metadata\" (\"key\", \"value\") VALUES (?, ?)", error);
        ok = s != nullptr;
        if (ok) {
            sqlite3_bind_text(s, 1, "version", -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 2, model_->version());
            ok = step(s, error, "Cannot write the store's metadata");
        }
        if (ok && (s = statement("INSERT INTO \"_metadata\" (\"key\", \"value\") VALUES (?, ?)", error))) {
            sqlite3_bind_text(s, 1, "identifier", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, identifier_.c_str(), -1, SQLITE_TRANSIENT);
            ok = step(s, error, "Cannot write the store's metadata");
        }
    }
    for (const EntityDescription* e : model_->entities()) {
        if (!ok) break;
        sqlite3_stmt* s = statement("INSERT INTO \"_entities\" (\"number\", \"name\") VALUES (?, ?)", error);
        ok = s != nullptr;
        if (ok) {
            sqlite3_bind_int64(s, 1, entityMaps_[e->entityIndex()].number);
            sqlite3_bind_text(s, 2, e->name().c_str(), -1, SQLITE_TRANSIENT);
            ok = step(s, error, "Cannot write the store's entities");
        }
    }
    if (!ok) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    return exec("COMMIT", error);
}

bool SQLiteStore::readMetadata(StoreError* error) {
    StoreError ignored;
    sqlite3_stmt* s = statement("SELECT \"key\", \"value\" FROM \"_metadata\"", &ignored);
    if (!s) {
        setError(error, StoreError(StoreError::NotAStore, "The file at " + path_ + " is not a store"));
        return false;
    }
    std::optional<int64_t> version;
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string key = columnText(s, 0);
        if (key == "version") version = sqlite3_column_int64(s, 1);
        if (key == "identifier") identifier_ = columnText(s, 1);
    }
    sqlite3_reset(s);
    if (!version) {
        setError(error, StoreError(StoreError::NotAStore, "The store at " + path_ + " records no model version"));
        return false;
    }
    if (*version != model_->version()) {
        StoreError e(StoreError::ModelVersionMismatch, "The store at " + path_ + " was written with model version " +
                                                           std::to_string(*version) + ", not " +
                                                           std::to_string(model_->version()));
        e.storeVersion = *version;
        setError(error, e);
        return false;
    }
    // Entity numbers as the store recorded them.
    std::map<std::string, int64_t> numbers;
    if (!(s = statement("SELECT \"number\", \"name\" FROM \"_entities\"", error))) {
        return false;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        numbers[columnText(s, 1)] = sqlite3_column_int64(s, 0);
    }
    sqlite3_reset(s);
    for (const EntityDescription* e : model_->entities()) {
        auto it = numbers.find(e->name());
        if (it == numbers.end()) {
            setError(error, StoreError(StoreError::NotAStore,
                                       "The store at " + path_ + " does not match the model: no entity " + e->name()));
            return false;
        }
        entityMaps_[e->entityIndex()].number = it->second;
    }
    return true;
}

bool SQLiteStore::checkSchema(StoreError* error) {
    // Every column the model needs must be there; preparing a statement that names them all tells.
    for (const Table& t : tables_) {
        StoreError failure;
        if (!statement(selectEveryColumn(t) + " LIMIT 0", &failure)) {
            setError(error, StoreError(StoreError::NotAStore,
                                       "The store at " + path_ + " does not match the model: " + failure.message));
            return false;
        }
    }
    for (const LinkTable& l : linkTables_) {
        StoreError failure;
        if (!statement("SELECT \"source\", \"destination\" FROM " + sqlName(l.name) + " LIMIT 0", &failure)) {
            setError(error, StoreError(StoreError::NotAStore,
                                       "The store at " + path_ + " does not match the model: " + failure.message));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

bool SQLiteStore::readRows(const std::vector<const EntityDescription*>& entities, const std::function<void(Row&)>& sink,
                           StoreError* error) {
    if (entities.empty()) return true;
    const Table& t = tables_[entityMaps_[entities.front()->entityIndex()].table];
    sqlite3_stmt* s = statement(
        selectEveryColumn(t) + " WHERE \"_entity\" IN (" + placeholders(entities.size()) + ") ORDER BY \"_pk\"", error);
    if (!s) return false;
    std::map<int64_t, const EntityDescription*> byNumber;
    for (size_t i = 0; i < entities.size(); ++i) {
        int64_t number = entityMaps_[entities[i]->entityIndex()].number;
        sqlite3_bind_int64(s, static_cast<int>(i) + 1, number);
        byNumber[number] = entities[i];
    }
    Row row;
    if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE) {
        return fail(error, "Cannot read the " + t.name + " table");
    }
    return true;
}

bool SQLiteStore::readRowsWithKeys(const EntityDescription& entity, const std::vector<int64_t>& keys,
                                   const std::function<void(Row&)>& sink, StoreError* error) {
    const EntityDescription& root = entity.rootEntity();
    const Table& t = tables_[entityMaps_[root.entityIndex()].table];
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const EntityDescription* e : root.selfAndDescendants()) byNumber[entityMaps_[e->entityIndex()].number] = e;
    std::string head = selectEveryColumn(t) + " WHERE \"_pk\" IN (";
    constexpr size_t kChunk = 256;
    Row row;
    for (size_t first = 0; first < keys.size(); first += kChunk) {
        size_t n = std::min(kChunk, keys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + ")", error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, keys[first + i]);
        if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE) {
            return fail(error, "Cannot read the " + t.name + " table");
        }
    }
    return true;
}

std::optional<int64_t> SQLiteStore::countRows(const std::vector<const EntityDescription*>& entities,
                                              StoreError* error) {
    if (entities.empty()) return 0;
    const Table& t = tables_[entityMaps_[entities.front()->entityIndex()].table];
    sqlite3_stmt* s = statement(
        "SELECT count(*) FROM " + sqlName(t.name) + " WHERE \"_entity\" IN (" + placeholders(entities.size()) + ")",
        error);
    if (!s) return std::nullopt;
    for (size_t i = 0; i < entities.size(); ++i) {
        sqlite3_bind_int64(s, static_cast<int>(i) + 1, entityMaps_[entities[i]->entityIndex()].number);
    }
    if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_reset(s);
        fail(error, "Cannot count the rows of " + t.name);
        return std::nullopt;
    }
    int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return n;
}

bool SQLiteStore::readRowsPointingTo(const RelationshipDescription& rel, int64_t destinationKey,
                                     const std::function<void(Row&)>& sink, StoreError* error) {
    return readRowsPointingToAny(rel, {destinationKey}, sink, error);
}

bool SQLiteStore::readRowsPointingToAny(const RelationshipDescription& rel, const std::vector<int64_t>& destinationKeys,
                                        const std::function<void(Row&)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[rel.entity->entityIndex()];
    int column = map.relationshipColumn[rel.index];
    if (column < 0 || destinationKeys.empty()) return true;
    const Table& t = tables_[map.table];
    std::map<int64_t, const EntityDescription*> byNumber;
    std::string kinds;
    for (const EntityDescription* e : rel.entity->selfAndDescendants()) {
        int64_t number = entityMaps_[e->entityIndex()].number;
        byNumber[number] = e;
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(number);
    }
    // Entities of one hierarchy share their key columns ("_to_Movie" of casts, crews, discs and links alike):
    // only the relationship's own rows are read. The unary "+" keeps the planner on the key column's index rather
    // than the kind's, which holds every row of that kind; that index's own order (destination key, then primary
    // key) needs no sorting of the rows.
    const std::string keyColumn = sqlName(t.columns[static_cast<size_t>(column)].name);
    std::string head = selectEveryColumn(t) + " WHERE +\"_entity\" IN (" + kinds + ") AND " + keyColumn + " IN (";
    std::string order = ") ORDER BY " + keyColumn + ", \"_pk\"";
    size_t chunk = keysPerStatement();
    Row row;
    for (size_t first = 0; first < destinationKeys.size(); first += chunk) {
        size_t n = std::min(chunk, destinationKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + order, error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, destinationKeys[first + i]);
        if (readSelectedRows(s, byNumber, entityMaps_, t, row, sink) != SQLITE_DONE) {
            return fail(error, "Cannot read the " + t.name + " table");
        }
    }
    return true;
}

bool SQLiteStore::readLinksOfAny(const RelationshipDescription& rel, const std::vector<int64_t>& sourceKeys,
                                 const std::function<void(int64_t, int64_t)>& sink, StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link || sourceKeys.empty()) return true;
    bool owner = link->owner == &rel;
    std::string head =
        owner ? "SELECT \"source\", \"destination\" FROM " + sqlName(link->name) + " WHERE \"source\" IN ("
              : "SELECT \"destination\", \"source\" FROM " + sqlName(link->name) + " WHERE \"destination\" IN (";
    size_t chunk = keysPerStatement();
    for (size_t first = 0; first < sourceKeys.size(); first += chunk) {
        size_t n = std::min(chunk, sourceKeys.size() - first);
        sqlite3_stmt* s = statement(head + placeholders(n) + ") ORDER BY rowid", error);
        if (!s) return false;
        for (size_t i = 0; i < n; ++i) sqlite3_bind_int64(s, static_cast<int>(i) + 1, sourceKeys[first + i]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return fail(error, "Cannot read " + link->name);
    }
    return true;
}

bool SQLiteStore::readColumns(const EntityDescription& entity,
                              const std::vector<const AttributeDescription*>& attributes,
                              const std::vector<const RelationshipDescription*>& toOnes,
                              const std::function<void(const Columns&)>& sink, StoreError* error, KeyRange range) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    std::string sql = "SELECT \"_pk\"";
    std::vector<AttributeType> types;
    for (const AttributeDescription* attribute : attributes) {
        int column = attribute->index < map.attributeColumn.size() ? map.attributeColumn[attribute->index] : -1;
        if (column < 0) return fail(error, "No stored column for " + attribute->name);
        sql += ", " + sqlName(t.columns[static_cast<size_t>(column)].name);
        types.push_back(t.columns[static_cast<size_t>(column)].type);
    }
    for (const RelationshipDescription* rel : toOnes) {
        int column = rel->index < map.relationshipColumn.size() ? map.relationshipColumn[rel->index] : -1;
        if (column < 0) return fail(error, "No key column for " + rel->name);
        sql += ", " + sqlName(t.columns[static_cast<size_t>(column)].name);
    }
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    sql += " FROM " + sqlName(t.name) + " WHERE \"_entity\" IN (" + placeholders(family.size()) + ")";
    if (range.afterKey > 0) sql += " AND \"_pk\" > ?";
    sql += " ORDER BY \"_pk\"";
    if (range.limit > 0) sql += " LIMIT ?";
    sqlite3_stmt* s = statement(sql, error);
    if (!s) return false;
    int parameter = 1;
    for (const EntityDescription* member : family)
        sqlite3_bind_int64(s, parameter++, entityMaps_[member->entityIndex()].number);
    if (range.afterKey > 0) sqlite3_bind_int64(s, parameter++, range.afterKey);
    if (range.limit > 0) sqlite3_bind_int64(s, parameter++, static_cast<sqlite3_int64>(range.limit));
    Columns row;
    row.values.resize(attributes.size());
    row.toOneKeys.resize(toOnes.size());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        row.primaryKey = sqlite3_column_int64(s, 0);
        int column = 1;
        for (size_t i = 0; i < types.size(); ++i) row.values[i] = columnValue(s, column++, types[i]);
        for (size_t i = 0; i < toOnes.size(); ++i) row.toOneKeys[i] = sqlite3_column_int64(s, column++);
        sink(row);
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

bool SQLiteStore::readSetToOneKeys(const EntityDescription& entity, const RelationshipDescription& toOne,
                                   const std::function<void(int64_t, int64_t)>& sink, StoreError* error) {
    const EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    int column = toOne.index < map.relationshipColumn.size() ? map.relationshipColumn[toOne.index] : -1;
    if (column < 0) return fail(error, "No key column for " + toOne.name);
    const std::string key = sqlName(t.columns[static_cast<size_t>(column)].name);
    const std::vector<const EntityDescription*> family = entity.selfAndDescendants();
    // The "+" keeps SQLite from looking each row up by its key: the set keys come from the key column's index
    // (which holds only the set ones), the family's rows from the entity column's.
    const std::string sql = "SELECT " + key + ", \"_pk\" FROM " + sqlName(t.name) + " WHERE " + key +
                            " IS NOT NULL AND +\"_pk\" IN (SELECT \"_pk\" FROM " + sqlName(t.name) +
                            " WHERE \"_entity\" IN (" + placeholders(family.size()) + ")) ORDER BY " + key +
                            ", \"_pk\"";
    sqlite3_stmt* s = statement(sql, error);
    if (!s) return false;
    for (size_t i = 0; i < family.size(); ++i)
        sqlite3_bind_int64(s, static_cast<int>(i) + 1, entityMaps_[family[i]->entityIndex()].number);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

size_t SQLiteStore::keysPerStatement() const {
    // Well below SQLite's variable limit; larger lists gain nothing per key.
    constexpr size_t kKeys = 500;
    size_t limit = static_cast<size_t>(std::max(1, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    return std::max<size_t>(1, std::min(kKeys, limit));
}

bool SQLiteStore::readLinksOf(const RelationshipDescription& rel, int64_t sourceKey,
                              const std::function<void(int64_t)>& sink, StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link) return true;
    bool owner = link->owner == &rel;
    sqlite3_stmt* s =
        statement(owner ? "SELECT \"destination\" FROM " + sqlName(link->name) + " WHERE \"source\" = ? ORDER BY rowid"
                        : "SELECT \"source\" FROM " + sqlName(link->name) + " WHERE \"destination\" = ? ORDER BY rowid",
                  error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, sourceKey);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) sink(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read " + link->name);
    return true;
}

bool SQLiteStore::readLinks(const RelationshipDescription& rel, const std::function<void(int64_t, int64_t)>& sink,
                            StoreError* error) {
    const LinkTable* link = linkTableOf(rel);
    if (!link) return true;
    bool owner = link->owner == &rel;
    sqlite3_stmt* s =
        statement("SELECT \"source\", \"destination\" FROM " + sqlName(link->name) + " ORDER BY rowid", error);
    if (!s) return false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        int64_t source = sqlite3_column_int64(s, 0), destination = sqlite3_column_int64(s, 1);
        if (owner) {
            sink(source, destination);
        } else {
            sink(destination, source);
        }
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return fail(error, "Cannot read " + link->name);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Narrowed reads: the part of a predicate SQL can decide, as a WHERE clause over the table aliased "t".
//
// A term translates either exactly (the clause holds for a row exactly when the term holds for the object the
// row makes) or as a superset (every row whose object satisfies the term passes). Under NOT only exact
// translations serve; an AND may leave out what it cannot translate when a superset will do. Every clause is
// two-valued (never NULL), so NOT keeps its meaning.

struct SQLiteStore::Narrowing {
    struct Parameter {
        Value value;  // a native comparison's constant
        AttributeType type = AttributeType::String;
        const Predicate::Term* term = nullptr;  // or the term trovex_test evaluates
    };
    // The destination rows of one to-many relationship of t's object, for a subquery: "FROM ..." and a
    // condition, the destination rows under alias.
    struct ToMany {
        std::string from;
        std::string where;
        std::string alias;
        std::vector<const EntityDescription*> destinations;
    };

    const SQLiteStore& store;
    const NarrowingRules& rules;
    std::vector<const EntityDescription*> entities;
    std::string joins;
    std::map<std::string, std::string> aliases;  // key path prefix ("Delegate.") -> join alias
    std::deque<Predicate::Term> terms;           // kept alive for the bound pointers
    std::vector<Parameter> parameters;
    bool dropped = false;  // an AND left a part out: the clause is a superset
    int subqueries = 0;

    std::string numbersOf(const std::vector<const EntityDescription*>& family) const {
        std::string out;
        for (const EntityDescription* e : family) {
            if (!out.empty()) out += ", ";
            out += std::to_string(store.entityMaps_[e->entityIndex()].number);
        }
        return out;
    }

    // The column of a stored attribute that every entity of family keeps in one column of one type.
    bool attributeColumn(const std::vector<const EntityDescription*>& family, const std::string& alias,
                         const std::string& name, std::string& column, AttributeType& type) const {
        int col = -1;
        const AttributeDescription* attribute = nullptr;
        for (const EntityDescription* e : family) {
            const AttributeDescription* a = e->attribute(name);
            if (!a || a->transient || !rules.plainKey(*e, name)) return false;
            int c = store.entityMaps_[e->entityIndex()].attributeColumn[a->index];
            if (c < 0 || (col >= 0 && c != col) || (attribute && attribute->type != a->type)) return false;
            attribute = a;
            col = c;
        }
        if (!attribute) return false;
        const Table& t = store.tables_[store.entityMaps_[family.front()->entityIndex()].table];
        column = alias + "." + sqlName(t.columns[static_cast<size_t>(col)].name);
        type = attribute->type;
        return true;
    }

    // The SQL column expression of a key path of stored attributes (along to-one relationships when allowed).
    bool resolve(const std::vector<std::string>& path, std::string& column, AttributeType& type) {
        if (path.empty()) return false;
        for (const std::string& c : path) {
            if (c.empty() || c == "self" || c.front() == '@') return false;
        }
        std::vector<const EntityDescription*> family = entities;
        std::string alias = "t", prefix;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            if (!rules.followToOne) return false;
            const RelationshipDescription* rel = nullptr;
            int col = -1;
            for (const EntityDescription* e : family) {
                const RelationshipDescription* r = e->relationship(path[i]);
                if (!r || !r->isToOne() || !rules.plainKey(*e, path[i])) return false;
                int c = store.entityMaps_[e->entityIndex()].relationshipColumn[r->index];
                if (c < 0 || (col >= 0 && c != col) || (rel && rel->destination != r->destination)) return false;
                rel = r;
                col = c;
            }
            if (!rel) return false;
            const Table& from = store.tables_[store.entityMaps_[family.front()->entityIndex()].table];
            prefix += path[i] + ".";
            std::vector<const EntityDescription*> destinations = rel->destination->selfAndDescendants();
            auto found = aliases.find(prefix);
            std::string next;
            if (found == aliases.end()) {
                next = "j" + std::to_string(aliases.size());
                aliases.emplace(prefix, next);
                const Table& to = store.tables_[store.entityMaps_[rel->destination->entityIndex()].table];
                joins += " LEFT JOIN " + sqlName(to.name) + " AS " + next + " ON " + next + ".\"_pk\" = " + alias +
                         "." + sqlName(from.columns[static_cast<size_t>(col)].name) + " AND " + next +
                         ".\"_entity\" IN (" + numbersOf(destinations) + ")";
            } else {
                next = found->second;
            }
            alias = next;
            family = std::move(destinations);
        }
        return attributeColumn(family, alias, path.back(), column, type);
    }

    // The key column of a to-one relationship that every entity read keeps in one column.
    bool toOneColumn(const std::string& name, std::string& column) const {
        if (name.empty() || name.front() == '@') return false;
        int col = -1;
        for (const EntityDescription* e : entities) {
            const RelationshipDescription* r = e->relationship(name);
            if (!r || !r->isToOne() || !rules.plainKey(*e, name)) return false;
            int c = store.entityMaps_[e->entityIndex()].relationshipColumn[r->index];
            if (c < 0 || (col >= 0 && c != col)) return false;
            col = c;
        }
        if (col < 0) return false;
        const Table& t = store.tables_[store.entityMaps_[entities.front()->entityIndex()].table];
        column = "t." + sqlName(t.columns[static_cast<size_t>(col)].name);
        return true;
    }

    // A to-many relationship every entity read has (through its link table, or the key column of its to-one
    // inverse, both indexed), as the object's list of destinations holds it.
    bool toMany(const std::string& name, ToMany& out) {
        if (!rules.followToOne || name.empty() || name.front() == '@') return false;
        const RelationshipDescription* rel = nullptr;
        for (const EntityDescription* e : entities) {
            const RelationshipDescription* r = e->relationship(name);
            if (!r || r->isToOne() || !rules.plainKey(*e, name)) return false;
            if (rel && (r->destination != rel->destination || r->inverse != rel->inverse ||
                        store.linkTableOf(*r) != store.linkTableOf(*rel))) {
                return false;
            }
            rel = r;
        }
        if (!rel) return false;
        out.destinations = rel->destination->selfAndDescendants();
        const Table& to = store.tables_[store.entityMaps_[rel->destination->entityIndex()].table];
        out.alias = "s" + std::to_string(subqueries++);
        std::string kinds = out.alias + ".\"_entity\" IN (" + numbersOf(out.destinations) + ")";
        if (const LinkTable* link = store.linkTableOf(*rel)) {
            bool owner = link->owner == rel;
            std::string l = "l" + out.alias;
            out.from = " FROM " + sqlName(link->name) + " AS " + l + " JOIN " + sqlName(to.name) + " AS " + out.alias +
                       " ON " + out.alias + ".\"_pk\" = " + l + (owner ? ".\"destination\"" : ".\"source\"") + " AND " +
                       kinds;
            out.where = l + (owner ? ".\"source\"" : ".\"destination\"") + " = t.\"_pk\"";
            return true;
        }
        const RelationshipDescription* inverse = rel->inverse;
        if (!inverse || !inverse->isToOne()) return false;
        int col = -1;
        for (const EntityDescription* d : out.destinations) {
            const RelationshipDescription* back = d->relationship(inverse->name);
            if (!back || !back->isToOne()) return false;
            int c = store.entityMaps_[d->entityIndex()].relationshipColumn[back->index];
            if (c < 0 || (col >= 0 && c != col)) return false;
            col = c;
        }
        out.from = " FROM " + sqlName(to.name) + " AS " + out.alias;
        out.where = out.alias + "." + sqlName(to.columns[static_cast<size_t>(col)].name) + " = t.\"_pk\" AND " + kinds;
        return true;
    }

    // A to-one relationship equal (or not) to a saved object: its key column against the object's key.
    std::optional<std::string> toOneIsObject(const Predicate::Term& term, const std::string& name) {
        using Op = Predicate::Term::Operator;
        Op op = term.comparisonOperator();
        std::string column;
        if ((op != Op::Equal && op != Op::NotEqual) || !rules.savedObject || !toOneColumn(name, column))
            return std::nullopt;
        auto saved = rules.savedObject(*term.rightConstant());
        if (!saved) return std::nullopt;
        for (const EntityDescription* e : entities)
            if (!saved->first->isKindOfEntity(*e->relationship(name)->destination)) return std::nullopt;
        parameters.push_back({Value(saved->second), AttributeType::Integer, nullptr});
        return std::string(op == Op::Equal ? "" : "NOT ") + "coalesce(" + column + " = ?, 0)";
    }

    // column (of type) against the term's constant, exactly.
    std::string test(const Predicate::Term& term, const std::string& column, AttributeType type) {
        using Op = Predicate::Term::Operator;
        const Value& constant = *term.rightConstant();
        Op op = term.comparisonOperator();
        if ((op == Op::Equal || op == Op::NotEqual) && !term.hasOptions()) {
            // Plain equality in SQL, where it means the same, so the column's index can serve.
            bool equal = op == Op::Equal;
            if (constant.isNull()) return "(" + column + (equal ? " IS NULL)" : " IS NOT NULL)");
            if ((type == AttributeType::String && constant.isString()) ||
                (type == AttributeType::Integer && constant.isInteger())) {
                parameters.push_back({constant, type, nullptr});
                return std::string(equal ? "" : "NOT ") + "coalesce(" + column + " = ?, 0)";
            }
        }
        terms.push_back(term);
        parameters.push_back({Value(), type, &terms.back()});
        return "trovex_test(?, " + std::to_string(static_cast<int>(type)) + ", " + column + ")";
    }

    std::optional<std::string> comparison(const Predicate::Term& term) {
        using Modifier = Predicate::Term::Modifier;
        if (!term.rightConstant()) return std::nullopt;
        std::vector<std::string> path = term.leftKeyPath();
        std::string column;
        AttributeType type;
        if (term.modifier() == Modifier::Direct) {
            if (path.size() == 2 && path[1] == "@count") {
                // The size of the object's list.
                ToMany many;
                if (!toMany(path[0], many)) return std::nullopt;
                return test(term, "(SELECT count(*)" + many.from + " WHERE " + many.where + ")",
                            AttributeType::Integer);
            }
            if (path.size() == 1 && term.rightConstant()->isNull() && !term.hasOptions()) {
                // A to-one relationship against nil: its key column is empty.
                using Op = Predicate::Term::Operator;
                Op op = term.comparisonOperator();
                if ((op == Op::Equal || op == Op::NotEqual) && toOneColumn(path[0], column))
                    return "(" + column + (op == Op::Equal ? " IS NULL)" : " IS NOT NULL)");
            }
            if (path.size() == 1 && term.rightConstant()->isObject() && !term.hasOptions())
                if (std::optional<std::string> clause = toOneIsObject(term, path[0])) return clause;
            if (!resolve(path, column, type)) return std::nullopt;
            return test(term, column, type);
        }
        // ANY/ALL/NONE over the values of one attribute of a to-many relationship's destinations; a null value
        // is no element of that list.
        ToMany many;
        if (path.size() != 2 || !toMany(path[0], many) ||
            !attributeColumn(many.destinations, many.alias, path[1], column, type)) {
            return std::nullopt;
        }
        std::string elements = "SELECT 1" + many.from + " WHERE " + many.where + " AND " + column + " IS NOT NULL AND ";
        std::string clause = test(term, column, type);
        switch (term.modifier()) {
            case Modifier::Any: return "EXISTS (" + elements + "(" + clause + "))";
            case Modifier::All: return "NOT EXISTS (" + elements + "NOT (" + clause + "))";
            case Modifier::None: return "NOT EXISTS (" + elements + "(" + clause + "))";
            case Modifier::Direct: break;
        }
        return std::nullopt;
    }

    std::optional<std::string> translate(const Predicate::Term& term, bool exact) {
        using Kind = Predicate::Term::Kind;
        size_t mark = parameters.size();
        auto undo = [&] {
            parameters.resize(mark);
            return std::nullopt;
        };
        switch (term.kind()) {
            case Kind::True: return std::string("1");
            case Kind::False: return std::string("0");
            case Kind::Comparison: {
                auto out = comparison(term);
                if (!out) return undo();
                return out;
            }
            case Kind::Not: {
                auto sub = term.subterms();
                auto inner = translate(sub.front(), true);
                if (!inner) return undo();
                return "NOT (" + *inner + ")";
            }
            case Kind::And:
            case Kind::Or: {
                bool isAnd = term.kind() == Kind::And;
                auto sub = term.subterms();
                if (sub.empty()) return std::string(isAnd ? "1" : "0");
                std::string out;
                bool left = false;
                for (const Predicate::Term& t : sub) {
                    size_t before = parameters.size();
                    auto part = translate(t, exact);
                    if (!part) {
                        if (isAnd && !exact) {
                            parameters.resize(before);
                            left = true;
                            continue;  // a superset may leave it to memory
                        }
                        return undo();
                    }
                    if (!out.empty()) out += isAnd ? " AND " : " OR ";
                    out += "(" + *part + ")";
                }
                if (out.empty()) return undo();
                dropped = dropped || left;
                return out;
            }
        }
        return undo();
    }

    // The ORDER BY term of a descriptor, when SQL orders its values as the descriptor orders them in memory.
    std::optional<std::string> orderTerm(const SortDescriptor& d) {
        using Kind = SortDescriptor::Kind;
        if (d.kind() == Kind::Function) return std::nullopt;
        std::vector<std::string> path;
        std::string_view key = d.key();
        while (true) {
            size_t dot = key.find('.');
            path.emplace_back(key.substr(0, dot));
            if (dot == std::string_view::npos) break;
            key.remove_prefix(dot + 1);
        }
        std::string column;
        AttributeType type;
        if (!resolve(path, column, type)) return std::nullopt;
        // Null first in both orders, as compareDefault has it: SQLite puts NULL first too.
        std::string expression;
        switch (type) {
            case AttributeType::Integer: expression = column; break;
            case AttributeType::Boolean: expression = "(" + column + " <> 0)"; break;
            case AttributeType::Double:
            case AttributeType::Date: expression = "trovex_sort_number(" + column + ")"; break;
            case AttributeType::String: {
                // The keyed kinds sort by each row's key (made once a row) rather than by a collation called at
                // every comparison; the same order.
                if (textSortKey(d.kind(), std::string_view())) {
                    expression = "trovex_text_key(" + std::to_string(static_cast<int>(d.kind())) + ", " + column + ")";
                    break;
                }
                const char* collation = "BINARY";  // code points, as compareDefault compares texts
                for (const TextCollation& c : kTextCollations) {
                    if (c.kind == d.kind()) collation = c.name;
                }
                expression = column + " COLLATE " + collation;
                break;
            }
            case AttributeType::Data: return std::nullopt;
        }
        return expression + (d.ascending() ? " ASC" : " DESC");
    }
};

bool SQLiteStore::readSelected(Narrowing& n, const std::vector<const EntityDescription*>& entities,
                               const std::string& where, const std::string& tail, size_t limit,
                               const std::function<void(Row&)>& sink, StoreError* error, bool keysOnly) {
    const Table& t = tables_[entityMaps_[entities.front()->entityIndex()].table];
    std::string sql = "SELECT t.\"_pk\", t.\"_entity\"";
    if (!keysOnly) {
        for (const auto& c : t.columns) sql += ", t." + sqlName(c.name);
    }
    sql += " FROM " + sqlName(t.name) + " AS t" + n.joins + " WHERE t.\"_entity\" IN (" + n.numbersOf(entities) +
           ") AND (" + where + ") " + tail;
    sqlite3_stmt* s = statement(sql, error);
    if (!s) return false;
    for (size_t i = 0; i < n.parameters.size(); ++i) {
        const Narrowing::Parameter& p = n.parameters[i];
        int index = static_cast<int>(i) + 1;
        if (p.term) {
            sqlite3_bind_pointer(s, index, const_cast<Predicate::Term*>(p.term), kTermPointer, nullptr);
        } else {
            bindValue(s, index, p.value, p.type);
        }
    }
    if (limit > 0) {
        sqlite3_bind_int64(s, static_cast<int>(n.parameters.size()) + 1,
                           static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)));
    }
    std::map<int64_t, const EntityDescription*> byNumber;
    for (const EntityDescription* e : entities) byNumber[entityMaps_[e->entityIndex()].number] = e;
    Row row;
    int rc;
    if (keysOnly) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            auto it = byNumber.find(sqlite3_column_int64(s, 1));
            if (it == byNumber.end()) continue;
            row.entity = it->second;
            row.primaryKey = sqlite3_column_int64(s, 0);
            sink(row);
        }
        sqlite3_reset(s);
    } else {
        rc = readSelectedRows(s, byNumber, entityMaps_, t, row, sink);
    }
    sqlite3_clear_bindings(s);  // no pointer into this call's terms stays behind
    if (rc != SQLITE_DONE) return fail(error, "Cannot read the " + t.name + " table");
    return true;
}

bool SQLiteStore::readRowsNarrowedBy(const std::vector<const EntityDescription*>& entities, const Predicate& predicate,
                                     const NarrowingRules& rules, bool& narrowed, const std::function<void(Row&)>& sink,
                                     StoreError* error, bool* exact) {
    narrowed = false;
    if (exact) *exact = false;
    if (entities.empty()) return true;
    Narrowing n{*this, rules, entities, {}, {}, {}, {}, false, 0};
    std::optional<std::string> where = n.translate(predicate.root(), false);
    if (!where) return true;
    narrowed = true;
    if (exact) *exact = !n.dropped;
    return readSelected(n, entities, *where, "ORDER BY t.\"_pk\"", 0, sink, error);
}

bool SQLiteStore::readRowsSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                                 const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                                 const NarrowingRules& rules, SortedRead& outcome,
                                 const std::function<void(Row&)>& sink, StoreError* error) {
    outcome = {};
    if (entities.empty() || sortDescriptors.empty()) return true;
    return readSorted(entities, predicate, sortDescriptors, limit, rules, outcome, sink, error, false);
}

bool SQLiteStore::readKeysSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                                 const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                                 const NarrowingRules& rules, SortedRead& outcome,
                                 const std::function<void(Row&)>& sink, StoreError* error) {
    outcome = {};
    if (entities.empty()) return true;
    return readSorted(entities, predicate, sortDescriptors, limit, rules, outcome, sink, error, true);
}

bool SQLiteStore::readSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                             const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                             const NarrowingRules& rules, SortedRead& outcome, const std::function<void(Row&)>& sink,
                             StoreError* error, bool keysOnly) {
    Narrowing n{*this, rules, entities, {}, {}, {}, {}, false, 0};
    std::string where = "1";
    if (predicate) {
        std::optional<std::string> translated = n.translate(predicate->root(), false);
        if (!translated) return true;
        where = std::move(*translated);
    }
    std::string order = "ORDER BY ";
    for (const SortDescriptor& d : sortDescriptors) {
        std::optional<std::string> term = n.orderTerm(d);
        if (!term) return true;
        order += *term + ", ";
    }
    // Equal keys keep the stable order of a fetch: saved objects by primary key.
    order += "t.\"_pk\"";
    bool exact = !n.dropped;
    bool limited = exact && limit > 0;
    if (limited) order += " LIMIT ?";
    unorderedSortKey_ = false;
    if (!readSelected(n, entities, where, order, limited ? limit : 0, sink, error, keysOnly)) return false;
    outcome.sorted = !unorderedSortKey_;
    outcome.exact = exact;
    outcome.limited = limited;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

bool SQLiteStore::beginTransaction(StoreError* error) {
    if (!db_) return fail(error, "The store is closed");
    if (readOnly_) {
        setError(error,
                 StoreError(StoreError::ReadOnly, "The store at " + path_ + " is open read-only: " + readOnlyReason_));
        return false;
    }
    if (!fileIsStillThere(error)) return false;
    sqlite3_stmt* s = statement("BEGIN IMMEDIATE", error);
    return s && step(s, error, "Cannot start a transaction");
}

bool SQLiteStore::commitTransaction(StoreError* error) {
    sqlite3_stmt* s = statement("COMMIT", error);
    if (!s || !step(s, error, "Cannot commit the transaction")) return false;
    // Back to the usual cache, which lets go of the pages a large write kept (a failed commit keeps them for
    // the caller's rollback).
    if ((s = statement(kUsualPageCache, nullptr))) (void)step(s, nullptr, std::string());
    return true;
}

void SQLiteStore::rollbackTransaction() {
    if (db_ && !sqlite3_get_autocommit(db_)) exec("ROLLBACK", nullptr);
    if (db_) exec(kUsualPageCache, nullptr);
}

int64_t SQLiteStore::newPrimaryKey(const EntityDescription& entity) {
    return tables_[entityMaps_[entity.entityIndex()].table].nextKey++;
}

int SQLiteStore::bindRow(sqlite3_stmt* s, const std::vector<Value>& values, const std::vector<int64_t>& toOneKeys,
                         const EntityMap& map, int parameter) const {
    const Table& t = tables_[map.table];
    for (size_t i = 0; i < map.attributeColumn.size(); ++i) {
        int c = map.attributeColumn[i];
        if (c >= 0) bindValue(s, parameter++, values[i], t.columns[c].type);
    }
    for (size_t i = 0; i < map.relationshipColumn.size(); ++i) {
        if (map.relationshipColumn[i] < 0) continue;
        if (toOneKeys[i] > 0) {
            sqlite3_bind_int64(s, parameter++, toOneKeys[i]);
        } else {
            sqlite3_bind_null(s, parameter++);
        }
    }
    return parameter;
}

std::string SQLiteStore::multiRowInsert(const std::string& verb, const std::string& columns, size_t columnCount,
                                        size_t rows) {
    std::string one = "(" + placeholders(columnCount) + ")";
    std::string sql = verb + " (" + columns + ") VALUES ";
    sql.reserve(sql.size() + rows * (one.size() + 2));
    for (size_t i = 0; i < rows; ++i) {
        if (i) sql += ", ";
        sql += one;
    }
    return sql;
}

size_t SQLiteStore::rowsPerStatement(size_t parameters) const {
    // Several rows to a statement save SQLite a statement run per row; beyond a few dozen nothing more is won.
    constexpr size_t kRows = 32;
    size_t limit = static_cast<size_t>(std::max(1, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    return std::max<size_t>(1, std::min(kRows, limit / std::max<size_t>(1, parameters)));
}

int SQLiteStore::bindTableRow(sqlite3_stmt* s, const RowToInsert& row, const Table& t, int parameter) const {
    // The statement's bindings were cleared: NULL needs no call.
    const EntityMap& map = entityMaps_[row.entity->entityIndex()];
    sqlite3_bind_int64(s, parameter++, row.primaryKey);
    sqlite3_bind_int64(s, parameter++, map.number);
    for (int c : t.namedColumns) {
        int slot = map.columnSlot[static_cast<size_t>(c)];
        if (slot >= 0) {
            const Value& v = (*row.values)[static_cast<size_t>(slot)];
            if (!v.isNull()) bindValue(s, parameter, v, t.columns[static_cast<size_t>(c)].type);
        } else if (slot <= -2 && row.toOneKeys[-2 - slot] > 0) {
            sqlite3_bind_int64(s, parameter, row.toOneKeys[-2 - slot]);
        }
        ++parameter;
    }
    return parameter;
}

void SQLiteStore::nameColumnsSetBy(Table& t, const RowToInsert* rows, size_t count) {
    bool grew = false;
    if (t.columnNamed.empty()) {
        t.columnNamed.assign(t.columns.size(), false);
        // A column left out takes its declared default, not NULL: those are always named. The store's own
        // tables declare none; one that cannot be read names every column.
        StoreError ignored;
        sqlite3_stmt* s =
            statement("SELECT \"name\" FROM pragma_table_info(?) WHERE \"dflt_value\" IS NOT NULL", &ignored);
        bool read = s != nullptr;
        if (read) {
            sqlite3_bind_text(s, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                      static_cast<size_t>(sqlite3_column_bytes(s, 0)));
                for (size_t c = 0; c < t.columns.size(); ++c) {
                    // SQLite's own comparison of column names.
                    if (t.columns[c].name.size() == name.size() &&
                        sqlite3_strnicmp(t.columns[c].name.c_str(), name.data(), static_cast<int>(name.size())) == 0)
                        t.columnNamed[c] = true;
                }
            }
            read = rc == SQLITE_DONE;
            sqlite3_reset(s);
        }
        if (!read) t.columnNamed.assign(t.columns.size(), true);
        grew = true;
    }
    for (size_t i = 0; i < count; ++i) {
        const RowToInsert& row = rows[i];
        const EntityMap& map = entityMaps_[row.entity->entityIndex()];
        for (size_t slot = 0; slot < map.attributeColumn.size(); ++slot) {
            int c = map.attributeColumn[slot];
            if (c >= 0 && !t.columnNamed[static_cast<size_t>(c)] && !(*row.values)[slot].isNull()) {
                t.columnNamed[static_cast<size_t>(c)] = true;
                grew = true;
            }
        }
        for (size_t slot = 0; slot < map.relationshipColumn.size(); ++slot) {
            int c = map.relationshipColumn[slot];
            if (c >= 0 && !t.columnNamed[static_cast<size_t>(c)] && row.toOneKeys[slot] > 0) {
                t.columnNamed[static_cast<size_t>(c)] = true;
                grew = true;
            }
        }
    }
    if (!grew) return;
    t.namedColumns.clear();
    for (size_t c = 0; c < t.columns.size(); ++c) {
        if (t.columnNamed[c]) t.namedColumns.push_back(static_cast<int>(c));
    }
    sqlite3_finalize(t.insertOneStatement);
    sqlite3_finalize(t.insertBatchStatement);
    t.insertOneStatement = t.insertBatchStatement = nullptr;
}

bool SQLiteStore::insertRows(const std::vector<RowToInsert>& given, StoreError* error) {
    if (given.size() >= kLargeWriteRows) {
        sqlite3_stmt* s = statement(kLargeWritePageCache, error);
        if (!s || !step(s, error, "Cannot prepare a large write")) return false;
    }
    // Grouped by table (in their order within each), so that the rows of objects made one after the other
    // (a movie, its credits, its discs) still go several to a statement.
    auto tableOf = [&](const RowToInsert& r) { return entityMaps_[r.entity->entityIndex()].table; };
    std::vector<RowToInsert> rows(given);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const RowToInsert& a, const RowToInsert& b) { return tableOf(a) < tableOf(b); });
    size_t next = 0;
    while (next < rows.size()) {
        // The run of rows of one table from next on.
        size_t tableIndex = tableOf(rows[next]);
        size_t end = next + 1;
        while (end < rows.size() && tableOf(rows[end]) == tableIndex) ++end;
        Table& t = tables_[tableIndex];
        nameColumnsSetBy(t, rows.data() + next, end - next);
        size_t columns = 2 + t.namedColumns.size();
        // The statement in slot, made for n rows when it is not there yet.
        auto prepared = [&](sqlite3_stmt*& slot, size_t n) {
            if (slot) return cached(slot, std::string(), error);
            std::string names = "\"_pk\", \"_entity\"";
            for (int c : t.namedColumns) names += ", " + sqlName(t.columns[static_cast<size_t>(c)].name);
            // OR FAIL: a failing row stops the statement without undoing its earlier rows, so SQLite keeps no
            // statement journal (a file, once large); the caller rolls the whole transaction back anyway.
            return cached(slot, multiRowInsert("INSERT OR FAIL INTO " + sqlName(t.name), names, columns, n), error);
        };
        if (!t.insertBatchStatement) t.batchRows = rowsPerStatement(columns);
        while (t.batchRows > 1 && end - next >= t.batchRows) {
            sqlite3_stmt* s = prepared(t.insertBatchStatement, t.batchRows);
            if (!s) return false;
            sqlite3_clear_bindings(s);
            int parameter = 1;
            for (size_t i = 0; i < t.batchRows; ++i) parameter = bindTableRow(s, rows[next + i], t, parameter);
            if (!step(s, error, "Cannot insert ", t.name, " rows")) return false;
            next += t.batchRows;
        }
        for (; next < end; ++next) {
            sqlite3_stmt* s = prepared(t.insertOneStatement, 1);
            if (!s) return false;
            sqlite3_clear_bindings(s);
            bindTableRow(s, rows[next], t, 1);
            if (!step(s, error, "Cannot insert a ", rows[next].entity->name(), " row")) return false;
        }
    }
    return true;
}

bool SQLiteStore::updateRow(const EntityDescription& entity, int64_t primaryKey, const std::vector<Value>& values,
                            const std::vector<int64_t>& toOneKeys, StoreError* error) {
    EntityMap& map = entityMaps_[entity.entityIndex()];
    if (map.updateSQL.empty()) return true;
    sqlite3_stmt* s = cached(map.updateStatement, map.updateSQL, error);
    if (!s) return false;
    int next = bindRow(s, values, toOneKeys, map, 1);
    sqlite3_bind_int64(s, next, primaryKey);
    return step(s, error, "Cannot update a ", entity.name(), " row");
}

bool SQLiteStore::updateColumns(const EntityDescription& entity, int64_t primaryKey, const std::vector<Value>& values,
                                const std::vector<int64_t>& toOneKeys, const ColumnsToWrite& columns,
                                StoreError* error) {
    EntityMap& map = entityMaps_[entity.entityIndex()];
    const Table& t = tables_[map.table];
    std::vector<int> named;
    named.reserve(columns.attributes.size() + columns.toOnes.size());
    for (size_t slot : columns.attributes) {
        if (int c = map.attributeColumn[slot]; c >= 0) named.push_back(c);
    }
    for (size_t slot : columns.toOnes) {
        if (int c = map.relationshipColumn[slot]; c >= 0) named.push_back(c);
    }
    if (named.empty()) return true;
    auto found = map.columnUpdates.find(named);
    sqlite3_stmt* s = nullptr;
    if (found != map.columnUpdates.end()) {
        s = cached(found->second, std::string(), error);
    } else {
        // The sets of columns one program changes are few; should they grow without end, start over.
        constexpr size_t kMostKept = 64;
        if (map.columnUpdates.size() >= kMostKept) {
            for (auto& [kept, statement] : map.columnUpdates) sqlite3_finalize(statement);
            map.columnUpdates.clear();
        }
        std::string sets;
        for (int c : named) {
            if (!sets.empty()) sets += ", ";
            sets += sqlName(t.columns[static_cast<size_t>(c)].name) + " = ?";
        }
        sqlite3_stmt* made = nullptr;
        s = cached(made, "UPDATE " + sqlName(t.name) + " SET " + sets + " WHERE \"_pk\" = ?", error);
        if (s) map.columnUpdates.emplace(named, s);
    }
    if (!s) return false;
    int parameter = 1;
    for (size_t slot : columns.attributes) {
        if (int c = map.attributeColumn[slot]; c >= 0)
            bindValue(s, parameter++, values[slot], t.columns[static_cast<size_t>(c)].type);
    }
    for (size_t slot : columns.toOnes) {
        if (map.relationshipColumn[slot] < 0) continue;
        if (toOneKeys[slot] > 0) {
            sqlite3_bind_int64(s, parameter++, toOneKeys[slot]);
        } else {
            sqlite3_bind_null(s, parameter++);
        }
    }
    sqlite3_bind_int64(s, parameter, primaryKey);
    return step(s, error, "Cannot update a ", entity.name(), " row");
}

bool SQLiteStore::deleteRow(const EntityDescription& entity, int64_t primaryKey, StoreError* error) {
    const Table& t = tables_[entityMaps_[entity.entityIndex()].table];
    sqlite3_stmt* s = statement("DELETE FROM " + sqlName(t.name) + " WHERE \"_pk\" = ?", error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, primaryKey);
    return step(s, error, "Cannot delete a " + entity.name() + " row");
}

bool SQLiteStore::replaceLinks(const RelationshipDescription& rel, int64_t sourceKey,
                               const std::vector<int64_t>& destinationKeys, StoreError* error) {
    auto it = linkTableByRelationship_.find(&rel);
    if (it == linkTableByRelationship_.end()) return true;
    LinkTable& link = linkTables_[it->second];
    if (link.owner != &rel) return true;
    sqlite3_stmt* s = cached(link.deleteSourceStatement, link.deleteSourceSQL, error);
    if (!s) return false;
    sqlite3_bind_int64(s, 1, sourceKey);
    if (!step(s, error, "Cannot write ", link.name)) return false;
    std::vector<std::pair<int64_t, int64_t>> links;
    links.reserve(destinationKeys.size());
    for (int64_t key : destinationKeys) links.emplace_back(sourceKey, key);
    return insertLinks(rel, links, error);
}

bool SQLiteStore::insertLinks(const RelationshipDescription& rel, const std::vector<std::pair<int64_t, int64_t>>& links,
                              StoreError* error) {
    auto it = linkTableByRelationship_.find(&rel);
    if (it == linkTableByRelationship_.end()) return true;
    LinkTable& link = linkTables_[it->second];
    if (link.owner != &rel) return true;
    size_t batch = rowsPerStatement(2);
    auto prepared = [&](sqlite3_stmt*& slot, size_t n) {
        if (slot) return cached(slot, std::string(), error);
        return cached(
            slot, multiRowInsert("INSERT OR IGNORE INTO " + sqlName(link.name), "\"source\", \"destination\"", 2, n),
            error);
    };
    size_t next = 0;
    while (batch > 1 && links.size() - next >= batch) {
        sqlite3_stmt* s = prepared(link.insertBatchStatement, batch);
        if (!s) return false;
        int parameter = 1;
        for (size_t i = 0; i < batch; ++i) {
            sqlite3_bind_int64(s, parameter++, links[next + i].first);
            sqlite3_bind_int64(s, parameter++, links[next + i].second);
        }
        if (!step(s, error, "Cannot write ", link.name)) return false;
        next += batch;
    }
    for (; next < links.size(); ++next) {
        sqlite3_stmt* s = prepared(link.insertStatement, 1);
        if (!s) return false;
        sqlite3_bind_int64(s, 1, links[next].first);
        sqlite3_bind_int64(s, 2, links[next].second);
        if (!step(s, error, "Cannot write ", link.name)) return false;
    }
    return true;
}

bool SQLiteStore::deleteLinksOf(const EntityDescription& entity, int64_t primaryKey, StoreError* error) {
    for (const LinkTable& l : linkTables_) {
        for (int side = 0; side < 2; ++side) {
            const EntityDescription* holder = side == 0 ? l.owner->entity : l.owner->destination;
            if (!entity.isKindOfEntity(*holder)) continue;
            sqlite3_stmt* s = statement(
                "DELETE FROM " + sqlName(l.name) + (side == 0 ? " WHERE \"source\" = ?" : " WHERE \"destination\" = ?"),
                error);
            if (!s) return false;
            sqlite3_bind_int64(s, 1, primaryKey);
            if (!step(s, error, "Cannot write " + l.name)) return false;
        }
    }
    return true;
}

}  // namespace trovex::platform
