#include "core/online/CBQuickSearchLineUp.h"

#include <algorithm>
#include <limits>

#include "platform/Text.h"

namespace trovex {

void CBQuickSearchLineUp::start(size_t count) {
    clear();
    expected_ = count;
    starts_.reserve(count + 1);
    starts_.push_back(0);
}

bool CBQuickSearchLineUp::append(std::string_view foldedTitle) {
    if (starts_.empty() || starts_.size() > expected_ ||
        text_.size() + foldedTitle.size() > std::numeric_limits<uint32_t>::max()) {
        clear();
        return false;
    }
    text_.append(foldedTitle);
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    return true;
}

void CBQuickSearchLineUp::clear() {
    text_ = {};
    starts_ = {};
    expected_ = 0;
}

std::string_view CBQuickSearchLineUp::title(size_t index) const {
    return std::string_view(text_).substr(starts_[index], starts_[index + 1] - starts_[index]);
}

void CBQuickSearchLineUp::forEachThatMayMatch(const std::vector<std::string>& words,
                                              const std::function<bool(size_t)>& visit) const {
    // The longest word is the rarest in the text: only the titles holding it are tested for every word.
    const auto longest = std::max_element(
        words.begin(), words.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    if (longest == words.end() || longest->empty()) {
        // Nothing to look for: every title may match.
        for (size_t i = 0; i < size(); ++i)
            if (!visit(i)) return;
        return;
    }
    const std::string& sought = *longest;
    const std::string_view text(text_);
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(sought, from);
        if (at == std::string_view::npos) return;
        // The title the match begins in; a match running into the next title is no match of either.
        const size_t index =
            static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        const size_t end = starts_[index + 1];
        if (at + sought.size() <= end) {
            const std::string_view candidate = title(index);
            bool all = true;
            for (const std::string& word : words)
                if (!platform::Text::containsAtWordBoundary(candidate, word)) {
                    all = false;
                    break;
                }
            if (all && !visit(index)) return;
        }
        from = end;
    }
}

}  // namespace trovex
