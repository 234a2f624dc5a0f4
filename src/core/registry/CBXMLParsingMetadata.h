#pragma once

#include <optional>
#include <string>

namespace trovex {

// Which XPath of an item's XML element is read and where its value goes. Registry key: key.
// Selector fields hold operation names ("setMovieReleaseYear:"), resolved through the named-operation table.
struct CBXMLParsingMetadata {
    std::string key{};
    std::optional<std::string> xpath{};      // relative to the element being loaded
    bool isArray = false;                    // every matching node in document order; else the last one
    std::optional<std::string> resultKey{};  // search results only: the details-dictionary key
    std::optional<std::string> setter{};
    std::optional<std::string> getter{};         // reads the current value for the keep-existing test
    std::optional<std::string> parseSelector{};  // when set, the node goes to this hook and nothing else happens
    std::optional<std::string> entityName{};     // pick-list entity named by the node text
    std::optional<std::string> transformerName{};
    bool overrideExisting = false;

    bool operator==(const CBXMLParsingMetadata&) const = default;
};

inline const CBXMLParsingMetadata CBXMLParsingMetadataNull{};

inline bool CBXMLParsingMetadataIsNull(const CBXMLParsingMetadata& m) {
    return m.key.empty() && !m.xpath && !m.resultKey;
}

}  // namespace trovex
