// The <movie> element of the program's own XML file form: what the XML export writes into its movie list,
// what submissions carry and what the details templates read. The import reads it back with its own key
// list, so every value written here is one the import can take back unchanged: prices keep their cents,
// every text is escaped, and the element names are those the import looks for.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/CBCollection.h"
#include "core/model/CBDateText.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBLoan.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOnlineLink.h"
#include "core/model/CBOwner.h"
#include "core/model/CBTag.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBMinutesHoursTransformer.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieXML.h"
#include "core/moviemodel/CBMovieXMLText.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/support/CBDebugger.h"
#include "platform/CalendarDay.h"
#include "platform/Date.h"
#include "platform/DateFormat.h"
#include "platform/FileURL.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Value.h"
#include "platform/ValueTransformer.h"

namespace trovex {

using EscapedStrings::exactCDATAString;
using EscapedStrings::exactlyEscapedXMLString;
using platform::Value;

namespace CBMovieXML {

// The content goes in exactly as given, so callers pass finished markup, CDATA or plain digits;
// free text has to come through appendEscaped instead.
void appendElement(std::string& out, std::string_view name, std::string_view content) {
    out += '<';
    out += name;
    out += '>';
    out += content;
    out += "</";
    out += name;
    out += '>';
}

// An empty text still writes an element with nothing in it; appendEscapedIfAny is the form that
// leaves the element out.
void appendEscaped(std::string& out, std::string_view name, std::string_view text) {
    appendElement(out, name, exactlyEscapedXMLString(text));
}

void appendEscapedIfAny(std::string& out, std::string_view name, std::string_view text) {
    if (!text.empty()) appendEscaped(out, name, text);
}

std::string integerText(const Value& value) { return std::to_string(value.integerValue()); }

std::string twoDecimals(double amount) { return platform::fixedText(amount, 2); }

std::string statusText(int64_t status) {
    // Looked up once, at the first call, and kept for later ones. The registration has to run
    // before the lookup by name. If no transformer is found, every status gives an empty text.
    static const std::shared_ptr<platform::ValueTransformer> transformer = [] {
        registerValueTransformers();
        return platform::ValueTransformer::named("CBNumberCollectionStatusTransformer");
    }();
    return transformer ? transformer->transformedValue(Value(status)).stringValue() : std::string();
}

// The file's fixed colour texts; a reader takes the list id, so files with other texts still load.
std::string colorText(int64_t color) { return color != 0 ? "Black And White" : "Color"; }

std::string urlEscapedPath(std::string_view path) {
    // What may stand in a URL's path stays; spaces, "%", "?", "#", quotes, brackets and non-ASCII letters become
    // %XX, so that a reader cutting the address at its query or fragment keeps the whole path.
    return platform::FileURL::percentEncoded(path, "/:-._~!$&'()*+,;=@");
}

std::string fileURLCDATA(std::string_view path) { return exactCDATAString("file://" + urlEscapedPath(path)); }

// Works on its own copy of the list, so the caller's order is untouched. Names are compared byte
// by byte, not by language rules: "Z" comes before "a".
template <class T>
std::vector<T*> sortedByDisplayName(std::vector<T*> items) {
    if (items.size() < 2) return items;
    // Each name is made once (it is read through the item's name row), not at every comparison.
    std::vector<std::pair<std::string, T*>> named;
    named.reserve(items.size());
    for (T* item : items) named.emplace_back(item->displayName(), item);
    // Only the names are compared, and the sort is stable, so items of equal name keep the order
    // they came in. Comparing whole pairs would order them by pointer, which can differ from run
    // to run.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < named.size(); ++i) items[i] = named[i].second;
    return items;
}

// Sorts a copy by ascending rank; items that share a rank keep their given order, so the output
// does not change between two exports of the same list.
template <class T>
std::vector<T*> sortedByRank(std::vector<T*> items) {
    std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->rank() < b->rank(); });
    return items;
}

void appendPickList(std::string& out, const CBLookupItem* item, std::string_view name) {
    if (item) item->exportXMLToString(out, name, true);
}

// The list's own tags are written even when there are no items, so an empty list still appears as
// an opening and a closing tag.
void appendPickLists(std::string& out, const std::vector<CBLookupItemMovie*>& items, std::string_view list,
                     std::string_view name) {
    out += '<';
    out += list;
    out += '>';
    for (const CBLookupItemMovie* item : sortedByDisplayName(items)) item->exportXMLToString(out, name, true);
    out += "</";
    out += list;
    out += '>';
}

void appendFormats(std::string& out, const CBMovie& movie) {
    if (!movie.formatRanking()) {
        appendPickLists(out, movie.formats(), "formats", "format");
        return;
    }
    out += "<formats>";
    for (const CBLookupItemMovie* item : movie.formatsInRankOrder()) item->exportXMLToString(out, "format", true);
    out += "</formats>";
}

}  // namespace CBMovieXML

namespace {

using namespace CBMovieXML;

// Seconds since 1 January 2001 UTC, the reference date of the image time stamps.
constexpr double kReferenceDateOffset = 978307200.0;

constexpr const char* kOutsideMovieDatabaseHost = "www.themoviedb.org";

// The stamp is added after the CDATA section as plain text, which is possible because "?" and
// digits need no escaping. It counts seconds from the reference date with six decimals: a clock at
// 978307260 gives "?60.000000".
void appendImage(std::string& out, const char* name, const std::string& location, bool timeStamp) {
    std::string content = fileURLCDATA(location);
    if (timeStamp) {
        // Read anew for every element: the web view reloads a picture whose address changed.
        content += "?" + platform::fixedText(platform::Date::now().timeIntervalSince1970() - kReferenceDateOffset, 6);
    }
    appendElement(out, name, content);
}

// Long titles are noted in the debug log with the code of their 18th character, where list cells cut them.
void logLongTitle(const std::string& title) {
    if (!CBDebugger::isEnabled()) return;
    size_t count = 0;
    for (size_t i = 0; i < title.size();) {
        auto lead = static_cast<unsigned char>(title[i]);
        // The lead byte tells how many bytes the UTF-8 character has. A byte that cannot start a
        // character counts as one, so the loop moves on even through malformed text.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // Here count is the number of characters already passed, so 17 means that i stands on the
        // 18th. Shorter titles run out of the loop and log nothing.
        if (count == 17) {
            // The mask strips the length bits from the lead byte, and each following byte adds six
            // bits. For the bytes C3 A9 the lead leaves 3, and 3 * 64 + 41 gives 233. The bound in
            // the loop stops at the end of a title cut inside a character.
            uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
            for (size_t k = 1; k < length && i + k < title.size(); ++k)
                code = (code << 6) | (static_cast<unsigned char>(title[i + k]) & 0x3F);
            CB_DEBUG("The char code is " + std::to_string(code));
            return;
        }
        ++count;
        i += length;
    }
}

}  // namespace

// Appends one complete movie element to out, which is not cleared first. Some elements are written
// whatever the movie holds, such as index, runtime and the pick lists; others are left out when
// their value is empty, zero or unset. Dates, the first element of each price, the last change and
// the loan depend on whether template input is being written; includeImageTimeStamps affects only
// the image addresses at the end.
void CBMovie::exportXMLToString(std::string& out, bool includeImageTimeStamps) {
    // The details templates show the dates as the person reads them; a file keeps their fixed form.
    const bool shown = writingTemplateInput();
    // Takes the three parts as separate texts, any of which may be empty, and is called without a
    // check for that; what an incomplete date looks like is left to the two CBDateText writers.
    auto appendDate = [&out, shown](std::string_view year, std::string_view month, std::string_view day,
                                    std::string_view nodeName) {
        if (shown)
            CBDateText::appendShownDateElement(out, year, month, day, nodeName);
        else
            CBDateText::appendDateElement(out, year, month, day, nodeName);
    };
    logLongTitle(title());
    out += "<movie>";
    exportUDFXMLToString(out);
    // A movie without an identifier still gets the element, with nothing in it.
    appendElement(out, "id", uniqueID() ? std::to_string(*uniqueID()) : std::string());
    appendElement(out, "index", integerText(CBStoredValues::get(*this, "Index")));
    appendEscapedIfAny(out, "title", title());
    appendEscapedIfAny(out, "titlesort", titleSort());
    appendEscapedIfAny(out, "titleextension", titleExtension());
    appendEscapedIfAny(out, "originaltitle", titleOriginal());
    appendEscapedIfAny(out, "imdbnum", imdbNumber());
    appendEscaped(out, "imdburl", imdbUrl());
    // The stored text is turned into a number first, and both elements are made from that number,
    // so they agree whatever else the text held.
    if (std::string tmdbText = tmdb(); !tmdbText.empty()) {
        int64_t id = CBDateText::integerValue(tmdbText);
        appendElement(out, "tmdbid", std::to_string(id));
        char url[128];
        // The precision pads the id with zeros to at least seven digits: 603 gives "0000603" here
        // but "603" in tmdbid. Longer ids are not cut, and even the longest 64-bit number fits the
        // buffer.
        std::snprintf(url, sizeof url, "https://%s/movie/%.7lld", kOutsideMovieDatabaseHost,
                      static_cast<long long>(id));
        appendEscaped(out, "tmdburl", url);
    }
    if (std::string rating = imdbRating(); !rating.empty()) {
        // Brought to exactly one decimal whatever the stored text looks like: "7" is written as
        // "7.0".
        appendElement(out, "imdbrating", exactCDATAString(platform::fixedText(platform::doubleFromText(rating), 1)));
    }
    if (int64_t votes = imdbVotes(); votes != 0) appendElement(out, "imdbvotes", std::to_string(votes));
    if (std::string text = plot(); !text.empty()) appendElement(out, "plot", CBMovieXMLText::lineBreakCDATA(text));
    if (std::string text = notes(); !text.empty()) appendElement(out, "notes", CBMovieXMLText::lineBreakCDATA(text));
    appendElement(out, "myrating", integerText(CBStoredValues::get(*this, "MyRating")));

    // Credits go out in rank order, so their position in the file carries the ranking. Both list
    // tags are there even when the movie has no credits.
    out += "<crew>";
    for (const CBCrew* credit : crewByRank()) credit->exportXMLToString(out);
    out += "</crew><cast>";
    for (const CBCast* credit : castsByRank()) credit->exportXMLToString(out);
    out += "</cast>";

    appendPickList(out, series(), "series");
    // The stored value is tested because the accessor's plain bool cannot tell unset from false: a
    // stored false writes "No", while an unset flag writes no element. The flags seenit and
    // syncfrontcover further down follow the same rule.
    if (!CBStoredValues::get(*this, "isTVSeries").isNull())
        CBMovieXMLText::appendYesNo(out, "istvseries", isTVSeries());
    if (const CBBoxset* set = boxset()) set->exportXMLToString(out);
    if (int64_t rank = boxsetRank(); rank != 0) appendElement(out, "boxsetrank", std::to_string(rank));
    // The listid is one above the stored status, while the text is made from the status itself:
    // status 0 is written with listid="1". Changing the offset here would shift the status of
    // every file for a reader that takes the one off.
    out += "<collectionstatus listid=\"" + std::to_string(collectionStatus() + 1) + "\">" +
           exactlyEscapedXMLString(statusText(collectionStatus())) + "</collectionstatus>";
    // The main format stands alone here and comes again within the list of all formats that
    // follows.
    appendPickList(out, primaryFormat(), "format");
    appendFormats(out, *this);
    appendPickList(out, country(), "country");
    appendPickList(out, distributor(), "distributor");
    appendPickList(out, language(), "language");
    appendPickList(out, store(), "store");
    // Both price elements keep the cents, so the import reads back the very price written. The templates show the
    // first as the list does, in the person's currency form; the second stays the number.
    auto priceText = [shown](double amount) {
        // The currency text is escaped because its form depends on the person's settings; the
        // fixed number has only digits, a point and perhaps a sign, and needs none.
        return shown ? exactlyEscapedXMLString(CBValueTransformers::currencyText(amount)) : twoDecimals(amount);
    };
    // Zero and negative amounts write neither element, so a price of 0 cannot be told from no
    // price in the output. In a file, 12.5 gives "12.50" in both elements.
    if (double price = purchasePrice(); price > 0) {
        appendElement(out, "purchaseprice", priceText(price));
        appendElement(out, "purchasepricefloat", twoDecimals(price));
    }
    if (double value = currentValue(); value > 0) {
        appendElement(out, "currentvalue", priceText(value));
        appendElement(out, "currentvaluefloat", twoDecimals(value));
    }
    appendDate(purchaseYear(), purchaseMonth(), purchaseDay(), "purchasedate");
    appendPickList(out, condition(), "condition");
    if (const CBOwner* person = owner()) person->exportXMLToString(out, "owner");
    appendDate(movieReleaseYear(), movieReleaseMonth(), movieReleaseDay(), "releasedate");
    appendDate(releaseYear(), releaseMonth(), releaseDay(), "dvdreleasedate");
    appendPickList(out, audienceRating(), "mpaarating");
    appendEscapedIfAny(out, "upc", upc());
    appendEscapedIfAny(out, "extrafeatures", extraFeaturesString());
    appendPickList(out, location(), "location");
    appendEscapedIfAny(out, "startpos", tapeStartingPosition());
    appendPickList(out, packaging(), "package");
    appendPickList(out, tapeLabel(), "tapelabel");
    // The import reads the tape speed as the element's text.
    if (const CBLookupItemMovie* speed = tapeSpeed()) appendEscaped(out, "tapespeed", speed->displayName());
    // An unset running time is written as 0 minutes, as the import reads it.
    Value running(runningTime());
    appendElement(out, "runtime", std::to_string(runningTime()));
    // The readable form stays empty for an unset running time, so no page shows "0 mins".
    appendEscaped(out, "runtimeminutes",
                  runningTime() > 0 ? CBMinutesHoursTransformer().transformedValue(running).stringValue() : "");
    // Unlike the numeric listids of the status and the colour, this one holds the item's sort
    // name. That is free text inside an attribute, so it is escaped as well.
    if (const CBLookupItemMovie* layer = layers()) {
        out += "<layers listid=\"" + EscapedStrings::exactlyEscapedXMLString(layer->theSortName()) + "\">" +
               exactlyEscapedXMLString(layer->displayName()) + "</layers>";
    }
    if (int64_t count = chapters(); count != 0) appendElement(out, "chapters", std::to_string(count));
    if (int64_t count = quantity(); count != 0) appendElement(out, "quantity", std::to_string(count));
    // Fetched once and used twice: for the count here, which is written even when it is 0, and for
    // the list of discs near the end.
    std::vector<CBDisc*> discList = discsByRank();
    // The storage, episode and feature elements of the movie itself describe this one disc only.
    // It is null for a movie without discs, so each use has to test it.
    const CBDisc* firstDisc = discWithLowestRank();
    appendElement(out, "nritems", std::to_string(discList.size()));
    // An unset slot writes no element, but a slot stored as an empty text does write an empty one.
    if (firstDisc && !CBStoredValues::get(*firstDisc, "StorageSlot").isNull())
        appendEscaped(out, "storageslot", firstDisc->storageSlot());
    if (firstDisc) appendPickList(out, firstDisc->storageDevice(), "storagedevice");
    if (firstDisc) appendElement(out, "episodecount", std::to_string(firstDisc->numberOfEpisodes()));
    appendPickLists(out, genres(), "genres", "genre");
    appendPickLists(out, regions(), "regions", "region");
    appendPickLists(out, studios(), "studios", "studio");
    appendPickLists(out, subtitles(), "subtitles", "subtitle");
    appendPickLists(out, audioTracks(), "audios", "audio");
    appendPickLists(out, screenRatios(), "ratios", "ratio");
    out += "<extras>";
    // Extras are written out here instead of through the item's own exporter: the element holds
    // just the two names, each in a CDATA section.
    for (const CBLookupItemMovie* extra : sortedByDisplayName(extras())) {
        out += "<extra>";
        appendElement(out, "displayname", exactCDATAString(extra->displayName()));
        appendElement(out, "sortname", exactCDATAString(extra->theSortName()));
        out += "</extra>";
    }
    out += "</extras><features>";
    // The features tags stay in place without a disc; only their content depends on it.
    if (firstDisc) {
        for (const CBFeature* feature : sortedByDisplayName(firstDisc->features()))
            feature->exportXMLToString(out, "feature", true);
    }
    out += "</features><tags>";
    for (const CBTag* tag : sortedByDisplayName(tags())) tag->exportXMLToString(out, "tag", true);
    out += "</tags><links>";
    // The two kinds of link are sorted separately, so ranks order links only within their kind: an
    // online link of rank 5 still comes before a movie link of rank 1.
    for (const CBOnlineLink* link : sortedByRank(onlineLinks())) link->exportXMLToString(out, false);
    for (const CBLinkMovie* link : sortedByRank(localLinks())) link->exportXMLToString(out, true);
    out += "</links>";
    // The templates show the last change as the edit window does, in the person's short form with its time.
    std::optional<platform::Date> edited = lastEditDate();
    // Stays empty for a movie without an edit date, which then gets an empty date element inside
    // lastmodified. In a file the form is fixed: day, month, year and a 24-hour time.
    std::string editedText;
    if (edited)
        editedText = shown ? exactlyEscapedXMLString(CBDateText::shortDateTimeString(*edited))
                           : platform::formatDate(*edited, "dd'-'MM'-'yyyy' 'HH':'mm':'ss");
    // The content is markup built here, so appendElement must not escape it; the one part that
    // could need escaping was escaped above.
    appendElement(out, "lastmodified", "<date>" + editedText + "</date>");
    if (std::optional<std::string> front = frontCoverImageLocation(); front && !front->empty())
        appendElement(out, "thumbfilepath", exactCDATAString(urlEscapedPath(*front)));
    else
        out += "<thumbfilepath/>";
    // Unlike the pick lists, this list is left out altogether when it is empty.
    if (!discList.empty()) {
        out += "<discs>";
        for (const CBDisc* disc : discList) disc->exportXMLToString(out);
        out += "</discs>";
    }
    appendPickList(out, edition(), "edition");
    // The listid is the stored colour number itself, without the offset of one that the collection
    // status uses.
    out +=
        "<color listid=\"" + std::to_string(color()) + "\">" + exactlyEscapedXMLString(colorText(color())) + "</color>";
    appendEscaped(out, "bpmovieid", checkedKwoID());
    appendEscaped(out, "bpmediaid", kwoMediaID());
    appendElement(out, "bpmovielastreceivedrevision", std::to_string(kwoLastRevision()));
    appendPickList(out, plotLanguage(), "plotlanguage");
    // The same letter serves as display name and sort name, in the two-name shape the extras have
    // too.
    if (std::optional<std::string> letter = firstLetter(); letter && !letter->empty()) {
        out += "<titlefirstletter>";
        appendEscaped(out, "displayname", *letter);
        appendEscaped(out, "sortname", *letter);
        out += "</titlefirstletter>";
    }
    appendEscapedIfAny(out, "allcrew", crewStringWithRoleID(0));
    // The submission is stored as a moment, while appendDate wants year, month and day as texts,
    // so it is first reduced to a calendar day. Without a submission all three parts are passed as
    // empty texts.
    std::optional<platform::CalendarDay> submitted;
    if (std::optional<platform::Date> date = lastSubmissionDate()) submitted = platform::dayOf(*date);
    appendDate(submitted ? platform::formatDay(*submitted, "yyyy") : "",
               submitted ? platform::formatDay(*submitted, "MM") : "",
               submitted ? platform::formatDay(*submitted, "dd") : "", "submissiondate");
    appendDate(viewingYear(), viewingMonth(), viewingDay(), "viewingdate");
    if (!CBStoredValues::get(*this, "SeenIt").isNull()) CBMovieXMLText::appendYesNo(out, "seenit", seenIt());
    if (std::string where = seenWhere(); !where.empty()) appendElement(out, "seenwhere", exactCDATAString(where));
    if (!CBStoredValues::get(*this, "syncFrontCover").isNull())
        CBMovieXMLText::appendYesNo(out, "syncfrontcover", syncFrontCover());

    // Each picture element depends on its location being known; an image without one writes
    // nothing.
    std::optional<std::string> poster = moviePosterImageLocation();
    if (poster) appendImage(out, "poster", *poster, includeImageTimeStamps);
    if (std::optional<std::string> front = frontCoverImageLocation())
        appendImage(out, "coverfront", *front, includeImageTimeStamps);
    // The back cover's stored value has to be resolved to a path first, and the element is skipped
    // when that gives none.
    if (std::optional<std::string> back = CBImageFiles::resolveStoredValue(backCover()))
        appendImage(out, "coverback", *back, includeImageTimeStamps);
    // One picture goes out under three element names. With time stamps each call reads the clock
    // again, so the three addresses may differ in their stamps.
    if (std::optional<std::string> backdropPath = backdropImageLocation()) {
        appendImage(out, "backdrop", *backdropPath, includeImageTimeStamps);
        appendImage(out, "backdropurl", *backdropPath, includeImageTimeStamps);
        appendImage(out, "backgroundbackdrop", *backdropPath, includeImageTimeStamps);
    }
    // Only the latest loan is written, not the movie's loan history. It is told which form to use
    // because it writes its own content.
    if (CBLoan* loan = lastLoan()) loan->exportXMLToString(out, shown);
    // The import files the movie in its collection again.
    if (const CBCollection* group = collection()) group->exportXMLToString(out);
    out += "</movie>";
}

}  // namespace trovex
