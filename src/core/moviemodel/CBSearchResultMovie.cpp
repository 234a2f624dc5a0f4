/*
 * Holds one row of an on-line movie search and turns the raw details of its XML node into the ones
 * the rest of the program reads. The parse operations are registered by name and work mostly on
 * details already stored in the row. A region filter set on a row is passed down to its children,
 * and counting and indexing then see only the children that pass it. The filter itself looks at
 * the region ids gathered by parseRegions.
 */
#include "core/moviemodel/CBSearchResultMovie.h"

#include <algorithm>
#include <array>

#include "core/model/EscapedStrings.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlNode;

namespace {

// Indexed by region id minus one: id 7 is "Region Free" and id 8 is "RA".
constexpr std::array<const char*, 10> kRegionTexts = {"R1", "R2",          "R3", "R4", "R5",
                                                      "R6", "Region Free", "RA", "RB", "RC"};

// Null for a child of another class; callers let such children through the filter.
CBSearchResultMovie* movieRow(const CBSearchResult::Ptr& child) {
    return dynamic_cast<CBSearchResultMovie*>(child.get());
}

}  // namespace

const platform::ClassInfo& CBSearchResultMovie::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBSearchResultMovie", &CBSearchResult::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBSearchResultMovie>();
            c.operation("parseIdentifier:", &CBSearchResultMovie::parseIdentifier);
            c.operation("parseCover:", &CBSearchResultMovie::parseCover);
            c.operation("parseDescription:", &CBSearchResultMovie::parseDescription);
            c.operation("parseRegions:", &CBSearchResultMovie::parseRegions);
            c.getter("passFilter", &CBSearchResultMovie::passFilter);
        });
    return info;
}

// Lists 1 to 5 all contain 7, so region-free editions pass each of them; value 2, for example,
// admits Region Free, R1 and RA. An unknown value gives no filter, which lets every row pass.
std::optional<std::vector<int64_t>> CBSearchResultMovie::regionFilterForEditionFilter(int64_t filterValue) {
    switch (filterValue) {
        case 0: return std::vector<int64_t>{0};
        case 1: return std::vector<int64_t>{7, 1, 2, 3, 4, 5, 6, 8, 9, 10};
        case 2: return std::vector<int64_t>{7, 1, 8};
        case 3: return std::vector<int64_t>{7, 2, 9};
        case 4: return std::vector<int64_t>{7, 2, 3, 5, 6, 8, 10};
        case 5: return std::vector<int64_t>{7, 4, 9};
        default: return std::nullopt;
    }
}

std::optional<std::string> CBSearchResultMovie::regionText(int64_t region) {
    if (region < 1 || region > 10) return std::nullopt;
    return std::string(kRegionTexts[static_cast<size_t>(region - 1)]);
}

void CBSearchResultMovie::setRegionFilter(const std::optional<std::vector<int64_t>>& filter) {
    regionFilter_ = filter;
    for (const Ptr& child : children()) {
        if (CBSearchResultMovie* row = movieRow(child)) row->setRegionFilter(filter);
    }
}

// Rows without a media id, or with "0", pass whatever the filter says. For the others an empty
// filter or the single entry 0 rejects everything; otherwise one matching region is enough.
bool CBSearchResultMovie::passFilter() const {
    if (!regionFilter_) return true;
    std::string media = detail("kwoMediaID").value_or(std::string());
    if (media.empty() || media == "0") return true;
    const std::vector<int64_t>& filter = *regionFilter_;
    if (filter.empty()) return false;
    if (filter.size() == 1 && filter.front() == 0) return false;
    // With no regions known, the row passes only a filter of more than eight entries, which among
    // the lists above is the ten-entry one.
    if (!regionIDs()) return filter.size() > 8;
    for (const std::string& id : *regionIDs()) {
        int64_t region = Value(id).integerValue();
        if (std::find(filter.begin(), filter.end(), region) != filter.end()) return true;
    }
    return false;
}

CBSearchResult::Ptr CBSearchResultMovie::resultAtIndex(size_t index) const {
    size_t seen = 0;
    for (const Ptr& child : children()) {
        CBSearchResultMovie* row = movieRow(child);
        // Children may have been added after the filter was set, so it is handed on again before
        // the test.
        if (row) row->setRegionFilter(regionFilter_);
        if (row && !row->passFilter()) continue;
        // The index counts visible rows only: with the middle one of three hidden, index 1 gives
        // the third.
        if (seen++ == index) return child;
    }
    return nullptr;
}

size_t CBSearchResultMovie::filteredCount() const {
    size_t count = 0;
    for (const Ptr& child : children()) {
        CBSearchResultMovie* row = movieRow(child);
        if (row) row->setRegionFilter(regionFilter_);
        // Must let through the same children as resultAtIndex, or valid indexes would find no row.
        if (!row || row->passFilter()) ++count;
    }
    return count;
}

void CBSearchResultMovie::addChildren(List children) {
    // Only the first non-empty list is taken; later calls change nothing.
    if (!this->children().empty()) return;
    setChildren(std::move(children), false);
    setHasChildren(!this->children().empty());
}

std::optional<std::string> CBSearchResultMovie::resultDescription() const {
    if (detail("kwoMediaID") == std::optional<std::string>("0")) return detail(titleKey());
    return detail("description");
}

void CBSearchResultMovie::parseIdentifier(const XmlNode&) {
    std::string identifier = detail("identifier").value_or(std::string());
    if (identifier.empty()) return;
    size_t bar = identifier.find('|');
    // Exactly one bar splits the text: "12|34" gives movie 12 and media 34. With none or several,
    // the whole text becomes the id.
    if (bar != std::string::npos && identifier.find('|', bar + 1) == std::string::npos) {
        std::string movie = identifier.substr(0, bar);
        setDetail("kwoMovieID", movie);
        setDetail("kwoMediaID", identifier.substr(bar + 1));
        setKwoID(movie);
        // The row itself is passed, so its ids are set first; without an answer the flag stays as
        // it was.
        if (std::optional<bool> exists = resultExistsInDatabase(*this)) setExistsInDatabase(*exists);
        return;
    }
    setKwoID(identifier);
}

void CBSearchResultMovie::parseCover(const XmlNode&) {
    std::optional<std::string> covers = detail("covers");
    if (detail("hascover") == std::optional<std::string>("1") && covers) {
        setDetail("coverstatus", covers);
    } else {
        setDetail("coverstatus", std::string("None"));
    }
}

void CBSearchResultMovie::parseDescription(const XmlNode&) {
    std::optional<std::string> text = detail("description");
    if (!text) return;
    std::string out;
    constexpr std::string_view kSpace = "&nbsp;";
    size_t at = 0;
    // Copies the text between the entities, so each one becomes a single space.
    for (size_t found = text->find(kSpace); found != std::string::npos; found = text->find(kSpace, at)) {
        out.append(*text, at, found - at);
        out += ' ';
        at = found + kSpace.size();
    }
    out.append(*text, at, std::string::npos);
    setDetail("description", out);
}

void CBSearchResultMovie::parseRegions(const XmlNode& node) {
    if (!node) return;
    for (const XmlNode& child : node.childElements()) {
        if (child.name() != "regionid") continue;
        std::string id = EscapedStrings::stringByDecodingHTMLEntities(child.text());
        // The list is created by the first id; repeated ids are kept.
        if (!id.empty()) {
            std::vector<std::string> ids = regionIDs().value_or(std::vector<std::string>{});
            ids.push_back(id);
            setRegionIDs(std::move(ids));
        }
        // Ids outside 1 to 10 stay in the list but add no text. Ids 1 and 2 give "R1/ R2".
        if (std::optional<std::string> text = regionText(Value(id).integerValue())) {
            std::string regions = detail("regions").value_or(std::string());
            setDetail("regions", regions.empty() ? *text : regions + "/ " + *text);
        }
    }
}

}  // namespace trovex
