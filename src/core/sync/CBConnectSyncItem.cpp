// The movie rows of the whole-collection exchange.
#include "core/sync/CBConnectSyncItem.h"

#include "core/model/CBOwner.h"
#include "core/model/CBTag.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "platform/Date.h"
#include "platform/DateFormat.h"
#include "platform/NumberText.h"
#include "platform/SortDescriptor.h"
#include "platform/Text.h"
#include "platform/TextFolding.h"
#include "platform/Value.h"

namespace trovex {

namespace {

using platform::Value;

// A number as the cloud form writes it: an unset one as 0.
std::string numberText(const Value& value) { return std::to_string(value.integerValue()); }

// An on-line id as compared: "0" (what the cloud form writes for none) counts as no id.
std::string idText(const std::string& id) { return id == "0" ? std::string() : id; }

std::string displayNameOf(const platform::Object* object) {
    // A missing object reads as empty text, the same as a missing cloud element, so an owner unset
    // on both sides is no difference.
    return object ? object->valueForKey("DisplayName").stringValue() : std::string();
}

// Brings both amounts to one written form before they are compared as text: 12.5 and "12.50" then
// agree.
std::string twoDecimals(double value) { return platform::fixedText(value, 2); }

template <class Items>
std::set<std::string> displayNames(const Items& items) {
    std::set<std::string> names;
    // Composed, as the cloud's names are read: one text in either form is one name.
    for (const auto* item : items) names.insert(platform::TextFolding::composed(displayNameOf(item)));
    return names;
}

}  // namespace

// Each helper below adds an entry only when the two sides differ, so the order of the calls is the
// order of the lines that compareWithCollectible writes. An empty result means that the movie and
// the cloud element agree.
std::vector<CBConnectSyncItem::FieldDifference> CBConnectSyncItem::fieldDifferences(CBMovie& movie) const {
    std::vector<FieldDifference> out;
    const bool up = direction == Up;
    auto text = [&](std::string_view path) { return stringFromXMLNodeForXPath(path); };
    auto differ = [&](const std::string& local, const std::string& cloud, int mode, std::string words) {
        if (compareLocalStringWithConnectString(local, cloud, mode) != 0)
            out.push_back({std::move(words), local, cloud});
    };
    // Both sides are cut to 50 characters for the comparison only; the entry carries the full
    // texts.
    auto differ50 = [&](const std::string& local, const std::string& cloud, std::string words) {
        if (compareLocalStringWithConnectStringWithLength(local, cloud, 0, 50) != 0)
            out.push_back({std::move(words), local, cloud});
    };
    // Sets are compared exactly, so a difference in case counts here, while differ ignores it. The
    // order and repetition of names do not matter.
    auto differSets = [&](const std::set<std::string>& local, const std::set<std::string>& cloud, std::string words) {
        if (local != cloud) out.push_back({std::move(words), stringFromSet(local), stringFromSet(cloud)});
    };
    // A cloud date element read back into the local text form, from its parts.
    auto cloudDate = [&](const std::string& element) {
        return CBItem::exportDateToConnectString(Value(text(element + "/year/displayname")),
                                                 Value(text(element + "/month")), Value(text(element + "/day")));
    };

    // 1-2: the on-line ids; an item never asked about linking counts as unlinked, and "0" as no id on both sides.
    std::string kwoid = movie.kwoid();
    if (kwoid == CBCollectible::kNeverAskKwoID) kwoid = "0";
    // The mode looks at the side the values come from. Going up, mode 1 skips the comparison when
    // the local id is empty; going down, mode 2 skips it when the cloud's is. Local "" against
    // cloud "123" is therefore no difference going up, but is one going down.
    differ(idText(kwoid), idText(text("bpmovieid")), up ? 1 : 2, "Ids");
    // When the cloud's media id is the same text as its UPC, or both are missing, the media ids
    // are not compared at all.
    if (text("upc") != text("bpmediaid"))
        differ(idText(movie.kwoMediaID()), idText(text("bpmediaid")), up ? 1 : 2, "MediaIDs");
    // 3-4: titles; a sort title that only repeats the title is no difference when the cloud has none.
    differ(movie.title(), text("title"), 0, "Titles");
    const std::string sortTitle = text("sorttitle");
    const bool sortDiffers = compareLocalStringWithConnectString(movie.titleSort(), sortTitle, 0) != 0;
    // With a cloud sort title, the usual comparison decides. Without one, only a local sort title
    // that is set and is not exactly the title counts: title "Alien" with sort title "Alien" gives
    // no entry, with "Alien 1" it gives one.
    if ((sortDiffers && !sortTitle.empty()) ||
        (!movie.titleSort().empty() && movie.titleSort() != movie.title() && sortTitle.empty()))
        out.push_back({"TitleSorts", movie.titleSort(), sortTitle});
    differ(numberText(movie.valueForKey("MyRating")), text("myrating"), 0, "Ratings");
    differ(movie.notes(), text("notes"), 0, "Notes");
    differ(movie.upc(), text("upc"), 0, "UPCs");
    // 8-10: dates, the cloud's read from its parts so that both sides have the same form.
    differ(movie.movieReleaseYear(), text("releasedate/year/displayname"), 0, "Release Year");
    differ(CBItem::exportDateToConnectString(Value(movie.purchaseYear()), Value(movie.purchaseMonth()),
                                             Value(movie.purchaseDay())),
           cloudDate("purchasedate"), 0, "Purchase Dates");
    differ(CBItem::exportDateToConnectString(Value(movie.viewingYear()), Value(movie.viewingMonth()),
                                             Value(movie.viewingDay())),
           cloudDate("viewingdate"), 0, "Viewing Dates");
    // 11: the main format; the cloud lists its formats main one first.
    std::vector<CBLookupItemMovie*> formats = movie.formatsInRankOrder();
    std::string cloudFormat = text("format/displayname");
    if (cloudFormat.empty()) {
        // The list is read directly because stringFromXMLNodeForXPath answers the last match, and
        // here the first one is the main format. This runs only when the element has no single
        // main format text.
        std::vector<platform::xml::XmlNode> listed =
            xmlNode ? xmlNode.xpath("formats/format/displayname") : std::vector<platform::xml::XmlNode>();
        if (!listed.empty()) cloudFormat = listed.front().text();
    }
    differ50(formats.empty() ? std::string() : displayNameOf(formats.front()), cloudFormat, "Formats");
    differSets(displayNames(movie.genres()), stringSetFromXMLNodeForXPath("genres/genre/displayname"), "Genres");
    differ50(displayNameOf(movie.location()), text("location/displayname"), "Locations");
    differ50(displayNameOf(movie.owner()), text("owner/displayname"), "Owners");
    differ50(displayNameOf(movie.condition()), text("condition/displayname"), "Conditions");
    differ50(displayNameOf(movie.store()), text("store/displayname"), "Stores");
    differ(numberText(movie.valueForKey("Index")), text("index"), 0, "Indexes");
    // valuestringFromXMLNodeForXPath answers "0" for a missing element, so an amount the cloud
    // does not have equals a local amount of zero. The purchase price below relies on the same.
    differ(twoDecimals(movie.currentValue()),
           twoDecimals(platform::doubleFromText(valuestringFromXMLNodeForXPath("currentvalue"))), 0, "Current Values");
    differ(twoDecimals(movie.purchasePrice()),
           twoDecimals(platform::doubleFromText(valuestringFromXMLNodeForXPath("purchaseprice"))), 0,
           "Purchase Prices");
    differ(movie.CollectionStatusToXML(), text("collectionstatus/@listid"), 0, "Collection Statuses");
    differ(movie.seenIt() ? "1" : "0", text("seenit/@boolvalue"), 0, "Seen It");
    differ(movie.seenWhere(), text("seenwhere"), 0, "Seen Where");
    differSets(displayNames(movie.tags()), stringSetFromXMLNodeForXPath("tags/tag/displayname"), "Tags");
    differ(movie.titleOriginal(), text("originaltitle"), 0, "Original Titles");
    differ(movie.titleExtension(), text("titleextension"), 0, "Title Extensions");
    differ(numberText(movie.valueForKey("Quantity")), text("quantity"), 0, "Quantities");
    differ(displayNameOf(movie.storageDevice()), text("storagedevice/displayname"), 0, "Storage devices");
    differ(movie.storageSlot().value_or(""), text("storageslot"), 0, "Storage Slots");
    differ(std::to_string(movie.numberOfDiscs()), text("nrdiscs"), 0, "Numbers of Discs");
    return out;
}

// Answers 0 for no difference and -1 for at least one. The result is not taken from the list
// itself: the base method counts the line breaks in updatesList, so the header and each difference
// must end with one. A row whose item is missing or is not a movie answers 0 and leaves
// updatesList as it was.
int CBConnectSyncItem::compareWithCollectible() {
    auto movie = std::dynamic_pointer_cast<CBMovie>(collectible());
    if (!movie) return 0;
    updatesList = platform::formatDate(platform::Date::now(), "yyyy-MM-dd HH:mm:ss") + " Synching " +
                  (direction == Up ? "Up To" : "Down From") + " KWO Cloud: [Title: " + movie->title() + "] \n";
    for (const FieldDifference& difference : fieldDifferences(*movie)) {
        const std::string words =
            difference.words == "Current Values" ? "Current Values do not matches" : difference.words + " do not match";
        updatesList += words + " [local:\"" + difference.local + "\", <==> KWO Cloud \"" + difference.cloud + "\"] \n";
    }
    return CBConnectSyncItemBase::compareWithCollectible();
}

// Orders by action first, then by title without regard to case, then by barcode. The texts come
// from tableColumnValuesDict, so addTableColumnValuesToDict has to run before the rows are sorted;
// otherwise the rows of one action tie on empty texts.
int CBConnectSyncItem::sortCompare(const CBConnectSyncItemBase& other) const {
    if (int byAction = CBConnectSyncItemBase::sortCompare(other); byAction != 0) return byAction;
    auto column = [](const CBConnectSyncItemBase& row, const char* key) {
        // Looked up with find because the rows are const, and a column that was never filled must
        // count as empty text.
        auto it = row.tableColumnValuesDict.find(key);
        return it == row.tableColumnValuesDict.end() ? std::string() : it->second;
    };
    const std::string a = platform::Text::toLower(column(*this, "title"));
    const std::string b = platform::Text::toLower(column(other, "title"));
    if (a != b) return a < b ? -1 : 1;
    return platform::alphaNumericCompare(column(*this, "barcode"), column(other, "barcode"));
}

void CBConnectSyncItem::addTableColumnValuesToDict() {
    // The columns are read from the side that has the item. Going up, an added or updated movie is
    // local, while a removed one is described by the cloud element. Going down it is the reverse:
    // a removed movie is local and the others come from the cloud.
    const bool fromLocal = (direction == Up && syncType != Remove) || (direction == Down && syncType == Remove);
    if (fromLocal) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(collectible());
        if (!movie) return;
        auto put = [&](const char* column, const char* key) {
            Value value = movie->valueForKey(key);
            // A null value leaves its column out of the dictionary instead of storing an empty
            // text; sortCompare treats both alike.
            if (!value.isNull()) tableColumnValuesDict[column] = value.stringValue();
        };
        put("title", "Title");
        put("year", "MovieReleaseYear");
        put("barcode", "UPC");
        put("coverFront", "FrontCover");
        return;
    }
    // On this path the three columns are filled in any case, with empty text for a missing
    // element, and coverFront is not set.
    tableColumnValuesDict["title"] = stringFromXMLNodeForXPath("title");
    tableColumnValuesDict["year"] = stringFromXMLNodeForXPath("releasedate/year/displayname");
    tableColumnValuesDict["barcode"] = stringFromXMLNodeForXPath("upc");
}

}  // namespace trovex
