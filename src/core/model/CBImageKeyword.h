#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// A word an item offers to the cover image search: what it is ("title", "barcode", "format", or "string"
// for a free word), the word itself, and whether the search window starts with it ticked (yes when made).
// Either text may be absent; the search leaves such a keyword out.
class CBImageKeyword : public platform::Object {
    TROVEX_CLASS_INFO
public:
    const std::optional<std::string>& keywordType() const { return keywordType_; }
    void setKeywordType(std::optional<std::string> type) { keywordType_ = std::move(type); }
    const std::optional<std::string>& keywordValue() const { return keywordValue_; }
    void setKeywordValue(std::optional<std::string> value) { keywordValue_ = std::move(value); }
    bool defaultChecked() const { return defaultChecked_; }
    void setDefaultChecked(bool checked) { defaultChecked_ = checked; }

private:
    std::optional<std::string> keywordType_;
    std::optional<std::string> keywordValue_;
    bool defaultChecked_ = true;
};

using CBImageKeywords = std::vector<std::shared_ptr<CBImageKeyword>>;

}  // namespace trovex
