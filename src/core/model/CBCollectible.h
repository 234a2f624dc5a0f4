#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"
#include "platform/Date.h"

namespace trovex {

class CBCollection;
class CBFolder;
class CBSyncCollectible;
class CBLoan;
class CBOwner;
class CBSearchString;
class CBTag;
class CBUserDefinedLookupItem;

// The abstract base of every collected item (entity "Collectible"): titles, collection status, index number,
// on-line id, sync hash, covers, prices, purchase date, loans, owner, tags, search text, collection and the
// stored form of the user-defined values. Its behaviour (status texts, dirty flag, field defaults, ranks,
// XML) belongs to the collectible record; this class gives the typed access to what is stored.
class CBCollectible : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_TEXT_PROPERTY(titleSort, setTitleSort, "TitleSort")
    CB_TEXT_PROPERTY(notes, setNotes, "Notes")
    CB_INTEGER_PROPERTY(collectionStatus, setCollectionStatus, "CollectionStatus")
    CB_INTEGER_PROPERTY(index, setIndex, "Index")
    CB_TEXT_PROPERTY(kwoid, setKwoid, "KWOID")
    CB_INTEGER_PROPERTY(kwoLastRevision, setKwoLastRevision, "KWOLastRevision")
    CB_TEXT_PROPERTY(connectHash, setConnectHash, "ConnectHash")
    CB_TEXT_PROPERTY(frontCover, setFrontCover, "FrontCover")
    CB_TEXT_PROPERTY(backCover, setBackCover, "BackCover")
    CB_INTEGER_PROPERTY(quantity, setQuantity, "Quantity")
    CB_INTEGER_PROPERTY(myRating, setMyRating, "MyRating")
    CB_DOUBLE_PROPERTY(currentValue, setCurrentValue, "CurrentValue")
    CB_DOUBLE_PROPERTY(purchasePrice, setPurchasePrice, "PurchasePrice")
    CB_TEXT_PROPERTY(purchaseDay, setPurchaseDay, "PurchaseDay")
    CB_TEXT_PROPERTY(purchaseMonth, setPurchaseMonth, "PurchaseMonth")
    CB_TEXT_PROPERTY(purchaseYear, setPurchaseYear, "PurchaseYear")
    CB_DATE_PROPERTY(lastEditDate, setLastEditDate, "LastEditDate")
    CB_DATE_PROPERTY(lastSubmissionDate, setLastSubmissionDate, "LastSubmissionDate")
    CB_TEXT_PROPERTY(userDefinedValuesXML, setUserDefinedValuesXML, "userDefinedValuesXML")
    CB_TEXT_PROPERTY(userText1, setUserText1, "UserText1")
    CB_TEXT_PROPERTY(userText2, setUserText2, "UserText2")
    CB_TO_ONE_DECL(CBLoan, lastLoan, setLastLoan)
    CB_TO_ONE_DECL(CBOwner, owner, setOwner)
    CB_TO_ONE_DECL(CBSearchString, searchString, setSearchString)
    CB_TO_ONE_DECL(CBCollection, collection, setCollection)
    CB_TO_MANY_DECL(CBLoan, loanHistory)
    CB_TO_MANY_DECL(CBTag, tags)
    CB_TO_MANY_DECL(CBUserDefinedLookupItem, userDefinedLookupItems)

    // ---- Record: status, index number, last edit, on-line link, field defaults, duplication, data ranks,
    // ---- the sync engine's view (CBCollectibleRecord.cpp) ----

    // ---- Stored state: dirty flag, scaled cover size and user-defined values in userDefinedValuesXML
    // ---- (CBCollectibleStoredState.cpp) ----

    // ---- Display values (CBCollectibleDisplay.cpp) ----

    // ---- Search text, first letters, folders and sorting (CBCollectibleSearch.cpp) ----
    // Rebuilds the item's SearchString row, made first when the item has none (nothing without a context):
    // the item's own generateSearchField and the text of every non-empty user-defined value, each distinct
    // text once, joined with line feeds.
    virtual void updateSearchField();
    // The title lists show: the sort title when kPreferencesShowSortTitlesForCollectibles is on, else Title.
    std::string titleString() const;
    void setTitleString(std::string_view title) { setTitle(title); }
    // Title when lists show titles (kPreferencesShowSortTitlesForCollectibles off) and do not sort on sort
    // titles (kPreferencesDoNotSortOnSortTitle on); the sort title otherwise.
    std::string titleForSorting() const;
    // TitleSort trimmed, or Title when that is empty, without a leading article of kPreferencesTitleSort
    // (a one-word title keeps its word).
    std::string theSortTitle() const;
    // The alphabet group ("0-9", "-..-" or the upper-case letter) of titleString without its article;
    // nullopt for an empty title.
    std::optional<std::string> titleFirstLetter() const;
    // The first character of Title; nullopt when it is empty.
    virtual std::optional<std::string> firstLetter() const;
    virtual std::optional<std::string> alphabetBarFirstLetter() const { return firstLetter(); }
    // The first character of every ";"-separated part of the item's value for the column chosen in
    // kPreferencesFirstLetterField, joined with ";"; nullopt without a column, a known column or a value.
    std::optional<std::string> dynamicFirstLetter() const;
    virtual std::string tagsString() const;
    virtual std::string tagsStringSort() const;
    // The DisplayName (sort name) values of the pick-list items, ordered by sort name (items without one
    // first, in the given order), joined with "; "; an item without the value is left out.
    static std::string getLookupItemListString(const std::vector<platform::ManagedObject*>& items);
    static std::string getLookupItemListStringSort(const std::vector<platform::ManagedObject*>& items);
    // The purchase date when year, month and day are all set and form a day; nullopt otherwise.
    std::optional<platform::Date> purchaseDate() const;
    std::optional<std::string> purchaseDateString() const;
    // "year-month-day" of the integer values, 0 for a missing part, no zero padding ("2010-3-0").
    std::string purchaseDateSortString() const;
    // The date element body of the purchase date for the phone XML.
    std::string xmlPurchaseDate() const;
    // The default order of items: by the value at the list's stored sort key (the open database's
    // application preference kPreferencesListTableSort; "self" means Title, a "_columnKey" suffix is
    // dropped); every pair is the same without a key and for "custom". The direction does not enter.
    int compare(const CBCollectible& other) const;
    // Makes node stand for this item (a collectible node, no badge, the item's UniqueID, the item as its one
    // item and its collectible).
    virtual void folderize(CBFolder& node, const std::vector<std::string>& structure);

    // ---- Sync-list rows (CBCollectibleSyncRows.cpp) ----
    // A new row of the class the application names (syncCollectibleClassName), filled through the sync-row
    // registry; null without a row class or registries.
    std::shared_ptr<CBSyncCollectible> generateExportInfo() const;

    // ---- Images and files (CBCollectibleImages.cpp) ----

    // ---- XML, template input and parse hooks (CBCollectibleXML.cpp) ----

private:
    // ---- Record and stored state ----

    // ---- Display and search ----
    static void registerSearchOperations(platform::ClassInfo& c);
    static void registerSyncRowOperations(platform::ClassInfo& c);

    // ---- Images ----

    // ---- XML ----
};

}  // namespace trovex
