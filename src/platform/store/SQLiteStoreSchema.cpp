#include "platform/store/SQLiteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "platform/Uuid.h"
#include "platform/store/SQLiteStoreSql.h"

namespace trovex::platform {

using namespace sqlite_sql;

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
                if (a->indexed) table.columns[static_cast<size_t>(map.attributeColumn[a->index])].indexed = true;
                if (a->kindIndexed)
                    table.columns[static_cast<size_t>(map.attributeColumn[a->index])].kindIndexed = true;
            }
            for (const RelationshipDescription* r : e->relationships()) {
                if (r->isToOne()) {
                    map.relationshipColumn[r->index] = ownColumn("_to_" + r->name, AttributeType::Integer);
                    Column& column = table.columns[static_cast<size_t>(map.relationshipColumn[r->index])];
                    if (r->keyedByKind) column.kindIndexed = true;
                    if ((r->inverse && r->inverse->toMany) || r->keyedFromDestination) column.keyIndexed = true;
                }
            }
        }
        for (const EntityDescription* e : root->selfAndDescendants()) {
            if (e->listingKeys().empty()) continue;
            const EntityMap& map = entityMaps_[e->entityIndex()];
            ListingIndex index{.name = table.name + "_listing_" + e->name(), .columns = {}};
            for (const std::string& key : e->listingKeys()) {
                int column = -1;
                if (const AttributeDescription* a = e->attribute(key)) column = map.attributeColumn[a->index];
                if (const RelationshipDescription* r = e->relationship(key)) column = map.relationshipColumn[r->index];
                if (column < 0) break;  // a to-many, transient or unknown key: no column to index
                index.columns.push_back(column);
            }
            if (index.columns.size() == e->listingKeys().size()) table.listingIndexes.push_back(std::move(index));
        }
        // A listing index begins with the kind and its first key: it serves as that key's index with the kind.
        for (const ListingIndex& index : table.listingIndexes) {
            Column& first = table.columns[static_cast<size_t>(index.columns.front())];
            if (first.kindIndexed) first.kindIndexInListing = true;
        }
        table.kinds = root->selfAndDescendants().size();
        tables_.push_back(std::move(table));
    }
    // A to-one asked through per kind whose destination names its owner back (a one-to-one): each value index of
    // the destination gets one over the rows of that owner alone, so the highest value the owner's rows reach is
    // not found under the values of every other kind.
    for (const EntityDescription* e : entities) {
        for (const auto& r : e->ownRelationships()) {
            if (!r->isToOne() || !r->keyedByKind || !r->destination || !r->inverse || !r->inverse->isToOne()) continue;
            const EntityMap& destinationMap = entityMaps_[r->destination->entityIndex()];
            const int ownerColumn = destinationMap.relationshipColumn[r->inverse->index];
            if (ownerColumn < 0) continue;
            Table& d = tables_[destinationMap.table];
            for (int valueColumn : destinationMap.attributeColumn) {
                if (valueColumn < 0 || !d.columns[static_cast<size_t>(valueColumn)].indexed) continue;
                const std::string name = valueIndexName(d, d.columns[static_cast<size_t>(valueColumn)]) + "_by" +
                                         d.columns[static_cast<size_t>(ownerColumn)].name;
                const bool known =
                    std::ranges::any_of(d.ownedValueIndexes, [&](const OwnedValueIndex& o) { return o.name == name; });
                if (!known) d.ownedValueIndexes.push_back({name, valueColumn, ownerColumn});
            }
        }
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
        ok = exec(sql, error);
    }
    for (const LinkTable& l : linkTables_) {
        if (!ok) break;
        ok =
            exec("CREATE TABLE " + sqlName(l.name) + " (\"source\" INTEGER NOT NULL, \"destination\" INTEGER NOT NULL)",
                 error);
    }
    for (const KeptIndex& index : keptIndexes()) {
        if (ok) ok = exec(index.sql, error);
    }
    for (const std::string& table : model_->keyedTextTables()) {
        if (ok) ok = exec(keyedTextTableSQL(table), error);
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

std::string SQLiteStore::valueIndexName(const Table& table, const Column& column) {
    return table.name + "_value_" + column.name;
}

std::string SQLiteStore::valueIndexSQL(const Table& table, const Column& column) {
    return "CREATE INDEX IF NOT EXISTS " + sqlName(valueIndexName(table, column)) + " ON " + sqlName(table.name) +
           " (" + sqlName(column.name) + ") WHERE " + sqlName(column.name) + " IS NOT NULL";
}

std::string SQLiteStore::ownedValueIndexSQL(const Table& table, const OwnedValueIndex& index) {
    const std::string value = sqlName(table.columns[static_cast<size_t>(index.valueColumn)].name);
    const std::string owner = sqlName(table.columns[static_cast<size_t>(index.ownerColumn)].name);
    return "CREATE INDEX IF NOT EXISTS " + sqlName(index.name) + " ON " + sqlName(table.name) + " (" + value +
           ") WHERE " + value + " IS NOT NULL AND " + owner + " IS NOT NULL";
}

std::string SQLiteStore::listingIndexSQL(const Table& table, const ListingIndex& index) {
    // Each kind's rows with one value of the first key come in their own order, as a read of the kind alone has them.
    std::string columns = "\"_entity\"";
    for (size_t i = 0; i < index.columns.size(); ++i) {
        columns += ", " + sqlName(table.columns[static_cast<size_t>(index.columns[i])].name);
        if (i == 0) columns += ", \"_pk\"";
    }
    return "CREATE INDEX IF NOT EXISTS " + sqlName(index.name) + " ON " + sqlName(table.name) + " (" + columns + ")";
}

std::string SQLiteStore::kindIndexName(const Table& table, const Column& column) {
    // A key column's name begins with "_to_"; a value column's is set apart the same way.
    return table.name + "_kind" + (column.name.starts_with('_') ? "" : "_") + column.name;
}

std::string SQLiteStore::kindIndexSQL(const Table& table, const Column& column) {
    return "CREATE INDEX IF NOT EXISTS " + sqlName(kindIndexName(table, column)) + " ON " + sqlName(table.name) +
           " (\"_entity\", " + sqlName(column.name) + ") WHERE " + sqlName(column.name) + " IS NOT NULL";
}

std::string SQLiteStore::keyIndexSQL(const Table& table, const Column& column) {
    // Most rows of a hierarchy table leave most links empty; only the set ones are looked up.
    return "CREATE INDEX IF NOT EXISTS " + sqlName(table.name + column.name) + " ON " + sqlName(table.name) + " (" +
           sqlName(column.name) + ") WHERE " + sqlName(column.name) + " IS NOT NULL";
}

// Each index costs every insert an entry, so one is kept only where a read finds rows through it, or where a
// look-up or deletion would otherwise read a whole large table. Each rule below says which reads need its indexes.
std::vector<SQLiteStore::KeptIndex> SQLiteStore::keptIndexes() const {
    std::vector<KeptIndex> kept;
    for (const Table& t : tables_) {
        const std::string table = sqlName(t.name);
        // Reads of some kinds of a table holding many (a table of one kind reads all of it anyway).
        if (t.kinds > 1)
            kept.push_back({t.name + "_entity", "CREATE INDEX IF NOT EXISTS " + sqlName(t.name + "_entity") + " ON " +
                                                    table + " (\"_entity\")"});
        for (const Column& c : t.columns) {
            // A to-many's loads, counts and delete rules through its inverse's key, or rows found from the destination.
            if (c.keyIndexed) kept.push_back({t.name + c.name, keyIndexSQL(t, c)});
            // A value looked up one at a time (EntityDescription::indexAttribute).
            if (c.indexed) kept.push_back({valueIndexName(t, c), valueIndexSQL(t, c)});
            // A key or value read per kind of row, unless a listing index begins with it.
            if (c.kindIndexed && !c.kindIndexInListing) kept.push_back({kindIndexName(t, c), kindIndexSQL(t, c)});
        }
        // A list read from the index alone (EntityDescription::indexListing).
        for (const ListingIndex& index : t.listingIndexes) kept.push_back({index.name, listingIndexSQL(t, index)});
        // The highest value one kind of owner reaches through a one-to-one (readHighestThrough).
        for (const OwnedValueIndex& index : t.ownedValueIndexes)
            kept.push_back({index.name, ownedValueIndexSQL(t, index)});
    }
    for (const LinkTable& l : linkTables_) {
        const std::string table = sqlName(l.name);
        // One link per pair, and each source's destinations (the owner's to-many, removing a source's links).
        kept.push_back({l.name + "_source", "CREATE UNIQUE INDEX IF NOT EXISTS " + sqlName(l.name + "_source") +
                                                " ON " + table + " (\"source\", \"destination\")"});
        // Each destination's sources (the inverse to-many, removing a destination's links).
        kept.push_back({l.name + "_destination", "CREATE INDEX IF NOT EXISTS " + sqlName(l.name + "_destination") +
                                                     " ON " + table + " (\"destination\")"});
    }
    return kept;
}

std::vector<std::string> SQLiteStore::keptIndexNames() const {
    std::vector<std::string> names;
    for (const KeptIndex& index : keptIndexes()) names.push_back(index.name);
    return names;
}

namespace {
std::function<bool(const std::string&)>& indexStepHook() {
    static std::function<bool(const std::string&)> hook;
    return hook;
}
}  // namespace

void SQLiteStore::setIndexStepHookForTesting(std::function<bool(const std::string& sql)> hook) {
    indexStepHook() = std::move(hook);
}

bool SQLiteStore::matchKeptIndexes(StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::set<std::string> ours;
    for (const Table& t : tables_) ours.insert(t.name);
    for (const LinkTable& l : linkTables_) ours.insert(l.name);
    const std::vector<KeptIndex> kept = keptIndexes();
    std::set<std::string> keptNames;
    for (const KeptIndex& index : kept) keptNames.insert(index.name);
    // The indexes made by statements (not those SQLite makes for a table's constraints), on the model's tables.
    std::set<std::string> present;
    std::vector<std::string> steps;
    sqlite3_stmt* s = statement(
        "SELECT \"name\", \"tbl_name\" FROM \"sqlite_master\" WHERE \"type\" = 'index' AND \"sql\" IS NOT NULL", error);
    if (!s) return false;
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string name = columnText(s, 0);
        if (ours.contains(columnText(s, 1)) && !keptNames.contains(name))
            steps.push_back("DROP INDEX " + sqlName(name));
        present.insert(std::move(name));
    }
    sqlite3_reset(s);
    for (const KeptIndex& index : kept) {
        if (!present.contains(index.name)) steps.push_back(index.sql);
    }
    if (steps.empty()) return true;
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    for (const std::string& sql : steps) {
        const auto& hook = indexStepHook();
        const bool stopped = hook && !hook(sql);
        if (stopped) setError(error, StoreError(StoreError::SQLite, "The step over the store's indexes was stopped"));
        if (stopped || !exec(sql, error)) {
            exec("ROLLBACK", nullptr);
            return false;
        }
    }
    return exec("COMMIT", error);
}

bool SQLiteStore::readMetadata(StoreError* error) {
    StoreError ignored;
    sqlite3_stmt* s = statement("SELECT \"key\", \"value\" FROM \"_metadata\"", &ignored);
    if (!s) {
        // A disk that is full or fails to read says nothing of what the file is: its reason is told as it is.
        const int failure = sqlite3_errcode(db_);
        if (failure == SQLITE_FULL || failure == SQLITE_IOERR || failure == SQLITE_CANTOPEN)
            setError(error, sqliteFailure(db_, "Cannot read the store at " + path_));
        else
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
    if (sqlite3_stmt* mark = statement("PRAGMA user_version", &ignored)) {
        if (sqlite3_step(mark) == SQLITE_ROW) commitMark_ = static_cast<int32_t>(sqlite3_column_int64(mark, 0));
        sqlite3_reset(mark);
    }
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
            StoreError e(StoreError::NotAStore,
                         "The store at " + path_ + " does not match the model: " + failure.message);
            e.reason = "its table \"" + t.name + "\" is missing or lacks a column (" + failure.reason + ")";
            setError(error, std::move(e));
            return false;
        }
    }
    for (const LinkTable& l : linkTables_) {
        StoreError failure;
        if (!statement("SELECT \"source\", \"destination\" FROM " + sqlName(l.name) + " LIMIT 0", &failure)) {
            StoreError e(StoreError::NotAStore,
                         "The store at " + path_ + " does not match the model: " + failure.message);
            // Named, so the person can be told what is wrong with a store that is otherwise whole.
            e.reason = "its table \"" + l.name + "\" of the links of " + l.owner->entity->name() + " and " +
                       l.owner->destination->name() + " is missing or damaged (" + failure.reason + ")";
            setError(error, std::move(e));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

}  // namespace trovex::platform
