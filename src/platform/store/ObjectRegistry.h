#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace trovex::platform {

class ManagedObject;

// A context's saved objects of one entity hierarchy by primary key. Keys are handed out counting up from 1, so
// they are kept in pages of a flat table (a pointer per key, no allocation per object); a key far beyond any
// such count goes to a hash map instead.
class ObjectRegistry {
public:
    // The object registered under key; null when none.
    ManagedObject* find(int64_t key) const {
        if (isDense(key)) {
            size_t page = static_cast<size_t>(key) >> kPageBits;
            return page < pages_.size() && pages_[page] ? (*pages_[page])[static_cast<size_t>(key) & kPageMask]
                                                        : nullptr;
        }
        auto it = sparse_.find(key);
        return it == sparse_.end() ? nullptr : it->second;
    }
    bool contains(int64_t key) const { return find(key) != nullptr; }
    // Registers object under key unless some object is registered there already; answers whether it did.
    bool emplace(int64_t key, ManagedObject* object) {
        if (!object) return false;
        if (!isDense(key)) {
            bool added = sparse_.emplace(key, object).second;
            size_ += added ? 1 : 0;
            return added;
        }
        size_t page = static_cast<size_t>(key) >> kPageBits;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        ManagedObject*& slot = (*pages_[page])[static_cast<size_t>(key) & kPageMask];
        if (slot) return false;
        slot = object;
        ++size_;
        return true;
    }
    void erase(int64_t key) {
        if (!isDense(key)) {
            size_ -= sparse_.erase(key);
            return;
        }
        size_t page = static_cast<size_t>(key) >> kPageBits;
        if (page >= pages_.size() || !pages_[page]) return;
        ManagedObject*& slot = (*pages_[page])[static_cast<size_t>(key) & kPageMask];
        if (slot) {
            slot = nullptr;
            --size_;
        }
    }
    void clear() {
        pages_.clear();
        sparse_.clear();
        size_ = 0;
    }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kPageBits = 10;
    static constexpr size_t kPageMask = (size_t{1} << kPageBits) - 1;
    // Keys below this live in pages (at most 64 Ki page pointers).
    static constexpr int64_t kDenseLimit = int64_t{1} << 26;
    using Page = std::array<ManagedObject*, size_t{1} << kPageBits>;

    static bool isDense(int64_t key) { return key > 0 && key < kDenseLimit; }

    std::vector<std::unique_ptr<Page>> pages_;
    std::unordered_map<int64_t, ManagedObject*> sparse_;
    size_t size_ = 0;
};

}  // namespace trovex::platform
