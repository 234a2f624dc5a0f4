#pragma once

#include <string>

namespace trovex {

// One row of a two-column summary: its label and its formatted value.
struct CBKeyValuePair {
    std::string keyString;
    std::string valueString;

    static CBKeyValuePair keyValuePairWithKey(std::string key, std::string value) {
        return {std::move(key), std::move(value)};
    }
    bool operator==(const CBKeyValuePair&) const = default;
};

}  // namespace trovex
