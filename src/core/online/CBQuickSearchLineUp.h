#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

// The quick-search candidates' folded titles side by side in the candidates' order, so that a typed word is
// looked for in one text instead of in each candidate's title: a word no title holds is known after one scan, and
// the candidates found come in their order. What a title may match is decided as CBQuickSearchTitles decides it
// (each word where a word of the title begins).
class CBQuickSearchLineUp {
public:
    // Starts an empty line-up for count titles.
    void start(size_t count);
    // The next candidate's folded title; false when the line-up cannot hold it (it is then dropped).
    bool append(std::string_view foldedTitle);
    void clear();
    // Whether it holds one title for each of the candidates it was started for.
    bool complete() const { return expected_ > 0 && starts_.size() == expected_ + 1; }
    size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    std::string_view title(size_t index) const;

    // Calls visit with the index of each candidate, in order, whose title may match every word (each folded as
    // CBQuickSearchTitles::foldedWords gives them), until visit answers false. No word: every candidate.
    void forEachThatMayMatch(const std::vector<std::string>& words, const std::function<bool(size_t)>& visit) const;

private:
    std::string text_;
    std::vector<uint32_t> starts_;  // each title's first byte in text_, and text_'s end
    size_t expected_ = 0;
};

}  // namespace trovex
