#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBStoredValues.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBQueryType.h"
#include "core/registry/CBXMLParsingMetadata.h"
#include "platform/Date.h"
#include "platform/SortDescriptor.h"
#include "platform/Value.h"
#include "platform/image/Image.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

class CBItemDelegate;
class CBRegistries;
class CBUserDefinedField;

// A key whose value an item makes of some of its stored attributes alone (a date's sort text of its year, month
// and day): the values of many items are then made from those columns without reading the items.
struct CBStoredDerivation {
    std::vector<std::string_view> attributes;
    // The key's value of the attributes' values, in their order.
    platform::Value (*make)(const std::vector<platform::Value>& stored) = nullptr;
};

// The root of every stored object of a collection (entity "Item"): its integer identity UniqueID, kept in a
// separate ItemDelegate row; finding or creating objects by property values; copies; duplicate-name tests;
// and the item's side of an edit (transient edit strings recorded, undone and turned into relationships).
//
// Identity: UniqueID is unique among the objects of one entity name within a database and counts from 1;
// an absent identifier or one below 1 means none yet. Each creator calls autoSetUniqueID.
//
// Insertion creates the ItemDelegate row when the entity has a relationship to ItemDelegate. In a context that
// blocks insert defaults (the cloud sync's, while it saves what arrived) the item makes no row, hash or default of
// its own, as every insertion step of the model; items inserted into any other context meanwhile are made in full.
class CBItem : public platform::ManagedObject {
    TROVEX_CLASS_INFO
public:
    // While one lives on this thread, the XML writers leave out this computer's own file paths (the image files
    // of pick-list values and persons): the text goes to another computer, which cannot use them.
    class ForAnotherComputer {
    public:
        ForAnotherComputer();
        ~ForAnotherComputer();
        ForAnotherComputer(const ForAnotherComputer&) = delete;
        ForAnotherComputer& operator=(const ForAnotherComputer&) = delete;

    private:
        bool previous_;
    };
    static bool writingForAnotherComputer();

    CBItem();
    ~CBItem() override;

    // ---- Identity ----
    CBItemDelegate* itemDelegate() const;
    // ItemDelegate.UniqueID; nullopt without the row.
    std::optional<int64_t> uniqueID() const;
    // The identifier as an integer, 0 when there is none.
    int64_t uniqueIDValue() const { return uniqueID().value_or(0); }
    // Writes ItemDelegate.UniqueID; ignored without the row.
    void setUniqueID(std::optional<int64_t> uniqueID);
    // Gives the item a new identifier unless it has one of 1 or more. Answers false when none could be
    // allocated (the item has no ItemDelegate row, or the highest identifier in use could not be read).
    virtual bool autoSetUniqueID();
    // The shared ascending sort on "UniqueID".
    static const platform::SortDescriptor& uniqueIDSort();

    // Crew role, read and written on the primitive value "RoleID" (only the crew credit stores it).
    platform::Value roleID() const;
    void setRoleID(const platform::Value& roleID);

    // ---- Life cycle ----
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void didTurnIntoFault() override;
    // The platform's checks, then: every picture the item names (its covers, poster, backdrop, image) that the
    // program wrote is on the disk; the save waits for it. A picture whose flush failed (an input/output error)
    // refuses the save with the reason (CBImageFiles::pictureNotOnDisk): a store never names a picture the disk
    // does not hold.
    bool validateForInsert(platform::StoreError* error) override;
    bool validateForUpdate(platform::StoreError* error) override;
    // Whether the context this item is being inserted into keeps what the item comes with: no rows, hashes or
    // defaults of the insertion steps then.
    bool insertDefaultsBlocked() const;
    // Fill and drop the transient edit strings (subclasses).
    virtual void loadTransients() {}
    virtual void unloadTransients() {}
    void reloadTransients();
    // A to-one relationship changed by any path (a setter, an import, a merge of another context's save, undo):
    // the edit string that mirrors it follows, so an edit never starts from a stale string and writes it back.
    void didChangeToOneRelationship(const platform::RelationshipDescription& relationship) override;
    // Refreshes the edit string that mirrors relationshipKey, if the class keeps one (subclasses).
    virtual void refreshTransientMirroring(std::string_view relationshipKey) { (void)relationshipKey; }
    // The transient keys an edit observes; none for a plain item. A list of the class, kept for the program's life.
    virtual const std::vector<std::string>& keyPathsNeedsObserving() const;
    // The relationship key paths that reading the key (path) goes through, for reading them ahead for many items
    // at once: the leading relationships of the path ("Country.DisplayName" goes through "Country").
    virtual std::vector<std::string> relationshipKeyPathsForKey(std::string_view keyPath) const;
    // How the item's class makes the key's value of stored attributes alone; null where it does not (one of the
    // program's life, the same for every item of the class).
    virtual const CBStoredDerivation* storedDerivationOfKey(std::string_view key) const {
        (void)key;
        return nullptr;
    }

    // ---- Editing ----
    // Starts an edit: observes every key of keyPathsNeedsObserving. False when an edit is already running.
    virtual bool prepareItemForBeginEdit();
    // Ends it and stops those observations. False when no edit runs.
    virtual bool prepareItemForEndEdit();
    // Hooks the edit proxies call before they delete, update or insert the item; empty here.
    virtual void prepareForDelete() {}
    virtual void prepareForUpdate() {}
    virtual void prepareForInsert() {}
    bool itemPrepared() const { return itemPrepared_; }
    void setItemPrepared(bool on) { itemPrepared_ = on; }
    // Transient keys changed in the current edit, each once, in order of first change.
    const std::vector<std::string>& transientChanged() const;
    void setTransientChanged(std::vector<std::string> keys) { editState().transientChanged = std::move(keys); }
    // Turns every changed transient string into its relationship, through the transient registry.
    void processTransientChanges(const CBRegistries& registries);
    // Sets value at keyPath of object (what undo of a transient change calls).
    static void changeKeyPath(std::string_view keyPath, platform::Object& object, const platform::Value& value);

    // Observation of the item's own keys. While a key is observed, every change of it reaches
    // observeValueForKeyPath: a write of the transient string, a key-value write of any key (a subclass's
    // accessor, an attribute, a relationship), and a change of a stored attribute by any route (its typed
    // setter, undo and redo, a merge). Observing a key twice or stopping an unobserved one does nothing.
    void startObservingForKeyPaths(const std::vector<std::string>& keyPaths);
    void stopObservingForKeypaths(const std::vector<std::string>& keyPaths);
    bool isObservingKeyPath(std::string_view keyPath) const;
    // While one lives on a thread, items that begin or end observing one after another there (the items of
    // an edit) work out their observed lists once for every run of items that ask alike.
    class ObservationBatch {
    public:
        ObservationBatch();
        ~ObservationBatch();
        ObservationBatch(const ObservationBatch&) = delete;
        ObservationBatch& operator=(const ObservationBatch&) = delete;

    private:
        bool outer_;
    };
    // An observed change: a key path that keyPathsNeedsObserving lists is recorded in transientChanged
    // (once) and its undo registered with the context's undo manager (undo sets the old value back).
    virtual void observeValueForKeyPath(std::string_view keyPath, platform::Object& object,
                                        const platform::Value& oldValue);
    void setValueForKey(const platform::Value& value, std::string_view key) override;

    // Transient edit strings (kept in memory, never stored).
    // A fault (not read yet, or given back with its transients) reads its row first.
    platform::Value transientValue(std::string_view key) const;
    // Whether it keeps texts or edit state beside its row (a fault let go of them).
    bool holdsEditState() const { return editState_ != nullptr; }
    void setTransientValue(const platform::Value& value, std::string_view key);
    // setTransientValue only when the value differs, so a refresh records no change in an edit.
    void refreshTransientValue(const platform::Value& value, std::string_view key);
    // Key-value coding reaches the transient keys that keyPathsNeedsObserving lists.
    platform::Value valueForUndefinedKey(std::string_view key) const override;
    void setValueForUndefinedKey(const platform::Value& value, std::string_view key) override;

    // ---- User-defined values (CBItemUserDefinedValues.cpp) ----
    // Key forms: "<MetaKey>xUDFxstring" the value (the field's empty value without one), "<MetaKey>xUDFxsortString"
    // its sort value (the item's identifier when no field has the key), "UDFItemsxUDFx<MetaKey>" its pick-list
    // values, "UDFItemxUDFx<MetaKey>" its pick-list value, any key holding "_columnKey" the item itself.
    std::vector<std::unique_ptr<CBUserDefinedValue>>& getUserDefinedValues();
    // Whether the values are in memory (read, or being read), so that getUserDefinedValues reads nothing.
    bool userDefinedValuesRead() const { return userDefinedValues_ != nullptr; }
    // Loads the values of every item that has not loaded them yet. Reading values links each item to the
    // pick-list values they name, which asks for the item's stored pick-list links: these are read here for all
    // the items in one go rather than one item at a time (a level of folders by a pick list reads every item's).
    static void loadUserDefinedValuesOf(const std::vector<platform::ManagedObjectPtr>& items);
    // Stores / loads the values; nothing on a plain item (the collectible keeps them).
    virtual void setUDFXML(bool) {}
    virtual void loadFromUDFXML() {}
    // Drops the values held in memory (pointers to them die with them); the next getUserDefinedValues loads
    // them again.
    void forgetUserDefinedValues();
    CBUserDefinedValue* getUserDefinedValueForField(const CBUserDefinedField& field);
    CBUserDefinedValue* getUserDefinedValueForMetaKey(std::string_view metaKey);
    void addUserDefinedValueToValues(std::unique_ptr<CBUserDefinedValue> value);
    CBUserDefinedValue* addUserDefinedValueFromString(std::string_view text, const CBUserDefinedField& field);
    CBUserDefinedValue* addUserDefinedValue(const platform::Value& value, const CBUserDefinedField& field);
    // Finds (or creates, with a new meta key and the next index) the field by name, type and list types first.
    CBUserDefinedValue* addUserDefinedValue(const platform::Value& value, std::string_view fieldName, int32_t fieldType,
                                            std::string_view tableTypes);
    void removeUserDefinedValuesFromFieldList(const std::vector<std::shared_ptr<CBUserDefinedField>>& fields);
    void loadUserDefinedValuesFromXML(const std::optional<std::string>& xml);
    void exportUDFXMLToString(std::string& out);
    // Reads every "userdefinedvalue" child; a value for a field the item already has replaces it.
    void parseUserDefinedValues(const platform::xml::XmlNode& node);
    void parseUserDefinedValues(const std::vector<CBUserDefinedValue::XMLElement>& elements);
    std::string saveUserDefinedValuesToXML();
    platform::Value userLookupItemsForMetaKey(std::string_view metaKey);
    void removeAllUserLookupItemsForKey(std::string_view metaKey);
    void mergeItemsForMetaKey(std::string_view metaKey, std::string_view itemsToMerge, std::string_view into);
    void changeFieldType(int32_t newType, std::string_view metaKey);
    void changeTableViewType(std::string_view tableTypes, std::string_view metaKey);
    virtual int32_t getTableViewType() const { return 1; }
    // Turns the product's legacy user fields into user-defined fields, named from the captions (field number
    // text -> caption); nothing on a plain item.
    virtual void migrateOldUserFields(const std::optional<platform::Value::Dictionary>& /*captions*/) {}
    // Moves the legacy pick-list value (its name, address, article, sort name and images) or text at
    // attributeKey into the user-defined field fieldName (the attribute key when empty) and clears the
    // attribute. True when it moved or there was nothing to move; false when the value could not be stored,
    // in which case the attribute keeps it.
    [[nodiscard]] bool migrateUserLookup(std::string_view attributeKey, std::string_view fieldName,
                                         std::string_view tableTypes);
    [[nodiscard]] bool migrateUserText(std::string_view attributeKey, std::string_view fieldName,
                                       std::string_view tableTypes);

    bool shouldOverrideExistingValues() const { return shouldOverrideExistingValues_; }
    void setShouldOverrideExistingValues(bool on) { shouldOverrideExistingValues_ = on; }
    const std::string& currentCollectible() const;
    void setCurrentCollectible(std::string text);

    // ---- The load under way ----
    // The query type of the load that is reading this item: the type its own load was started with, or,
    // for an item read as part of another item's load (a movie's discs, episodes, credits, box set), that
    // load's type. The parse hooks decide by it (entity decoding, the on-line choices and limits), so a
    // load never depends on what another load, on this thread or another, was started with. nullopt when
    // no load is reading the item.
    std::optional<CBQueryType> loadQueryType() const { return loadQueryType_; }
    // The node's text as the load under way reads it (CBXMLReadText); the empty text for a null node.
    std::string loadedText(const platform::xml::XmlNode& node) const;
    // Makes item part of a load of type for the scope's life, unless a load is reading it already (or type
    // is nullopt); the item's previous state comes back at the end.
    class LoadScope {
    public:
        LoadScope(CBItem& item, std::optional<CBQueryType> type);
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;

    private:
        CBItem& item_;
        std::optional<CBQueryType> previous_;
    };

    // The collectible an item belongs to and the collectibles that use it, by the product's key paths
    // ("Movie" and "Movies", see setCollectibleKeyPaths).
    virtual platform::Value collectible() const;
    virtual platform::Value collectibles() const;
    static void setCollectibleKeyPaths(std::string keyPathForCollectible, std::string keyPathForCollectibles);

    // Template XML of a plain item: "<id>n</id>", wrapped in the element name when it is not empty.
    virtual std::string toXML(std::string_view elementName) const;

    // ---- Loading from XML ----
    // Every loader walks the parsing keys of a query type (the installed registries' xmlParsingForType,
    // see CBModelEnvironment) and, for each key's row, reads the row's XPath below the element: with
    // isArray every node is applied in document order, otherwise the last one. A key without a row is
    // written to the console as "Metadata is NULL!!!".
    //
    // Fills this item from element (nothing for a null element). A key whose XPath finds no node is
    // skipped, except for the query types that apply the missing node (25, 28, 29, 30, 31, 47), whose hook
    // or setter then receives nothing. Query type 12 saves the covers afterwards. Answers true (a collectible
    // adds its own steps around the load).
    virtual bool loadFromXMLRootItemNode(const platform::xml::XmlNode& element, CBQueryType queryType);
    // Applies one node (null: a missing node) by the row: its parse hook alone when it names one; else,
    // unless overriding (shouldOverrideExistingValues or the row's overrideExisting), nothing when the
    // row's getter reads a present value (hasPresentValue); else the setter receives the pick-list object
    // named by the node's text (entityName; found or made, nothing for a missing node), or the text,
    // through the row's transformer when it names one. A pick-list value that could not be found or made
    // leaves the item's value as it was.
    // A row that cannot be applied (a setter without a getter, an operation the item does not answer) is
    // a fault of the rows: it is reported once on the console and the debug log, and the value is left.
    void loadValueFromXMLNode(const platform::xml::XmlNode& node, const CBXMLParsingMetadata& metadata);
    // The key list a load applies; subclasses drop or add keys. The base answers keys unchanged.
    virtual std::vector<std::string> modifyResultXML(std::vector<std::string> keys,
                                                     const platform::xml::XmlNode& element, CBQueryType queryType);
    // The keys of each date the item keeps as its year, month and day, with the date's name for the log.
    struct DatePartKeys {
        const char* name;
        const char* year;
        const char* month;
        const char* day;
    };
    virtual std::vector<DatePartKeys> datePartKeys() const { return {}; }
    // After a file was loaded: a date whose day its month does not have (29 February 2100) keeps its month and
    // year, as the edit window would not take the day; noteDayLeftOutOfFile is told which day was left out and why.
    void leaveOutDaysThatDoNotExist();
    // A sentence naming the item, the date and the day a file's load left out; nothing for a plain item.
    virtual void noteDayLeftOutOfFile(std::string /*sentence*/) {}
    // Stores the covers after an imported file was loaded; nothing for a plain item.
    virtual void saveCovers() {}

    // The constructors below read the element as part of the load withinLoad (the load type of the item
    // that reads it, see loadQueryType); without one, as a load of queryType of its own.
    //
    // A new object of the entity in context, filled from element (every key applied, missing nodes too),
    // with shouldOverrideExistingValues set to the flag, an identifier and its sort name. Null, with
    // nothing inserted, when a key of the list has no row, and for a missing context or entity.
    static platform::ManagedObjectPtr insertObjectWithEntityName(std::string_view entityName,
                                                                 const platform::xml::XmlNode& element,
                                                                 CBQueryType queryType,
                                                                 platform::ManagedObjectContext* context,
                                                                 bool overrideExistingValues = false,
                                                                 std::optional<CBQueryType> withinLoad = {});
    // The existing object of the entity whose values equal the element's (on the query type's exist keys
    // when it names them, else on every single-valued key with a getter), or a new one; loaded from the
    // element as insertObjectWithEntityName does. A query type with exist keys for none of which the element
    // holds a value matches nothing and makes a new object. Null for a null element, missing context or
    // entity, an element that holds no value to match on, and (changing nothing) a key without a row.
    static platform::ManagedObjectPtr objectWithEntityNameFromXMLElement(std::string_view entityName,
                                                                         const platform::xml::XmlNode& element,
                                                                         CBQueryType queryType,
                                                                         platform::ManagedObjectContext* context,
                                                                         bool overrideExistingValues = false,
                                                                         std::optional<CBQueryType> withinLoad = {});
    // The person or loaner whose display name equals, ignoring case, the last "displayname" of the element
    // (or of its last "person" child), loaded from the whole element and with its transients loaded; or a
    // new one inserted from the element without override. Null when the element names nobody and (changing
    // nothing) when a key has no row.
    static platform::ManagedObjectPtr objectWithEntityNameFromDisplayName(std::string_view entityName,
                                                                          const platform::xml::XmlNode& element,
                                                                          CBQueryType queryType,
                                                                          platform::ManagedObjectContext* context,
                                                                          bool overrideExistingValues = false,
                                                                          std::optional<CBQueryType> withinLoad = {});
    // Whether a current value counts as present for the keep-existing test: null and the empty text are
    // absent or empty, and so is any number whose integer value is 0; text (even "0"), dates, data, related
    // objects and lists of them (even empty ones) are present.
    static bool hasPresentValue(const platform::Value& value);

    // ---- Image locations and dates in XML ----
    // "%23" becomes "#", then "%25" becomes "%" (ignoring case); nullopt for an empty text.
    static std::optional<std::string> decodeBPString(std::string_view text);
    // Year, month and day are values answering an integer (numbers or numeric texts); null counts as 0.
    // The date in the long style of the user's locale when all three are above 0; "MMMM y" of that
    // month when year and month are; the year argument's text when only the year is; else nullopt
    // (also for a date that does not exist).
    static std::optional<std::string> getDateStringFromYear(const platform::Value& year, const platform::Value& month,
                                                            const platform::Value& day);
    // The same date with a leap year, 12 and 10 for the missing parts: long style with all three parts, "MMMM y"
    // with year and month, "d MMMM" with day and month (29 February too); otherwise nullopt.
    static std::optional<std::string> stringFromDateYear(const platform::Value& year, const platform::Value& month,
                                                         const platform::Value& day);
    // The body of a date element: "<year><displayname>..</displayname></year>", "<month>..</month>",
    // "<day>..</day>" for the parts above 0, then, with a year, "<date>..</date>" with the date's text
    // (dateFormat, an ICU pattern, replaces the text chosen as stringFromDateYear does, "y" for the year
    // alone). Every text is escaped for XML.
    static std::string exportYMDToXMLString(const platform::Value& year, const platform::Value& month,
                                            const platform::Value& day,
                                            const std::optional<std::string>& dateFormat = std::nullopt);
    // Appends "<nodeName>" + exportYMDToXMLString + "</nodeName>".
    static void exportDateToXMLString(std::string& out, const platform::Value& year, const platform::Value& month,
                                      const platform::Value& day, std::string_view nodeName);
    // Appends "<nodeName><date>yyyy-MM-dd</date><year>..</year><month>MM</month><day>dd</day></nodeName>" of
    // the day the date stands for (platform::dayOf); nothing for no date.
    static void exportDateToXMLString(std::string& out, const std::optional<platform::Date>& date,
                                      std::string_view nodeName);
    // "2010/03/05", "2010/03", "03/05" (month and day), "2010", or "" by the parts that are non-zero.
    static std::string exportDateToConnectString(const platform::Value& year, const platform::Value& month,
                                                 const platform::Value& day);
    // Today's date formatted with the pattern, read as an integer ("yyyy" gives the year).
    static int64_t getCurrentDateComponent(std::string_view dateFormat);

    // ---- Display ----
    // The item's icons (an image: the path of its file); none for a plain item.
    virtual platform::Value defaultItemLargeIcon() const { return platform::Value(); }
    virtual platform::Value defaultItemSmallIcon() const { return platform::Value(); }
    // The image browser's representation type of the items it shows (collectibles, discs, episodes): their
    // imageRepresentation is an image (the path of its file).
    static std::string imageRepresentationType() { return "IKImageBrowserNSImageRepresentationType"; }

    // ---- Display values and the quick-search picture (CBItemDisplay.cpp) ----
    // Key-value coding also answers "mainParent" (the item itself here; discs and episodes their movie).
    // The icon of the outline's first column: defaultItemSmallIcon as the class answers it.
    platform::Value collectibleDefaultItemSmallIcon() const;
    // The four entries of the outline's first column: the small icon (or ""), the text of the main list's
    // first column for this item, the collection-status icon (or ""), the item itself.
    platform::Value mainContent() const;
    // The item's "Title" against text in the program's text order (-1, 0 or 1).
    int alphaNumericCompare(std::string_view text) const;
    // "Smith, John" gives "John Smith": the ", "-separated parts in reverse order, joined by spaces.
    static std::string reverseBack(std::string_view text);
    virtual std::string localImageFilePath() const { return {}; }
    // DisplayName when the item has one, else "".
    virtual std::string quickSearchTitle() const;
    virtual std::string quickSearchBottomLine() const { return {}; }
    virtual std::string quickSearchImageURL() const { return {}; }
    // The number of collectibles that use the item; and of those in the main window's current collection.
    int64_t quickSearchNrCollectibles() const;
    int64_t quickSearchNrCollectiblesInCurrentCollection() const;
    // That count as decimal text, "" below 1.
    std::string quickSearchNrValue() const;
    // The cached picture; else, for an item with a quickSearchImageURL, starts its download (one at a time)
    // and answers nullopt: the picture is stored and "CBQuickSearchImageDownloaded" posted with the item's
    // UniqueID on the main thread, which must be turning its loop (off the main thread the download runs at
    // once and its picture is answered); else the picture of localImageFilePath, read once and cached.
    virtual std::optional<platform::Image> quickSearchImage();
    // Downloads the picture at url on the calling thread, stores it and posts the notification there.
    void downloadQuickSearchImage(const std::string& url);
    bool isDownloadingQuickSearchImage() const { return quickSearchImageDownloading_; }

    // ---- Validation ----
    // True when value is absent or its integer value lies in [lower, upper]; otherwise error gets the range
    // message (domain "Vantoria", code 0).
    static bool isNumber(const platform::Value& value, std::string_view fieldName, int64_t lower, int64_t upper,
                         platform::StoreError* error);

    // ---- Finding and creating ----
    // A new object with a new identifier; optionally with a display name (no sort name derived).
    static platform::ManagedObjectPtr newObjectWithEntityName(std::string_view entityName,
                                                              platform::ManagedObjectContext* context);
    static platform::ManagedObjectPtr newObjectWithEntityName(std::string_view entityName,
                                                              const std::optional<std::string>& displayName,
                                                              platform::ManagedObjectContext* context);
    // Find by several values ("Delegate.DisplayName" reaches the name row), creating when nothing matches and
    // shouldAdd. Null for missing arguments, for no match without shouldAdd, and when the fetch fails.
    static platform::ManagedObjectPtr objectWithEntityName(std::string_view entityName,
                                                           const platform::Value::Dictionary& properties,
                                                           platform::ManagedObjectContext* context,
                                                           bool shouldAdd = true);
    // Find by one name property: on the name row ("Delegate.<property>") when the entity has one, else on
    // the object's own attribute (tags keep DisplayName themselves). didAdd tells whether it was created; it
    // is left untouched when the answer is null. A failed fetch answers null and creates nothing.
    static platform::ManagedObjectPtr objectWithEntityName(std::string_view entityName, std::string_view property,
                                                           const platform::Value& value,
                                                           platform::ManagedObjectContext* context,
                                                           bool shouldAdd = true, bool* didAdd = nullptr);

    // Duplicate-name tests (a failed fetch answers true: the name cannot be shown to be free).
    static bool itemDoesExist(std::string_view entityName, const std::optional<std::string>& displayName,
                              int64_t uniqueID, platform::ManagedObjectContext* context, bool isAdding);
    static bool itemDoesExistByDisplayName(std::string_view entityName, const std::optional<std::string>& displayName,
                                           platform::ManagedObjectContext* context);
    static bool udfItemDoesExist(const std::optional<std::string>& displayName, int64_t uniqueID,
                                 const std::optional<std::string>& metaKey, platform::ManagedObjectContext* context,
                                 bool isAdding);

    // A copy of the item's attributes (no relationships) with a new identifier, a new sync hash where the
    // entity keeps one and the next index number where the item had one.
    static platform::ManagedObjectPtr duplicate(const CBItem& item, platform::ManagedObjectContext* context);

    // The key path by which find-or-create addresses a name property of entity: "Delegate.<property>" when
    // the entity keeps its names in a name row, else the property itself.
    static std::string namePropertyKeyPath(const platform::EntityDescription& entity, std::string_view property);

private:
    // Enters the named operations of the user-defined values (parse hook, storage hooks, migrations).
    static void registerUserDefinedValueOperations(platform::ClassInfo& c);
    // The answers of the user-defined key forms; nullopt for any other key.
    std::optional<platform::Value> userDefinedValueForKey(std::string_view key) const;
    bool setUserDefinedValueForKey(const platform::Value& value, std::string_view key);
    void reportChange(std::string_view key, const platform::Value& oldValue);

    // An observed key (one shared copy per key text, as thousands of items in an edit observe the same few);
    // attribute: a stored attribute, whose writes the store reports to the item's one change observer.
    struct Observation {
        const std::string* key = nullptr;
        bool attribute = false;
        auto operator<=>(const Observation&) const = default;
    };
    // The keys an item observes, in the order it began observing them: one shared list per distinct set, kept
    // for the program's life, so that beginning an edit of thousands of items makes no list per item.
    struct ObservedKeys {
        std::vector<Observation> keys;
        bool anyAttribute = false;
    };
    // The shared list of the observed keys with keys added (start) or taken out; null for none.
    const ObservedKeys* changedObservation(const std::vector<const std::string*>& keys, bool start) const;
    const ObservedKeys* observationWith(const std::vector<const std::string*>& keys, bool start, bool stored) const;
    // Keeps the one store observer while an attribute is observed, and drops it after the last.
    void watchObservedAttributes();
    bool isObservingAttribute(std::string_view key) const;

    const ObservedKeys* observed_ = nullptr;
    // The token of the store observer that reports the observed attributes' writes; 0 while none is observed.
    uint64_t attributeObserver_ = 0;
    // Counts reported changes, so a key-value write whose change was already reported on its way is not
    // reported twice.
    uint64_t reportedChanges_ = 0;
    std::optional<CBQueryType> loadQueryType_;
    // What an edit or a load sets on the item: its transient values, the transient keys the edit changed, the
    // collectible text. Made at the first write: most items of a large collection never get any, and each item
    // is smaller without them (an opening makes one object a saved item).
    struct EditState {
        std::vector<std::string> transientChanged;
        std::string currentCollectible;
        std::map<std::string, platform::Value, std::less<>> transients;
    };
    EditState& editState();
    std::unique_ptr<EditState> editState_;
    std::unique_ptr<std::vector<std::unique_ptr<CBUserDefinedValue>>> userDefinedValues_;

    // The quick-search picture and whether its download runs (both touched on the item's thread only).
    void storeQuickSearchImage(platform::Image image, size_t byteCount);
    static void registerDisplayOperations(platform::ClassInfo& c);
    // The picture once had, and the address whose picture could not be had (not fetched again at every
    // redisplay). Made when the quick search first shows the item: not for every item of a large list.
    struct QuickSearchPicture {
        std::optional<platform::Image> image;
        std::string failedURL;
    };
    QuickSearchPicture& quickSearchPicture();
    std::optional<platform::Image> keptQuickSearchImage() const;
    std::unique_ptr<QuickSearchPicture> quickSearchPicture_;

    // The flags last: a subclass's first members fill the padding after them.
    bool itemPrepared_ = false;
    bool shouldOverrideExistingValues_ = false;
    // Whether the quick-search picture's download runs (touched on the item's thread only).
    bool quickSearchImageDownloading_ = false;
};

}  // namespace trovex
