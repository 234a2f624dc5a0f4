/*
 * Runs the movie search pane, from the typed title, barcode or IMDb number to a started search, a
 * queued one or a missing-barcode submission. searchAllHidden decides the path: when it is true
 * performSearch starts a single search at once, otherwise the request joins the queue kept by the
 * base class. Double-clicking a queued entry starts it, or, if it was searched by barcode alone
 * and found nothing, opens the submission window. A successful submission adds the movie to the
 * document and may close the add window.
 */
#include "core/online/CBMovieSearchController.h"

#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBMovieMissingBarcodeController.h"
#include "core/online/CBSearchMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {
using platform::Value;
}

CBMovieSearchController::CBMovieSearchController(CBSearchTabHost& host) : CBSearchTabQueue(host) {
    startWithQueueShown();
    parentAddFirst_ = false;
}

// Empty values are left out of the query. A chosen suggestion changes the query type and adds its
// movie id, while the typed values are still sent along.
std::shared_ptr<CBSearchMovie> CBMovieSearchController::makeSearch(const std::string& title, const std::string& barcode,
                                                                   const std::string& imdb) {
    Value::Dictionary parameters{{"language", Value("en")}};
    if (!title.empty()) parameters["title"] = Value(title);
    if (!barcode.empty()) parameters["barcode"] = Value(barcode);
    if (!imdb.empty()) parameters["imdb"] = Value(imdb);
    CBQueryType type = CBQueryType::Search;
    if (!selectedSuggestionID_.empty()) {
        type = CBQueryType{51};
        parameters["kwoMovieID"] = Value(selectedSuggestionID_);
    }
    // A suggestion counts for one search only; if it stayed, the next search would ask for the
    // same movie again.
    selectedSuggestionID_.clear();
    std::shared_ptr<CBSearchMovie> search = CBSearchMovie::newSearchWithType(type, parameters);
    search->setDelegate(host().searchDelegate());
    return search;
}

void CBMovieSearchController::performSearch() {
    if (barcode_.empty() && movieTitle_.empty() && imdb_.empty()) {
        CB_DEBUG("Can not add empty search");
        return;
    }
    // Asking again while searching goes on stops it and starts nothing new.
    if (isSearching() || performSearchAll()) {
        cancelSearching();
        return;
    }
    if (!searchAllHidden()) {
        (void)addSearch(movieTitle_, barcode_, imdb_);
        // Cleared even when addSearch refused a duplicate, which leaves the fields ready for the
        // next barcode. The title stays.
        barcode_.clear();
        imdb_.clear();
        return;
    }
    CB_DEBUG("Searching for \"" + movieTitle_ + "\" \"" + barcode_ + "\"...");
    startSingleSearch(makeSearch(movieTitle_, barcode_, imdb_));
}

bool CBMovieSearchController::addSearch(const std::string& title, const std::string& barcode, const std::string& imdb) {
    // A request is the same as a queued one by its barcode when it has one, else by its IMDb number, else by
    // its title: two barcodes of one title are two requests.
    for (const std::shared_ptr<CBSearch>& queued : searchQueue()) {
        auto* movie = dynamic_cast<CBSearchMovie*>(queued.get());
        if (!movie) continue;
        // Only the first value present is compared, and exactly. A request with a barcode never
        // matches by title, and one with all three values empty matches nothing and is queued.
        bool same = !barcode.empty() ? movie->barcode() == barcode
                    : !imdb.empty()  ? movie->imdb() == imdb
                    : !title.empty() ? movie->title() == title
                                     : false;
        if (same) {
            CB_DEBUG("Search already in queue");
            return false;
        }
    }
    // The search is made only after the duplicate check, because makeSearch uses up the chosen
    // suggestion; a refused request leaves it in place.
    appendToQueue(makeSearch(title, barcode, imdb));
    return true;
}

void CBMovieSearchController::processBarcodes(const std::vector<std::string>& barcodes) {
    // One barcode without a visible queue is searched at once, together with a title or IMDb
    // number still set. Everything else goes to the base class.
    if (barcodes.size() == 1 && searchAllHidden()) {
        barcode_ = barcodes.front();
        performSearch();
        return;
    }
    CBSearchTabQueue::processBarcodes(barcodes);
}

void CBMovieSearchController::searchDoubleClicked(size_t row) {
    if (row >= searchQueue().size()) return;
    CB_DEBUG("Clicked: " + std::to_string(row));
    std::shared_ptr<CBSearch> search = searchQueue()[row];
    if (!search->isSearched() && !search->isSearching()) {
        // One request at a time: a run or a single request going on keeps its place.
        if (isSearching()) return;
        startSingleSearch(search);
        return;
    }
    auto* movie = dynamic_cast<CBSearchMovie*>(search.get());
    // With a title the request was not for a barcode alone, so an empty result says nothing
    // certain about the barcode and no submission is offered.
    if (movie && movie->isSearched() && movie->searchStatus() == "No Results" && movie->title().empty())
        openSubmissionWindowWithSearch(search);
}

void CBMovieSearchController::openSubmissionWindowWithSearch(const std::shared_ptr<CBSearch>& search) {
    submissionSearchMovie_ = std::dynamic_pointer_cast<CBSearchMovie>(search);
    // Checked again here because this method does not rely on its caller having tested the search.
    if (!submissionSearchMovie_ || submissionSearchMovie_->searchStatus() != "No Results" ||
        !submissionSearchMovie_->title().empty())
        return;
    // The order matters: the movie is added only after the window returned 1 for submitted, and
    // the steps below run only if a movie was really added.
    if (host().runSubmissionWindow(submissionSearchMovie_) != 1 || !addMovieFromSubmission(submissionSearchMovie_))
        return;
    // Done before the closing rule is asked, as that rule takes the queue's count into account.
    if (!searchAllHidden()) removeLastSearch(search);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (CBAddWindowRules::shouldCloseAfterAdd(searchAllHidden(), searchQueueCount(),
                                              defaults.boolForKey("kSearchPreferencesAutomaticallyCloseScreen"),
                                              defaults.integerForKey("kSearchPreferencesAutomaticallyOpenEditScreen")))
        host().closeAddWindow();
}

bool CBMovieSearchController::addMovieFromSubmission(const std::shared_ptr<CBSearch>& search) {
    auto movie = std::dynamic_pointer_cast<CBSearchMovie>(search);
    CBDocument* document = host().document();
    // False without a movie search or an open document, which the caller treats like a submission
    // that added nothing.
    if (!movie || !document) return false;
    return CBMovieMissingBarcodeController::addMovieFromSubmission(*document, *movie) != nullptr;
}

void CBMovieSearchController::willExpand(const CBSearchResult::Ptr& item) {
    auto* row = dynamic_cast<CBSearchResultMovieOnline*>(item.get());
    if (!row) return;
    std::shared_ptr<CBSearch> search = row->theSearch();
    // Nothing to fetch when the media are already there or the search was an exact match.
    if (row->mediaRetrieved() || (search && search->isExactMatch())) return;
    // A fetch is already running, so the expansion is put off and no second request is sent.
    if (row->isFetching()) {
        expandWhenFetched(item);
        return;
    }
    // The owner is set before the fetch starts, so that the row has someone to report to when its
    // media arrive.
    row->setOwner(shared_from_this());
    row->fetchResultMedia();
    row->setIsLoaded(false);
}

void CBMovieSearchController::addWindowWillClose() {
    movieTitle_.clear();
    barcode_.clear();
    CBSearchTabQueue::addWindowWillClose();
}

}  // namespace trovex
