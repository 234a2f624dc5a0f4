/*
 * Sorts and dedupes the gathered texts in place, then joins them by newlines: "b", "a", "b" gives
 * "a", newline, "b".
 */
#include "core/model/CBSearchTexts.h"

#include <algorithm>

namespace trovex {

std::string CBSearchTexts::joined() {
    std::sort(texts_.begin(), texts_.end());
    texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
    // Counts the newlines between texts: lengths 3 and 4 reserve 8.
    size_t size = texts_.empty() ? 0 : texts_.size() - 1;
    for (const std::string& text : texts_) size += text.size();
    std::string out;
    out.reserve(size);
    for (const std::string& text : texts_) {
        if (!out.empty()) out += '\n';
        out += text;
    }
    return out;
}

}  // namespace trovex
