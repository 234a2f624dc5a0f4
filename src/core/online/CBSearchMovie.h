#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/online/CBSearch.h"

namespace trovex {

class CBCollectible;

// The movie searches: by title, barcode or IMDb number, the details of one edition, the most popular and
// the newest movies.
class CBSearchMovie : public CBSearch {
    TROVEX_CLASS_INFO
public:
    CBSearchMovie();

    // A CBSearchMovieByKWOID for type 51, else a CBSearchMovie; status "Not Searched"; then every key of the
    // parameters ("title", "barcode", "imdb", "language", "kwoMovieID", "kwoMediaID") set by key-value coding.
    static std::shared_ptr<CBSearchMovie> newSearchWithType(CBQueryType queryType,
                                                            const platform::Value::Dictionary& parameters);

    std::string description() const override;
    // The request as the person typed it, for the queue: its title, barcode and IMDb number, those that are set.
    std::string typedRequest() const;
    // The request's "lang": kSearchPreferencesDataLanguage 1 "nl", 2 "es", 3 "fr", 4 "de", else "en".
    static std::string getPreferredLanguage();

    CBQueryType detailsQueryType() const override { return CBQueryType::Add; }
    std::optional<std::string> makeCoreV2QueryForType(CBQueryType queryType) override;
    CBSearchResult::List searchResultsFromXML(const std::string& xml, CBQueryType queryType,
                                              const std::shared_ptr<CBSearch>& owner) override;
    void resetQueueSearch() override;
    bool canSubmitMissing() const override;
    bool canCriteriaBeUpdated() const override;
    bool canAutoCheckResult(const CBSearchResult& result) const override;

    // The request text (without the address) of a type; nullopt for a type this class does not serve.
    virtual std::optional<std::string> requestTextForType(CBQueryType queryType) const;

    // The parser of replies into result rows (the result tree's), installed by whoever provides it. Without
    // one a details or update reply still gives its one row, a list reply none (the debug log says why).
    using ResultListParser = std::function<CBSearchResult::List(const std::string& xml, CBQueryType queryType,
                                                                const std::shared_ptr<CBSearch>& owner)>;
    static void setResultListParser(ResultListParser parser);

    void encodeWithCoder(platform::Value::Dictionary& archive) const override;
    void initWithCoder(const platform::Value::Dictionary& archive,
                       const std::shared_ptr<CBSearchDelegate>& addController) override;

    // ---- Fields ----
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    const std::string& language() const { return language_; }
    void setLanguage(std::string v) { language_ = std::move(v); }
    const std::string& kwoMovieID() const { return kwoMovieID_; }
    void setKwoMovieID(std::string v) { kwoMovieID_ = std::move(v); }
    const std::string& barcode() const { return barcode_; }
    // A changed value makes a live search unsearched again.
    void setBarcode(std::string v);
    const std::string& imdb() const { return imdb_; }
    void setImdb(std::string v);
    const std::string& updateType() const { return updateType_; }
    const std::string& kwoMediaID() const { return kwoMediaID_; }
    void setKwoMediaID(std::string v) { kwoMediaID_ = std::move(v); }
    int32_t regionID() const { return regionID_; }
    bool includeMedia() const { return includeMedia_; }
    void setIncludeMedia(bool on) { includeMedia_ = on; }
    const std::optional<std::string>& submissionXML() const { return submissionXML_; }
    void setSubmissionXML(std::optional<std::string> xml) { submissionXML_ = std::move(xml); }

protected:
    // "<?xml …?>\n<vantoria>" + meta for the action + "<data>" + content + "</data></vantoria>".
    std::string wrapRequest(std::string_view action, const std::string& dataContent) const;
    static std::string adultFilter();
    // The address with the encoded text as q; the debug log gets the address, q's length and the text
    // without the account's digest.
    static std::optional<std::string> urlForRequestText(const std::string& text);

private:
    std::string title_;
    std::string language_;
    std::string kwoMovieID_;
    std::string barcode_;
    std::string imdb_;
    std::string updateType_;
    std::string kwoMediaID_;
    int32_t regionID_ = 1;
    bool includeMedia_ = false;
    std::optional<std::string> submissionXML_;
};

// One movie by its on-line id ("result"), with its editions when includeMedia is set.
class CBSearchMovieByKWOID : public CBSearchMovie {
    TROVEX_CLASS_INFO
public:
    CBSearchMovieByKWOID();
    std::optional<std::string> makeCoreV2QueryForType(CBQueryType queryType) override;
    std::optional<std::string> requestTextForType(CBQueryType queryType) const override;
};

// The IMDb ratings and vote counts of up to 100 movies, merged into the items.
class CBIMDbRatingSearch : public CBSearch {
    TROVEX_CLASS_INFO
public:
    CBIMDbRatingSearch() = default;

    const std::vector<std::string>& movieIDs() const { return movieIDs_; }
    void setMovieIDs(std::vector<std::string> ids) { movieIDs_ = std::move(ids); }
    const std::vector<std::shared_ptr<CBCollectible>>& collectibles() const { return collectibles_; }
    void setCollectibles(std::vector<std::shared_ptr<CBCollectible>> items) { collectibles_ = std::move(items); }
    int32_t didUpdateRatingCount() const { return didUpdateRatingCount_; }
    int32_t didUpdateVotesCount() const { return didUpdateVotesCount_; }

    std::string requestText() const;
    std::optional<std::string> makeCoreV2QueryForType(CBQueryType queryType) override;
    CBQueryType detailsQueryType() const override { return CBQueryType::Add; }
    CBSearchResult::List searchResultsFromXML(const std::string&, CBQueryType,
                                              const std::shared_ptr<CBSearch>&) override {
        return {};
    }
    // Writes the reply's ratings and vote counts into the items with the same on-line id.
    void updateCollectible() override;
    bool hasBeenUpdated() const override { return didUpdateRatingCount_ > 0 || didUpdateVotesCount_ > 0; }

private:
    std::vector<std::string> movieIDs_;
    std::vector<std::shared_ptr<CBCollectible>> collectibles_;
    int32_t didUpdateRatingCount_ = 0;
    int32_t didUpdateVotesCount_ = 0;
};

}  // namespace trovex
