#pragma once

#include <optional>
#include <string>

#include "core/model/CBSyncCollectible.h"

namespace trovex {

// A movie's row in a list of changes: the base row plus the movie's title, year and barcode. The movie's
// year takes every "setYear:", so the base Year of a movie row stays unset and its archive has "year" only.
class CBSyncMovie : public CBSyncCollectible {
    TROVEX_CLASS_INFO
public:
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::optional<std::string>& year() const { return year_; }
    void setYear(std::optional<std::string> year) override { year_ = std::move(year); }
    const std::optional<std::string>& upc() const { return upc_; }
    void setUpc(std::optional<std::string> upc) { upc_ = std::move(upc); }

protected:
    void encodeValues(platform::Value::Dictionary& archive) const override;
    void decodeValues(const platform::Value::Dictionary& archive) override;

private:
    std::optional<std::string> title_;
    std::optional<std::string> year_;
    std::optional<std::string> upc_;
};

}  // namespace trovex
