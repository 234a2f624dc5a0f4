#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/online/CBSearch.h"

namespace trovex {

// The cover image search of the image service ("searchimages") and the message that tells it which picture
// was used and how it was cropped ("imagelink").
class CBImageSearch : public CBSearch {
    TROVEX_CLASS_INFO
public:
    // The most images one search asks for.
    static constexpr int kMaxResults = 40;

    // A fresh search, status "Not Searched".
    static std::shared_ptr<CBImageSearch> newSearch();

    const CBImageKeywords& keywords() const { return keywords_; }
    void setKeywords(CBImageKeywords keywords) { keywords_ = std::move(keywords); }
    const CBImageParams& imageParams() const { return imageParams_; }
    void setImageParams(CBImageParams params) { imageParams_ = std::move(params); }
    const CBImageParams& notificationParams() const { return notificationParams_; }
    void setNotificationParams(CBImageParams params) { notificationParams_ = std::move(params); }

    // The request text of the search (no XML declaration) and of the image-link message.
    std::string searchRequestText() const;
    std::string notificationText() const;

    // The image service's own error test: text that is no XML ("Error parsing XML: …" to the debug log), or
    // whose last "error/code" under the root is 101.
    static bool isCoreV2ErrorResponse(std::string_view xml);

    // Sends the image-link message; no answer is awaited and nothing is reported.
    void notifyServer() const;

    CBQueryType detailsQueryType() const override { return CBQueryType::Search; }
    std::optional<std::string> makeQueryForType(CBQueryType queryType) override;
    CBSearchResult::List searchResultsFromXML(const std::string& xml, CBQueryType queryType,
                                              const std::shared_ptr<CBSearch>& owner) override;

private:
    CBImageKeywords keywords_;
    CBImageParams imageParams_;
    CBImageParams notificationParams_;
};

}  // namespace trovex
