#include "core/online/CBAddAutoInstantSearch.h"

#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"

namespace trovex {

class CBAddAutoInstantSearch::Requests : public CBSearchDelegate {
public:
    explicit Requests(CBAddAutoInstantSearch* owner) : owner(owner) {}
    void searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) override {}
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t) override {
        if (owner) owner->searchDidFinish(search);
    }
    CBAddAutoInstantSearch* owner;
};

CBAddAutoInstantSearch::CBAddAutoInstantSearch() : requests_(std::make_shared<Requests>(this)) {}

CBAddAutoInstantSearch::~CBAddAutoInstantSearch() { CBAddAutoInstantSearch::shutDown(); }

void CBAddAutoInstantSearch::shutDown() {
    if (currentSearch_) currentSearch_->cancelSearching();
    currentSearch_.reset();
    if (requests_) requests_->owner = nullptr;
    CBInstantSearchBase::shutDown();
}

std::shared_ptr<CBInstantSearch> CBAddAutoInstantSearch::createNewInstantSearch() {
    CBAbstractMethod::raise("-[CBAddAutoInstantSearch createNewInstantSearch]");
}

void CBAddAutoInstantSearch::doInstantSearchWithString(const std::string& text) {
    // A suggestion picked for an earlier text no longer stands for what is typed now.
    setSelectedID("");
    if (currentSearch_) currentSearch_->cancelSearching();
    currentSearch_.reset();
    std::shared_ptr<CBInstantSearch> search = createNewInstantSearch();
    search->setSearchString(text);
    search->setDelegate(requests_);
    currentSearch_ = search;
    currentSearchReported_ = false;
    replyHeldBack_ = false;
    search->startSearching();
}

void CBAddAutoInstantSearch::searchDidFinish(const std::shared_ptr<CBSearch>& search) {
    // A cancelled predecessor's late report changes nothing.
    if (!search || search != currentSearch_) return;
    currentSearchReported_ = true;
    CBSearchResult::List parsed = currentSearch_->searchResultsFromXML(
        currentSearch_->resultXML().value_or(""), currentSearch_->detailsQueryType(), currentSearch_);
    Results results(parsed.begin(), parsed.end());
    if (view() && !view()->editorHasFocus()) {
        // The person moved on to another control: no list opens over it (it would take their next Escape), and an
        // earlier keystroke's list goes.
        setSelectedID("");
        setInstantResults(std::move(results));
        updateViewWithResults(instantResults());
        closePopupWindow();
        replyHeldBack_ = !instantResults().empty();
        return;
    }
    updateInstantSearchViewPopupWithResults(std::move(results));
}

CBInstantSearchResult* CBAddAutoInstantSearch::currentResult() const {
    return dynamic_cast<CBInstantSearchResult*>(currentInstantResult().get());
}

void CBAddAutoInstantSearch::showPopupWindow() {
    if (replyHeldBack_) {
        replyHeldBack_ = false;
        // The field's text was changed while the person was away (another criterion chosen clears it).
        if (!view() || view()->editorText() != curSearchString()) {
            setInstantResults({});
            return;
        }
    }
    CBInstantSearchBase::showPopupWindow();
    if (currentSearch_) setSearchStringLabel(currentSearch_->searchString());
}

void CBAddAutoInstantSearch::closePopupWindow() {
    CBInstantSearchBase::closePopupWindow();
    // Suggestions shown keep for a click into the field. A request not yet reported is dropped, running or with
    // its reply already on its way: suggestions must not open over a window whose person moved on. The
    // suggestions of the text before it go too: they no longer stand for what the field holds.
    if (currentSearch_ && !currentSearchReported_) {
        currentSearch_->cancelSearching();
        currentSearch_.reset();
        setInstantResults({});
    }
}

std::optional<std::string> CBAddAutoInstantSearch::identifierOf(const platform::ObjectPtr& result) const {
    auto* suggestion = dynamic_cast<CBInstantSearchResult*>(result.get());
    return suggestion ? std::optional<std::string>(suggestion->BPID()) : std::nullopt;
}

// The field takes the suggestion's title, selected so that typing replaces it.
void CBAddAutoInstantSearch::collectionViewSelectionDidChange() {
    CBInstantSearchBase::collectionViewSelectionDidChange();
    CBInstantSearchResult* result = currentResult();
    if (result)
        updateEditorWithSearchString(result->getResultString());
    else
        CB_DEBUG("no suggestion selected: " + curSearchString());
    takeSelectedResult(identifierOf(currentInstantResult()));
}

std::shared_ptr<CBInstantSearch> CBMovieAddAutoInstantSearch::createNewInstantSearch() {
    return std::make_shared<CBMovieInstantSearch>();
}

}  // namespace trovex
