#pragma once

#include <optional>
#include <string>

namespace trovex {

// Which edit-proxy class stands for the objects of one pick-list kind. Registry key: proxyKey.
struct CBProxyMetadata {
    std::optional<std::string> entityName{};
    std::string proxyKey{};
    std::optional<std::string> displayKeyPath{};
    std::optional<std::string> proxyClassName{};    // created through the class table by name
    std::optional<std::string> proxyPropertyKey{};  // the edit window's list announced as changed

    bool operator==(const CBProxyMetadata&) const = default;
};

inline const CBProxyMetadata CBProxyMetadataNull{};

// proxyKey is deliberately not consulted.
inline bool CBProxyMetadataIsNull(const CBProxyMetadata& m) {
    return !m.entityName && !m.displayKeyPath && !m.proxyClassName && !m.proxyPropertyKey;
}

}  // namespace trovex
