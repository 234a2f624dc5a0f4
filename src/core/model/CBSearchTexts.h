#pragma once

#include <string>
#include <vector>

#include "platform/Value.h"

namespace trovex {

// The distinct non-empty texts of a search text, joined in byte order with one line each. Kept in one vector and
// ordered once at the end: a tree of strings would make a node per text for every item of a large edit.
class CBSearchTexts {
public:
    void add(std::string text) {
        if (!text.empty()) texts_.push_back(std::move(text));
    }
    // A null value adds nothing; any other value adds its text.
    void add(const platform::Value& value) {
        if (value.isString()) {
            if (!value.string().empty()) texts_.push_back(value.string());
        } else if (!value.isNull()) {
            add(value.stringValue());
        }
    }
    std::string joined();

private:
    std::vector<std::string> texts_;
};

}  // namespace trovex
