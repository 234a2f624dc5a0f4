/*
 * Connects the lists and combo boxes of the edit window with the stored pick-list values behind
 * them. Two fixed tables translate a list key or box outlet into the kind the manager is opened
 * on. Typing a value finds its stored object, then reuses or creates the proxy for it and ticks
 * it. Opening the manager goes through openEditLookupOnKind; because that call returns after the
 * manager has closed, the callers then bring their rows or boxes in line with values renamed or
 * removed meanwhile. They first check that the window still has a prepared item.
 */
#include "core/editing/CBEditLists.h"

#include <algorithm>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBMovieProxies.h"
#include "core/model/CBItem.h"
#include "core/model/CBString.h"
#include "core/registry/CBRegistries.h"
#include "platform/Text.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

namespace CBEditLists {

// The last two columns are not interchangeable: the manager is opened with the third ("Audio
// Track"), while the proxy metadata is looked up with the fourth ("AudioTrack"). The table is
// built once and never changed, so pointers into it stay valid.
const std::vector<PickList>& pickLists() {
    static const std::vector<PickList> kLists = {
        {"genresProxy", "newGenre", "Genre", "Genre"},
        {"featuresProxy", "newFeature", "Feature", "Feature"},
        {"formatsProxy", "newFormat", "Format", "Format"},
        {"studiosProxy", "newStudio", "Studio", "Studio"},
        {"regionsProxy", "newRegion", "Region", "Region"},
        {"extrasProxy", "newExtra", "Extra", "Extra"},
        {"subtitlesProxy", "newSubtitle", "Subtitles", "Subtitle"},
        {"audioTracksProxy", "newAudioTrack", "Audio Track", "AudioTrack"},
        {"screenRatiosProxy", "newScreenRatio", "Screen Ratio", "ScreenRatio"},
        {"tagsProxy", "newTag", "Tags", "Tag"},
    };
    return kLists;
}

// Null for an unknown key; callers use that to turn away lists that have no pick list.
const PickList* pickList(std::string_view listKey) {
    for (const PickList& list : pickLists())
        if (listKey == list.listKey) return &list;
    return nullptr;
}

CBProxyPtr addValue(CBEditItemWithOutlets& window, const std::string& listKey, const std::string& text) {
    const PickList* list = pickList(listKey);
    CBDocument* document = window.rootDocument();
    // Everything that can fail cheaply is tested before the store is touched, so a refused call
    // creates no value.
    if (!list || CBString::isBlank(text) || !document || !window.itemPrepared()) return nullptr;
    const bool multiple = window.isEditingMultiple();
    // Features belong to the disc shown, and only a single edit has one.
    const bool feature = listKey == "featuresProxy";
    CBEditDiscs::Disc disc = feature ? window.discs().chosenDisc() : nullptr;
    if (feature && (multiple || !disc)) return nullptr;
    // The two kinds of edit use different metadata: for genres the key is "Genre" in a single edit
    // and "GenreMultipleEdit" in a multiple one.
    const std::string registryKey = std::string(list->registryKey) + (multiple ? "MultipleEdit" : "");
    CBApplicationDelegate* delegate = document->application().delegate();
    CBProxyMetadata metadata = delegate ? delegate->registries().proxyMetadataForKey(registryKey) : CBProxyMetadataNull;
    if (CBProxyMetadataIsNull(metadata) || !metadata.entityName) return nullptr;

    platform::ManagedObjectPtr value = CBItem::objectWithEntityName(
        *metadata.entityName, "DisplayName", platform::Value(text), document->managedObjectContext().get());
    if (!value) return nullptr;
    CBEditItemWithOutlets::ProxyList proxies = window.proxies(listKey);
    CBProxyPtr proxy;
    // Rows are matched by the stored object and not by their text, so typing a value that is
    // already listed ticks its row instead of adding a second one.
    for (const CBProxyPtr& candidate : proxies) {
        const auto& items = candidate->managedItems();
        if (std::find(items.begin(), items.end(), platform::ObjectPtr(value)) != items.end()) proxy = candidate;
    }
    if (!proxy) {
        CBMovieProxies::registerKinds();
        proxy = std::dynamic_pointer_cast<CBProxyItem>(CBMovieProxies::makeLookupProxy(metadata, value));
        if (!proxy) return nullptr;
        // A multiple edit starts the new proxy from a reset state. A single edit tells it which
        // objects it works on, and this has to happen before the tick below: the chosen disc for a
        // feature, otherwise the selected collectibles.
        if (multiple)
            proxy->resetProxyItem();
        else
            proxy->setSelectedCollectibles(feature ? CBEditItemWithOutlets::Objects{disc}
                                                   : window.selectedCollectibles());
        proxy->prepareItemForBeginEdit();
        proxies.push_back(proxy);
    }
    proxy->setIsChecked(1);
    // Ticked rows come first and both groups keep their inner order. With B and D ticked, A B C D
    // becomes B D A C; a newly made row was appended last, so it ends up last among the ticked
    // ones.
    std::stable_partition(proxies.begin(), proxies.end(), [](const CBProxyPtr& p) { return p->isChecked() == 1; });
    window.setProxies(listKey, std::move(proxies));
    return proxy;
}

// The manager is an installable function; while it is empty, nothing can be opened.
bool canOpenEditLookup() { return static_cast<bool>(CBSubsystemSeams::shared().editLookupLists); }

// The name to point at and the ban on merging are set on the document before the manager is
// called, so they are in place when it starts. An empty value leaves the document's name to edit
// as it was.
bool openEditLookupOnKind(CBDocument& document, const std::string& kind, const std::string& value) {
    if (!canOpenEditLookup()) return false;
    if (!value.empty()) document.setDisplayNameOfItemToEdit(value);
    document.setAllowLookupItemMerge(false);
    CBSubsystemSeams::shared().editLookupLists(kind);
    return true;
}

bool openEditLookup(CBEditItemWithOutlets& window, const std::string& listKey,
                    const std::optional<std::string>& value) {
    const PickList* list = pickList(listKey);
    CBDocument* document = window.rootDocument();
    // A missing value becomes an empty string, which opens the manager without pointing at a name.
    if (!list || !document || !openEditLookupOnKind(*document, list->kind, value.value_or(std::string()))) return false;
    // A value renamed there takes the place its new name sorts to; the ticks of this edit stay as they are. A value
    // removed there leaves the list: its row has nothing left to tick.
    if (!window.itemPrepared()) return true;
    CBEditItemWithOutlets::ProxyList proxies = window.proxies(listKey);
    // A value counts as removed when it is deleted or no longer belongs to a context. Its proxy
    // has its edit ended before it is dropped; rows whose last item is no stored object are kept.
    std::erase_if(proxies, [](const CBProxyPtr& proxy) {
        auto* value = dynamic_cast<platform::ManagedObject*>(proxy->lastManagedItem().get());
        if (!value || (!value->isDeleted() && value->managedObjectContext())) return false;
        proxy->prepareItemForEndEdit();
        return true;
    });
    for (const CBProxyPtr& proxy : proxies) {
        // The row's own copy of the name follows the value (set directly: the edit's values are not touched).
        platform::ObjectPtr value = proxy->lastManagedItem();
        // Deleted objects are skipped here, and a name that is not a string leaves the row's copy
        // alone.
        if (auto* stored = dynamic_cast<platform::ManagedObject*>(value.get()); stored && !stored->isDeleted()) {
            platform::Value now = stored->valueForKey("DisplayName");
            if (now.isString()) proxy->setValueForUndefinedKey(now, "DisplayName");
        }
    }
    auto name = [](const CBProxyPtr& proxy) {
        platform::Value shown = proxy->displayName();
        return shown.isString() ? shown.string() : std::string();
    };
    // The names have to be refreshed before this sort, and the sort has to come before the
    // partition below, which keeps the name order within the ticked and unticked rows.
    std::stable_sort(proxies.begin(), proxies.end(), [&name](const CBProxyPtr& a, const CBProxyPtr& b) {
        return platform::Text::compareCaseInsensitiveNumeric(name(a), name(b)) < 0;
    });
    std::stable_partition(proxies.begin(), proxies.end(), [](const CBProxyPtr& p) { return p->isChecked() == 1; });
    window.setProxies(listKey, std::move(proxies));
    return true;
}

const std::vector<ComboList>& comboLists() {
    // The plot language's values are the languages: the manager keeps them in the Language list.
    static const std::vector<ComboList> kLists = {
        {"seriesBox", "Series"},
        {"audienceRatingBox", "Audience Rating"},
        {"countryBox", "Country"},
        {"languageBox", "Language"},
        {"editionBox", "Edition"},
        {"boxsetBox", "Box Set"},
        {"distributorBox", "Distributor"},
        {"packagingBox", "Packaging"},
        {"ownerBox", "Owner"},
        {"locationBox", "Location"},
        {"storeBox", "Store"},
        {"conditionBox", "Condition"},
        {"tapeLabelBox", "Tape Label"},
        {"plotLanguageBox", "Language"},
        {"storageDeviceBox", "Storage Device"},
    };
    return kLists;
}

// Null when the outlet is not one of the boxes above.
const ComboList* comboList(std::string_view outlet) {
    for (const ComboList& list : comboLists())
        if (outlet == list.outlet) return &list;
    return nullptr;
}

bool openEditLookupWithComboBox(CBEditItemWithOutlets& window, const std::string& outlet) {
    const ComboList* list = comboList(outlet);
    CBDocument* document = window.rootDocument();
    // With the manager's presence and the document tested here, the opener's answer can be ignored
    // further down.
    if (!list || !document || !canOpenEditLookup() || !window.itemPrepared()) return false;
    CBEditView& view = window.view();
    // The view is told before its controls are read, so the text taken next is the one now in the
    // box.
    view.willReadControls();
    const std::string text = view.control(outlet).text;
    // The value each box of this list shows (the movie's language and its plot's) is followed by itself, not by its
    // place among the names: a rename moves it in the sorted list, and an add or a removal moves the others.
    struct Shown {
        std::string outlet;
        std::string text;
        platform::ManagedObjectPtr value;
    };
    // Filled before the manager opens, because afterwards a renamed value could no longer be found
    // by the old text. For "Language" it gets two entries, languageBox and plotLanguageBox, so a
    // rename made from one box reaches the other as well.
    std::vector<Shown> boxes;
    for (const ComboList& box : comboLists()) {
        // Wrapping one side in a string_view compares the characters; two plain char pointers
        // would be compared by address.
        if (std::string_view(box.kind) != list->kind) continue;
        const std::string boxText = box.outlet == outlet ? text : view.control(box.outlet).text;
        boxes.push_back({box.outlet, boxText, window.comboValueNamed(box.outlet, boxText)});
    }
    (void)openEditLookupOnKind(*document, list->kind, text);
    // The edit may have ended while the manager ran (the document closed): nothing left to show.
    if (!window.itemPrepared()) return true;
    view.willReadControls();
    // Three outcomes are possible: a removed value is shown as removed, a changed name replaces
    // the old text, and an unchanged one is left alone. A box whose text matched no value compares
    // its text with itself, so it falls in the last group.
    for (const Shown& box : boxes) {
        if (box.value && (box.value->isDeleted() || !box.value->managedObjectContext()))
            window.showRemovedValue(box.outlet, box.text);
        else if (const std::string now = box.value ? box.value->valueForKey("DisplayName").stringValue() : box.text;
                 now != box.text)
            window.showRenamedValue(box.outlet, box.text, now);
    }
    // Ends the round of control changes begun with willReadControls above, after the last box is
    // done.
    view.controlsLoaded();
    return true;
}

}  // namespace CBEditLists

}  // namespace trovex
