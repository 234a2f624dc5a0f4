#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trovex::platform {

// A fixed set of saved row keys, asked many times over (a list of 100,000 items asks it for every row): a bit per
// key from the lowest when the keys lie close enough for the bits to take no more room than the keys themselves
// (store keys mostly do), else the keys sorted and searched in halves.
class SavedKeySet {
public:
    SavedKeySet() = default;
    explicit SavedKeySet(std::vector<int64_t> keys);

    bool contains(int64_t key) const;
    // How many distinct keys it holds.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    int64_t lowest_ = 0;
    std::vector<uint64_t> bits_;
    std::vector<int64_t> sorted_;
    size_t size_ = 0;
};

}  // namespace trovex::platform
