#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBDataRank.h"
#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/model/CBItem.h"
#include "core/registry/CBAbstractMethod.h"
#include "platform/Date.h"
#include "platform/SortDescriptor.h"
#include "platform/image/Image.h"
#include "platform/image/ImageFormat.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

class CBCollection;
class CBSavedSortOrder;
class CBFolder;
class CBSyncCollectible;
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
    void didTurnIntoFault() override;
    // The base assignment, then a sync hash when there is none (also for items inserted while blocked).
    bool autoSetUniqueID() override;
    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    void observeValueForKeyPath(std::string_view keyPath, platform::Object& object,
                                const platform::Value& oldValue) override;
    // Raised by every change of a cover: of any cover kind's attribute, and by a stored cover file (also one
    // that keeps its name, and its undo and redo). Part of the image-browser identity, so views reload.
    int64_t frontCoverVersion() const { return frontCoverVersion_; }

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
    // The stored attributes outlineTitle is made of, and outlineTitle made of their saved values (texts, in that
    // order; "" for none) without reading the item, for items not read yet.
    virtual std::vector<std::string> outlineTitleAttributes() const { return {"Title"}; }
    virtual std::string outlineTitleOf(const std::vector<std::string>& values) const {
        return values.empty() ? std::string() : values.front();
    }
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
    // Forgets the scaled copy's size once the front cover it was made from is replaced.
    void forgetScaledImageSize();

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
    // Whether value may be stored as the date part key (a purchase part here; a subclass adds its own dates):
    // none passes, a number outside the part's range is refused with "<Year|Month|Day> must be in range …".
    // A key that is no date part passes. Asked by the edit window before it writes the typed value.
    virtual bool validateDatePart(const platform::Value& value, std::string_view key, std::string* message) const;
    // Whether a date part's value is left as it is at a save rather than checked: every value the conversion of an
    // older store carries over (only a conversion's context inserts without the insert hooks), and a value already
    // stored and not written since. An edit or an import that writes the part has it checked.
    bool keepsDatePartAsStored(const platform::Value& value, std::string_view key) const;

    // A copy of item in context: the attributes (a new UniqueID, sync hash and index number), owner, purchase
    // date and price, tags, the subclass's relations (copyRelationsFrom), copies of the cover files
    // (copyCoverFilesForDuplicate) and the user-defined values; no KWOID and no loans (the original keeps
    // them). The copy gets a new search row and is dirty. Null when the copy could not be made.
    static CBCollectible* duplicate(const CBCollectible& item, platform::ManagedObjectContext* context);
    // The subclass's step of duplicate; nothing here.
    virtual void copyRelationsFrom(const CBCollectible& source) {}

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
    // Whether a stored form (the userDefinedValuesXML column) holds the dirty flag, as getDirty would read it from
    // that form: without making the item.
    static bool storedFormIsDirty(const std::string& stored);
    // Reads stored forms with the full XML parser only, to compare both readers.
    static void setStoredStateReadByFullParserForTesting(bool on);
    // The "userdefinedvalue" elements of the stored form as loadFromUDFXML reads them, without loading anything
    // (none for a form without values); nullptr when the form does not unzip or is the full parser's to read.
    // Kept until the values load or the form changes, so that a level filed again reads each form once.
    const std::vector<CBUserDefinedValue::XMLElement>* storedValueElements() const;
    // The same of a stored form read from the store, for an item not read: nullopt where the member above answers
    // nullptr.
    static std::optional<std::vector<CBUserDefinedValue::XMLElement>> storedValueElementsOfForm(
        const std::string& stored);
    // A stored form that changes by any other way than the rewrite above (undo, redo, another context's save
    // merged in) is what memory holds from then on: flag, size and values are read again on first use.
    void didChangeValueForKey(std::string_view key) override;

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
    // dynamicFirstLetter of each item, in order: sink(item, letters). The chosen column and what its text is made
    // of are looked up once for all of them.
    static void dynamicFirstLetters(
        const std::vector<const CBCollectible*>& items,
        const std::function<void(const CBCollectible& item, const std::optional<std::string>& letters)>& sink);
    // dynamicFirstLetter of every saved item of the entity's family, from the stored columns the chosen column's
    // sort text is made of (Title and TitleSort), without waking an item: sink(key, letters). false, and nothing
    // told, when that text is not made of them or the store cannot answer for what the context holds. A range
    // reads only those items (a run of keys).
    // theSortTitle or titleForSorting (keyPath) of every saved item of the entity's family, made of its stored
    // titles without waking it: sink(key, text). false, and nothing told, for another key path or when the store
    // cannot answer for what the context holds.
    static bool savedSortTitles(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                                std::string_view keyPath,
                                const std::function<void(int64_t key, const std::string& sortTitle)>& sink);
    // The saved items of the entity's family in the order of savedSortTitles' texts (keyPath) compared as kind
    // compares texts, kept until the store is written or what the sort titles are made of changes; null for
    // another key path, a kind without collation keys, a child context, or when it cannot be read. Unread items
    // hold their saved values, so they take their place from it even while the context holds changes.
    static std::shared_ptr<const CBSavedSortOrder> savedSortOrder(platform::ManagedObjectContext& context,
                                                                  const platform::EntityDescription& entity,
                                                                  std::string_view keyPath,
                                                                  platform::SortDescriptor::Kind kind);
    static bool savedDynamicFirstLetters(
        platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
        const std::function<void(int64_t key, const std::optional<std::string>& letters)>& sink,
        platform::SQLiteStore::KeyRange range = {});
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
    const CBStoredDerivation* storedDerivationOfKey(std::string_view key) const override;
    // The date element body of the purchase date for the phone XML.
    std::string xmlPurchaseDate() const;
    // The default order of items: by the value at the list's stored sort key (the open database's
    // application preference kPreferencesListTableSort; "self" means Title, a "_columnKey" suffix is
    // dropped); every pair is the same without a key and for "custom". The direction does not enter.
    int compare(const CBCollectible& other) const;
    // Makes node stand for this item (a collectible node, no badge, the item's UniqueID, the item as its one
    // item and its collectible). For the disc and episode lists only: the folder tree never wraps an item.
    virtual void folderize(CBFolder& node, const std::vector<std::string>& structure);

    // ---- Sync-list rows (CBCollectibleSyncRows.cpp) ----
    // A new row of the class the application names (syncCollectibleClassName), filled through the sync-row
    // registry; null without a row class or registries.
    std::shared_ptr<CBSyncCollectible> generateExportInfo() const;

    // ---- Images and files (CBCollectibleImages.cpp) ----
    // Image kinds (the tag of the saving operations) and the attribute each sets: 1 FrontCover, 2 BackCover,
    // 3 PreviewArt, 4 MoviePoster, 5 to 7 Backdrop (3 to 7 only where the entity has them), 8 the pick-list
    // backdrop of saveLookupItemsBackdrop.
    // Cover file names: "<UniqueID>_<kind>_<title part>.<ext>", the kind part "f", "b", "a" (preview art),
    // "p" (poster), "d", "d6", "d7" (backdrops), empty for other kinds, the extension that of the image's
    // real format ("jpg" when none is given). Every kind has a name of its own, so no kind overwrites
    // another's file.
    static std::string imageKindPart(int kind);
    std::string generateImageFileName(int kind, platform::ImageFormat format = platform::ImageFormat::jpeg) const;
    // The same rule with a free kind part (box-set covers of the movie: "bxf", "bxb").
    std::string generateImageFileName(std::string_view kindPart,
                                      platform::ImageFormat format = platform::ImageFormat::jpeg) const;
    std::string fileNameForFrontCover() const { return generateImageFileName(1); }
    std::string fileNameForBackCover() const { return generateImageFileName(2); }

    // Full paths of the images (a bare name lies in the database's image folder, "~" is expanded); nullopt
    // when the attribute is empty. The movie answers its poster for a missing front cover; the upload forms
    // always answer the real covers.
    virtual std::optional<std::string> frontCoverImageLocation() const;
    std::optional<std::string> backCoverImageLocation() const;
    std::optional<std::string> frontCoverImageLocationForUpload() const;
    std::optional<std::string> backCoverImageLocationForUpload() const;
    virtual std::string previewArtImageLocation() const { return {}; }
    virtual std::optional<std::string> moviePosterImageLocation() const { return std::nullopt; }
    virtual std::optional<std::string> backdropImageLocation() const { return std::nullopt; }
    // The decoded image at that path; nullopt without one or when the file is no readable image.
    std::optional<platform::Image> frontCoverImage() const;
    std::optional<platform::Image> backCoverImage() const;

    // Stores image data as the cover of a kind in directory: the file (named by generateImageFileName for the
    // data's real format) is written atomically and the attribute set to the bare name (isInternalStorage)
    // or the full path. Undo brings back the file's previous contents (or removes a new file) and the
    // attribute's previous value. Refused, with nothing changed and a sentence for the user in error, for
    // data that is not a PNG or JPEG image, a kind outside 1-8 and a file that cannot be written. Marks the
    // item edited and raises frontCoverVersion.
    [[nodiscard]] bool saveCoverData(std::span<const uint8_t> data, const std::string& directory, int tag,
                                     bool isInternalStorage, std::string* error = nullptr);
    // Writes data to directory/fileName atomically (what undo of a removed cover runs).
    [[nodiscard]] bool saveCoverData(std::span<const uint8_t> data, const std::string& directory,
                                     const std::string& fileName);
    // Stores value as the kind's attribute and sets didUpdateCover; true when the value changed. Kinds
    // outside 1-8 change nothing; kind 8 answers saveLookupItemsBackdrop.
    bool setCover(const std::string& value, const std::string& oldFile, int tag);
    // Copies an image file in as the cover of a kind, in the folder chooseStorage names (created when
    // missing). False, with the reason in error and nothing changed, when the file cannot be read, is no
    // image or no folder can be used.
    [[nodiscard]] bool loadCoverFromFile(const std::string& path, int tag, std::string* error = nullptr);
    // Copies an image file into the image folder under the free kind part; the new file's path, or the
    // empty text when it cannot be read, is no image or no folder can be used. Sets no attribute.
    std::string loadImageFromFile(const std::string& path, std::string_view imageTypeSuffix);
    // Dropped image data: "imageData", "tag", "directory", "isInternal"; then marks the item dirty.
    [[nodiscard]] bool saveCoverDataFromDictionary(const platform::Value::Dictionary& dictionary,
                                                   std::string* error = nullptr);
    // Downloads the image at an http or https address (with the shared cover downloader and its time-out)
    // on the calling thread and stores it under the kind. False, with nothing changed, for an empty
    // address, another scheme, a failed download or data that is not an image.
    [[nodiscard]] bool saveCoverFromURL(const std::string& url, int tag, std::string* error = nullptr);
    // The same with the download on a thread of its own; the cover is stored on the main thread (call this
    // on the main thread, for an item of the main context). done (may be empty) gets the result there; an
    // item deleted meanwhile is left alone.
    using CoverSaved = std::function<void(bool saved, const std::string& error)>;
    void saveCoverFromURLInBackground(const std::string& url, int tag, CoverSaved done = {});
    // After an XML import: the remembered locations coverFront (kind 1), coverBack (2), coverMoviePoster (4)
    // and coverBackdrop (5), each read as a file ("file://" and a query part removed) and stored. A full path
    // is read wherever it lies, when it names a JPEG or PNG file of at most CBImageFiles::kMaxCoverFileBytes; a
    // relative one only inside the import's folder (the environment's importFolder, or importFolder given;
    // nothing is read when the environment names no folder at all, outside an import).
    void saveCovers() override;
    void saveCovers(const std::string& importFolder);
    // How many of the kinds named by the loaded locations could not be read, neither by saveCovers nor by
    // resolveImageFilePaths, so that an import can tell the person.
    int importedCoversNotRead() const;
    // How many of the kinds named by the loaded locations were not looked at because there was no image folder
    // to store them in (it could not be made), and the sentence that says why.
    int importedCoversWithoutFolder() const;
    std::string importedCoversFolderFailure() const { return importedCoversOrNone().folderFailure; }
    // The days of dates the last file load left out as their month does not have them, each named with the item
    // (see leaveOutDaysThatDoNotExist), so that an import can tell the person.
    const std::vector<std::string>& importedDaysLeftOut() const { return importedCoversOrNone().daysLeftOut; }
    void noteDayLeftOutOfFile(std::string sentence) override {
        importedCovers().daysLeftOut.push_back(std::move(sentence));
    }
    // The real path (links resolved) of the file of the same name as path's last component (backslashes count
    // as separators) in folderPath; the empty text when there is no such regular file or a link leads out of
    // the folder.
    static std::string resolveFilePath(std::string_view path, const std::string& folderPath);
    // Loads the remembered images named by the image-import registry from the import's folder.
    virtual void resolveImageFilePaths(const std::string& folder);
    // Whether the program may remove the file of a stored value (see CBImageFiles).
    static bool canDeleteCurrentCoverAtPath(std::string_view value);
    // Deletion: the cover files the program may remove are removed once the deletion is saved; undo of
    // the deletion brings them back.
    void prepareForDeletion() override;
    // The copy's value for a stored cover value: a bare name, or a path inside the user's image folder, is
    // copied beside the original under a name not yet taken ("-copy" before the extension) and the copy's
    // name (or path) answered; any other path is answered unchanged, as those files are never removed.
    // nullopt when the copy failed (the duplicate must then have no cover; "<path>: <reason>" in failure) and
    // for an empty value.
    static std::optional<std::string> duplicateCover(std::string_view value, const CBCollectible& item,
                                                     std::string* failure = nullptr);
    // The front and back cover values for a duplicate of source (empty when it has none or copying failed),
    // and each failed copy with its reason.
    struct CoverCopies {
        std::string frontCover;
        std::string backCover;
        std::vector<std::string> failures;
    };
    static CoverCopies copyCoverFilesForDuplicate(const CBCollectible& source);
    // The pictures of a duplicate made by duplicate() that could not be copied, each "<path>: <reason>"; the
    // duplicate has none of them. Kept for the run only.
    const std::vector<std::string>& coverCopyFailures() const { return importedCoversOrNone().copyFailures; }
    void noteCoverCopyFailure(std::string failure) { importedCovers().copyFailures.push_back(std::move(failure)); }

    // Whether an on-line result should fetch that image: yes when there is none; a stored value whose file
    // is missing is cleared first.
    bool shouldDownloadFrontCover();
    bool shouldDownloadBackCover();
    bool shouldDownloadPreviewArt();
    bool shouldDownloadBackdrop();

    // Upload data of an image file: images larger than 750 either way are scaled to fit 750 x 750 and
    // encoded as JPEG (0.9), the JPEG's byte length being recorded as the scaled image size; others are the
    // file's bytes. nullopt for an empty path or a file that is no readable image.
    std::optional<std::vector<uint8_t>> getCoverDataForImgPath(const std::string& path);
    std::optional<std::string> getCoverPath() const { return frontCoverImageLocationForUpload(); }
    std::optional<std::vector<uint8_t>> getCoverData();
    std::optional<std::string> getBackCoverPath() const { return backCoverImageLocationForUpload(); }
    std::optional<std::vector<uint8_t>> getBackCoverData();

    // Image-browser item: an identity that changes with the cover and the title, the image (the path of
    // the file to show) and no title.
    std::string imageUID() const;
    virtual platform::Value imageRepresentation() const;
    // The quick-search picture: the front cover, read each time, so a new cover shows.
    std::optional<platform::Image> quickSearchImage() override { return frontCoverImage(); }

    // Hook: the pick-list backdrop (kind 8; none here).
    virtual bool saveLookupItemsBackdrop(const std::string& value, const std::string& oldFile);

    // Image locations remembered from XML until the covers are stored (file paths or web addresses).
    const std::string& coverFront() const { return importedCoversOrNone().front; }
    void setCoverFront(std::string location) { setImportedCover(&ImportedCovers::front, std::move(location)); }
    const std::string& coverBack() const { return importedCoversOrNone().back; }
    void setCoverBack(std::string location) { setImportedCover(&ImportedCovers::back, std::move(location)); }
    const std::string& coverMoviePoster() const { return importedCoversOrNone().moviePoster; }
    void setCoverMoviePoster(std::string location) {
        setImportedCover(&ImportedCovers::moviePoster, std::move(location));
    }
    const std::string& coverBackdrop() const { return importedCoversOrNone().backdrop; }
    void setCoverBackdrop(std::string location) { setImportedCover(&ImportedCovers::backdrop, std::move(location)); }

    // Whether a cover was stored since it was last cleared (the on-line update clears it).
    bool didUpdateCover() const { return didUpdateCover_; }
    void setDidUpdateCover(bool on) { didUpdateCover_ = on; }

    // ---- XML, template input and parse hooks (CBCollectibleXML.cpp) ----
    // Phone item XML: the item's id, status, sync hash, on-line id, notes, title, sort title, index, current
    // loan and cover flag, then one part per row of the collectible export registry (in key order); wrapped
    // in elementName unless it is empty. Every value is escaped for its place.
    std::string toXML(std::string_view elementName) const override;
    // The 1-based status the phone and templates read: CollectionStatus + 1.
    std::string CollectionStatusToXML() const;
    // The file form (export, submissions): the product's writer without image time stamps.
    void exportXMLToString(std::string& out) { exportXMLToString(out, false); }
    void submitXMLToString(std::string& out) { exportXMLToString(out, false); }
    // The product's writers of the file form (time stamps make the template pane reload changed covers) and
    // of the cloud form. The base raises "AbstractMethod".
    virtual void exportXMLToString(std::string& out, bool includeImageTimeStamps);
    virtual void exportConnectXMLToString(std::string& out);
    // A new text filled by exportConnectXMLToString.
    std::string getCloudV2XML();
    // Whether the submission day or a day of one of the loans is a value of an older store that cannot be decided
    // here (CBStoredDays::undecidedDays): the item then goes neither into an export nor up to the cloud, as its
    // forms would carry a day its writer may not have seen.
    bool hasUndecidedDays() const;
    // The path of the item element below the root of the product's XML documents; abstract in the base.
    virtual std::string itemXPath() const;

    // The files of a template variant: its folder (absolute), the XSL file and the CSS file (names relative
    // to the folder).
    struct TemplateFiles {
        std::string folder;
        std::string xslFile;
        std::string cssFile;
    };
    // The document the details and preview templates transform: the stylesheet instruction, the metadata
    // (CSS name and base address), the open database's two fragments and the item's file form with image time
    // stamps. nullopt when no database is open. File addresses are percent-encoded and every inserted name
    // escaped, so any folder or file name gives well-formed XML.
    std::optional<std::string> templateInputDocument(const TemplateFiles& files);
    // Whether the file form being written is the templates' input, whose dates the person reads in their own
    // locale (the long date style); a file written for export or submission keeps its fixed form.
    bool writingTemplateInput() const { return writingTemplateInput_; }

    // ---- Loading ----
    // Takes the on-line ids from a downloaded item's document (updateConflictWithSyncItemWithXML) before the
    // item is loaded from it, so that the load already sees the item as linked.
    void preloadIDsWithXML(const std::optional<std::string>& xml) { updateConflictWithSyncItemWithXML(xml); }
    // Parses xml and loads the last element at itemXPath. False for no text and (logged) XML that does not
    // parse, leaving the item unchanged.
    [[nodiscard]] bool loadFromXML(const std::optional<std::string>& xml, CBQueryType queryType);
    [[nodiscard]] bool loadFromXML(const std::optional<std::string>& xml, CBQueryType queryType,
                                   bool overrideExistingValues);
    // The generic load; when it changed the item, the edit date and search text are brought up to date and
    // didUpdate is set. Always true.
    bool loadFromXMLRootItemNode(const platform::xml::XmlNode& element, CBQueryType queryType) override;
    // The purchase date.
    std::vector<DatePartKeys> datePartKeys() const override;
    bool loadFromXMLRootItemNodeandOverrideFlag(const platform::xml::XmlNode& element, CBQueryType queryType,
                                                bool overrideExistingValues);
    // Whether the last load changed the item (a subclass's own load step sets it too).
    bool didUpdate() const { return didUpdate_; }
    void setDidUpdate(bool on) { didUpdate_ = on; }

    // ---- Parse hooks (named by the XML parsing rows; each takes the row's node, possibly null) ----
    void parseKWOID(const platform::xml::XmlNode& node);
    void parseCollectionStatus(const platform::xml::XmlNode& node);
    void parseMyRating(const platform::xml::XmlNode& node);
    void parseLastEditDate(const platform::xml::XmlNode& node);
    void parseFrontCover(const platform::xml::XmlNode& node);
    void parseBackCover(const platform::xml::XmlNode& node);
    void parseMoviePoster(const platform::xml::XmlNode& node);
    void parseBackdrop(const platform::xml::XmlNode& node);
    void parseTags(const platform::xml::XmlNode& node);
    void parseTag(const platform::xml::XmlNode& node);
    void parsePurchasePrice(const platform::xml::XmlNode& node);
    void parseCurrentPrice(const platform::xml::XmlNode& node);
    // The current loan of the file form. A loan whose hash the item already has is updated, not added again.
    void parseLoan(const platform::xml::XmlNode& node);
    // The cloud form's loans merged into LoanHistory by hash: loans the element lacks are deleted, those it
    // has are updated (the cloud's copy is whole: a date it lacks is cleared here), new ones created. An
    // element without a hash cannot be matched and is skipped.
    void parseCloudLoans(const platform::xml::XmlNode& node);
    void parseCloudLoan(const platform::xml::XmlNode& node);
    // Fills one loan from a loan element: borrower, hash, notes, title and the dates present; with
    // clearAbsentDates a date whose element is missing is cleared.
    void parseLoanItem(CBLoan& loan, const platform::xml::XmlNode& element, bool clearAbsentDates = false);
    // What joining the other computer's loans into this item's kept version did.
    struct CloudLoanMerge {
        std::vector<CBLoan*> added;     // loans only the other computer had, now here too
        std::vector<CBLoan*> returned;  // loans returned on the other computer, now returned here too
        std::vector<CBLoan*> closed;    // loans returned into the history because a later one is open
        bool changed() const { return !added.empty() || !returned.empty() || !closed.empty(); }
    };
    // Joins the cloud form's loans (the loans element) into this item when this item's version is kept over
    // the cloud's: no loan of either side is lost. A loan only the cloud has is added; a return made there is
    // kept. Of two loans then open the one that reached the cloud first is returned into the history: a loan in
    // agreedHashes (the loans of the copy last agreed with the cloud) or already on both sides, before one that
    // came from the cloud now, before one of this computer's the cloud has not had yet; the return is dated the
    // later one's loan date, never before its own loan date and never in the future.
    // Everything else of this item's loans stays as it is.
    CloudLoanMerge mergeCloudLoans(const platform::xml::XmlNode& node, const std::set<std::string>& agreedHashes = {});
    // Sets a date of the loan (setter: "setLoanDate:", "setDueDate:" or "setReturnDate:") to the whole day
    // (platform::wholeDayDate) the element's year, month and day name; nothing when one of them is missing or
    // they name no day.
    static void parseLoanDate(const platform::xml::XmlNode& element, CBLoan& loan, std::string_view setter);

    // ---- Applying on-line results (CBCollectibleOnlineResult.cpp) ----
    // Fills the item from an on-line result under the result's query type, with shouldOverrideExistingValues
    // set to the flag for the time of the call: the details (from rootItemNode when it is not null, else from
    // the result's detailXML; the item's own processOriginalXML when the result says so), then the result's
    // images as covers: the addresses at the result's relative XPaths below rootItemNode, downloaded now, or
    // else the files the result downloaded (removed once used). Then an item that was untitled gets its title
    // capitalised when kPreferencesAutoCapAdding is on, and a title without a sort title gets theSortTitle.
    // True when the details were loaded. A failed load stores no image and puts back the query type that was
    // current before the call.
    [[nodiscard]] bool loadWithSearchResult(CBSearchResult& result, const platform::xml::XmlNode& rootItemNode,
                                            bool overrideExistingValues);
    // Stores the image file the result holds under localCoverKey ("localFrontCover", "localBackCover",
    // "localPreviewArt", "localMoviePoster", "localBackdrop", "localSeriesBackdrop") as the cover of a kind on
    // getSearchItem, sets didUpdateCover when that stored a value for coverKey, and removes the file. A
    // target that stores no covers leaves everything, the file included, as it was.
    void saveCoverDatatoDirectory(const std::string& directory, int tag, bool isInternalStorage, CBSearchResult& result,
                                  std::string_view coverKey, std::string_view localCoverKey);
    // Whether the item has no title of its own yet.
    virtual bool isUntitled() const { return title().empty(); }

private:
    // ---- Record and stored state ----
    static void registerRecordOperations(platform::ClassInfo& c);
    void ensureStoredStateLoaded();

    // -1 not loaded, 0 clean, 1 dirty.
    int32_t itemIsDirty_ = -1;
    // -1 not loaded, 0 none, above 0 the byte size of the last scaled front-cover upload.
    int64_t scaledImageSize_ = -1;
    // See frontCoverVersion.
    int64_t frontCoverVersion_ = 0;
    bool shouldRemoveFrontCoverObserver_ = false;
    bool syncingWithCloud_ = false;
    // The stored form was read since the item was inserted or fetched.
    bool storedStateLoaded_ = false;
    bool loadingStoredState_ = false;
    // setUDFXML is writing the stored form from memory.
    bool writingStoredState_ = false;
    // The stored form did not unzip or its values did not parse: it is kept until values replace it.
    bool storedValuesUnreadable_ = false;
    // While a load from XML runs, setUDFXML only notes that the stored form is to be written, and the load
    // writes it once at its end: each write compresses the whole form, and a load changes it once per value.
    bool deferringStoredState_ = false;
    // templateInputDocument is writing the item's file form.
    bool writingTemplateInput_ = false;
    bool storedStateWritePending_ = false;
    // What storedValueElements read of the stored form (nullopt: not for the quick reader); dropped with the values
    // when the form changes.
    mutable std::unique_ptr<std::optional<std::vector<CBUserDefinedValue::XMLElement>>> storedElements_;
    // The writing half of setUDFXML: the stored form made from memory, written when it differs.
    void writeStoredState();

    // ---- Display and search ----
    static void registerSearchOperations(platform::ClassInfo& c);
    static void registerSyncRowOperations(platform::ClassInfo& c);

    // ---- Images ----
    static void registerImageOperations(platform::ClassInfo& c);
    // Stores the file named for the kind, and its attribute; see saveCoverData.
    [[nodiscard]] bool storeCoverFile(std::span<const uint8_t> data, platform::ImageFormat format,
                                      const std::string& directory, int tag, bool isInternalStorage,
                                      std::string* error);
    // Raises frontCoverVersion, and again on each undo and redo of the step.
    void raiseCoverVersion();
    // The kind's stored value (kinds 3-7 by key, as the movie has them).
    std::string storedCoverValue(int tag) const;
    bool shouldDownload(const std::optional<std::string>& location, std::string_view attribute);

    // The cover locations and the days left out a load from XML remembered, and the copies of a duplicate's covers
    // that failed. Few items ever have any, and every item of a large collection is an object once its list is
    // shown: they are made on the first write.
    struct ImportedCovers {
        std::string front;
        std::string back;
        std::string moviePoster;
        std::string backdrop;
        std::vector<std::string> copyFailures;
        std::string folderFailure;
        std::vector<std::string> daysLeftOut;
    };
    const ImportedCovers& importedCoversOrNone() const;
    ImportedCovers& importedCovers();
    void setImportedCover(std::string ImportedCovers::*location, std::string value);
    std::unique_ptr<ImportedCovers> importedCovers_;
    // Bit k: the location of image kind k could not be read by this import.
    unsigned coversNotRead_ = 0;
    // Bit k: the location of image kind k was not read for want of an image folder.
    unsigned coversWithoutFolder_ = 0;
    bool didUpdateCover_ = false;

    // ---- XML ----
    static void registerXMLOperations(platform::ClassInfo& c);
    // The loan of LoanHistory whose hash equals hash (ignoring case); null when none has.
    CBLoan* loanWithHash(std::string_view hash) const;
    // The loan a loan element names by its hash, or a new one added to LoanHistory (kept alive by created); null
    // without an element, when values are not to be overridden, or when none could be made.
    CBLoan* loanForElement(const platform::xml::XmlNode& node, platform::ManagedObjectPtr& created);
    // Where a loan goes after it was filled: the history when returned, else the current loan.
    void placeLoan(CBLoan& loan);

    bool didUpdate_ = false;
};

}  // namespace trovex
