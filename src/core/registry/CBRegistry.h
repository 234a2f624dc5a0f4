#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovex {

// One registry: key text -> one stored record. Look-ups hand out copies; a key the registry does not
// hold (the empty key included) answers the registry's null entry. Keys are kept in text order, so scans
// and key lists are deterministic (callers must not rely on any particular order).
template <class Record>
class CBRegistry {
public:
    using Dictionary = std::map<std::string, Record, std::less<>>;
    using KeyField = std::string Record::*;

    explicit CBRegistry(Record nullEntry = Record{}) : nullEntry_(std::move(nullEntry)) {}

    // Replaces the contents with the rows, each stored under its key field in table order: a later row
    // with the same key replaces the earlier one. A row with an empty key cannot be found and is not stored.
    void build(std::span<const Record> rows, KeyField keyField) {
        records_.clear();
        for (const Record& row : rows) {
            if (const std::string& key = row.*keyField; !key.empty()) records_.insert_or_assign(key, row);
        }
        built_ = true;
    }

    bool isBuilt() const { return built_; }
    size_t count() const { return records_.size(); }
    [[nodiscard]] bool containsKey(std::string_view key) const { return records_.find(key) != records_.end(); }

    [[nodiscard]] Record recordForKey(std::string_view key) const {
        auto it = records_.find(key);
        return it == records_.end() ? nullEntry_ : it->second;
    }

    // The stored record itself, or nullptr; valid until the registry is next built or changed.
    [[nodiscard]] const Record* find(std::string_view key) const {
        auto it = records_.find(key);
        return it == records_.end() ? nullptr : &it->second;
    }

    void setRecord(const std::string& key, Record record) { records_.insert_or_assign(key, std::move(record)); }

    // The first record, in key order, that satisfies matches; the null entry when none does.
    [[nodiscard]] Record firstRecordWhere(const std::function<bool(const Record&)>& matches) const {
        for (const auto& [key, record] : records_)
            if (matches(record)) return record;
        return nullEntry_;
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(records_.size());
        for (const auto& entry : records_) out.push_back(entry.first);
        return out;
    }

    const Dictionary& dictionary() const { return records_; }
    void setDictionary(Dictionary records) {
        records_ = std::move(records);
        built_ = true;
    }
    const Record& nullEntry() const { return nullEntry_; }

private:
    Record nullEntry_;
    Dictionary records_;
    bool built_ = false;
};

}  // namespace trovex
