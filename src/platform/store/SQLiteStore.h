#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/Value.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/StoreError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace trovex::platform {

// Whether opening a store may make a new one.
enum class StoreCreation {
    Never,      // the path must hold a store already
    IfMissing,  // when nothing is at the path, a new, empty store is made there; a file there is never replaced
};

// A run of rows in key order: those with a key above afterKey and (when throughKey is not 0) not above throughKey,
// at most limit of them (0: all). Reading a large table run by run lets the reader do other work in between.
struct StoreKeyRange {
    int64_t afterKey = 0;
    size_t limit = 0;
    int64_t throughKey = 0;
};

// The SQLite file behind one or more contexts.
//
// Layout: one table per entity hierarchy, named after the root entity, with "_pk" (integer primary key),
// "_entity" (the concrete entity's number), one typed column per stored attribute of any entity of the
// hierarchy (named after the attribute; "<name>_<type>" when two entities declare one name with different
// types) and one key column "_to_<relationship>" per to-one relationship. Many-to-many relationships and
// to-many relationships without a to-one inverse live in link tables "_link_<Entity>_<relationship>"
// (source, destination). "_metadata" holds the model version and the store identifier, "_entities" the entity
// numbers, and each keyed text table the model declares ("_..."), key and text. Indexes cover the entity column,
// every key column and both link columns. The journal is WAL.
//
// Values only ever reach SQL as bound parameters; table and column names come from the model and are quoted.
// Every value reads back as it was written: a double whose REAL column would lose it (-0.0, NaN) is kept as
// its eight bytes, and empty data stays empty data, not NULL.
//
// One store object per file: while it is open, no other store object (of this process or another) opens the
// same file, so primary keys counted here are never handed out twice. Contexts share the store through one
// coordinator instead.
//
// Thread use: every call must be made holding mutex(), so several contexts can share one store.
class SQLiteStore {
public:
    // Opens the store at path. A file that is there must be a store of this model; it is checked before
    // anything is written to it, so a refused file is left as it was. An empty or cut-short file is refused
    // like any other that is not a store. Errors (in error.code):
    // - NoStoreFile: nothing at path, and creation is Never;
    // - NotAStore: the file is not a store of this model (or not a regular file, or empty);
    // - ModelVersionMismatch: a store of another model version (the stored version in error.storeVersion; see
    //   modelVersionOfStoreAt to ask before opening);
    // - InUse: another store object, of this process or another, has the file open;
    // - SQLite: the file could not be made or read.
    // A store whose file or folder this process cannot write opens read-only (see isReadOnly): it is read through
    // SQLite's immutable open, which makes no side files, and every write fails with ReadOnly.
    static std::shared_ptr<SQLiteStore> open(const std::string& path, std::shared_ptr<const ManagedObjectModel> model,
                                             StoreCreation creation, StoreError* error = nullptr);
    // Opens an existing store (creation Never).
    static std::shared_ptr<SQLiteStore> open(const std::string& path, std::shared_ptr<const ManagedObjectModel> model,
                                             StoreError* error = nullptr) {
        return open(path, std::move(model), StoreCreation::Never, error);
    }
    // A store over the file of this open store, through a connection of its own, so that a thread that reads much
    // (an export) does not wait for the other threads' reads on this store's connection. It answers what this store
    // has committed at each of its reads, writes nothing (every write fails with ReadOnly), keeps no answer from one
    // read to the next (its commit count never moves, so nothing may keep an answer of it by that count) and holds no
    // claim on the file. Close it before this store closes, so that this one is the last to leave the file.
    [[nodiscard]] std::shared_ptr<SQLiteStore> openReader(StoreError* error = nullptr) const;
    // Opens an existing store read-only, whether or not it could be written.
    static std::shared_ptr<SQLiteStore> openReadOnly(const std::string& path,
                                                     std::shared_ptr<const ManagedObjectModel> model,
                                                     StoreError* error = nullptr);
    // The model version recorded in the store at path; nullopt (with error) when it cannot be read. Writes
    // nothing, not even side files beside the store.
    [[nodiscard]] static std::optional<int64_t> modelVersionOfStoreAt(const std::string& path,
                                                                      StoreError* error = nullptr);
    // The model of a store version; null for a version that cannot be read.
    using ModelForVersion = std::function<std::shared_ptr<const ManagedObjectModel>(int64_t version)>;
    // Whether the closed store file at path is sound: SQLite's full integrity check finds nothing wrong, and it
    // opens under the model of the version it records (when modelForVersion is given). False with the reason
    // otherwise (NotAStore for damage, ModelVersionMismatch for a version without a model). Writes nothing.
    [[nodiscard]] static bool checkStoreAt(const std::string& path, const ModelForVersion& modelForVersion,
                                           StoreError* error = nullptr);
    // Whether a store at path could be written by this process: its file (when there is one) and its folder.
    // False with the system's reason otherwise.
    [[nodiscard]] static bool canWriteStoreAt(const std::string& path, std::string* reason = nullptr);
    // Whether a store object, of this process or another, has the file at path open.
    static bool isInUse(const std::string& path);
    // Every file that belongs to the store at path: the database and the side files SQLite may keep beside it
    // (whether they exist now or not). Copying or moving these by hand while the store is open is unsafe: use
    // copyTo.
    static std::vector<std::string> filesOfStoreAt(const std::string& path);
    // Removes those files of the closed store at path; what is not there is passed over.
    static void removeFilesOfStoreAt(const std::string& path);
    // How many rows a whole read in a text's order reads in one run (0: the usual number), so that a test's few
    // rows span several runs.
    static void setTextOrderRunRowsForTesting(size_t rows);
    // Called before each statement of the step that brings an opened store's indexes to those this version keeps;
    // returning false fails the step there, as a failed statement would (an empty function: no call).
    static void setIndexStepHookForTesting(std::function<bool(const std::string& sql)> hook);
    // The indexes this version keeps in a store, by name.
    std::vector<std::string> keptIndexNames() const;

    // What SQLite plans for each statement the store runs on its connection while work runs, for tests that
    // guard the look-ups' indexes: each statement's text and its EXPLAIN QUERY PLAN lines, in the order first run.
    struct StatementPlan {
        std::string sql;
        std::vector<std::string> plan;
    };
    std::vector<StatementPlan> plansOf(const std::function<void()>& work);

    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    // The path the store was opened at.
    const std::string& path() const { return path_; }
    const ManagedObjectModel& model() const { return *model_; }
    int64_t modelVersion() const { return model_->version(); }
    // A UUID made when the store was created; part of object URIs.
    const std::string& identifier() const { return identifier_; }
    // Made anew with every commit and stored with it: a file with this identifier and this mark holds what this
    // store's last commit wrote. 0 while the store has not committed since a version that kept none.
    int32_t commitMark() const { return commitMark_; }
    std::recursive_mutex& mutex() const { return mutex_; }
    // Closes the database and lets other openers have the file; later calls fail.
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // Whether the store was opened read-only, and why ("" when it was not).
    bool isReadOnly() const { return readOnly_; }
    const std::string& readOnlyReason() const { return readOnlyReason_; }
    // How many write transactions were committed since the store opened, counted from a start of the store's own:
    // what was read of the saved rows still stands while this has not changed. No two stores of the process share
    // a value, so a reader that kept a closed store's address and count cannot take a new store opened at that
    // address for it.
    uint64_t commitCount() const { return commits_.load(std::memory_order_acquire); }
    // The keys, ascending, of the rows of the entity's table (its whole hierarchy) that the commits after the count
    // commits (a commitCount() seen earlier) inserted, changed or deleted: an answer kept from a read at that count
    // stands for the store now once those rows alone are read again. Nullopt when this store cannot tell: the count
    // is from before the last few commits or of another store, or a commit wrote too many of the table's rows for
    // reading them one by one to pay. Links are not counted: an answer that follows them cannot use this.
    std::optional<std::vector<int64_t>> rowsWrittenSince(uint64_t commits, const EntityDescription& entity) const;

    // How many checkpoints that copied pages the log has had off the committing thread (the log is copied back
    // into the file by a thread of its own once a commit leaves it long).
    uint64_t backgroundCheckpoints() const;

    // Writes a consistent copy of the store's committed state to a new file at path, while the store stays open
    // and in use. Nothing may be at path yet (FileExists); the copy is a store of its own, complete in that one
    // file, and is removed again when the copy fails.
    [[nodiscard]] bool copyTo(const std::string& path, StoreError* error = nullptr);
    // Goes on with the store file at path, a copy of this store's committed state that copyTo wrote (its identifier
    // is this store's): from now on every read and write of this object is made there, and what the contexts hold
    // (objects, unsaved changes, keys handed out) stays valid. The file it leaves is let go without a write: no
    // checkpoint, its log left beside it, so a file that was moved, filled or replaced at the old place is never
    // touched. A store opened read-only writes its new file, unless that cannot be written either. False with the
    // reason when the copy cannot be opened or is not one of this store; the store then stays on its old file.
    [[nodiscard]] bool continueAt(const std::string& path, StoreError* error = nullptr);
    // Whether the file at the store's path is this store: the one it opened, or one that holds exactly what its last
    // commit wrote (its disk taken away and put back, mounted anew), which it then goes on with, as before a write.
    // False with the reason when it is another file, none, or cannot be opened.
    [[nodiscard]] bool holdsFileAtItsPath(StoreError* error = nullptr);

    // ---- Keyed texts ----
    // The tables of texts by key the model declares (ManagedObjectModel::addKeyedTextTable): not part of any
    // entity, so a reader of the store that does not know them passes them over. Each call takes the store's mutex
    // and writes in a transaction of its own.
    // The text kept under key; nullopt when there is none, or (with error) when it cannot be read.
    [[nodiscard]] std::optional<std::string> keyedText(const std::string& table, const std::string& key,
                                                       StoreError* error = nullptr);
    // Every key with its text, in key order; empty (with error) when they cannot be read.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> keyedTexts(const std::string& table,
                                                                              StoreError* error = nullptr);
    // Keeps text under key, replacing what was there; nullopt removes the key.
    [[nodiscard]] bool setKeyedText(const std::string& table, const std::string& key,
                                    const std::optional<std::string>& text, StoreError* error = nullptr);
    // Keeps each text under its key, replacing what was there, all in one transaction: all of them or none.
    [[nodiscard]] bool setKeyedTexts(const std::string& table,
                                     const std::vector<std::pair<std::string, std::string>>& texts,
                                     StoreError* error = nullptr);

    // ---- Reading ----
    // One row: attribute values by slot (transient slots null) and, per relationship slot, the destination's
    // primary key of a to-one relationship (0: none).
    struct Row {
        const EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
        std::vector<Value> values;
        std::vector<int64_t> toOneKeys;
    };
    // Reads, in one scan in primary-key order, every row of the given entities (all of one hierarchy).
    // The row passed to sink may be moved from.
    [[nodiscard]] bool readRows(const std::vector<const EntityDescription*>& entities,
                                const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // Reads the rows of the given primary keys of one entity hierarchy (in no particular order); keys without
    // a row are left out.
    [[nodiscard]] bool readRowsWithKeys(const EntityDescription& entity, const std::vector<int64_t>& keys,
                                        const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // How many rows of the entity and its sub-entities have a key from firstKey through lastKey, counted no further
    // than atMost + 1 (more than atMost is all it then says): a table holding several kinds counts them in its
    // entity index, without walking the other kinds' rows in between.
    [[nodiscard]] std::optional<size_t> countRowsInKeyRange(const EntityDescription& entity, int64_t firstKey,
                                                            int64_t lastKey, size_t atMost,
                                                            StoreError* error = nullptr);
    // The number of rows of the given entities (all of one hierarchy); nullopt (with error) when it cannot be read.
    [[nodiscard]] std::optional<int64_t> countRows(const std::vector<const EntityDescription*>& entities,
                                                   StoreError* error = nullptr);
    // Reads the rows of rel's entity (and its sub-entities) whose to-one rel names the object with key
    // destinationKey, in primary-key order (one look-up through the key column's index).
    [[nodiscard]] bool readRowsPointingTo(const RelationshipDescription& rel, int64_t destinationKey,
                                          const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // What a narrowed read may rely on. plainKey tells whether every object of an entity (and its sub-entities)
    // answers key with its stored value (no computed accessor in the way); followToOne whether key paths may go
    // along relationships (their destinations' stored rows standing for what the caller holds): to-one ones,
    // and one to-many relationship for ANY/ALL/NONE and @count.
    struct NarrowingRules {
        std::function<bool(const EntityDescription&, std::string_view)> plainKey;
        bool followToOne = false;
        // The entity and key of an object constant whose saved row stands for it (nullopt: compare in memory).
        std::function<std::optional<std::pair<const EntityDescription*, int64_t>>(const Value&)> savedObject;
    };
    // Reads, in primary-key order, the rows of the given entities (all of one hierarchy) that can satisfy
    // predicate as far as SQL can tell: the comparisons it can decide (on stored attributes of the first entity,
    // and of to-one destinations when the rules allow) narrow the scan; everything else is left to the caller,
    // who evaluates the whole predicate in memory on what comes back. narrowed tells whether any part of the
    // predicate narrowed it; when none did, nothing is read. exact (when given) tells whether the WHERE clause
    // held exactly the rows that satisfy the predicate.
    [[nodiscard]] bool readRowsNarrowedBy(const std::vector<const EntityDescription*>& entities,
                                          const Predicate& predicate, const NarrowingRules& rules, bool& narrowed,
                                          const std::function<void(Row&)>& sink, StoreError* error = nullptr,
                                          bool* exact = nullptr);
    // What a sorted read did. sorted: SQL ordered the rows as the descriptors order the objects in memory, then
    // by primary key (when false, what was handed over is in no useful order). exact: the WHERE clause held
    // exactly the rows that satisfy the predicate (otherwise a superset). limited: at most the limit asked for
    // was read (only when exact).
    struct SortedRead {
        bool sorted = false;
        bool exact = false;
        bool limited = false;
    };
    // Reads the rows of the given entities (all of one hierarchy) that can satisfy predicate (null: every row),
    // as readRowsNarrowedBy, ordered by the sort descriptors and then by primary key, the first limit of them
    // (0: all) when the WHERE clause is exact. Only a descriptor whose SQL order is the in-memory order is taken:
    // a stored integer, boolean, double or date attribute (as numbers), or a text attribute compared by code
    // point or through a collation that calls the in-memory comparison; along to-one relationships when the
    // rules allow. Nothing is read when a descriptor cannot be taken or no part of the predicate narrows.
    [[nodiscard]] bool readRowsSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                                      const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                                      const NarrowingRules& rules, SortedRead& outcome,
                                      const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // Text attributes of the rows a keys read steps, handed to sink row by row with the row's key ("" for none,
    // nullopt for a value that is not a text). Only a read that steps the rows unordered to sort them itself (a
    // whole read in a keyed text order) hands them; any other answer hands none.
    struct SavedTexts {
        std::vector<const AttributeDescription*> attributes;
        FetchRequest::SavedTextsSink sink;
    };
    // As readRowsSorted, but the rows carry their entity and primary key only (no values), and without sort
    // descriptors the rows come in primary-key order (outcome.sorted then tells that order).
    [[nodiscard]] bool readKeysSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                                      const std::vector<SortDescriptor>& sortDescriptors, size_t limit,
                                      const NarrowingRules& rules, SortedRead& outcome,
                                      const std::function<void(Row&)>& sink, StoreError* error = nullptr,
                                      const SavedTexts* texts = nullptr);
    // Whether the to-one relationships keep their keys in one column of one table (the "_to_Movie" of casts,
    // crews, discs and links alike), so readRowsPointingToAnyOf can read their rows together.
    bool sharesKeyColumn(const RelationshipDescription& a, const RelationshipDescription& b) const;
    // readRowsPointingToAny for several to-one relationships that share their key column, in one read of each chunk
    // of keys instead of one per relationship (each of which passes over the others' rows): the rows of any of
    // them, each chunk's by destination key, then in primary-key order.
    [[nodiscard]] bool readRowsPointingToAnyOf(const std::vector<const RelationshipDescription*>& rels,
                                               const std::vector<int64_t>& destinationKeys,
                                               const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // readRowsWithKeys for the rows of one entity and its sub-entities (the destinations of a relationship), reading
    // only the columns they use; a key whose row is of another entity is left out (read it with readRowsWithKeys).
    [[nodiscard]] bool readFamilyRowsWithKeys(const EntityDescription& family, const std::vector<int64_t>& keys,
                                              const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // readRowsPointingTo for several destinations at once (in chunks of keys, each chunk's rows by destination key,
    // then in primary-key order).
    [[nodiscard]] bool readRowsPointingToAny(const RelationshipDescription& rel,
                                             const std::vector<int64_t>& destinationKeys,
                                             const std::function<void(Row&)>& sink, StoreError* error = nullptr);
    // The primary keys, ascending, of the rows of the relationship's table whose key column for it holds
    // destinationKey, whatever their entity: a read of that column's index alone. False, with nothing read, where
    // the relationship keeps no key column.
    [[nodiscard]] bool readKeysPointingTo(const RelationshipDescription& rel, int64_t destinationKey,
                                          const std::function<void(int64_t)>& sink, StoreError* error = nullptr);
    // The links of several objects of a link-table relationship: pairs (key on the relationship's own side, key of
    // the destination), each object's in the order they were written.
    [[nodiscard]] bool readLinksOfAny(const RelationshipDescription& rel, const std::vector<int64_t>& sourceKeys,
                                      const std::function<void(int64_t, int64_t)>& sink, StoreError* error = nullptr);
    // A few columns of every row of an entity and its sub-entities, in primary-key order, without the rest of
    // the row: the row's key, the stored values of the attributes and the keys of the to-one relationships named
    // (0: none), in the order named. What grouping many rows by a link or a value reads.
    struct Columns {
        int64_t primaryKey = 0;
        std::vector<Value> values;
        std::vector<int64_t> toOneKeys;
    };
    using KeyRange = StoreKeyRange;
    [[nodiscard]] bool readColumns(const EntityDescription& entity,
                                   const std::vector<const AttributeDescription*>& attributes,
                                   const std::vector<const RelationshipDescription*>& toOnes,
                                   const std::function<void(const Columns&)>& sink, StoreError* error = nullptr,
                                   KeyRange range = {});
    // Of every saved row of the entity's family whose to-one relationship is set: the destination's key and the
    // row's key, ordered by destination, then row. Answered from the key column's index and the entity column's,
    // without reading the rows themselves.
    [[nodiscard]] bool readSetToOneKeys(const EntityDescription& entity, const RelationshipDescription& toOne,
                                        const std::function<void(int64_t destination, int64_t key)>& sink,
                                        StoreError* error = nullptr);
    // How many rows readSetToOneKeys would give, counted from the same indexes; nullopt when the read fails.
    // The keys, ascending, of the saved rows of the entity's family whose to-one relationship names a row that is not
    // there (no row of the destination's family has that key): a link left dangling by a store written elsewhere.
    [[nodiscard]] bool readKeysWithMissingDestination(const EntityDescription& entity,
                                                      const RelationshipDescription& toOne,
                                                      const std::function<void(int64_t key)>& sink,
                                                      StoreError* error = nullptr);
    [[nodiscard]] std::optional<int64_t> countSetToOneKeys(const EntityDescription& entity,
                                                           const RelationshipDescription& toOne,
                                                           StoreError* error = nullptr);
    // How many rows readSetToOneKeys would give for each destination: (destination key, count) in destination order,
    // counted by the store from the same indexes without handing the rows.
    [[nodiscard]] bool countSetToOneKeysByDestination(
        const EntityDescription& entity, const RelationshipDescription& toOne,
        const std::function<void(int64_t destination, int64_t count)>& sink, StoreError* error = nullptr);
    // The highest value of an integer attribute among the rows of the entity's family that hold one (read as the
    // attribute's integer slot reads it); nullopt when none does. With an index of the kind and the value
    // (EntityDescription::indexAttributeByKind) a few steps down it per kind; else SQL's MAX over the kind's rows.
    [[nodiscard]] bool readHighestInteger(const EntityDescription& entity, const AttributeDescription& attribute,
                                          std::optional<int64_t>& highest, StoreError* error = nullptr);
    // The highest values of an integer attribute of toOne's destination among the rows of the entity's family
    // that name one holding a value, highest first: each with the row's key and the destination's key; at most
    // limit of them (0: all).
    struct HighestValue {
        int64_t key = 0;
        int64_t destinationKey = 0;
        int64_t value = 0;
    };
    [[nodiscard]] bool readHighestThrough(const EntityDescription& entity, const RelationshipDescription& toOne,
                                          const AttributeDescription& attribute, size_t limit,
                                          const std::function<void(const HighestValue&)>& sink,
                                          StoreError* error = nullptr);
    // How many statements were run so far (reads and writes through the statement cache); for tests and
    // measurements of how often the file is asked.
    uint64_t statementCount() const { return statementCount_; }
    // Reads the destination keys of one object's link-table relationship, in the order they were written.
    [[nodiscard]] bool readLinksOf(const RelationshipDescription& rel, int64_t sourceKey,
                                   const std::function<void(int64_t)>& sink, StoreError* error = nullptr);
    // Reads a link-table relationship: pairs (key on the relationship's own side, key of the destination).
    [[nodiscard]] bool readLinks(const RelationshipDescription& rel, const std::function<void(int64_t, int64_t)>& sink,
                                 StoreError* error = nullptr);
    // How many pairs readLinks would give; nullopt when the read fails.
    [[nodiscard]] std::optional<int64_t> countLinks(const RelationshipDescription& rel, StoreError* error = nullptr);
    // Whether writes of rel go to its link table (one side of a many-to-many pair owns the table).
    static bool ownsLinkTable(const RelationshipDescription& rel);

    // ---- Reading at one moment ----
    // Until endReading, every read sees the file as it was at the first of them, whatever other connections commit
    // meanwhile: what is read in several steps (rows, then their relationships) then fits together. False, with
    // nothing begun, on a closed store or inside a transaction. Hold mutex() across the reads on a shared store.
    [[nodiscard]] bool beginReading(StoreError* error = nullptr);
    void endReading();

    // ---- Rows many reads name again (a reader) ----
    // readFamilyRowsWithKeys keeps the rows it reads of these families (each with its sub-entities) and gives them
    // again without asking the file while no other connection has written to it: the people and pick-list entries
    // that every chunk of a long export names anew. At most kMostSharedRows rows are kept.
    void keepSharedRowsOf(std::vector<const EntityDescription*> families);
    static constexpr size_t kMostSharedRows = 8192;

    // ---- Writing (inside a transaction) ----
    [[nodiscard]] bool beginTransaction(StoreError* error = nullptr);
    [[nodiscard]] bool commitTransaction(StoreError* error = nullptr);
    void rollbackTransaction();
    // A new primary key of the entity's hierarchy; never handed out twice by this store object.
    int64_t newPrimaryKey(const EntityDescription& entity);
    // One row to insert: values by attribute slot and toOneKeys by relationship slot, as in Row. Both are read
    // in place and must stay as they are until insertRows returns.
    struct RowToInsert {
        const EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
        const std::vector<Value>* values = nullptr;
        const int64_t* toOneKeys = nullptr;
    };
    // Inserts rows table by table, each table's rows in the order given and several to a statement.
    [[nodiscard]] bool insertRows(const std::vector<RowToInsert>& rows, StoreError* error = nullptr);
    // While one of these is held, the pages a write of many rows brought into the page cache stay there after its
    // commit: the next write of a run of chunked saves finds the index pages it changes in memory instead of
    // reading each again. The cache goes back to its usual size once none is held. Taking and dropping one holds
    // mutex(); either may be done from any thread. A hold does not keep the store open or alive.
    class LargeWritesHold {
    public:
        LargeWritesHold() = default;
        explicit LargeWritesHold(std::shared_ptr<SQLiteStore> store);
        ~LargeWritesHold() { release(); }
        LargeWritesHold(LargeWritesHold&& other) noexcept : store_(std::exchange(other.store_, {})) {}
        LargeWritesHold& operator=(LargeWritesHold&& other) noexcept;
        LargeWritesHold(const LargeWritesHold&) = delete;
        LargeWritesHold& operator=(const LargeWritesHold&) = delete;
        void release();

    private:
        std::weak_ptr<SQLiteStore> store_;
    };
    // values by attribute slot and toOneKeys by relationship slot, as in Row.
    [[nodiscard]] bool updateRow(const EntityDescription& entity, int64_t primaryKey, const std::vector<Value>& values,
                                 const std::vector<int64_t>& toOneKeys, StoreError* error = nullptr);
    // The columns an update writes: attribute slots and to-one relationship slots. Slots
    // without a column (transient attributes, to-many relationships) are passed over.
    struct ColumnsToWrite {
        std::vector<size_t> attributes;
        std::vector<size_t> toOnes;
        bool empty() const { return attributes.empty() && toOnes.empty(); }
    };
    // The same for the named columns only; the others keep what the row holds. Nothing named: no write.
    [[nodiscard]] bool updateColumns(const EntityDescription& entity, int64_t primaryKey,
                                     const std::vector<Value>& values, const std::vector<int64_t>& toOneKeys,
                                     const ColumnsToWrite& columns, StoreError* error = nullptr);
    [[nodiscard]] bool deleteRow(const EntityDescription& entity, int64_t primaryKey, StoreError* error = nullptr);
    // Replaces every link of one source object (rel must own its link table).
    [[nodiscard]] bool replaceLinks(const RelationshipDescription& rel, int64_t sourceKey,
                                    const std::vector<int64_t>& destinationKeys, StoreError* error = nullptr);
    // Adds links (source, destination) in the order given, several to a statement (rel must own its link table;
    // a link that is there already stays as it is).
    [[nodiscard]] bool insertLinks(const RelationshipDescription& rel,
                                   const std::vector<std::pair<int64_t, int64_t>>& links, StoreError* error = nullptr);
    // Removes every link that names the object, on either side, in every link table of its entity.
    [[nodiscard]] bool deleteLinksOf(const EntityDescription& entity, int64_t primaryKey, StoreError* error = nullptr);

private:
    struct Column {
        std::string name;
        AttributeType type;
        bool indexed = false;      // an attribute of some entity stored here is looked up one value at a time
        bool kindIndexed = false;  // a to-one key asked through, or a value read, per kind of row: with "_entity"
        bool kindIndexInListing = false;  // that index is a listing index, which begins with "_entity" and this column
        bool keyIndexed = false;  // a to-one key whose rows are found by it: a to-many inverse, or from the destination
    };
    // An index of the kind and the columns some entity's rows are listed by (EntityDescription::indexListing).
    struct ListingIndex {
        std::string name;
        std::vector<int> columns;  // indexes into Table::columns, after "_entity"
    };
    // An index of a value column over the rows whose back key to one kind of owner is set: the highest value
    // an entity's rows reach through a one-to-one (readHighestThrough) is then a few steps down it.
    struct OwnedValueIndex {
        std::string name;
        int valueColumn;  // indexes into Table::columns
        int ownerColumn;
    };
    struct Table {
        std::string name;             // root entity name
        std::vector<Column> columns;  // after "_pk" and "_entity"
        std::vector<ListingIndex> listingIndexes;
        std::vector<OwnedValueIndex> ownedValueIndexes;
        size_t kinds = 1;  // how many entities keep their rows here
        int64_t nextKey = 1;
        // The columns the inserts name (indexes into columns, in table order): those any inserted row has set
        // so far, and those with a declared default. A column left out is stored as NULL, just as a NULL bound
        // to it would be, so what is stored is the same as with every column named; fewer named columns are
        // less for SQLite to copy per row. The set only grows, so its statements are made a few times at most.
        std::vector<int> namedColumns;
        std::vector<bool> columnNamed;  // by index into columns; empty until the first insert
        // Inserts naming namedColumns, one row and batchRows rows at a time (prepared on first use).
        size_t batchRows = 1;
        sqlite3_stmt* insertOneStatement = nullptr;
        sqlite3_stmt* insertBatchStatement = nullptr;
    };
    struct EntityMap {
        size_t table = 0;
        int64_t number = 0;                   // the "_entity" value
        std::vector<int> attributeColumn;     // per attribute slot: index in Table::columns, -1 when transient
        std::vector<int> relationshipColumn;  // per relationship slot: index in Table::columns, -1 when to-many
        // Per column of the table: the attribute slot it holds (>= 0), the relationship slot r as -2 - r, or -1
        // for a column of another entity.
        std::vector<int> columnSlot;
        std::string updateSQL;
        sqlite3_stmt* updateStatement = nullptr;  // prepared on first use
        // Updates of some columns, by the table columns they set (prepared on first use).
        std::map<std::vector<int>, sqlite3_stmt*> columnUpdates;
    };
    struct LinkTable {
        std::string name;
        const RelationshipDescription* owner = nullptr;  // the side whose objects are "source"
        std::string deleteSourceSQL;
        sqlite3_stmt* insertStatement = nullptr;  // prepared on first use
        sqlite3_stmt* insertBatchStatement = nullptr;
        sqlite3_stmt* deleteSourceStatement = nullptr;
    };

    struct Narrowing;  // a predicate's translation into a WHERE clause
    // A keys-only read in the order of one text column's sort keys, made and sorted here rather than by SQL (whose
    // sorter costs about as much again as the keys): the same order as "ORDER BY trovex_text_key(kind, column)
    // <direction>, t._pk".
    struct KeyedTextOrder {
        std::string column;
        SortDescriptor::Kind kind;
        bool ascending = true;
    };
    // Runs "SELECT <every column> FROM <table> AS t <joins> WHERE <entities> AND (where) <tail>" with n's
    // parameters (and limit, when not 0, bound after them for a "LIMIT ?" in tail), handing each row to sink.
    // With textOrder (keys only, no limit), the rows are read unordered and sorted as tail orders them.
    bool readSelected(Narrowing& n, const std::vector<const EntityDescription*>& entities, const std::string& where,
                      const std::string& tail, size_t limit, const std::function<void(Row&)>& sink, StoreError* error,
                      bool keysOnly = false, const KeyedTextOrder* textOrder = nullptr,
                      const SavedTexts* texts = nullptr);
    // Steps s (rows of "_pk", "_entity", the text and then texts' columns) to its end and hands the keys of the
    // entities' rows, sorted as order says, to done (not called when a step fails); answers the last step's code.
    using KeyRows = std::vector<std::pair<int64_t, const EntityDescription*>>;
    // The rows are read a run at a time, each run's keys made on a second thread while the next run is read.
    static int readInTextOrder(sqlite3_stmt* s, const std::map<int64_t, const EntityDescription*>& byNumber,
                               const KeyedTextOrder& order, const SavedTexts* texts,
                               const std::function<void(const KeyRows&)>& done);
    // Makes the kept answer of a keys-only read in a text order ("SELECT ..." + from, with the parameters
    // bindParameters binds) stand for the rows now, by reading again only the rows written (ascending keys) since it
    // was kept; false, with kept as it was, when a read fails.
    struct KeptKeys;
    bool followWrittenRows(KeptKeys& kept, const std::vector<int64_t>& written, const Table& t, const std::string& from,
                           const KeyedTextOrder& order, const std::map<int64_t, const EntityDescription*>& byNumber,
                           const std::function<void(sqlite3_stmt*)>& bindParameters, size_t parameterCount);
    bool readSorted(const std::vector<const EntityDescription*>& entities, const Predicate* predicate,
                    const std::vector<SortDescriptor>& sortDescriptors, size_t limit, const NarrowingRules& rules,
                    SortedRead& outcome, const std::function<void(Row&)>& sink, StoreError* error, bool keysOnly,
                    const SavedTexts* texts = nullptr);
    // How many keys one "IN (...)" list binds.
    size_t keysPerStatement() const;
    // Whether "SELECT 1 FROM <from>" finds a row (from: a table, with a WHERE clause if any). True when the read
    // fails, so that the caller's own read meets the failure.
    bool anyRow(const std::string& from);

    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        auto operator<=>(const FileIdentity&) const = default;
    };

    SQLiteStore(std::string path, std::shared_ptr<const ManagedObjectModel> model);
    static std::shared_ptr<SQLiteStore> open(const std::string& path, std::shared_ptr<const ManagedObjectModel> model,
                                             StoreCreation creation, bool readOnly, StoreError* error);
    // Claims the file at path_ for this store object (making it first when asked and nothing is there);
    // created tells whether it was made here (empty). Decides readOnly_ (already set: read-only in any case).
    bool reserveFile(StoreCreation creation, bool& created, StoreError* error);
    void releaseFile();
    bool fileIsStillThere(StoreError* error) const;
    // fileIsStillThere, or else the file now at the path is this store as its last commit left it (a disk taken
    // away and put back, mounted anew): the store goes on with that file. Before a write, within the mutex.
    bool fileIsStillOurs(StoreError* error);
    // Opens the file at path_ anew (the old connection already let go); false with the reason when it cannot.
    bool reopenFile(StoreError* error);
    // How a connection opens the file: for reading and writing, or only to look at it (writing nothing).
    // Looking: a store that may not be written, read as it is (immutable while no log holds pages); Reading: beside
    // a store that writes.
    enum class Access { Writing, Looking, Reading };
    bool openDatabase(Access access, StoreError* error);
    void closeDatabase();
    // Closes the connection and lets the file go writing nothing to it (no checkpoint; the log stays).
    void letGoOfFileWritingNothing();
    bool configureDatabase(StoreError* error);
    bool readNextKeys(StoreError* error);
    void buildLayout();
    bool createSchema(StoreError* error);
    bool readMetadata(StoreError* error);
    bool checkSchema(StoreError* error);
    // The index of a column looked up one value at a time (only its rows with a value), and its name.
    static std::string valueIndexName(const Table& table, const Column& column);
    static std::string valueIndexSQL(const Table& table, const Column& column);
    static std::string ownedValueIndexSQL(const Table& table, const OwnedValueIndex& index);
    static std::string listingIndexSQL(const Table& table, const ListingIndex& index);
    // The table's listing index that holds every column named, if any.
    const ListingIndex* coveringListingIndex(const EntityMap& map, const Table& t,
                                             const std::vector<const AttributeDescription*>& attributes,
                                             const std::vector<const RelationshipDescription*>& toOnes) const;
    // The index of a to-one key column with the kind of row, and its name.
    static std::string kindIndexName(const Table& table, const Column& column);
    static std::string kindIndexSQL(const Table& table, const Column& column);
    // The index of a to-one key column's set keys.
    static std::string keyIndexSQL(const Table& table, const Column& column);
    // Every index the store keeps: its name and the statement that makes it.
    struct KeptIndex {
        std::string name;
        std::string sql;
    };
    std::vector<KeptIndex> keptIndexes() const;
    // Brings the indexes of a store written by an earlier version to those kept now, in one transaction (all or
    // none): drops those no read needs any more and makes those it lacks. A store that has them all is not written.
    bool matchKeptIndexes(StoreError* error);
    // Makes the model's keyed text tables a store written before they were declared lacks.
    bool addMissingKeyedTextTables(StoreError* error);
    bool isKeyedTextTable(const std::string& table) const;
    // Whether texts can be kept in the table now; the reason in error when not.
    bool canWriteKeyedTexts(const std::string& table, StoreError* error);
    bool exec(const std::string& sql, StoreError* error);
    bool fail(StoreError* error, const std::string& what) const;
    // The pairs (to-one key, second) of the rows of entity's family whose to-one key is set; {key} in tail (what
    // follows the rows' condition) stands for the key column.
    [[nodiscard]] bool readSetToOnePairs(const EntityDescription& entity, const RelationshipDescription& toOne,
                                         const std::string& second, const std::string& tail,
                                         const std::function<void(int64_t, int64_t)>& sink, StoreError* error);
    // readHighestThrough down the destination column's value index: Done with the highest rows found (highest
    // first), NotAnswered when the index is missing or the walk went too far for a quick answer.
    enum class HighestWalk { Done, NotAnswered, Failed };
    // With ownerColumn >= 0 (d's back key to the rows of t) the walk goes down the values of those rows alone.
    HighestWalk walkHighestThrough(const Table& t, int keyColumn, const Table& d, int valueColumn, int ownerColumn,
                                   const std::vector<int64_t>& family, const std::vector<int64_t>& destinations,
                                   size_t limit, std::vector<HighestValue>& found, StoreError* error);
    // The narrower reads: the SELECT of the columns the entities use, and the steps of such a statement.
    struct NarrowColumns;
    NarrowColumns narrowColumns(const Table& t, const std::map<int64_t, const EntityDescription*>& byNumber) const;
    int readNarrowRows(sqlite3_stmt* s, const std::map<int64_t, const EntityDescription*>& byNumber, const Table& t,
                       const NarrowColumns& n, Row& row, const std::function<void(Row&)>& sink) const;
    // A prepared statement for sql, kept for reuse, reset and with its bindings cleared.
    sqlite3_stmt* statement(const std::string& sql, StoreError* error);
    bool step(sqlite3_stmt* statement, StoreError* error, const std::string& what);
    // The same for the per-row writes: the message (what + subject + tail) is only made when the step fails.
    bool step(sqlite3_stmt* statement, StoreError* error, const char* what, const std::string& subject,
              const char* tail = "");
    const LinkTable* linkTableOf(const RelationshipDescription& rel) const;
    // A statement kept in slot, prepared from sql on first use (finalised on close).
    sqlite3_stmt* cached(sqlite3_stmt*& slot, const std::string& sql, StoreError* error);
    int bindRow(sqlite3_stmt* statement, const std::vector<Value>& values, const std::vector<int64_t>& toOneKeys,
                const EntityMap& map, int firstParameter) const;
    // Binds the table's named columns of the row (those it does not set NULL); answers the next parameter.
    int bindTableRow(sqlite3_stmt* statement, const RowToInsert& row, const Table& table, int firstParameter) const;
    // Adds to the table's named columns those the rows set (the first time, also those with a default).
    void nameColumnsSetBy(Table& table, const RowToInsert* rows, size_t count);
    // "INSERT [OR IGNORE] INTO <name> (<columns>) VALUES (?, ...), ..." for rows rows of columns columns.
    static std::string multiRowInsert(const std::string& verb, const std::string& columns, size_t columnCount,
                                      size_t rows);
    // How many rows of parameters columns fit one statement (at most a few dozen).
    size_t rowsPerStatement(size_t parameters) const;

    std::string path_;
    std::shared_ptr<const ManagedObjectModel> model_;
    sqlite3* db_ = nullptr;
    int fileLock_ = -1;  // a descriptor of the file holding the opener's lock; -1: none
    bool readOnly_ = false;
    bool reader_ = false;  // made by openReader
    std::string readOnlyReason_;
    bool fileReserved_ = false;  // listed among this process's open stores
    FileIdentity fileIdentity_;  // the file that was opened
    std::string identifier_;
    int32_t commitMark_ = 0;
    static int32_t newCommitMark();
    mutable std::recursive_mutex mutex_;
    std::atomic<uint64_t> commits_{0};
    std::vector<Table> tables_;          // one per root entity, in model order
    std::vector<EntityMap> entityMaps_;  // by entityIndex
    std::vector<LinkTable> linkTables_;
    std::unordered_map<const RelationshipDescription*, size_t> linkTableByRelationship_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    // Set by the sort-key function when it meets a value with no order (NaN).
    bool unorderedSortKey_ = false;
    // The answers of the latest whole reads of keys asked with constants alone (a list's order of a collection's
    // items, every item by key), kept until the store is written: a list rebuilt for a letter, All or a search
    // cleared asks the same again. At most kMostKeptKeyAnswers, the latest asked first.
    struct KeptKeys {
        std::string question;  // the statement and its constants
        uint64_t commits = 0;
        bool unorderedSortKey = false;
        KeyRows rows;
    };
    static constexpr size_t kMostKeptKeyAnswers = 3;
    std::vector<KeptKeys> keptKeys_;
    struct SharedRows {
        std::vector<const EntityDescription*> families;
        std::vector<std::unordered_map<int64_t, Row>> byTable;  // by table, then primary key
        size_t count = 0;
        int64_t dataVersion = -1;  // the file's data version the rows were read at
        bool checked = false;      // the version was checked since the reading at one moment began
    };
    SharedRows sharedRows_;
    // The kept rows of the family's table when they are kept for it and still what the file holds; null otherwise.
    std::unordered_map<int64_t, Row>* sharedRowsFor(const EntityDescription& family);
    [[nodiscard]] bool readFamilyRowsFromFile(const EntityDescription& family, const std::vector<int64_t>& keys,
                                              const std::function<void(Row&)>& sink, StoreError* error);
    // A kept answer in a text order follows at most this many written rows; more are read again whole.
    static constexpr size_t kMostKeysFollowed = 256;
    // The latest count of the rows of some entities (by number), kept until the store is written: each of those
    // rebuilt lists counts the collection's items again.
    struct KeptCount {
        std::vector<int64_t> entityNumbers;
        uint64_t commits = 0;
        int64_t rows = 0;
    };
    std::optional<KeptCount> keptCount_;
    // How many set keys each key column's index (by its name) was found to hold at least, by a whole walk of it or
    // one stopped at its bound, kept until the store is written: a later read of keys for a family too small for
    // that many goes to the rows without walking the index again (every value kind's read of its name rows' keys).
    struct WalkedSetKeys {
        uint64_t commits = 0;
        std::unordered_map<std::string, size_t> atLeast;
    };
    WalkedSetKeys walkedSetKeys_;
    // The keys of the rows each of the latest commits wrote, per table (for rowsWrittenSince), and those of the
    // transaction under way. A table's list that grew past kMostNotedRows is dropped and marked.
    struct WrittenKeys {
        std::vector<std::vector<int64_t>> byTable;
        std::vector<bool> tooMany;
    };
    struct CommitWrites {
        uint64_t commit = 0;  // the count the commit reached
        WrittenKeys keys;
    };
    static constexpr size_t kMostNotedRows = 2048;
    static constexpr size_t kMostNotedCommits = 16;
    WrittenKeys writing_;
    std::vector<CommitWrites> written_;  // oldest first
    void noteWritten(size_t table, int64_t key);
    uint64_t statementCount_ = 0;
    // The LargeWritesHold objects held: while any is, a commit keeps the large write's page cache.
    size_t largeWritesHolds_ = 0;
    // Back to the usual page cache, unless a LargeWritesHold keeps the large one.
    void usualPageCacheUnlessHeld();
    // Copies the log back into the file off the committing thread; made at the first long log.
    class Checkpointer;
    std::unique_ptr<Checkpointer> checkpointer_;
};

}  // namespace trovex::platform
