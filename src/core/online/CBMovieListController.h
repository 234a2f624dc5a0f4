#pragma once

#include <memory>
#include <string>

#include "core/online/CBSearchTab.h"

namespace trovex {

// A pane of the add window that shows a list the on-line database compiles (new releases, most popular): asked
// for each time the pane is selected, shown as flat rows; the checked rows are added. The list stays when its
// rows were added and when the window closes.
class CBMovieListController : public CBSearchTab {
public:
    CBMovieListController(CBSearchTabHost& host, CBQueryType listType, std::string tabName);

    std::string tabName() const override { return tabName_; }
    CBQueryType listType() const { return listType_; }

    // Asks for the list unless a request runs (or the last check lies in the same second).
    void performSearch() override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;
    void addSelected() override;
    void removeLastSearch(const std::shared_ptr<CBSearch>&) override {}
    void addWindowWillClose() override {}
    void removeAddedSearches();

    // Whether a list request goes out now: only when now is later than the last check (a setting the program
    // reads and never writes). Seconds since 1 January 2001 UTC.
    static bool shouldRequestList(double now, double lastCheck);

private:
    CBQueryType listType_;
    std::string tabName_;
};

// The new releases (query type 18) and the most popular movies (16).
class CBMovieNewReleasesController : public CBMovieListController {
public:
    explicit CBMovieNewReleasesController(CBSearchTabHost& host)
        : CBMovieListController(host, CBQueryType{18}, "MovieNewReleasesController") {}
};

class CBMovieTopMoviesController : public CBMovieListController {
public:
    explicit CBMovieTopMoviesController(CBSearchTabHost& host)
        : CBMovieListController(host, CBQueryType{16}, "MovieTopMoviesController") {}
};

}  // namespace trovex
