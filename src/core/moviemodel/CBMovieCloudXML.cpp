// The <movie> element of the cloud form, the item document the cloud service exchanges, and the step that
// takes the on-line ids from a document the service sends back. Most elements are always written, empty
// when the movie has no value, and every text is escaped.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBCollection.h"
#include "core/model/CBLoan.h"
#include "core/model/CBOwner.h"
#include "core/model/CBTag.h"
#include "core/model/EscapedStrings.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieXML.h"
#include "core/moviemodel/CBMovieXMLText.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "platform/NumberText.h"
#include "platform/Value.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using EscapedStrings::exactCDATAString;
using EscapedStrings::exactlyEscapedXMLString;
using namespace CBMovieXML;

namespace {

// The pick-list element, or "<name></name>" without an item.
void appendPickListOrEmpty(std::string& out, const CBLookupItem* item, std::string_view name) {
    if (item)
        appendPickList(out, item, name);
    else
        appendElement(out, name, "");
}

void appendReleaseDate(std::string& out, const CBMovie& movie) {
    CBDateText::appendDateElement(out, movie.movieReleaseYear(), movie.movieReleaseMonth(), movie.movieReleaseDay(),
                                  "releasedate");
}

}  // namespace

void CBMovie::exportConnectXMLToString(std::string& out) {
    // The element goes to the other computers of the account: no file path of this one goes with it. Covers
    // travel as files of their own (the cover upload), and the images of values stay here.
    const ForAnotherComputer forPeers;
    out += "<movie>";
    appendElement(out, "id", uniqueID() ? std::to_string(*uniqueID()) : std::string());
    appendEscaped(out, "bpmediaid", kwoMediaID());
    appendElement(out, "index", integerText(CBStoredValues::get(*this, "Index")));
    appendEscaped(out, "hash", connectHash());
    appendEscaped(out, "title", title());
    appendEscaped(out, "sorttitle", titleSort());
    appendPickLists(out, subtitles(), "subtitles", "subtitle");
    appendElement(out, "plot", plot().empty() ? std::string() : exactCDATAString(plot()));
    appendElement(out, "notes", notes().empty() ? std::string() : exactCDATAString(notes()));
    appendElement(out, "myrating", integerText(CBStoredValues::get(*this, "MyRating")));
    out += "<collectionstatus listid=\"" + std::to_string(collectionStatus() + 1) + "\">" +
           exactlyEscapedXMLString(statusText(collectionStatus())) + "</collectionstatus>";
    appendFormats(out, *this);
    appendPickLists(out, genres(), "genres", "genre");
    appendPickListOrEmpty(out, store(), "store");
    appendElement(out, "purchaseprice", purchasePrice() > 0 ? twoDecimals(purchasePrice()) : std::string());
    appendElement(out, "currentvalue", currentValue() > 0 ? twoDecimals(currentValue()) : std::string());
    CBDateText::appendDateElement(out, purchaseYear(), purchaseMonth(), purchaseDay(), "purchasedate");
    appendPickListOrEmpty(out, condition(), "condition");
    if (const CBOwner* person = owner())
        person->exportXMLToString(out, "owner");
    else
        out += "<owner></owner>";
    appendEscaped(out, "upc", upc());
    appendPickListOrEmpty(out, location(), "location");
    appendEscaped(out, "bpmovieid", checkedKwoID());
    CBDateText::appendDateElement(out, viewingYear(), viewingMonth(), viewingDay(), "viewingdate");
    // Unset yes/no values go as No: the cloud reader makes No of a missing element.
    CBMovieXMLText::appendYesNo(out, "seenit", seenIt());
    appendElement(out, "seenwhere", seenWhere().empty() ? std::string() : exactCDATAString(seenWhere()));
    appendReleaseDate(out, *this);
    out += "<tags>";
    for (const CBTag* tag : tags()) tag->exportXMLToString(out, "tag", true);
    out += "</tags>";
    appendEscaped(out, "originaltitle", titleOriginal());
    appendEscaped(out, "titleextension", titleExtension());
    appendElement(out, "quantity", integerText(CBStoredValues::get(*this, "Quantity")));
    appendElement(out, "nrdiscs", std::to_string(numberOfDiscs()));
    const CBDisc* firstDisc = discWithLowestRank();
    appendPickListOrEmpty(out, firstDisc ? firstDisc->storageDevice() : nullptr, "storagedevice");
    appendEscaped(out, "storageslot", firstDisc ? firstDisc->storageSlot() : std::string());
    appendPickListOrEmpty(out, country(), "country");
    appendPickListOrEmpty(out, language(), "language");
    appendPickListOrEmpty(out, series(), "series");
    appendPickListOrEmpty(out, packaging(), "package");
    appendPickListOrEmpty(out, edition(), "edition");
    out += "<episodes>";
    for (const CBDisc* disc : discsByRank()) {
        for (const CBEpisode* episode : disc->episodesByRank()) episode->exportConnectXMLToString(out);
    }
    out += "</episodes>";
    appendElement(out, "runtime", std::to_string(runningTime()));
    appendPickList(out, audienceRating(), "audiencerating");
    // The cloud keeps the IMDb number under its own element name.
    appendEscaped(out, "imdbnr", imdbNumber());
    appendEscaped(out, "imdburl", imdbUrl());
    if (std::string rating = imdbRating(); !rating.empty()) {
        appendElement(out, "imdbrating", exactCDATAString(platform::fixedText(platform::doubleFromText(rating), 1)));
    } else {
        out += "<imdbrating></imdbrating>";
    }
    if (int64_t votes = imdbVotes(); votes != 0) appendElement(out, "imdbvotes", std::to_string(votes));
    appendPickLists(out, regions(), "regions", "region");
    appendPickLists(out, studios(), "studios", "studio");
    appendReleaseDate(out, *this);
    CBMovieXMLText::appendYesNo(out, "istvseries", isTVSeries());
    appendPickList(out, distributor(), "distributor");
    if (std::optional<platform::Date> added = dateAdded()) {
        auto seconds = static_cast<long long>(std::floor(added->timeIntervalSince1970()));
        out += "<addeddate><timestamp>" + std::to_string(seconds) + "</timestamp></addeddate>";
    }
    out += "<loans>";
    for (CBLoan* loan : loanHistory()) loan->exportXMLToString(out);
    out += "</loans>";
    if (const CBBoxset* set = boxset()) {
        // The movie's rank in the renumbered set, worked out without renumbering: an export changes nothing.
        set->exportXMLToString(out, static_cast<int32_t>(set->renumberedRank(*this)));
    }
    if (const CBCollection* group = collection()) group->exportXMLToString(out);
    out += "</movie>";
}

void CBMovie::updateConflictWithSyncItemWithXML(const std::optional<std::string>& xml) {
    if (!xml) return;
    auto parsed = platform::xml::XmlDocument::parse(*xml);
    if (!parsed) return;
    std::vector<platform::xml::XmlNode> movies = parsed.document->xpath(kItemXPath);
    if (movies.empty()) return;
    const platform::xml::XmlNode& item = movies.back();
    // A negative id (the never-ask mark among them) is never taken over.
    auto usableID = [&item](const char* name) -> std::optional<std::string> {
        std::vector<platform::xml::XmlNode> found = item.xpath(name);
        if (found.empty()) return std::nullopt;
        std::string text = found.back().text();
        if (text.empty() || CBDateText::integerValue(text) < 0) return std::nullopt;
        return text;
    };
    if (std::optional<std::string> id = usableID("bpmovieid")) setKwoid(*id);
    if (std::optional<std::string> id = usableID("bpmediaid")) setKwoMediaID(*id);
}

}  // namespace trovex
