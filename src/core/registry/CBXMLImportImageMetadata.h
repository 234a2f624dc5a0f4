#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovex {

// Maps an image name of an imported item XML to the collectible's path getter and image kind.
// Registry key: imageName.
struct CBXMLImportImageMetadata {
    std::string imageName{};
    std::optional<std::string> getter{};  // operation name, e.g. "coverFront"
    int32_t imageType = 0;                // 1 front, 2 back, 4 movie poster, 5 backdrop

    bool operator==(const CBXMLImportImageMetadata&) const = default;
};

inline const CBXMLImportImageMetadata CBXMLImportImageMetadataNull{};

inline bool CBXMLImportImageMetadataIsNull(const CBXMLImportImageMetadata& m) { return m.imageName.empty(); }

}  // namespace trovex
