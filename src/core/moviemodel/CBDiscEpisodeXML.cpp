// The XML that discs and episodes write inside their movie's: the file form (exports, details templates,
// submissions), the episode's cloud form and the phone form.

#include <algorithm>

#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBMinutesHoursTransformer.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovieXMLText.h"
#include "core/moviemodel/CBStorageDevice.h"

namespace trovex {

using EscapedStrings::exactlyEscapedXMLString;
using platform::Value;

namespace {

// The content goes in exactly as given, so callers must escape it or wrap it in CDATA first. Empty
// content still gives a pair of tags, as in "<title></title>".
std::string element(std::string_view name, std::string_view content) {
    std::string n(name);
    return "<" + n + ">" + std::string(content) + "</" + n + ">";
}

// Both places in the file form that write the viewing date call this, so the two elements cannot
// differ.
void viewingDateElement(std::string& out, const CBEpisode& episode) {
    CBItem::exportDateToXMLString(out, Value(episode.viewingYear()), Value(episode.viewingMonth()),
                                  Value(episode.viewingDay()), "viewingdate");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Disc

void CBDisc::exportXMLToString(std::string& out) const {
    // Empty texts and unset lookups are left out, while the features element is written even when
    // it holds nothing. Episodes get their element only when there are some.
    out += "<disc>";
    if (!title().empty()) out += element("title", exactlyEscapedXMLString(title()));
    if (!extraFeatures().empty()) out += element("extrafeatures", CBMovieXMLText::lineBreakCDATA(extraFeatures()));
    if (const CBLookupItemMovie* f = format()) f->exportXMLToString(out, "format", true);
    out += "<features>";
    // Sorting works on a local list, so the relationship itself is not reordered. Features with
    // equal names keep the order they came in.
    std::vector<CBFeature*> sorted = features();
    std::stable_sort(sorted.begin(), sorted.end(), [](const CBFeature* a, const CBFeature* b) {
        return CBString::alphaNumericCompare(a->displayName(), b->displayName()) < 0;
    });
    for (const CBFeature* feature : sorted) feature->exportXMLToString(out, "feature", true);
    out += "</features>";
    if (const CBStorageDevice* device = storageDevice()) device->exportXMLToString(out, "storagedevice", true);
    // The slot is the user's text like any other and is escaped, so that the file stays well formed.
    if (!storageSlot().empty()) out += element("storageslot", exactlyEscapedXMLString(storageSlot()));
    std::vector<CBEpisode*> ordered = episodesByRank();
    if (!ordered.empty()) {
        out += "<episodes>";
        for (const CBEpisode* episode : ordered) episode->exportXMLToString(out);
        out += "</episodes>";
    }
    out += "</disc>";
}

// An empty element name leaves out the outer tags, so a disc without episodes then gives an empty
// string; with a name it gives an empty element.
std::string CBDisc::toXML(std::string_view elementName) const {
    std::string out;
    std::string name(elementName);
    if (!name.empty()) out += "<" + name + ">";
    std::vector<CBEpisode*> ordered = episodesByRank();
    if (!ordered.empty()) {
        out += "<episodes>";
        for (const CBEpisode* episode : ordered) out += episode->toXML("episode");
        out += "</episodes>";
    }
    if (!name.empty()) out += "</" + name + ">";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Episode

void CBEpisode::exportXMLToString(std::string& out) const {
    out += "<episode>";
    if (!title().empty()) out += element("title", exactlyEscapedXMLString(title()));
    if (!plot().empty()) out += element("plot", CBMovieXMLText::lineBreakCDATA(plot()));
    // A running time below one minute counts as unknown and writes neither element. Here "runtime"
    // is the plain number of minutes and "runtimeminutes" the transformer's text; the phone form
    // uses the two names the other way round.
    if (runningTime() >= 1) {
        out += element("runtime", std::to_string(runningTime()));
        out += element(
            "runtimeminutes",
            exactlyEscapedXMLString(CBMinutesHoursTransformer().transformedValue(Value(runningTime())).stringValue()));
    }
    CBItem::exportDateToXMLString(out, Value(firstAirYear()), Value(firstAirMonth()), Value(firstAirDay()),
                                  "firstairdate");
    viewingDateElement(out, *this);
    // The number is written even when none is stored. It is reduced to its integer value, so a
    // text such as "07" becomes 7 and one without leading digits becomes 0.
    out += element("sequencenumber", std::to_string(Value(sequenceNumber()).integerValue()));
    if (!movieUrl().empty()) out += element("movielink", EscapedStrings::fileAddressXMLString(movieUrl()));
    if (!imageUrl().empty()) {
        out += element("image", exactlyEscapedXMLString(imageUrl()));
        std::string large = imageUrl();
        // The search goes on after the ten characters of "/original/" just put in. For
        // "a/small/b.jpg" the match is at 1, the text becomes "a/original/b.jpg" and the search
        // resumes at 11, the "b". An address without "/small/" is written unchanged as the large
        // image.
        for (size_t at = large.find("/small/"); at != std::string::npos; at = large.find("/small/", at + 10))
            large.replace(at, 7, "/original/");
        out += element("largeimage", exactlyEscapedXMLString(large));
    }
    if (!imdbNumber().empty()) out += element("imdbnumber", exactlyEscapedXMLString(imdbNumber()));
    // Unlike the number and the link around it, this element has no test for an empty text and is
    // present in each episode.
    out += element("imdburl", exactlyEscapedXMLString(imdbUrl()));
    if (!url().empty()) out += element("link", exactlyEscapedXMLString(url()));
    // The viewing date is written a second time: readers of older files look for it here.
    viewingDateElement(out, *this);
    // The stored value is tested for null first, because an episode never marked either way must
    // stay distinct from one marked as not seen: the first has no element, the second says no.
    if (!valueForKey("SeenIt").isNull()) CBMovieXMLText::appendYesNo(out, "seenit", seenIt());
    if (!seenWhere().empty()) out += element("seenwhere", exactlyEscapedXMLString(seenWhere()));
    // The crew and cast elements are written even when empty, with the credits inside them in rank
    // order.
    out += "<crew>";
    for (const CBCrew* credit : crewByRank()) credit->exportXMLToString(out);
    out += "</crew><cast>";
    for (const CBCast* cast : castsByRank()) cast->exportXMLToString(out);
    out += "</cast></episode>";
}

// Carries just the viewing date and the seen mark. A viewing date of 2024, 9 and 8 gives the three
// parts and then "September 8, 2024" as its date text; without any parts the viewingdate element
// is still there, but empty.
void CBEpisode::exportConnectXMLToString(std::string& out) const {
    out += "<episode>";
    // The cloud form travels between computers of any language: its date is written as the movie's own are,
    // the same text on each of them.
    CBDateText::appendDateElement(out, viewingYear(), viewingMonth(), viewingDay(), "viewingdate");
    if (!valueForKey("SeenIt").isNull()) CBMovieXMLText::appendYesNo(out, "seenit", seenIt());
    out += "</episode>";
}

// Title and plot are written even when empty, unlike in the file form, and an empty element name
// leaves the fields without an outer element.
std::string CBEpisode::toXML(std::string_view elementName) const {
    std::string out;
    std::string name(elementName);
    if (!name.empty()) out += "<" + name + ">";
    out += element("title", exactlyEscapedXMLString(title()));
    out += element("plot", EscapedStrings::exactCDATAString(plot()));
    int64_t minutes = runningTime();
    if (minutes > 0) {
        // Whole hours and the remaining minutes are both shown even when zero: 125 gives "2 hr 5
        // mins" and 45 gives "0 hr 45 mins". The plain number follows in "runtimeminutes".
        out += element("runtime", std::to_string(minutes / 60) + " hr " + std::to_string(minutes % 60) + " mins");
        out += element("runtimeminutes", std::to_string(minutes));
    }
    // Calendar year ("y"): the week-based year of the last days of December would be the next one.
    std::string firstAir =
        CBItem::exportYMDToXMLString(Value(firstAirYear()), Value(firstAirMonth()), Value(firstAirDay()), "d-M-y");
    // The air date is a single text here, not separate parts, and an empty one leaves the element
    // out.
    if (!firstAir.empty()) out += element("firstairdate", firstAir);
    out += element("sequencenumber", std::to_string(Value(sequenceNumber()).integerValue()));
    if (!name.empty()) out += "</" + name + ">";
    return out;
}

}  // namespace trovex
