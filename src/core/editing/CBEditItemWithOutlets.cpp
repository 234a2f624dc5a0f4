/*
 * Fills the edit window's named controls from one movie or several, keeps what is typed and picked
 * while the window is open, and carries it back to the items. Static tables of fields, pick lists
 * and join rows drive the loading, checking and writing. loadViewFromItem notes each shown text in
 * shownTexts_, and controlChanged compares against it, so a single edit writes just the altered
 * fields. controlsAcceptTheirText has to pass before loadItemFromView writes, because the writers
 * skip text they cannot read. buildRelations fills lists_ and, for a single movie, discs_;
 * prepareItemForEndEdit applies what is left in them and releases them.
 */
#include "core/editing/CBEditItemWithOutlets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/editing/CBEditLists.h"
#include "core/editing/CBFormatters.h"
#include "core/editing/CBMovieProxies.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBNamedItem.h"
#include "core/model/CBSearchResult.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/DateFormat.h"
#include "platform/FileURL.h"
#include "platform/NamedOperations.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex {

using platform::ObjectPtr;
using platform::Value;
namespace R = CBControlReaders;

namespace {

using Field = CBEditItemWithOutlets::Field;
using S = CBEditItemWithOutlets::SingleRule;
using M = CBEditItemWithOutlets::MultipleRule;
constexpr auto kText = CBControlKind::TextField;
constexpr auto kCombo = CBControlKind::ComboBox;
constexpr auto kPopUp = CBControlKind::PopUpButton;
constexpr auto kView = CBControlKind::TextView;

// The join-row lists of a single edit: list key, proxy class, relation and the entity of a new row.
struct JoinList {
    const char* listKey;
    const char* className;
    const char* relation;
    const char* entity;
};
// The list key is also the key in lists_. The class name is looked up through
// platform::classNamed, so CBMovieProxies::registerKinds has to run before a row is built from
// this table.
const JoinList kJoinLists[] = {
    {"castsProxy", "CBMovieProxyCast", "Casts", "Cast"},
    {"crewProxy", "CBMovieProxyCrew", "Crew", "Crew"},
    {"onlineLinkProxy", "CBMovieProxyOnlineLink", "OnlineLinks", "OnlineLink"},
    {"localLinkProxy", "CBMovieProxyLocalLink", "LocalLinks", "LocalLink"},
};

// Answers a pointer into the static table, so it stays valid. A pick list's key gives null, which
// is how addRow turns away lists that have no join rows.
const JoinList* joinList(std::string_view listKey) {
    for (const JoinList& list : kJoinLists)
        if (listKey == list.listKey) return &list;
    return nullptr;
}

// Money is tested before null so that priceText also decides how a missing price looks. A missing
// number shows as an empty text and a missing choice as "0": a running time of 95 gives "95", none
// gives "". The result ends up in shownTexts_, so a change of format here also changes what counts
// as edited.
std::string shownText(const Value& value, const Field& field) {
    if (field.single == S::Money) return R::priceText(value);
    if (value.isNull()) return field.single == S::Choice ? std::string("0") : std::string();
    if (field.single == S::Number || field.single == S::Choice) return std::to_string(value.integerValue());
    return value.stringValue();
}

// What a multiple edit shows at its start: whole numbers 0, choices none (-1), texts empty.
std::string multipleStartText(const Field& field) {
    // These start texts have to be ones that writeMultiple takes as "leave the items alone". A 0
    // without the clear flag is not written, and -1 lies below the low bound of the choice fields,
    // which is 0 in the table.
    if (field.multiple == M::M5) return "0";
    if (field.multiple == M::Choice) return "-1";
    return {};
}

// A value an undo took back out of the store (a value typed in this edit) is no choice any more.
bool standsForDeletedValue(const CBProxyItem& proxy) {
    // A proxy whose last item is not a managed object answers false here and stays in the list.
    auto* value = dynamic_cast<platform::ManagedObject*>(proxy.lastManagedItem().get());
    return value && value->isDeleted();
}

// Checked proxies first, in their order, then the others.
void sortBySelection(CBEditItemWithOutlets::ProxyList& proxies) {
    // The partition is stable, so both the checked and the unchecked group keep the order they
    // came in: A, B checked, C, D checked becomes B, D, A, C.
    std::stable_partition(proxies.begin(), proxies.end(), [](const CBProxyPtr& p) { return p->isChecked() == 1; });
}

}  // namespace

// Each row gives outlet, model key, control kind, the rule for a single edit, the rule for a
// multiple edit and, for a choice, the lowest and highest value a multiple edit may write. Table
// order matters: it is the order of writing, it decides which refused field is reported first, and
// in each date the year and month stand before the day, whose row triggers the check of the whole
// date.
const std::vector<Field>& CBEditItemWithOutlets::fields() {
    static const std::vector<Field> kFields = {
        {"titleField", "Title", kText, S::S1, M::M1},
        {"kwoidField", "kwoID", kText, S::Shown, M::None},
        {"lastModifiedField", "lastEditDateString", kText, S::Shown, M::None},
        {"indexField", "Index", kText, S::Number, M::M5},
        {"quantityField", "Quantity", kText, S::Number, M::M5},
        {"ratingIndicator", "MyRating", kText, S::Choice, M::Choice, 0, INT64_MAX},
        {"collectionStatusMatrix1", "CollectionStatus", kText, S::Choice, M::Choice, 0, 4},
        {"titleSortField", "TitleSort", kText, S::S2, M::M1},
        {"titleExtensionField", "TitleExtension", kText, S::S2, M::M1},
        {"originalTitleField", "TitleOriginal", kText, S::S2, M::M1},
        {"runningTimeField", "RunningTime", kText, S::Number, M::M5},
        {"seriesBox", "seriesString", kCombo, S::S2, M::M2},
        {"movieReleaseYearBox", "MovieReleaseYear", kCombo, S::S3, M::M3},
        {"movieReleaseMonthBox", "MovieReleaseMonth", kCombo, S::S3, M::M3},
        {"movieReleaseDayBox", "MovieReleaseDay", kCombo, S::S3, M::M3},
        {"imdbNumberTextField", "ImdbNumber", kText, S::S2, M::M1},
        {"imdbUrlTextField", "imdbUrl", kText, S::S2, M::M1},
        {"tmdbNumberTextField", "Tmdb", kText, S::S2, M::M1},
        {"ratingTextField", "ImdbRating", kText, S::S2, M::M1},
        {"votesTextField", "imdbVotes", kText, S::Number, M::M5},
        {"audienceRatingBox", "audienceRatingString", kCombo, S::S2, M::M2},
        {"countryBox", "countryString", kCombo, S::S2, M::M2},
        {"languageBox", "languageString", kCombo, S::S2, M::M2},
        {"colorMatrix", "Color", kText, S::Choice, M::Choice, 0, 1},
        {"isTVSeriesButton", "isTVSeries", kText, S::Choice, M::Choice, 0, 1},
        {"editionBox", "editionString", kCombo, S::S2, M::M2},
        {"boxsetBox", "boxsetString", kCombo, S::S2, M::M2},
        {"distributorBox", "distributorString", kCombo, S::S2, M::M2},
        {"layersPopupButton", "layersString", kPopUp, S::S5, M::M7},
        {"chaptersField", "Chapters", kText, S::Number, M::M5},
        {"barcodeTextField", "UPC", kText, S::S2, M::M1},
        {"editionReleaseYearBox", "ReleaseYear", kCombo, S::S3, M::M3},
        {"editionReleaseMonthBox", "ReleaseMonth", kCombo, S::S3, M::M3},
        {"editionReleaseDayBox", "ReleaseDay", kCombo, S::S3, M::M3},
        {"packagingBox", "packagingString", kCombo, S::S2, M::M2},
        {"ownerBox", "ownerString", kCombo, S::S2, M::M2},
        {"locationBox", "locationString", kCombo, S::S2, M::M2},
        {"purchaseYearBox", "PurchaseYear", kCombo, S::S3, M::M3},
        {"purchaseMonthBox", "PurchaseMonth", kCombo, S::S3, M::M3},
        {"purchaseDayBox", "PurchaseDay", kCombo, S::S3, M::M3},
        {"purchasePriceTextField", "PurchasePrice", kText, S::Money, M::M6},
        {"storeBox", "storeString", kCombo, S::S2, M::M2},
        {"conditionBox", "conditionString", kCombo, S::S2, M::M2},
        {"currentValueTextField", "CurrentValue", kText, S::Money, M::M6},
        {"tapeLabelBox", "tapeLabelString", kCombo, S::S2, M::M2},
        {"tapeSpeedPopupButton", "tapeSpeedString", kPopUp, S::S5, M::M7},
        {"startingPositionTextField", "TapeStartingPosition", kText, S::S2, M::M1},
        {"viewingYearBox", "ViewingYear", kCombo, S::S3, M::M3},
        {"viewingMonthBox", "ViewingMonth", kCombo, S::S3, M::M3},
        {"viewingDayBox", "ViewingDay", kCombo, S::S3, M::M3},
        {"seenWhereTextField", "SeenWhere", kText, S::S2, M::M1},
        {"seenItButton", "SeenIt", kText, S::Choice, M::Choice, 0, 1},
        {"syncFrontCoverButton", "syncFrontCover", kText, S::Choice, M::None},
        {"notesView", "Notes", kView, S::S4, M::M4},
        {"plotLanguageBox", "plotLanguageString", kCombo, S::S1, M::M2},
        {"plotView", "Plot", kView, S::S4, M::M4},
    };
    return kFields;
}

// Gives the list key and the document's proxy key for a single and for a multiple edit. The
// features row is here so that the loops that build, release and apply the lists reach it too; its
// proxies come from buildFeatures, because they belong to a disc and not to the movie.
const std::vector<CBEditItemWithOutlets::RelationList>& CBEditItemWithOutlets::pickLists() {
    static const std::vector<RelationList> kLists = {
        {"genresProxy", "Genre", "GenreMultipleEdit"},
        {"formatsProxy", "Format", "FormatMultipleEdit"},
        {"featuresProxy", "Feature", nullptr},
        {"studiosProxy", "Studio", "StudioMultipleEdit"},
        {"regionsProxy", "Region", "RegionMultipleEdit"},
        {"extrasProxy", "Extra", "ExtraMultipleEdit"},
        {"subtitlesProxy", "Subtitle", "SubtitleMultipleEdit"},
        {"audioTracksProxy", "AudioTrack", "AudioTrackMultipleEdit"},
        {"screenRatiosProxy", "ScreenRatio", "ScreenRatioMultipleEdit"},
        {"tagsProxy", "Tag", "TagMultipleEdit"},
    };
    return kLists;
}

// ---- Proxy lists ----

const CBEditItemWithOutlets::ProxyList& CBEditItemWithOutlets::proxies(const std::string& listKey) const {
    // One shared empty list lets callers loop over a key that was never built without testing for
    // it. Otherwise the reference points into lists_ and ends when the list is released.
    static const ProxyList kNone;
    auto it = lists_.find(listKey);
    return it == lists_.end() ? kNone : it->second;
}

// Replaces the list as a whole and tells the view afterwards, so the view finds the new list when
// it asks. The proxies held before are not ended here; releaseProxies is the way to do that.
void CBEditItemWithOutlets::setProxies(const std::string& listKey, ProxyList proxies) {
    lists_[listKey] = std::move(proxies);
    view().proxiesChanged(listKey);
}

// The proxies are ended first, since the erase destroys the list being looped over. Erasing the
// key, and not just emptying the list, matters too: other methods take a key present in lists_ to
// mean that the list is open.
void CBEditItemWithOutlets::releaseProxies(const std::string& listKey) {
    for (const CBProxyPtr& proxy : proxies(listKey)) proxy->prepareItemForEndEdit();
    lists_.erase(listKey);
    view().proxiesChanged(listKey);
}

// Takes the proxies of the document for the key of this kind of edit, ties them to the selection
// and orders them. A null key or a document without proxies for it gives an empty list, which is
// still stored and announced to the view.
void CBEditItemWithOutlets::buildPickList(const RelationList& list, bool multiple) {
    ProxyList proxies;
    if (const char* key = multiple ? list.multipleKey : list.singleKey) {
        std::optional<CBDocument::ProxyList> cached = rootDocument()->proxiesForKey(key);
        // Objects that are no CBProxyItem are dropped by the cast, and so are proxies whose value
        // was deleted, which would otherwise be offered as a choice that no longer exists.
        for (const ObjectPtr& object : cached.value_or(CBDocument::ProxyList{}))
            if (auto proxy = std::dynamic_pointer_cast<CBProxyItem>(object); proxy && !standsForDeletedValue(*proxy))
                proxies.push_back(std::move(proxy));
    }
    // A multiple edit's proxies hold none of the edit set meanwhile: each starts undecided (it leaves every movie
    // as it is) and decides for the whole set at the end.
    const Objects selected = multiple ? Objects() : selectedCollectibles();
    for (const CBProxyPtr& proxy : proxies) {
        if (multiple)
            proxy->resetProxyItem();
        else
            proxy->setSelectedCollectibles(selected);
        // Preparing follows the reset or the setting of the selection, so that a proxy starts its
        // edit knowing which items it speaks for. The ordering below reads isChecked and therefore
        // has to wait for this loop.
        proxy->prepareItemForBeginEdit();
    }
    // orderFormats sorts the list in place inside lists_, so the proxies are stored there before
    // it runs. The view is told after the sort and not through setProxies, so it is not shown the
    // unsorted order first.
    if (std::string_view(list.listKey) == "formatsProxy" && !multiple) {
        lists_[list.listKey] = std::move(proxies);
        orderFormats();
        view().proxiesChanged(list.listKey);
        return;
    }
    sortBySelection(proxies);
    setProxies(list.listKey, std::move(proxies));
}

// The movie's formats first in their stored order, then every other format.
void CBEditItemWithOutlets::orderFormats() {
    // Without a CBMovie as last selected item there is no stored rank to follow, and the list
    // keeps the order it has.
    ProxyList& formats = lists_["formatsProxy"];
    auto* movie = dynamic_cast<CBMovie*>(lastSelected().get());
    if (!movie) return;
    std::vector<CBLookupItem*> values;
    for (platform::ManagedObject* format : movie->relatedObjects("Formats"))
        if (auto* item = dynamic_cast<CBLookupItem*>(format)) values.push_back(item);
    // Spreads the ranks held in the movie's formatRank bytes over the related formats as tempRank,
    // which the loop below copies to the proxies.
    CBCollectible::assignTempRank(movie->formatRank(), values);
    for (const CBProxyPtr& proxy : formats) {
        // The proxy was prepared before the ranks were assigned: take the value's rank now.
        ObjectPtr value = proxy->lastManagedItem();
        proxy->setValueForUndefinedKey(value ? value->valueForKey("tempRank") : Value(), "tempRank");
        // Unchecked formats all share one rank, which places them behind the chosen ones whatever
        // tempRank their value still carries.
        if (proxy->isChecked() != 1) proxy->setValueForKey(Value(CBCollectible::kUnselectedTempRank), "tempRank");
    }
    // Equal ranks keep their order because the sort is stable. With A at rank 1, B unchecked, C at
    // rank 0 and D unchecked, the list becomes C, A, B, D.
    std::stable_sort(formats.begin(), formats.end(), [](const CBProxyPtr& a, const CBProxyPtr& b) {
        return a->valueForKey("tempRank").integerValue() < b->valueForKey("tempRank").integerValue();
    });
}

// Adds a join row for the whole selection and answers its proxy, or null when nothing was added.
// Cast and crew rows may be added in a multiple edit too; online and local links need a single
// item.
CBProxyPtr CBEditItemWithOutlets::addRow(const std::string& listKey, const Value::Dictionary& values) {
    const JoinList* list = joinList(listKey);
    const bool members = listKey == "castsProxy" || listKey == "crewProxy";
    if (!list || selectedCollectibles().empty() || (!members && !isEditingSingleItem())) return nullptr;
    // The class is found by name just below, so the kinds are registered first. Without that the
    // lookup could give null and no row would be added.
    CBMovieProxies::registerKinds();
    const platform::ClassInfo* info = platform::classNamed(list->className);
    auto proxy = info ? std::dynamic_pointer_cast<CBProxyItem>(info->make()) : nullptr;
    auto* movie = dynamic_cast<platform::ManagedObject*>(lastSelected().get());
    if (!proxy || !movie) return nullptr;
    // The new row goes into the context of the last selected item, while the proxy is given every
    // selected item. Selection and preparation follow in the same order as for rows that were
    // already there.
    proxy->initWithManagedCollectibles(selectedCollectibles(), list->entity, values, movie->managedObjectContext());
    proxy->setSelectedCollectibles(selectedCollectibles());
    proxy->prepareItemForBeginEdit();
    // The subscript creates the list when it is missing. That happens in a multiple edit, where
    // buildRelations builds no join lists: the first added cast row opens the list, and
    // commitEdits and prepareItemForEndEdit then find it like any other.
    lists_[listKey].push_back(proxy);
    view().proxiesChanged(listKey);
    return proxy;
}

// Has no effect for a list that is not open or a null proxy. The proxy removes its own row first
// and then leaves the list, so the view is told once both agree.
void CBEditItemWithOutlets::removeRow(const std::string& listKey, const CBProxyPtr& proxy) {
    auto it = lists_.find(listKey);
    if (it == lists_.end() || !proxy) return;
    proxy->remove();
    std::erase(it->second, proxy);
    view().proxiesChanged(listKey);
}

// ---- Life cycle ----

bool CBEditItemWithOutlets::prepareItemForBeginEdit() {
    // The base class can refuse the edit, and then no control is filled and no list built. The
    // fields are loaded before the relations.
    if (!CBEditItemWithOutletsBase::prepareItemForBeginEdit()) return false;
    loadViewFromItem();
    // The cast and crew tables are not in fields(), so loadViewFromItem does not reset them. A
    // flag left over from an earlier edit would be acted on when persons_.applyClearFlags runs at
    // the next multiple commit.
    for (auto kind : {CBEditPersons::Kind::Cast, CBEditPersons::Kind::Crew})
        view().control(CBEditPersons::tableOutlet(kind)).clearFlag = false;
    CBMovieProxies::registerKinds();
    buildRelations(isEditingMultiple());
    return true;
}

// Builds every list of the edit from the store, both at the start and after an undo. Join rows and
// discs exist for a single edit; the pick lists are built for both kinds, from different proxy
// keys.
void CBEditItemWithOutlets::buildRelations(bool multiple) {
    if (!multiple) {
        Objects selected = selectedCollectibles();
        for (const JoinList& list : kJoinLists) {
            // A relation that yields no list is stored as an empty one, so its key is present in
            // lists_ and the later release finds it.
            ProxyList proxies = CBProxyItem::proxyOfClass(platform::classNamed(list.className), list.relation, selected)
                                    .value_or(ProxyList{});
            for (const CBProxyPtr& proxy : proxies) {
                proxy->setSelectedCollectibles(selected);
                proxy->prepareItemForBeginEdit();
            }
            setProxies(list.listKey, std::move(proxies));
        }
    }
    // The discs have to be started before the pick lists are built, because buildFeatures asks
    // discs_ for the chosen disc and would otherwise find none.
    if (!multiple)
        if (auto* movie = dynamic_cast<CBMovie*>(lastSelected().get())) {
            discs_.begin(*movie);
            loadViewFromDiscWrapper();
            view().discsChanged();
        }
    for (const RelationList& list : pickLists()) {
        // Features belong to the chosen disc.
        if (std::string_view(list.listKey) == "featuresProxy")
            buildFeatures();
        else
            buildPickList(list, multiple);
    }
}

void CBEditItemWithOutlets::relationsChangedByUndo() {
    // Rows, discs and values this edit added may be gone and those it removed back: the lists and discs are
    // built again from the store, nothing written from the old ones (the fields typed stay as they are).
    persons_.endEpisode();
    if (discs_.isActive()) discs_.end(nullptr);
    // Only lists that are open are released, so the view gets no message about the others. In a
    // multiple edit the cast and crew lists are released here and not rebuilt below; they come
    // back with the next addRow.
    for (const JoinList& list : kJoinLists)
        if (lists_.count(list.listKey)) releaseProxies(list.listKey);
    for (const RelationList& list : pickLists())
        if (lists_.count(list.listKey)) releaseProxies(list.listKey);
    buildRelations(isEditingMultiple());
}

// ---- Discs and episodes ----

void CBEditItemWithOutlets::buildFeatures() {
    // The list stays empty without a chosen disc or a document, and setting it empty is what
    // clears the features shown for the disc before.
    ProxyList proxies;
    CBEditDiscs::Disc disc = discs_.chosenDisc();
    if (disc && rootDocument()) {
        for (const ObjectPtr& object : rootDocument()->proxiesForKey("Feature").value_or(CBDocument::ProxyList{}))
            if (auto proxy = std::dynamic_pointer_cast<CBProxyItem>(object)) proxies.push_back(std::move(proxy));
        for (const CBProxyPtr& proxy : proxies) {
            // The selection is the disc alone, so a checked feature belongs to that disc and not
            // to the movie. This is why the list is built again whenever another disc is chosen.
            proxy->setSelectedCollectibles({disc});
            proxy->prepareItemForBeginEdit();
        }
        sortBySelection(proxies);
    }
    setProxies("featuresProxy", std::move(proxies));
}

void CBEditItemWithOutlets::loadViewFromDiscWrapper() {
    CBEditDiscs::Disc disc = discs_.chosenDisc();
    view().willReadControls();
    // No disc, a missing value or a value that is no string all read as empty. After the last disc
    // is removed this blanks the five disc controls instead of leaving the old disc's text in
    // them.
    auto text = [&disc](const char* key) {
        Value value = disc ? disc->value(key) : Value();
        return value.isString() ? value.stringValue() : std::string();
    };
    view().control("discTitleField").text = text("Title");
    view().control("discFormatBox").text = text("formatString");
    view().control("discExtraFeaturesView").text = text("ExtraFeatures");
    view().control("discStorageSlotField").text = text("StorageSlot");
    view().control("storageDeviceBox").text = text("storageDeviceString");
    view().controlsLoaded();
}

// Moves the disc controls into the chosen disc's wrapper. It has to run while the disc they were
// loaded for is still the chosen one: chooseDisc and addDisc call it before the choice changes,
// and loadItemFromView before it pushes the discs.
void CBEditItemWithOutlets::loadDiscWrapperFromView() {
    CBEditDiscs::Disc disc = discs_.chosenDisc();
    if (!disc) return;
    view().willReadControls();
    // A disc never loses its title.
    const std::string& title = view().control("discTitleField").text;
    if (!CBString::isBlank(title)) disc->setValue(Value(title), "Title");
    CBControlValue& format = view().control("discFormatBox");
    disc->setValue(Value(format.text), "formatString");
    format.text.clear();
    disc->setValue(Value(R::getStringValue(view().control("discExtraFeaturesView").text)), "ExtraFeatures");
    disc->setValue(Value(view().control("discStorageSlotField").text), "StorageSlot");
    disc->setValue(Value(view().control("storageDeviceBox").text), "storageDeviceString");
}

// Unlike the movie's fields these have no noted start text, so a commit writes all of them again,
// edited or not. Title, RunningTime, SeenIt and Plot are handled by name in commitEpisode; the
// rest are stored as text, date parts in their stored form.
const std::vector<CBEditItemWithOutlets::EpisodeField>& CBEditItemWithOutlets::episodeFields() {
    static const std::vector<EpisodeField> kFields = {
        {"episodeTitleField", "Title"},
        {"episodeRunningTimeField", "RunningTime"},
        {"episodeImdbNumberTextField", "ImdbNumber"},
        {"episodeImdbUrlTextField", "imdbUrl"},
        {"episodeMovieUrlField", "MovieUrl"},
        {"episodeUrlField", "Url"},
        {"episodeImageUrlField", "ImageUrl"},
        {"episodeSeenWhereField", "SeenWhere"},
        {"episodePlotView", "Plot"},
        {"episodeSeenItButton", "SeenIt"},
        {"episodeViewingYearBox", "ViewingYear"},
        {"episodeViewingMonthBox", "ViewingMonth"},
        {"episodeViewingDayBox", "ViewingDay"},
        {"episodeFirstAirYearBox", "FirstAirYear"},
        {"episodeFirstAirMonthBox", "FirstAirMonth"},
        {"episodeFirstAirDayBox", "FirstAirDay"},
    };
    return kFields;
}

// Starts the episode's own edit before its persons and controls are loaded. The counterpart is
// either commitEpisode or cancelEpisode, and both end the persons and the edit begun here.
void CBEditItemWithOutlets::beginEpisode(const CBEditDiscs::Episode& episode) {
    if (!episode) return;
    episode->prepareItemForBeginEdit();
    persons_.beginEpisode(episode);
    view().willReadControls();
    // Clear flags are reset for each control, as the outlets are used again for every episode. A
    // seen-it value that is missing becomes "0", the text seenItChanged reads as off.
    for (const EpisodeField& field : episodeFields()) {
        Value value = episode->value(field.key);
        CBControlValue& control = view().control(field.outlet);
        control.clearFlag = false;
        // An episode without a running time shows an empty field, not 0.
        if (std::string_view(field.key) == "RunningTime")
            control.text = value.isNull() ? std::string() : std::to_string(value.integerValue());
        else if (std::string_view(field.key) == "SeenIt")
            control.text = std::to_string(value.isNull() ? 0 : value.integerValue());
        else
            control.text = value.isNull() ? std::string() : value.stringValue();
    }
    view().controlsLoaded();
}

// Serves the movie, disc and episode titles alike. It reads the control as it stands, so the
// caller has to call willReadControls first. On refusal the control is brought into view before
// the formatter's reason is shown.
bool CBEditItemWithOutlets::titleAccepted(const char* outlet) const {
    std::string error;
    const std::string& text = view().control(outlet).text;
    // A title of blanks is as empty as none: it would be dropped silently when written.
    if (CBNoEmptyTextFormatter::objectValueForString(CBString::isBlank(text) ? std::string() : text, &error))
        return true;
    view().revealControl(outlet);
    CBAlert alert;
    alert.message = error;
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
    return false;
}

// Builds the message from caption, title and reason. With caption C, reason R and title T it reads
// C of "T": R, and without a title C: R. The title is given when the typed text clashes with one
// particular movie of a multiple edit.
void CBEditItemWithOutlets::refuse(const std::string& outlet, const std::string& reason,
                                   const std::optional<std::string>& movieTitle) const {
    view().revealControl(outlet);
    CBAlert alert;
    alert.message = view().fieldCaption(outlet);
    if (movieTitle) alert.message += " of \"" + *movieTitle + "\"";
    alert.message += ": " + reason;
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

namespace {

// The year, month and day boxes of the window's dates.
struct DateBoxes {
    const char* year;
    const char* month;
    const char* day;
};
// The movie's dates. The check of a date hangs on its day box, so the day outlet serves as the key
// by which dateOfDayBox finds the row.
constexpr DateBoxes kDateBoxes[] = {
    {"movieReleaseYearBox", "movieReleaseMonthBox", "movieReleaseDayBox"},
    {"editionReleaseYearBox", "editionReleaseMonthBox", "editionReleaseDayBox"},
    {"purchaseYearBox", "purchaseMonthBox", "purchaseDayBox"},
    {"viewingYearBox", "viewingMonthBox", "viewingDayBox"},
};
constexpr DateBoxes kEpisodeDateBoxes[] = {
    {"episodeViewingYearBox", "episodeViewingMonthBox", "episodeViewingDayBox"},
    {"episodeFirstAirYearBox", "episodeFirstAirMonthBox", "episodeFirstAirDayBox"},
};

// Answers null for any other outlet, year and month boxes included. typedValuesAccepted relies on
// this to check each date once, when it comes to the day, and not three times.
const DateBoxes* dateOfDayBox(std::string_view outlet) {
    for (const DateBoxes& date : kDateBoxes)
        if (outlet == date.day) return &date;
    for (const DateBoxes& date : kEpisodeDateBoxes)
        if (outlet == date.day) return &date;
    return nullptr;
}

// How the text typed for a key reads; nullopt for a key that takes any text. A date part is read against the
// item's own range for it.
std::optional<CBTypedValues::Reading> readingOf(std::string_view key, const std::string& text,
                                                const CBCollectible* item) {
    // No result and a blank reading are different answers: the first means the key has no rule and
    // any text passes, the second that a rule exists and nothing was typed. The item may be null,
    // as it is for an episode, which has no CBCollectible to give a range.
    const std::optional<CBTypedValues::Kind> kind = CBTypedValues::kindOfKey(key);
    if (!kind) return std::nullopt;
    return CBTypedValues::isDatePart(*kind)
               ? CBTypedValues::readDatePart(*kind, text, item, key, CBTypedValues::DateInput::Box)
               : CBTypedValues::read(*kind, text);
}

// An accepted date part or rating goes to the store in the one form it is read back in ("7" for " 07", "7.5" for
// "7,5"); other texts stay as typed. A date part of blanks of any kind is empty and one typed as 0 is "0", which
// the writers read as blank and as no part.
void putInStoredForm(std::string_view key, std::string& text) {
    const std::optional<CBTypedValues::Kind> kind = CBTypedValues::kindOfKey(key);
    if (!kind || !(CBTypedValues::isDatePart(*kind) || *kind == CBTypedValues::Kind::Rating)) return;
    // Read here without the item's range, since that was checked before any writing began; only
    // the form of the text matters now. A text that is not accepted stays as it is, apart from a
    // blank or zero date part. A blank rating is left as typed, because the method returns before
    // those two cases.
    const CBTypedValues::Reading reading = CBTypedValues::read(*kind, text);
    if (reading.accepted()) text = CBTypedValues::storedText(reading);
    if (!CBTypedValues::isDatePart(*kind)) return;
    if (reading.state == CBTypedValues::Reading::State::Blank) text.clear();
    if (reading.state == CBTypedValues::Reading::State::NoValue) text = "0";
}

}  // namespace

bool CBEditItemWithOutlets::dayExists(const std::string& dayOutlet) const {
    // An outlet that is no day box has nothing to check and passes. For a day box the three texts
    // are judged together, since a day such as 30 can be fine alone and wrong with month 2.
    const DateBoxes* date = dateOfDayBox(dayOutlet);
    if (!date) return true;
    // A part left blank or 0 is none (a partial date); in a multiple edit each movie keeps its own, which
    // dayExistsOnEveryMovie checks.
    const std::optional<std::string> refusal = CBTypedValues::refusalOfDay(
        view().control(date->year).text, view().control(date->month).text, view().control(date->day).text);
    if (!refusal) return true;
    refuse(dayOutlet, *refusal);
    return false;
}

bool CBEditItemWithOutlets::dayExistsOnEveryMovie(const std::string& dayOutlet) const {
    const DateBoxes* date = dateOfDayBox(dayOutlet);
    if (!date) return true;
    const std::array<const char*, 3> boxes = {date->year, date->month, date->day};
    // Nothing typed or cleared: every movie keeps its whole date, and none is read.
    auto edited = [&](size_t i) {
        const CBControlValue& control = view().control(boxes[i]);
        return CBTypedValues::EditedPart{control.text, control.clearFlag, {}};
    };
    // This spares reading three values from each movie of a large selection. It also keeps an odd
    // date that is already stored from blocking an edit that does not touch it.
    if (!CBTypedValues::isDateEdited(edited(0), edited(1), edited(2))) return true;
    // Finds the model keys of the three boxes through the field table. Episode boxes are not in
    // that table, so the method is meant for the movie's dates, which is how typedValuesAccepted
    // calls it.
    std::array<std::string_view, 3> keys;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (const Field& field : fields())
            if (boxes[i] == std::string_view(field.outlet)) keys[i] = field.key;
    // Joins the edited parts with the movie's own for each item. If only month 2 was typed, a
    // movie stored with day 15 passes and one stored with day 30 is refused by title. The first
    // such movie ends the check, so the person is told of one at a time.
    for (const ObjectPtr& movie : selectedCollectibles()) {
        std::array<std::string, 3> own;
        std::array<CBTypedValues::EditedPart, 3> parts;
        for (size_t i = 0; i < boxes.size(); ++i) {
            own[i] = movie->valueForKey(keys[i]).stringValue();
            const CBControlValue& control = view().control(boxes[i]);
            parts[i] = {control.text, control.clearFlag, own[i]};
        }
        const std::optional<std::string> refusal = CBTypedValues::refusalOfEditedDay(parts[0], parts[1], parts[2]);
        if (!refusal) continue;
        auto* collectible = dynamic_cast<const CBCollectible*>(movie.get());
        refuse(dayOutlet, *refusal, collectible ? collectible->title() : std::string());
        return false;
    }
    return true;
}

// Checks the text of the movie's controls without changing anything and stops at the first
// refusal, which has been shown by then. Without a CBCollectible there is no range to check
// against, and everything passes. In a multiple edit the ranges are those of the last selected
// item.
bool CBEditItemWithOutlets::typedValuesAccepted() const {
    auto* item = dynamic_cast<const CBCollectible*>(lastSelected().get());
    if (!item) return true;
    const bool single = isEditingSingleItem();
    for (const Field& field : fields()) {
        const CBControlValue& control = view().control(field.outlet);
        // Only typed text is checked: an untouched control keeps the stored value (or, in a multiple edit, every
        // movie's own).
        if (controlChanged(field)) {
            const std::optional<CBTypedValues::Reading> reading = readingOf(field.key, control.text, item);
            if (reading && reading->refused()) {
                refuse(field.outlet, reading->reason);
                return false;
            }
        }
        if (const DateBoxes* date = dateOfDayBox(field.outlet)) {
            // In a single edit a date is judged when at least one of its three boxes differs from
            // what was shown, so an untouched stored date does not hold up the save. In a multiple
            // edit it is always judged, which costs little since the boxes start empty.
            bool changed = !single;
            for (const char* box : {date->year, date->month, date->day})
                for (const Field& part : fields())
                    if (box == std::string_view(part.outlet)) changed = changed || controlChanged(part);
            if (changed && !dayExists(field.outlet)) return false;
            // The parts typed may be sound on their own and still give a movie, with the parts it keeps, a day
            // its month does not have.
            if (!single && !dayExistsOnEveryMovie(field.outlet)) return false;
        }
    }
    return true;
}

bool CBEditItemWithOutlets::controlsAcceptTheirText() const {
    // The one call here covers all the checks below, which read the controls directly. The order
    // decides what the person hears first: typed values, then user-defined fields, then the
    // titles.
    view().willReadControls();
    // A value the movie cannot keep would be dropped or changed at the save: refused here, the window stays open.
    if (!typedValuesAccepted()) return false;
    if (std::optional<std::string> refusal = view().userDefinedFieldsRefusal()) {
        CBAlert alert;
        alert.message = *refusal;
        alert.buttons = {"OK"};
        alert.sheet = true;
        (void)CBMessageService::shared().runAlert(alert);
        return false;
    }
    // An empty title is normal in a multiple edit, where it means that each movie keeps its own.
    // The title checks therefore apply to a single item only, and the disc's title only while a
    // disc is chosen.
    if (!isEditingSingleItem()) return true;
    if (!titleAccepted("titleField")) return false;
    return !discs_.isActive() || !discs_.chosenDisc() || titleAccepted("discTitleField");
}

// All checks come before the first write, so a false answer leaves the episode and its persons as
// they were and the panel can stay open with the typed text. With renumber the episodes are
// numbered again after this one has been pushed.
bool CBEditItemWithOutlets::commitEpisode(const CBEditDiscs::Episode& episode, bool renumber) {
    if (!episode) return false;
    view().willReadControls();
    if (!titleAccepted("episodeTitleField")) return false;
    for (const EpisodeField& field : episodeFields()) {
        // Every box with a rule is read again here, changed or not, because no start text is kept
        // for an episode.
        const std::optional<CBTypedValues::Reading> reading =
            readingOf(field.key, view().control(field.outlet).text, nullptr);
        if (reading && reading->refused()) {
            refuse(field.outlet, reading->reason);
            return false;
        }
    }
    for (const DateBoxes& date : kEpisodeDateBoxes)
        if (!dayExists(date.day)) return false;
    for (const char* outlet : {"episodeUrlField", "episodeImageUrlField"}) {
        if (CBEditDiscs::isValidURLOrEmpty(view().control(outlet).text)) continue;
        CBAlert alert;
        alert.message = "Invalid URL";
        alert.informativeText = "URL and Image URL have to start with \"http://\", \"https://\" or \"www.\".";
        alert.buttons = {"OK"};
        alert.sheet = true;
        (void)CBMessageService::shared().runAlert(alert);
        return false;
    }
    // From here on nothing is refused any more. Ending the persons earlier would detach them from
    // a panel that may still be open after a refused text.
    persons_.endEpisode();
    for (const EpisodeField& field : episodeFields()) {
        std::string text = view().control(field.outlet).text;
        const std::string_view key = field.key;
        // The reading is taken from the text as typed, before the text is altered below. For a
        // date part, "0" becomes an empty text and " 07" becomes "7". RunningTime is written from
        // the reading itself, so it is not affected by those changes.
        const std::optional<CBTypedValues::Reading> reading = readingOf(key, text, nullptr);
        // A date part that is no part ("0") is none, as in the movie's boxes.
        if (reading && reading->state == CBTypedValues::Reading::State::NoValue) text.clear();
        putInStoredForm(key, text);
        if (key == "Title") {
            // An episode never loses its title.
            if (!CBString::isBlank(text)) episode->setValue(Value(text), key);
        } else if (key == "RunningTime") {
            // The count as the check above read it (blanks of every kind dropped); a blank box is none.
            episode->setValue(reading && reading->accepted() ? reading->value : Value(), key);
        } else if (key == "SeenIt") {
            episode->setValue(Value(platform::integerFromText(text)), key);
        } else {
            episode->setValue(Value(key == "Plot" ? R::getStringValue(text) : text), key);
        }
    }
    // Missing registries skip only this step; the episode is still ended and pushed. The push
    // comes after all values are set, and the renumbering after the push.
    if (const CBRegistries* r = registries()) episode->processTransientChanges(*r);
    episode->prepareItemForEndEdit();
    episode->pushChangesToEpisode();
    if (renumber) discs_.renumberEpisodes();
    view().discsChanged();
    return true;
}

// Reads no control and writes none of the typed text, which is simply given up. An episode that
// was made for this panel is removed again; one that existed before stays with the values it had.
void CBEditItemWithOutlets::cancelEpisode(const CBEditDiscs::Episode& episode, bool wasAdded) {
    if (!episode) return;
    persons_.endEpisode();
    episode->prepareItemForEndEdit();
    if (wasAdded) discs_.removeEpisode(episode);
    view().discsChanged();
}

void CBEditItemWithOutlets::openEpisodeAddress(const std::string& address) {
    std::string lower = address;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A page without its scheme is a web page too.
    const bool page = lower.starts_with("http://") || lower.starts_with("https://");
    if (!page && !lower.starts_with("www.")) {
        CB_DEBUG("Not a web page: " + address);
        return;
    }
    CBApplicationDelegate::openWebPage(page ? address : "http://" + address);
}

void CBEditItemWithOutlets::openIMDBWebsite(const std::string& address) const {
    if (isEditingMultiple() || CBString::isBlank(address)) return;
    std::string lower = address;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A stored address could name a file or another program's scheme: only web pages open.
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
        CB_DEBUG("Not a web page: " + address);
        return;
    }
    CBApplicationDelegate::openWebPage(address);
}

// The number is typed text, so it is trimmed and percent-encoded before it joins the path: " 603 "
// ends as "/movie/603". The four characters named are the marks that a URL may carry unencoded. A
// multiple edit has no single movie to open and does nothing.
void CBEditItemWithOutlets::openTMDBWebsite(const std::string& number) const {
    if (isEditingMultiple() || CBString::isBlank(number)) return;
    CBApplicationDelegate::openWebPage(
        CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::TMDbSite) + "/movie/" +
        platform::FileURL::percentEncoded(CBString::stringByTrimmingLeadingAndEndingWhiteSpace(number), "-._~"));
}

void CBEditItemWithOutlets::openEpisodeMovieFile(const std::string& path) {
    if (!CBFileOpener::openLink(path, "The movie file could not be opened."))
        CB_DEBUG("The episode's movie file was not opened: " + path);
}

void CBEditItemWithOutlets::chooseDisc(size_t index) {
    if (!discs_.isActive()) return;
    // The typed text is stored in the old disc before the choice moves. Done the other way round,
    // it would be written over the newly chosen disc.
    loadDiscWrapperFromView();
    discs_.choose(index);
    loadViewFromDiscWrapper();
    buildFeatures();
    view().discsChanged();
}

void CBEditItemWithOutlets::addDisc() {
    if (!discs_.isActive()) return;
    // The controls are saved to the disc they show before addDisc can change which one is chosen.
    // If no disc was added, the method stops without reloading the controls or features.
    loadDiscWrapperFromView();
    if (!discs_.addDisc()) return;
    loadViewFromDiscWrapper();
    buildFeatures();
    view().discsChanged();
}

// The controls are not saved first, unlike in chooseDisc and addDisc, because their text belongs
// to the disc that goes away. The disc chosen afterwards fills them anew.
void CBEditItemWithOutlets::removeDisc() {
    if (!discs_.removeDisc()) return;
    loadViewFromDiscWrapper();
    buildFeatures();
    view().discsChanged();
}

bool CBEditItemWithOutlets::prepareItemForEndEdit() {
    // Both answers are taken before the base class ends the edit and are used after it, so that
    // they describe the edit as it was while open.
    bool multiple = isEditingMultiple();
    const bool committed = committedInEdit();
    if (!CBEditItemWithOutletsBase::prepareItemForEndEdit()) return false;
    Objects selected = selectedCollectibles();
    images_.end();
    persons_.endEpisode();
    if (discs_.isActive()) {
        discs_.end(registries());
        view().discsChanged();
    }
    for (const JoinList& list : kJoinLists)
        if (lists_.count(list.listKey)) releaseProxies(list.listKey);
    for (const RelationList& list : pickLists()) {
        if (!lists_.count(list.listKey)) continue;
        // The reference is good until releaseProxies erases the entry at the end of the loop.
        // Decisions are applied before that call, as it ends the proxies that hold them.
        ProxyList& proxies = lists_[list.listKey];
        if (multiple) {
            for (const CBProxyPtr& proxy : proxies) proxy->applyToSelectedCollectibles(selected);
        } else if (std::string_view(list.listKey) == "formatsProxy") {
            if (auto* movie = dynamic_cast<CBMovie*>(lastSelected().get())) {
                // This vector owns the ranked proxies that the order list points to, so both have
                // to live until updateDataRank has returned. The rank follows the order of the
                // proxies in the list at this moment.
                std::vector<std::unique_ptr<CBRankedProxy>> ranked;
                std::vector<CBRankedProxy*> order;
                for (const CBProxyPtr& proxy : proxies)
                    if (auto r = CBMovieProxies::rankedProxy(proxy)) {
                        // The raw pointer is taken before the move, which leaves r empty.
                        order.push_back(r.get());
                        ranked.push_back(std::move(r));
                    }
                platform::Bytes rank = CBCollectible::updateDataRank(movie->formatRank(), order);
                // The setter is called only when the bytes differ. An edit that left the order
                // alone thus does not make the movie count as changed.
                if (rank != movie->formatRank()) movie->setFormatRank(rank);
            }
        }
        releaseProxies(list.listKey);
    }
    if (multiple) {
        // The search text was built at the commit, before these decisions; it follows them now. Without a commit,
        // an item nothing changed keeps the search text it was saved with (a large selection reads no list of it).
        for (const ObjectPtr& item : selected)
            if (auto* collectible = dynamic_cast<CBCollectible*>(item.get());
                collectible && (committed || collectible->hasChanges()))
                collectible->updateSearchField();
    }
    // Closes the group the applied decisions opened (or, in a manual add, the add's own).
    prepareItemForEndEditDone();
    return true;
}

void CBEditItemWithOutlets::commitEdits() {
    // Emptied before the commit, since loadItemFromView fills it. Otherwise a commit that never
    // gets that far would report the pictures of an earlier one again.
    imagesNotStored_.clear();
    CBEditItemWithOutletsBase::commitEdits();
    // Cast and crew rows are committed after the fields. A list that was not opened yields the
    // shared empty list, so no test is needed. The pictures are reported last, when nothing of
    // this commit is left to write.
    for (const char* key : {"castsProxy", "crewProxy"})
        for (const CBProxyPtr& proxy : proxies(key)) proxy->commitEdits();
    tellImagesNotStored();
}

void CBEditItemWithOutlets::tellImagesNotStored() {
    if (imagesNotStored_.empty()) return;
    // Named as the edit left the items, a new title included.
    std::vector<CBSearchResult::MissingImage> notStored;
    // The exchange empties the member and lets the loop run over the old contents, which live
    // until the loop ends. The same pictures are therefore not reported twice.
    for (const CBEditImages::PictureNotStored& picture : std::exchange(imagesNotStored_, {})) {
        auto* collectible = dynamic_cast<CBCollectible*>(picture.item.get());
        notStored.push_back({collectible ? collectible->title() : std::string(),
                             CBSearchResult::imageKindName(picture.tag), picture.reason});
    }
    CB_DEBUG("Pictures not saved: " + std::to_string(notStored.size()));
    CBAlert alert;
    alert.message = "Some pictures could not be saved";
    alert.informativeText = CBSearchResult::describeImagesNotStored(notStored, "saved");
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

// Fills the controls, notes what they show and starts the image wells, in this order. The base
// class may refuse, and then nothing is touched.
bool CBEditItemWithOutlets::loadViewFromItem() {
    if (!CBEditItemWithOutletsBase::loadViewFromItem()) return false;
    bool multiple = isEditingMultiple();
    ObjectPtr movie = lastSelected();
    for (const Field& field : fields()) {
        CBControlValue& control = view().control(field.outlet);
        control.kind = field.kind;
        control.clearFlag = false;
        control.invalid = false;
        if (multiple)
            control.text = multipleStartText(field);
        else
            control.text = movie ? shownText(movie->valueForKey(field.key), field) : std::string();
    }
    view().controlsLoaded();
    // The controls are read back before their texts are noted. Should a control hand back
    // something other than the text it was given, that difference is already part of the noted
    // text and does not pass for an edit.
    view().willReadControls();
    shownTexts_.clear();
    for (const Field& field : fields()) shownTexts_[field.outlet] = view().control(field.outlet).text;
    // While the stored images are loaded, only the wells are told. With the second observer in
    // place already, frontCoverChanged would set the sync box after its text was noted, and
    // opening the window could by itself look like a change.
    images_.setChanged([this](int64_t kind) { view().imagesChanged(kind); });
    images_.begin(selectedCollectibles(), multiple);
    // Once loaded, a front cover chosen or removed switches the front cover's sync on or off.
    images_.setChanged([this](int64_t kind) {
        view().imagesChanged(kind);
        if (kind == kFrontCoverKind) frontCoverChanged();
    });
    view().restoreResponder();
    return true;
}

void CBEditItemWithOutlets::itemsUpdatedWhileOpen() {
    ObjectPtr movie = lastSelected();
    if (!movie || !isEditingSingleItem()) return;
    view().willReadControls();
    for (const Field& field : fields()) {
        // A field the person has altered keeps the typed text, and its noted text stays too, so it
        // still counts as edited. An untouched one takes the new value in both places: when A
        // becomes B in the store, control and note are both "B" and nothing needs writing.
        if (controlChanged(field)) continue;
        std::string now = shownText(movie->valueForKey(field.key), field);
        view().control(field.outlet).text = now;
        shownTexts_[field.outlet] = std::move(now);
    }
    view().controlsLoaded();
}

void CBEditItemWithOutlets::frontCoverChanged() {
    if (!isEditingSingleItem()) return;
    // A file sets the box to "1"; a removed image or a blank path sets it to "0". The noted text
    // is left alone on purpose of the comparison: a box that now differs counts as edited and is
    // written by writeSingle.
    const CBEditImages::Path path = images_.path(kFrontCoverKind);
    view().willReadControls();
    view().control("syncFrontCoverButton").text = path && !CBString::isBlank(*path) ? "1" : "0";
    view().controlsLoaded();
}

bool CBEditItemWithOutlets::loadItemFromView() {
    if (!CBEditItemWithOutletsBase::loadItemFromView()) return false;
    Objects selected = selectedCollectibles();
    // An empty selection is no failure; there is just nothing to write. The check also protects
    // the call of back() below.
    if (selected.empty()) return true;
    // Pictures are stored ahead of the fields. A failure here does not stop the rest of the
    // commit; it is kept for tellImagesNotStored.
    imagesNotStored_ = images_.commit(selected);
    view().willReadControls();
    bool multiple = selected.size() > 1;
    ObjectPtr movie = selected.back();
    // Taken before any field is written, since afterwards there would be nothing to tell which
    // movies really changed their box set.
    std::vector<Value> boxsetsBefore;
    for (const ObjectPtr& item : selected) boxsetsBefore.push_back(item->valueForKey("boxsetString"));
    bool boxsetCleared = false;
    if (multiple) persons_.applyClearFlags();
    for (const Field& field : fields()) {
        CBControlValue& control = view().control(field.outlet);
        control.kind = field.kind;
        // Read before the field is written, so the rank step below does not depend on what the
        // writer leaves in the flag.
        if (std::string_view(field.key) == "boxsetString") boxsetCleared = control.clearFlag;
        if (controlChanged(field)) putInStoredForm(field.key, control.text);
        if (multiple) {
            writeMultiple(field, control, selected);
        } else if (!controlChanged(field)) {
            // An untouched control leaves the value as it was (an empty number stays empty, not 0).
            control.text.clear();
        } else {
            // Only an altered control gets here, already in its stored form. A multiple edit takes
            // the other branch for every field, as its rules recognise an untouched control by its
            // start text or the clear flag.
            writeSingle(field, control, *movie);
        }
    }
    if (!multiple && discs_.isActive()) {
        loadDiscWrapperFromView();
        discs_.pushChanges();
    }
    // A box set chosen, changed or cleared puts the movie at the end of its box set (at 0 when cleared in
    // a multiple edit); a movie whose box set stayed keeps its place.
    for (size_t i = 0; i < selected.size(); ++i) {
        // Compares value by value. If three movies are given the same box set and one already had
        // it, that one keeps its rank and the other two get 9999. Clearing in a multiple edit
        // gives 0, in a single edit 9999.
        if (selected[i]->valueForKey("boxsetString") == boxsetsBefore[i]) continue;
        selected[i]->setValueForKey(Value(int64_t{multiple && boxsetCleared ? 0 : 9999}), "boxsetRank");
    }
    return true;
}

// Expects text that typedValuesAccepted has let through. The number, choice and price branches
// empty the control once they are done with it, so its text is not there to be used a second time.
void CBEditItemWithOutlets::writeSingle(const Field& field, CBControlValue& control, platform::Object& movie) {
    switch (field.single) {
        case S::S1:
        case S::S5: R::setStringValueFromControl(control, movie, field.key); break;
        case S::S2:
        case S::S4: R::setStringValueFromControl(control, movie, field.key, true); break;
        case S::S3: R::setStringValueFromControl(control, movie, field.key, true, false); break;
        // An emptied number is stored as 0, which shownText later shows as "0", while a number
        // that was never set shows as empty. Leaving the control untouched is what keeps the value
        // missing.
        case S::Number: {
            // An emptied number is 0; a refused text (never let through to here) changes nothing.
            const std::optional<CBTypedValues::Reading> reading = readingOf(field.key, control.text, nullptr);
            if (!reading || reading->state == CBTypedValues::Reading::State::Blank)
                movie.setValueForKey(Value(int64_t{0}), field.key);
            else if (reading->accepted())
                movie.setValueForKey(reading->value, field.key);
            control.text.clear();
            break;
        }
        // A blank choice leaves the stored value. The low and high bounds of the field are not
        // looked at here; they apply to a multiple edit only.
        case S::Choice:
            if (!CBString::isBlank(control.text))
                movie.setValueForKey(Value(platform::integerFromText(control.text)), field.key);
            control.text.clear();
            break;
        case S::Money:
            // A blank field has no price; a text no locale reads keeps the stored price.
            if (CBString::isBlank(control.text)) {
                movie.setValueForKey(Value(), field.key);
            } else if (std::optional<double> price = CBTypedValues::readPrice(control.text)) {
                movie.setValueForKey(Value(*price), field.key);
            } else {
                // Marks the control so the view can tell that the text was not taken; the stored
                // price remains.
                control.invalid = true;
            }
            control.text.clear();
            break;
        // Display only: the value is computed elsewhere and must not be written back from its
        // text.
        case S::Shown: break;
    }
}

// Runs for every field, altered or not, so each rule has to recognise the state that means "leave
// the items as they are". That state is the one multipleStartText sets up, without the clear flag.
void CBEditItemWithOutlets::writeMultiple(const Field& field, CBControlValue& control, const Objects& selected) {
    switch (field.multiple) {
        case M::M1:
        case M::M2:
        case M::M4: R::setStringValueFromClearable(control, selected, field.key); break;
        case M::M3: R::setStringValueFromClearable(control, selected, field.key, false); break;
        // Since 0 is the start text, it cannot stand for a wish to write 0; that takes the clear
        // flag. "12" writes 12 to every item, "0" writes nothing, and the clear flag passes the
        // value on even when it is 0. Text that is not accepted counts as 0.
        case M::M5: {
            const CBTypedValues::Reading reading = CBTypedValues::read(
                CBTypedValues::kindOfKey(field.key).value_or(CBTypedValues::Kind::Whole), control.text);
            const int64_t value = reading.accepted() ? reading.value.integerValue() : 0;
            if (value > 0 || control.clearFlag)
                R::setValueFromClearableIntValueField(control, Value(value), selected, field.key);
            control.text.clear();
            break;
        }
        case M::M6: {
            // A blank text and an unreadable one both leave price empty, but only the unreadable
            // one marks the control as invalid.
            std::optional<double> price = CBTypedValues::readPrice(control.text);
            if (!price && !CBString::isBlank(control.text)) control.invalid = true;
            R::setValueFromClearableTextValueField(control, price ? Value(*price) : Value(), selected, field.key);
            control.text.clear();
            break;
        }
        case M::M7:
            // "N/A" is an entry of the pop-up that stands for no decision, so it must not be
            // stored as a value.
            if (control.text != "N/A") R::setStringValueFromControl(control, selected, field.key);
            control.text.clear();
            break;
        case M::Choice: {
            // Blank counts as -1, the start value, which lies outside every range in the table.
            // With a range of 0 to 4, a 3 goes to all items, while -1 or 5 changes none.
            int64_t value = CBString::isBlank(control.text) ? -1 : platform::integerFromText(control.text);
            if (value >= field.low && value <= field.high)
                for (const ObjectPtr& item : selected) item->setValueForKey(Value(value), field.key);
            control.text.clear();
            break;
        }
        case M::None: break;
    }
}

bool CBEditItemWithOutlets::controlChanged(const Field& field) const {
    auto shown = shownTexts_.find(field.outlet);
    // A field without a noted text counts as changed. Before loadViewFromItem has run, that is
    // true of all of them. The comparison is by exact text, so "7" and "07" differ, and the clear
    // flag plays no part.
    return shown == shownTexts_.end() || view().control(field.outlet).text != shown->second;
}

void CBEditItemWithOutlets::showRenamedValue(const std::string& outlet, const std::string& before,
                                             const std::string& now) {
    // The control takes the new name in any case, but the noted text follows only if it held the
    // old one. If "Attic" was loaded and is renamed "Loft", both become "Loft" and nothing counts
    // as edited. If "Cellar" was loaded and "Attic" chosen since, the note stays "Cellar" and the
    // choice is still written.
    view().control(outlet).text = now;
    if (auto shown = shownTexts_.find(outlet); shown != shownTexts_.end() && shown->second == before)
        shown->second = now;
}

void CBEditItemWithOutlets::showRemovedValue(const std::string& outlet, const std::string& before) {
    auto shown = shownTexts_.find(outlet);
    // Acts only when the removed name was both loaded and still shown. Any other text is the
    // person's own choice and stays. Clearing both sides together keeps the removal from looking
    // like an edit.
    if (shown == shownTexts_.end() || shown->second != before || view().control(outlet).text != before) return;
    view().control(outlet).text.clear();
    shown->second.clear();
}

bool CBEditItemWithOutlets::isSomethingUpdated() const {
    // Typed input counts as a change, also in a new item that was never saved.
    view().willReadControls();
    // Needs no write to the store to notice a change, as it compares the typed text with the noted
    // one. Pop-up buttons are passed over in this comparison.
    for (const Field& field : fields())
        if (field.kind != CBControlKind::PopUpButton && controlChanged(field)) return true;
    if (auto* movie = dynamic_cast<CBMovie*>(lastSelected().get())) {
        // A new movie counts no updates: what was added to it is the change.
        if (movie->isInserted())
            for (const char* credits : {"Casts", "Crew"})
                if (!movie->relatedObjects(credits).empty()) return true;
        // Discs and episodes are objects of their own, so their changes are looked for one by one
        // before the base class is asked about the rest.
        for (platform::ManagedObject* disc : movie->relatedObjects("Discs")) {
            if (disc->isUpdated()) return true;
            for (platform::ManagedObject* episode : disc->relatedObjects("Episodes"))
                if (episode->isUpdated()) return true;
        }
    }
    return CBEditItemWithOutletsBase::isSomethingUpdated();
}

void CBEditItemWithOutlets::processBarcodes(const std::vector<std::string>& barcodes) {
    // An empty list is turned away first because back() below needs at least one code. When the
    // codes are kept because a window lies over this one, they are neither processed nor shown
    // now.
    if (barcodes.empty() || keepBarcodesWhileAWindowIsOver(barcodes)) return;
    CBEditItemWithOutletsBase::processBarcodes(barcodes);
    view().showBarcode(barcodes.back());
}

void CBEditItemWithOutlets::updateIDfields() {
    auto* movie = dynamic_cast<CBCollectible*>(lastSelected().get());
    view().willReadControls();
    view().control("kwoidField").text = movie ? movie->kwoID() : std::string();
    view().controlsLoaded();
}

std::string CBEditItemWithOutlets::entityOfEditString(std::string_view editStringKey) const {
    auto* movie = dynamic_cast<platform::ManagedObject*>(lastSelected().get());
    constexpr std::string_view kSuffix = "String";
    // The movie gives the model in which the relation is looked up, so without one in a context
    // there is no answer. A key that does not end in "String" names no relation.
    if (!movie || !movie->managedObjectContext() || !editStringKey.ends_with(kSuffix)) return {};
    std::string relation(editStringKey.substr(0, editStringKey.size() - kSuffix.size()));
    if (relation.empty()) return {};
    // Edit keys begin in lower case and relation names with a capital: "audienceRatingString"
    // loses its suffix and becomes "AudienceRating", whose destination entity is the answer. An
    // unknown relation gives an empty text.
    relation[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(relation[0])));
    const platform::RelationshipDescription* r = movie->entity().relationship(relation);
    return r && r->destination ? r->destinationName : std::string();
}

std::vector<std::string> CBEditItemWithOutlets::pickListNames(std::string_view editStringKey) const {
    const std::string entityName = entityOfEditString(editStringKey);
    return entityName.empty() ? std::vector<std::string>{} : namesOfEntity(entityName);
}

std::string CBEditItemWithOutlets::comboEntityName(const std::string& outlet) const {
    // The first field with this outlet settles the answer, even when it is empty. A year box,
    // whose key has no "String" suffix, thus ends here with no entity and is not looked for in the
    // lists below.
    for (const Field& field : fields())
        if (outlet == field.outlet) return entityOfEditString(field.key);
    if (outlet == "discFormatBox") return "Format";
    const CBEditLists::ComboList* list = CBEditLists::comboList(outlet);
    const CBRegistries* r = registries();
    if (!list || !r) return {};
    CBEditLookupMetadata metadata = r->editLookupItemMetadataForKey(list->kind);
    if (CBEditLookupMetadataIsNull(metadata) || !metadata.entityName) return {};
    return *metadata.entityName;
}

std::vector<std::string> CBEditItemWithOutlets::comboNames(const std::string& outlet) const {
    const std::string entityName = comboEntityName(outlet);
    return entityName.empty() ? std::vector<std::string>{} : namesOfEntity(entityName);
}

platform::ManagedObjectPtr CBEditItemWithOutlets::comboValueNamed(const std::string& outlet,
                                                                  const std::string& name) const {
    auto* movie = dynamic_cast<platform::ManagedObject*>(lastSelected().get());
    const std::string entityName = comboEntityName(outlet);
    if (name.empty() || entityName.empty() || !movie || !movie->managedObjectContext()) return nullptr;
    // Compares the display name exactly, case included, and takes the first match. Deleted values
    // are passed over, so a name that was just removed is not found again.
    for (const platform::ManagedObjectPtr& value : movie->managedObjectContext()->objectsOfEntity(entityName))
        if (!value->isDeleted() && value->valueForKey("DisplayName").stringValue() == name) return value;
    return nullptr;
}

namespace {
// A value's names as its name row stores them.
struct StoredNames {
    std::string displayName;
    std::string sortName;
};

// The stored names of every saved value of the entity, by the value's key, read in one go from the name rows'
// columns without making the values or their rows; nullopt where the store cannot answer for what the context
// holds (a change waits to be saved among the values or the rows) or the entity keeps no name rows.
std::optional<std::unordered_map<int64_t, StoredNames>> storedNamesOf(platform::ManagedObjectContext& context,
                                                                      const std::string& entityName) {
    // The fast way needs an entity with a to-one "Delegate" relation to rows that have both name
    // columns. Each missing piece, or unsaved changes on either side, gives nullopt, and
    // namesOfEntity then asks the values themselves.
    const platform::EntityDescription* entity = context.model().entity(entityName);
    const platform::RelationshipDescription* toRow = entity ? entity->relationship("Delegate") : nullptr;
    if (!toRow || toRow->toMany || !toRow->destination) return std::nullopt;
    const platform::EntityDescription& rows = *toRow->destination;
    const platform::AttributeDescription* displayName = rows.attribute("DisplayName");
    const platform::AttributeDescription* sortName = rows.attribute("SortName");
    if (!displayName || !sortName || !context.answersFromStore(*entity) || !context.answersFromStore(rows))
        return std::nullopt;
    // Maps the key of a name row to the key of the value that points to it. A key of 0 means the
    // value has no row, and it is left out.
    std::unordered_map<int64_t, int64_t> valueOfRow;
    if (!context.readSavedColumns(*entity, {}, {toRow}, [&valueOfRow](const platform::SQLiteStore::Columns& value) {
            if (value.toOneKeys[0] != 0) valueOfRow[value.toOneKeys[0]] = value.primaryKey;
        }))
        return std::nullopt;
    // The name rows of every kind, read once and kept while the store has committed nothing since: each opening
    // lists them for several kinds, and every opening needs them again.
    struct RowNames {
        const platform::SQLiteStore* store = nullptr;
        uint64_t commits = 0;
        std::unordered_map<int64_t, StoredNames> byRow;
    };
    // Kept across calls, with one entry per row entity, so that kinds of value sharing a row
    // entity also share the reading. An entry is good only for the store and commit count noted in
    // it.
    static std::unordered_map<const platform::EntityDescription*, RowNames> kept;
    RowNames& rowNames = kept[&rows];
    const platform::SQLiteStore* store = context.store().get();
    // Any commit makes the entry stale, even one that changed no name: noted at 41 commits and
    // asked at 42, the rows are read again. The store is compared as well, because counts of two
    // stores say nothing about each other.
    if (rowNames.store != store || rowNames.commits != store->commitCount()) {
        rowNames = {store, store->commitCount(), {}};
        if (!context.readSavedColumns(
                rows, {displayName, sortName}, {}, [&](const platform::SQLiteStore::Columns& row) {
                    rowNames.byRow[row.primaryKey] = {row.values[0].stringValue(), row.values[1].stringValue()};
                })) {
            // A reading that broke off may have filled part of the map while store and count
            // already look current. Resetting the entry keeps the next call from taking those
            // partial names as complete.
            rowNames = {};
            return std::nullopt;
        }
    }
    std::unordered_map<int64_t, StoredNames> names;
    // Joins the two readings: if value 7 points to row 12 and row 12 holds the names, they are
    // filed under 7. A value whose row was not found gets no entry, which the caller takes as
    // having no name.
    for (const auto& [row, value] : valueOfRow)
        if (auto found = rowNames.byRow.find(row); found != rowNames.byRow.end()) names[value] = found->second;
    return names;
}
}  // namespace

std::vector<std::string> CBEditItemWithOutlets::namesOfEntity(const std::string& entityName) const {
    auto* movie = dynamic_cast<platform::ManagedObject*>(lastSelected().get());
    platform::ManagedObjectContext* context = movie ? movie->managedObjectContext() : nullptr;
    if (!context) return {};
    // The names come from the store in one read where it holds what the context does: each value asking its
    // own name row reads them one at a time, again at every opening once a closed window has given them back.
    // With a change waiting to be saved, the values answer themselves.
    const std::optional<std::unordered_map<int64_t, StoredNames>> stored = storedNamesOf(*context, entityName);
    std::vector<std::pair<std::string, std::string>> named;  // sort name, display name
    // Walks the context's own values and uses the stored names only as a lookup. A value that is
    // no CBNamedItem cannot work out its sort name from a stored one and answers for itself.
    for (const platform::ManagedObjectPtr& value : context->objectsOfEntity(entityName)) {
        std::string name;
        std::string sortName;
        const auto* item = dynamic_cast<const CBNamedItem*>(value.get());
        if (stored && item) {
            auto found = stored->find(value->objectID().primaryKey());
            if (found == stored->end()) continue;  // no name row: no name
            name = found->second.displayName;
            if (!name.empty()) sortName = item->theSortNameOf(found->second.sortName, name);
        } else {
            name = value->valueForKey("DisplayName").stringValue();
            if (!name.empty()) sortName = value->valueForKey("theSortName").stringValue();
        }
        if (name.empty()) continue;
        // Lower case makes the order independent of capitals. The byte-wise tolower is enough for
        // plain letters; the displayed name is not altered.
        std::transform(sortName.begin(), sortName.end(), sortName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        named.emplace_back(std::move(sortName), std::move(name));
    }
    // Pairs compare by sort name and then by display name, so equal sort names still come in a
    // fixed order. "The Archive" with the sort name "archive" stands before "Beta". Equal names of
    // different values both stay in the result.
    std::sort(named.begin(), named.end());
    std::vector<std::string> names;
    names.reserve(named.size());
    for (auto& [sortName, name] : named) names.push_back(std::move(name));
    return names;
}

// ---- Automations ----

void CBEditItemWithOutlets::makeSortTitle() {
    view().willReadControls();
    const std::string title = view().control("titleField").text;
    // With no title the sort title is left alone. Otherwise it is replaced, whatever was typed
    // there: "The Third Man" becomes "Third Man" if "The" is among the article words.
    if (title.empty()) return;
    view().control("titleSortField").text =
        CBString::stringByRemovingFirstWordInArray(title, CBNamedItem::articleWords());
    view().controlsLoaded();
}

void CBEditItemWithOutlets::ratingChanged() {
    CBApplicationDelegate* delegate = rootDocument() ? rootDocument()->application().delegate() : nullptr;
    if (!delegate || !delegate->ratingChangesReadSeenIt()) return;
    view().willReadControls();
    // Only a rating above 0 says the movie was seen; taking the rating back does not clear the
    // box. controlsLoaded hands the new "1" to the view before readItSeenItChanged reads the
    // controls again and, if that preference is on, dates the viewing.
    if (platform::integerFromText(view().control("ratingIndicator").text) <= 0) return;
    view().control("seenItButton").text = "1";
    view().controlsLoaded();
    readItSeenItChanged();
}

namespace {
// The seen-it check box and viewing-date boxes of the movie and of the episode panel.
struct SeenControls {
    const char* seenIt;
    const char* year;
    const char* month;
    const char* day;
};
constexpr SeenControls kMovieSeen{"seenItButton", "viewingYearBox", "viewingMonthBox", "viewingDayBox"};
constexpr SeenControls kEpisodeSeen{"episodeSeenItButton", "episodeViewingYearBox", "episodeViewingMonthBox",
                                    "episodeViewingDayBox"};
// The episode panel's outlets share the prefix "episode", so any outlet of either group leads to
// its set: the seen-it box from seenItChanged, a date box from readSeenDateChanged.
const SeenControls& seenControlsOf(std::string_view outlet) {
    return outlet.starts_with("episode") ? kEpisodeSeen : kMovieSeen;
}
}  // namespace

void CBEditItemWithOutlets::readItSeenItChanged() { seenItChanged(kMovieSeen.seenIt); }

void CBEditItemWithOutlets::episodeReadItSeenItChanged() { seenItChanged(kEpisodeSeen.seenIt); }

void CBEditItemWithOutlets::seenItChanged(std::string_view seenItOutlet) {
    CBApplicationDelegate* delegate = rootDocument() ? rootDocument()->application().delegate() : nullptr;
    if (!delegate || !delegate->readItSeenItChangesDate()) return;
    const SeenControls& seen = seenControlsOf(seenItOutlet);
    view().willReadControls();
    // Off is 0; on and mixed date the viewing.
    if (view().control(seen.seenIt).text == "0") return;
    // One moment serves all three boxes, so a change of day between the calls cannot mix two
    // dates. The patterns give no leading zeros, so 7 March 2024 becomes "2024", "3" and "7", the
    // form date parts are stored in. A date already in the boxes is replaced.
    const platform::Date today = platform::Date::now();
    view().control(seen.year).text = platform::formatDate(today, "y");
    view().control(seen.month).text = platform::formatDate(today, "M");
    view().control(seen.day).text = platform::formatDate(today, "d");
    view().controlsLoaded();
}

void CBEditItemWithOutlets::readSeenDateChanged(const std::string& outlet) {
    view().willReadControls();
    // Emptying a date box does not take the seen mark back. The box is set directly and not
    // through seenItChanged, which could replace the date being typed with today's.
    if (view().control(outlet).text.empty()) return;
    view().control(seenControlsOf(outlet).seenIt).text = "1";
    view().controlsLoaded();
}

}  // namespace trovex
