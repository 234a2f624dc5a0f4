#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/online/CBSearchTabQueue.h"

namespace trovex {

class CBSearchMovie;

// The add window's search pane for movies: title, barcode and IMDb-number criteria turned into movie requests.
class CBMovieSearchController : public CBSearchTabQueue {
public:
    explicit CBMovieSearchController(CBSearchTabHost& host);

    std::string tabName() const override { return "MovieSearchController"; }

    // The three criteria as the fields hold them.
    const std::string& movieTitle() const { return movieTitle_; }
    void setMovieTitle(std::string title) { movieTitle_ = std::move(title); }
    const std::string& barcode() const { return barcode_; }
    void setBarcode(std::string barcode) { barcode_ = std::move(barcode); }
    const std::string& imdb() const { return imdb_; }
    void setImdb(std::string imdb) { imdb_ = std::move(imdb); }
    // The on-line id of a suggestion picked in the title field's popup ("" when none); the request is then one
    // by that id (type 51).
    const std::string& selectedSuggestionID() const { return selectedSuggestionID_; }
    void setSelectedSuggestionID(std::string id) { selectedSuggestionID_ = std::move(id); }

    // The search button: empty criteria do nothing; a running request is cancelled; with the queue shown the
    // criteria are queued (barcode and IMDb number emptied), else searched at once.
    void performSearch() override;
    bool addSearch(const std::string& title, const std::string& barcode, const std::string& imdb) override;
    void processBarcodes(const std::vector<std::string>& barcodes) override;
    // A double click on a queue row: it runs when it has not been searched; a barcode or IMDb request that found
    // nothing offers its submission.
    void searchDoubleClicked(size_t row);
    // The missing-barcode window for a barcode or IMDb request that found nothing. A submitted movie is added,
    // its request leaves the shown queue and, as the preferences say, the add window closes.
    void openSubmissionWindowWithSearch(const std::shared_ptr<CBSearch>& search) override;
    // The submitted movie made from the request's submission details; false (nothing added) when it cannot be.
    bool addMovieFromSubmission(const std::shared_ptr<CBSearch>& search);
    // The request whose barcode is being (or was last) submitted.
    const std::shared_ptr<CBSearchMovie>& submissionSearchMovie() const { return submissionSearchMovie_; }
    void addWindowWillClose() override;
    // A movie row fetches its editions before it first expands, unless its request matched exactly.
    void willExpand(const CBSearchResult::Ptr& item) override;

    // The request for criteria: type 51 by the picked suggestion's id, else 15.
    std::shared_ptr<CBSearchMovie> makeSearch(const std::string& title, const std::string& barcode,
                                              const std::string& imdb);

private:
    std::string movieTitle_;
    std::string barcode_;
    std::string imdb_;
    std::string selectedSuggestionID_;
    std::shared_ptr<CBSearchMovie> submissionSearchMovie_;
};

}  // namespace trovex
