/*
 * Implements a box set of movies: its entry in the class table, covers, sort name, the order of
 * its movies, and its XML. exportXMLToString writes the layout that parseBoxset reads, while
 * parseBoxsetFromSearchXML and fetchCoversFromSearchXML take a search result, which is laid out
 * differently. Store and condition are relations to lookup items, and their display names are
 * mirrored in two transient strings that loadTransients fills and refreshTransientMirroring
 * updates. Movie ranks may have gaps or repeats, so code that needs clean numbers goes through
 * moviesByBoxsetRank.
 */
#include "core/moviemodel/CBBoxset.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <system_error>

#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBNumberCurrencyTransformer.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieXML.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBKwoUtils.h"
#include "platform/FileURL.h"
#include "platform/NamedOperations.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"

namespace trovex {

using platform::Value;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> coverLocation(const std::string& value) { return CBImageFiles::resolveStoredValue(value); }

// Passes an absent path on as an absent image, so the result of a location lookup can be handed in
// directly.
std::optional<platform::Image> imageAt(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return platform::decodeImageFile(*path);
}

// The text of the last child matching path as reader's load reads it, nullopt when there is none.
std::optional<std::string> lastText(const CBItem& reader, const platform::xml::XmlNode& node, std::string_view path) {
    std::vector<platform::xml::XmlNode> found = node.xpath(path);
    if (found.empty()) return std::nullopt;
    return reader.loadedText(found.back());
}

// The transformer gives null for amounts that are not above zero; exportXMLToString calls this
// only after testing for a positive amount.
std::string currencyText(double amount) {
    return CBNumberCurrencyTransformer().transformedValue(Value(amount)).stringValue();
}

using CBMovieXML::twoDecimals;

// The amount a price element holds: the writer's exact "<name>float" element when there is one (the number
// with a "." and two decimals), else the currency text of "<name>" as the user's locale wrote it.
std::optional<double> priceValue(const CBItem& reader, const platform::xml::XmlNode& node, const std::string& name) {
    if (std::optional<std::string> exact = lastText(reader, node, name + "float")) {
        double value = 0.0;
        const char* end = exact->data() + exact->size();
        // from_chars ignores the locale, so "12.50" reads the same on any computer. It accepts no
        // leading blanks, and the fixed format takes no exponent.
        auto [at, error] = std::from_chars(exact->data(), end, value, std::chars_format::fixed);
        // The whole text must be used up: "12.50 x" stops at the blank and falls through to the
        // currency text, as does an empty element.
        if (error == std::errc() && at == end) return value;
    }
    std::optional<std::string> text = lastText(reader, node, name);
    if (!text) return std::nullopt;
    return CBKwoUtils::parseCurrency(*text);
}

std::shared_ptr<CBImageKeyword> keyword(const char* type, const std::string& value) {
    auto k = std::make_shared<CBImageKeyword>();
    k->setKeywordType(type);
    k->setKeywordValue(value);
    return k;
}

std::string showAdultText() {
    // The preference is read at each call, so a change takes effect with the next request.
    return std::to_string(platform::UserDefaults::standard().integerForKey("kSearchPreferencesShowAdult"));
}

}  // namespace

const platform::ClassInfo& CBBoxset::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBBoxset", &CBLookupItemMovie::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBBoxset>();
            // Both lists are static, so these getters ignore the object they are asked on.
            c.getter("editLookupColumns", [](const CBBoxset&) { return editLookupColumns(); });
            c.getter("editLookupKeys", [](const CBBoxset&) { return editLookupKeys(); });
            // An absent location becomes a null Value, because readers by key get a Value and not
            // an optional.
            c.getter("frontCoverImageLocation", [](const CBBoxset& self) {
                auto l = self.frontCoverImageLocation();
                return l ? Value(*l) : Value();
            });
            c.getter("backCoverImageLocation", [](const CBBoxset& self) {
                auto l = self.backCoverImageLocation();
                return l ? Value(*l) : Value();
            });
            c.getter("maxMovieBoxsetRank", &CBBoxset::maxMovieBoxsetRank);
            c.operation("renumberMovies", [](CBBoxset& self) { self.renumberMovies(); });
            c.operation("updateSortNameIfEmpty", [](CBBoxset& self) { self.updateSortNameIfEmpty(); });
            // These two keys lead to the transient strings and not to stored fields. The lambdas
            // outlive the loop, so each captures its own copy of the name.
            for (const char* key : {"storeString", "conditionString"}) {
                std::string name = key;
                c.getter(key, [name](const CBBoxset& self) { return self.transientValue(name); });
                c.setter(platform::ClassInfo::setterSelector(name),
                         [name](CBBoxset& self, const Value& v) { self.setTransientValue(v, name); });
            }
        });
    return info;
}

CB_TO_ONE_DEF(CBBoxset, CBLookupItemBoxset, store, setStore, "Store")
CB_TO_ONE_DEF(CBBoxset, CBLookupItemBoxset, condition, setCondition, "Condition")

std::string CBBoxset::description() const {
    return className() + " (" + displayName() + ") (Movies: " + std::to_string(used()) + ")";
}

// The titles pair by position with the first twenty entries of editLookupKeys, so the two lists
// must be changed together.
std::vector<std::string> CBBoxset::editLookupColumns() {
    return {"Sort Name",     "Display Name", "Name",           "The",           "Front Cover",
            "Back Cover",    "Barcode",      "Notes",          "Release Day",   "Release Month",
            "Release Year",  "Purchase Day", "Purchase Month", "Purchase Year", "Purchase Price",
            "Current Value", "Store",        "Condition",      "Used",          "ID"};
}

// The first twenty keys follow the titles of editLookupColumns: "Barcode" at index 6 belongs to
// "UPC", "ID" at index 19 to "UniqueID". The last four keys, for images, have no title, so a new
// column's key goes before them, at the same index as its title.
std::vector<std::string> CBBoxset::editLookupKeys() {
    return {"SortName",
            "DisplayName",
            "Name",
            "The",
            "FrontCover",
            "BackCover",
            "UPC",
            "Notes",
            "ReleaseDay",
            "ReleaseMonth",
            "ReleaseYear",
            "PurchaseDay",
            "PurchaseMonth",
            "PurchaseYear",
            "PurchasePrice",
            "CurrentValue",
            "storeString",
            "conditionString",
            "used",
            "UniqueID",
            "Image",
            "TemplateImage",
            "ImageProcessedPath",
            "TemplateImageProcessedPath"};
}

// ---------------------------------------------------------------------------------------------------------------
// Covers

std::optional<std::string> CBBoxset::frontCoverImageLocation() const { return coverLocation(frontCover()); }
std::optional<std::string> CBBoxset::backCoverImageLocation() const { return coverLocation(backCover()); }
// Nothing is kept here: each call resolves the stored name and decodes the file again, so a caller
// that needs the image repeatedly should hold on to it.
std::optional<platform::Image> CBBoxset::frontCoverImage() const { return imageAt(frontCoverImageLocation()); }
std::optional<platform::Image> CBBoxset::backCoverImage() const { return imageAt(backCoverImageLocation()); }

// ---------------------------------------------------------------------------------------------------------------
// Names and edit strings

void CBBoxset::updateSortNameIfEmpty() {
    // A sort name made only of blanks counts as empty; any other is left alone, which makes
    // repeated calls harmless.
    if (!sortName().empty() && !CBString::isBlank(sortName())) return;
    std::string n = name(), article = the(), display = displayName();
    if (!n.empty() && !article.empty()) {
        // The name "Matrix" with the article "The" gives "Matrix, The". Without an article the
        // name stands alone, and without a name the display name is used, even if there is an
        // article.
        setSortName(n + ", " + article);
    } else {
        setSortName(!n.empty() ? n : display);
    }
}

// Copies the display names of the two related items into the transient strings; a missing relation
// gives a null string.
void CBBoxset::loadTransients() {
    setTransientValue(store() ? Value(store()->displayName()) : Value(), "storeString");
    setTransientValue(condition() ? Value(condition()->displayName()) : Value(), "conditionString");
}

// Clearing the strings loses nothing, since loadTransients can build them again from the
// relations.
void CBBoxset::unloadTransients() {
    setTransientValue(Value(), "storeString");
    setTransientValue(Value(), "conditionString");
}

// Brings the mirrored string in line after one relation changed. The key must be spelled as in the
// CB_TO_ONE_DEF lines; any other key changes nothing.
void CBBoxset::refreshTransientMirroring(std::string_view relationshipKey) {
    if (relationshipKey == "Store")
        refreshTransientValue(store() ? Value(store()->displayName()) : Value(), "storeString");
    if (relationshipKey == "Condition")
        refreshTransientValue(condition() ? Value(condition()->displayName()) : Value(), "conditionString");
}

// ---------------------------------------------------------------------------------------------------------------
// Members

std::vector<CBMovie*> CBBoxset::moviesByBoxsetRank() const {
    std::vector<CBMovie*> members = movies();
    // The stable sort keeps movies of equal rank in the order movies() gave them: A, B and C with
    // ranks 2, 1 and 2 come out as B, A, C.
    std::stable_sort(members.begin(), members.end(),
                     [](const CBMovie* a, const CBMovie* b) { return a->boxsetRank() < b->boxsetRank(); });
    return members;
}

// The search starts at 0, so an empty box set gives 0, as does one with only negative ranks.
int64_t CBBoxset::maxMovieBoxsetRank() const {
    int64_t highest = 0;
    for (const CBMovie* movie : movies()) highest = std::max(highest, movie->boxsetRank());
    return highest;
}

// The rank renumberMovies would give this movie, found without changing anything: members with
// ranks 3 and 7 get 1 and 2. Movies are compared by address, and 0 means the movie is not a
// member.
int64_t CBBoxset::renumberedRank(const CBMovie& movie) const {
    std::vector<CBMovie*> members = moviesByBoxsetRank();
    auto at = std::find(members.begin(), members.end(), &movie);
    return at == members.end() ? 0 : static_cast<int64_t>(at - members.begin()) + 1;
}

void CBBoxset::renumberMovies() {
    int64_t rank = 1;
    // The sorted list is a separate copy, so setting ranks in the loop cannot disturb the order
    // being walked.
    for (CBMovie* movie : moviesByBoxsetRank()) {
        // Only a rank that is missing or differs is written, so a box set already numbered 1, 2, 3
        // is not touched.
        if (movie->valueForKey("boxsetRank").isNull() || movie->boxsetRank() != rank) movie->setBoxsetRank(rank);
        ++rank;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// XML

void CBBoxset::exportXMLToString(std::string& out, int32_t rank) const {
    using EscapedStrings::exactCDATAString;
    using EscapedStrings::exactlyEscapedXMLString;
    // The content is written as it is, so callers must escape it or wrap it in CDATA first; only
    // numbers are passed plain.
    auto element = [&out](const char* name, const std::string& content) {
        out += std::string("<") + name + ">" + content + "</" + name + ">";
    };
    // An empty value writes no element at all, so the reader decides what its absence means.
    auto escapedIfAny = [&](const char* name, const std::string& value) {
        if (!value.empty()) element(name, exactlyEscapedXMLString(value));
    };
    auto coverURL = [](const std::string& location) {
        return exactCDATAString("file://" + platform::FileURL::percentEncoded(location, "/-._~"));
    };
    out += "<boxset>";
    escapedIfAny("sortname", sortName());
    escapedIfAny("the", the());
    escapedIfAny("displayname", displayName());
    escapedIfAny("bpmovieid", bpMovieID());
    escapedIfAny("bpmediaid", bpMediaID());
    // Cover files are this computer's: another computer cannot read them.
    if (!writingForAnotherComputer()) {
        if (auto front = frontCoverImageLocation()) element("frontcover", coverURL(*front));
        if (auto back = backCoverImageLocation()) element("backcover", coverURL(*back));
    }
    escapedIfAny("upc", upc());
    // A negative rank leaves the element out, while 0 is still written.
    if (rank >= 0) element("rank", std::to_string(rank));
    if (!notes().empty()) element("notes", exactCDATAString(notes()));
    CBDateText::appendDateElement(out, purchaseYear(), purchaseMonth(), purchaseDay(), "purchasedate");
    CBDateText::appendDateElement(out, releaseYear(), releaseMonth(), releaseDay(), "releasedate");
    // The amount is written twice: as currency text in the user's locale and as an exact number,
    // which priceValue prefers when reading. An amount of zero writes neither.
    if (purchasePrice() > 0) {
        element("purchaseprice", exactlyEscapedXMLString(currencyText(purchasePrice())));
        element("purchasepricefloat", twoDecimals(purchasePrice()));
    }
    if (currentValue() > 0) {
        // The current value goes out under two names with the same content; parseBoxset reads only
        // the "currentvalue" pair.
        std::string text = exactlyEscapedXMLString(currencyText(currentValue()));
        element("currentprice", text);
        element("currentpricefloat", twoDecimals(currentValue()));
        element("currentvalue", text);
        element("currentvaluefloat", twoDecimals(currentValue()));
    }
    if (CBLookupItemBoxset* s = store()) s->exportXMLToString(out, "store", true);
    if (CBLookupItemBoxset* c = condition()) c->exportXMLToString(out, "condition", true);
    // The writer renumbers first, so gaps and missing ranks never reach the file; the box set itself is
    // not changed by writing, the renumbering works on the order alone.
    std::vector<CBMovie*> members = moviesByBoxsetRank();
    if (!members.empty()) {
        out += "<boxsetmovies>";
        int32_t r = 1;
        for (const CBMovie* movie : members) {
            // The running number is passed in place of the stored rank: members ranked 2, 5 and 5
            // are written as 1, 2 and 3.
            movie->exportAsBoxsetMovieXMLToString(out, r);
            ++r;
        }
        out += "</boxsetmovies>";
    }
    out += "</boxset>";
}

void CBBoxset::parseBoxsetFromSearchXML(const platform::xml::XmlNode& node) {
    if (!node) return;
    // A missing element clears the barcode, and the same holds for the release date and the two
    // identifiers below. Only the sort name keeps its value when the result has none.
    setUpc(lastText(*this, node, "upc").value_or(""));
    if (auto sort = lastText(*this, node, "titlesort"); sort && !sort->empty()) setSortName(*sort);
    // Builds a sort name only if the result gave none and the box set had none before.
    updateSortNameIfEmpty();
    setReleaseDay(lastText(*this, node, "releasedate/day").value_or(""));
    setReleaseMonth(lastText(*this, node, "releasedate/month").value_or(""));
    // The year is the text of the year element itself here; parseBoxset looks for it in a
    // displayname child.
    setReleaseYear(lastText(*this, node, "releasedate/year").value_or(""));
    setBpMovieID(lastText(*this, node, "bpmovieid").value_or(""));
    setBpMediaID(lastText(*this, node, "bpmediaid").value_or(""));
}

void CBBoxset::fetchCoversFromSearchXML(const platform::xml::XmlNode& node) {
    if (!node) return;
    std::optional<std::string> folder = CBModelEnvironment::internalCoverDirectory();
    std::error_code ec;
    // The cover folder is found or created first, so nothing is downloaded when there is no place
    // to keep it. The error code overloads report a failure without throwing.
    if (!folder || (!fs::is_directory(*folder, ec) && !fs::create_directories(*folder, ec))) return;
    std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared();
    if (!downloader) return;
    // Handles one cover; a return ends only this call, so a front cover that fails does not stop
    // the back cover. The tag tells loadCoverFromFile which cover it gets: 1 for the front, 2 for
    // the back.
    auto fetchOne = [&](const char* child, int tag) {
        std::optional<std::string> address = lastText(*this, node, child);
        if (!address || address->empty()) return;
        if (!CBImageFiles::isWebAddress(*address)) {
            CB_DEBUG("Box-set cover address ignored (not http or https): " + *address);
            return;
        }
        std::optional<std::vector<uint8_t>> data = downloader->fetch(*address, kCoverDownloadTimeout);
        if (!data || data->empty()) return;
        // loadCoverFromFile takes a path, so the downloaded bytes go through a temporary file.
        std::string temporary = platform::Paths::temporaryFilePath();
        std::string failure = platform::PropertyList::writeFileAtomically(
            temporary, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        // An empty failure text means the file was written; only then is the cover loaded from it.
        if (failure.empty() && !loadCoverFromFile(temporary, tag)) {
            CB_DEBUG("The downloaded box-set cover could not be stored: " + *address);
        }
        // Runs whether or not the cover was stored, so no temporary file is left behind; a file
        // that was never written raises no exception.
        fs::remove(temporary, ec);
    };
    // A cover the box set already names is kept, and its address is not even fetched.
    if (frontCover().empty()) fetchOne("coverfront", 1);
    if (backCover().empty()) fetchOne("coverback", 2);
}

void CBBoxset::parseBoxset(const platform::xml::XmlNode& node) {
    if (!node) return;
    // Two rules apply to missing elements in this method: fields read with value_or("") are
    // cleared, as here, while fields set inside an if keep what they had. Moving a field from one
    // form to the other changes what an import does to existing data.
    setUpc(lastText(*this, node, "upc").value_or(""));
    if (auto v = lastText(*this, node, "notes")) setNotes(*v);
    // An empty sort name is ignored as well, so an import cannot blank the one in use.
    if (auto v = lastText(*this, node, "sortname"); v && !v->empty()) setSortName(*v);
    if (auto v = lastText(*this, node, "the")) setThe(*v);
    if (auto v = lastText(*this, node, "purchasedate/day")) setPurchaseDay(*v);
    if (auto v = lastText(*this, node, "purchasedate/month")) setPurchaseMonth(*v);
    if (auto v = lastText(*this, node, "purchasedate/year/displayname")) setPurchaseYear(*v);
    setReleaseDay(lastText(*this, node, "releasedate/day").value_or(""));
    setReleaseMonth(lastText(*this, node, "releasedate/month").value_or(""));
    setReleaseYear(lastText(*this, node, "releasedate/year/displayname").value_or(""));
    setBpMovieID(lastText(*this, node, "bpmovieid").value_or(""));
    setBpMediaID(lastText(*this, node, "bpmediaid").value_or(""));
    // exportXMLToString leaves out prices that are not above zero, so reading such an export keeps
    // the price this box set already has.
    if (auto v = priceValue(*this, node, "purchaseprice")) setPurchasePrice(*v);
    if (auto v = priceValue(*this, node, "currentvalue")) setCurrentValue(*v);
    // Looks up a lookup item by its display name in this object's own context. The cast gives null
    // if the result is not a CBLookupItemBoxset.
    auto found = [this, &node](const char* path, const char* entity) -> CBLookupItemBoxset* {
        std::optional<std::string> name = lastText(*this, node, path);
        if (!name) return nullptr;
        return dynamic_cast<CBLookupItemBoxset*>(
            CBItem::objectWithEntityName(entity, "DisplayName", Value(*name), managedObjectContext()).get());
    };
    // A missing element gives null, so store and condition are cleared, unlike the notes and
    // prices above.
    setStore(found("store/displayname", "Store"));
    setCondition(found("condition/displayname", "Condition"));
    // Only the file name is kept: a cover always lies in the image folder of the database that reads it. The
    // sender's name replaces a cover this box set has only when that file is here too; else the box set would
    // lose its own picture for a name that shows nothing.
    auto coverName = [this, &node](const char* element, const std::string& current) -> std::optional<std::string> {
        std::optional<std::string> text = lastText(*this, node, element);
        if (!text || text->empty()) return std::nullopt;
        std::string name = fs::path(*text).filename().string();
        std::error_code error;
        std::optional<std::string> location = coverLocation(name);
        // With no cover so far, the name is taken even if its file is not here. With one,
        // "new.jpg" replaces "old.jpg" only when new.jpg resolves to a regular file.
        if (current.empty() || (location && fs::is_regular_file(*location, error))) return name;
        return std::nullopt;
    };
    if (auto name = coverName("frontcover", frontCover())) setFrontCover(*name);
    if (auto name = coverName("backcover", backCover())) setBackCover(*name);
}

// ---------------------------------------------------------------------------------------------------------------
// Cover search

std::optional<CBImageKeywords> CBBoxset::getImageKeywords() const {
    // Both keywords are passed even when their text is empty, so a box set without a barcode still
    // sends a barcode keyword.
    return CBImageKeywords{keyword("title", displayName()), keyword("barcode", upc())};
}

std::optional<CBImageParams> CBBoxset::getImageParams() const {
    return CBImageParams{CBImageParam::make("showadult", showAdultText())};
}

std::optional<CBImageParams> CBBoxset::getNotificationParams() const {
    // Carries the title and barcode of getImageKeywords as plain parameters, after the preference
    // that getImageParams sends alone.
    return CBImageParams{CBImageParam::make("showadult", showAdultText()), CBImageParam::make("title", displayName()),
                         CBImageParam::make("barcode", upc())};
}

}  // namespace trovex
