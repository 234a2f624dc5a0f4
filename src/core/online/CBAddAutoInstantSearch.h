#pragma once

#include <memory>
#include <string>

#include "core/online/CBInstantSearch.h"
#include "core/online/CBInstantSearchBase.h"

namespace trovex {

// The title suggestions of the add window's title field: one request to the suggestion service per keystroke
// (the one before cancelled), the reply's suggestions shown as cards with their thumbnails. Choosing one puts
// its title into the field and reports its on-line id. Main thread only, but for
// instantSearchCoverDownloadFinished.
class CBAddAutoInstantSearch : public CBInstantSearchBase {
public:
    CBAddAutoInstantSearch();
    ~CBAddAutoInstantSearch() override;
    void shutDown() override;

    // The request of the product's class.
    virtual std::shared_ptr<CBInstantSearch> createNewInstantSearch();
    const std::shared_ptr<CBInstantSearch>& currentSearch() const { return currentSearch_; }
    // The current result when it is a suggestion.
    CBInstantSearchResult* currentResult() const;

    void showPopupWindow() override;
    void closePopupWindow() override;

protected:
    void doInstantSearchWithString(const std::string& text) override;
    // A suggestion's on-line id.
    std::optional<std::string> identifierOf(const platform::ObjectPtr& result) const override;
    void collectionViewSelectionDidChange() override;

private:
    class Requests;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search);

    std::shared_ptr<CBInstantSearch> currentSearch_;
    // Whether currentSearch_'s report has reached searchDidFinish.
    bool currentSearchReported_ = false;
    // currentSearch_'s suggestions came after the person left the field: kept for a click back into it, shown then
    // only while the field still holds the text they were asked for.
    bool replyHeldBack_ = false;
    // The delegate of the requests; it outlives no controller (a late report finds it emptied).
    std::shared_ptr<Requests> requests_;
};

class CBMovieAddAutoInstantSearch : public CBAddAutoInstantSearch {
public:
    std::shared_ptr<CBInstantSearch> createNewInstantSearch() override;
};

}  // namespace trovex
