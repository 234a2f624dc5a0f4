#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBDataRank.h"
#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/model/CBItem.h"

namespace trovex {

class CBCollection;
class CBLookupItem;
class CBLoan;
class CBOwner;
class CBSearchResult;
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
    static constexpr const char* kDeterminedSyncStatus = "CBDeterminedSyncStatus";
    // KWOID of an item the user never wants to be asked about linking.
    static constexpr const char* kNeverAskKwoID = "-999";
    // tempRank of a pick-list item that is not selected.
    static constexpr int64_t kUnselectedTempRank = 9999;

    // Life cycle. A new item is clean, has no scaled cover size and gets a sync hash (unless inserts are
    // blocked or it has one); a fetched item reads its stored state on first use and gets its search row
    // when it has none. The item observes its own FrontCover and PreviewArt, counting their changes.
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    // The base assignment, then a sync hash when there is none (also for items inserted while blocked).
    bool autoSetUniqueID() override;
    void loadTransients() override;
    void unloadTransients() override;
    void observeValueForKeyPath(std::string_view keyPath, platform::Object& object,
                                const platform::Value& oldValue) override;
    // Raised by every change of FrontCover or PreviewArt (part of the image-browser identity).
    int64_t frontCoverVersion() const { return frontCoverVersion_; }
    // Rebuilds the item's search row (the search facet supplies it; nothing here).
    virtual void updateSearchField() {}

    // Status and identity.
    // "Not In Collection", "Wanted", "In Collection", "For Sale", "On Order" for 0-4; "" otherwise.
    std::string collectionStatusString() const;
    std::string getGUID() const { return connectHash(); }
    int64_t getIndex() const { return index(); }
    void moveToCollection(CBCollection* collection) { setCollection(collection); }
    // Whether the object has changes not yet saved.
    virtual bool hasBeenChanged() const;
    std::string undoString() const { return title(); }
    virtual std::string outlineTitle() const { return title(); }
    // The comparison that sorts outline titles.
    static std::string outlineTitleSort() { return "caseInsensitiveCompare:"; }
    // The edit owner name (Owner's DisplayName while transients are loaded).
    platform::Value ownerString() const { return transientValue("ownerString"); }
    void setOwnerString(const platform::Value& name) { setTransientValue(name, "ownerString"); }
    bool syncingWithCloud() const { return syncingWithCloud_; }
    void setSyncingWithCloud(bool on) { syncingWithCloud_ = on; }

    // Index numbers from the open database's counter (CBModelEnvironment::indexNumber), written without
    // change notification or undo. A counter below 1 counts as none: the item gets 1. The counter advances
    // only while automatic numbering is on.
    void autoSetIncrementedIndex();
    // Gives a just-added item's number back when the edit window cancels it: the item takes the counter N
    // and, with automatic numbering, the counter becomes N - 1. Without a counter (or with one below 2)
    // nothing is stored.
    void decreaseIndexNumber();

    // Last edit and the cloud-sync dirty flag (kept with the item's stored values, see Stored state).
    // LastEditDate now, then dirty.
    void updateLastEditDate();
    // LastEditDate in the user's short date and time style; "Never" without one.
    std::string lastEditDateString() const;
    void setDirty(bool dirty) { setDirty(dirty, true); }
    // Posts kDeterminedSyncStatus (object: the number 0) when notify and dirty find the item known clean; a
    // flag not yet loaded or already dirty posts nothing. The flag is written through to the stored form.
    void setDirty(bool dirty, bool notify);
    bool getDirty();
    int64_t getScaledImageSize();
    void setScaledImageSize(int64_t size);

    // On-line link (KWOID): nil, "" and "0" are not linked; "-999" not linked and never to be asked.
    virtual bool isLinked() const;
    bool shouldAskAboutLinking() const;
    void neverAskAboutLinking();
    // KWOID becomes "0"; an item that had one is marked edited.
    virtual void clearKwoID();
    void unlink() { clearKwoID(); }
    virtual std::string kwoID() const { return ""; }
    // KWOID for export: "0" for nil and "-999".
    std::string checkedKwoID() const;

    // New items. Fills every empty field that has a default (the field-default registry and the user
    // defaults; pick-list defaults found or created by name), then the user-defined fields' default values.
    virtual void setFieldDefaults();
    // Today's day, month and year (decimal, no leading zero) into "<stem>Day", "<stem>Month", "<stem>Year"
    // where each is unset.
    void setCurrentDateToField(std::string_view stem);

    // Purchase day, month and year outside 0-31, 0-12 and 0-9999 are cleared and logged at save: data from an
    // import or the on-line database never makes a save fail.
    bool validateValue(platform::Value& value, std::string_view key, platform::StoreError* error) override;

    // A copy of item in context: the attributes (a new UniqueID, sync hash and index number), owner, purchase
    // date and price, tags, the subclass's relations (copyRelationsFrom), the cover files (copyCoverFilesFrom)
    // and the user-defined values; no KWOID and no loans (the original keeps them). The copy gets a new
    // search row and is dirty. Null when the copy could not be made.
    static CBCollectible* duplicate(const CBCollectible& item, platform::ManagedObjectContext* context);
    // Steps of duplicate for the subclass and the images facet; nothing here.
    virtual void copyRelationsFrom(const CBCollectible& source) {}
    virtual void copyCoverFilesFrom(const CBCollectible& source);

    // Data ranks: the order of an ordered pick-list relation (see CBDataRank). Data that does not decode
    // counts as no order.
    // Sets each item's tempRank to its entry (null without one); nothing when the data does not decode.
    static void assignTempRank(const platform::Bytes& data, const std::vector<CBLookupItem*>& items);
    // The item with the lowest rank (no entry: 0; of equal ranks the one walked last), its tempRank set;
    // null without items or when the data does not decode.
    static CBLookupItem* lookupItemWithLowestRank(const std::vector<CBLookupItem*>& items, const platform::Bytes& data);
    // Every item without an entry is appended (its rank the entry count at that moment).
    static platform::Bytes updateDataRank(const platform::Bytes& data, const std::vector<CBLookupItem*>& items);
    // The edit window's end: unchecked proxies' items leave the order and get tempRank 9999, the rest are
    // renumbered 0, 1, 2 ... by rank, checked items without an entry are appended.
    static platform::Bytes updateDataRank(const platform::Bytes& data, const std::vector<CBRankedProxy*>& proxies);

    // What the cloud sync reads (the cover paths and data are the images facet's).
    bool getIsDirty() { return getDirty(); }
    // A new text filled by exportConnectXMLToString.
    std::string getCloudV2XML();

    // Overridable surface. Abstract operations raise "AbstractMethod" naming "-[CBCollectible <selector>]".
    virtual void autoSetSyncFrontCover(bool changed) {}
    virtual void autoSetSyncBackCover(bool changed) {}
    virtual void clearDateAdded() {}
    virtual void initializeCollection(CBCollection* collection);
    // The on-line search that updates the item; and an extra one (none here).
    virtual std::shared_ptr<platform::Object> generateSearch();
    virtual std::shared_ptr<platform::Object> generateExtraSearch() { return nullptr; }
    virtual std::string generateSearchField() const;
    virtual CBImageKeywords getImageKeywords() const;
    virtual CBImageKeywords getAdditionalKeywords() const;
    virtual CBImageParams getImageParams() const;
    virtual CBImageParams getNotificationParams() const;
    virtual bool isBackCoverSyncSupported() const { return false; }
    virtual std::optional<std::string> imageTitle() const { return std::nullopt; }
    virtual std::string getBarcode() const;
    virtual void setBarcode(const std::optional<std::string>& barcode);
    virtual void exportXMLToString(std::string& out, bool includeImageTimeStamps);
    virtual void exportConnectXMLToString(std::string& out);
    virtual std::string itemXPath() const;
    // The object whose covers an on-line result sets: the item itself.
    virtual CBItem* getSearchItem(CBSearchResult* searchResult) { return this; }
    virtual bool processOriginalXML(const std::string& xml, CBQueryType queryType) { return true; }
    virtual void updateConflictWithSyncItemWithXML(const std::optional<std::string>& xml);
    // A collectible is a leaf of the folder outline.
    virtual platform::Value children() const { return platform::Value(); }
    virtual int64_t childrenCount() const { return 0; }
    virtual bool isLeafNode() const { return true; }
    virtual void autoMarkCustomImage() {}
    virtual void valueChangedByEditInListForKey(std::string_view key) {}

    // ---- Stored state: dirty flag, scaled cover size and user-defined values in userDefinedValuesXML
    // ---- (CBCollectibleStoredState.cpp) ----
    // The stored form: "<dirty>1</dirty>" when dirty, "<scaledimagesize>n</scaledimagesize>" for a size above
    // 0, then the values element when the item has values; deflated and Base64-encoded, "" when empty.
    // A rewrite first loads a stored state not read since the item was fetched, so nothing stored is lost;
    // an item whose stored values could not be read is not rewritten while it holds no values.
    void setUDFXML(bool) override;
    // Reads the stored form into memory: the flag (raised to dirty when stored so), the size and the values.
    void loadFromUDFXML() override;

    // ---- Display values (CBCollectibleDisplay.cpp) ----

    // ---- Search text, first letters, folders and sorting (CBCollectibleSearch.cpp) ----

    // ---- Sync-list rows (CBCollectibleSyncRows.cpp) ----

    // ---- Images and files (CBCollectibleImages.cpp) ----

    // ---- XML, template input and parse hooks (CBCollectibleXML.cpp) ----

private:
    // ---- Record and stored state ----
    static void registerRecordOperations(platform::ClassInfo& c);
    void ensureStoredStateLoaded();

    // -1 not loaded, 0 clean, 1 dirty.
    int32_t itemIsDirty_ = -1;
    // -1 not loaded, 0 none, above 0 the byte size of the last scaled front-cover upload.
    int64_t scaledImageSize_ = -1;
    // Raised by every change of FrontCover or PreviewArt (part of the image-browser identity).
    int64_t frontCoverVersion_ = 0;
    bool shouldRemoveFrontCoverObserver_ = false;
    bool syncingWithCloud_ = false;
    // The stored form was read since the item was inserted or fetched.
    bool storedStateLoaded_ = false;
    bool loadingStoredState_ = false;
    // The stored form did not unzip or its values did not parse: it is kept until values replace it.
    bool storedValuesUnreadable_ = false;

    // ---- Display and search ----

    // ---- Images ----

    // ---- XML ----
};

}  // namespace trovex
