#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBSearchResult.h"

namespace trovex {

// The movie layer's node of the result tree: a movie row with its editions as children, filtered by the
// region set chosen in the add window. Its parse hooks complete the details the search rows read from a
// "match" element: the movie and edition ids from "identifier", the cover status and the regions.
class CBSearchResultMovie : public CBSearchResult {
    TROVEX_CLASS_INFO
public:
    using MoviePtr = std::shared_ptr<CBSearchResultMovie>;

    // The editions gathered for a movie row while a list is parsed; they also become its children.
    CB_RESULT_FIELD(std::vector<MoviePtr>, media, setMedia, {})
    // The region numbers of the edition as read ("1" to "10"); nullopt when the reply names none.
    CB_RESULT_FIELD(std::optional<std::vector<std::string>>, regionIDs, setRegionIDs, std::nullopt)
    CB_RESULT_FIELD(bool, mediaRetrieved, setMediaRetrieved, false)
    CB_RESULT_FIELD(bool, isExactBoxsetMatch, setIsExactBoxsetMatch, false)

public:
    // The region set chosen in the add window; nullopt filters nothing.
    const std::optional<std::vector<int64_t>>& regionFilter() const { return regionFilter_; }
    // Stores the set and passes it on to every child.
    void setRegionFilter(const std::optional<std::vector<int64_t>>& filter);
    // The set of the add window's edition filter value: 0 shows none, 1 all, 2 US, 3 Europe, 4 Asia,
    // 5 Australia; nullopt for any other value.
    static std::optional<std::vector<int64_t>> regionFilterForEditionFilter(int64_t filterValue);
    // "R1" to "R6", "Region Free", "RA", "RB", "RC" for 1 to 10; nullopt otherwise.
    static std::optional<std::string> regionText(int64_t region);

    // Whether the row shows under its filter: movie-level rows (media id empty or "0") always do; "show
    // none" hides every edition; an edition without regions shows only under "show all"; otherwise a region
    // of the edition must be in the set.
    bool passFilter() const;
    // The children that pass the filter (each given this row's filter first).
    Ptr resultAtIndex(size_t index) const override;
    size_t filteredCount() const override;
    // Only when the row has no children yet: they become its children; hasChildren when there are any.
    void addChildren(List children) override;

    // The details' title for a movie-level row (media id "0"), else its description.
    std::optional<std::string> resultDescription() const override;
    std::optional<std::string> previewDescription() const override { return resultDescription(); }

    // ---- Paths into a details reply ----
    static std::string itemXPath() { return "movieinfo/movielist/movie"; }
    static std::string previewArtXPath() { return "movieinfo/movielist/movie/poster"; }
    static std::string moviePosterXPath() { return "movieinfo/movielist/movie/poster"; }
    static std::string backdropXPath() { return "movieinfo/movielist/movie/backdropurl"; }
    static std::string frontCoverXPath() { return "movieinfo/movielist/movie/coverfront"; }
    static std::string backCoverXPath() { return "movieinfo/movielist/movie/coverback"; }
    std::optional<std::string> relativeFrontCoverXPath() const override { return "coverfront"; }
    std::optional<std::string> relativeBackCoverXPath() const override { return "coverback"; }
    std::optional<std::string> relativePreviewArtXPath() const override { return "poster"; }
    std::optional<std::string> relativeMoviePosterXPath() const override { return "poster"; }
    std::optional<std::string> relativeBackdropXPath() const override { return "backdropurl"; }

    // ---- Parse hooks of the search rows ----
    // "movie|media" sets kwoMovieID, kwoMediaID and kwoID (and whether the collection holds the movie);
    // any other identifier sets only kwoID.
    void parseIdentifier(const platform::xml::XmlNode& node);
    // coverstatus := covers when hascover is "1" and covers is present, else "None".
    void parseCover(const platform::xml::XmlNode& node);
    // Every "&nbsp;" of the description becomes a space.
    void parseDescription(const platform::xml::XmlNode& node);
    // regionIDs from the "regionid" children of the node; "regions" the texts of those numbered 1 to 10,
    // joined with "/ ".
    void parseRegions(const platform::xml::XmlNode& node);

private:
    std::optional<std::vector<int64_t>> regionFilter_;
};

}  // namespace trovex
