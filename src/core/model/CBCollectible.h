#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollection;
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

    // ---- Sync-list rows (CBCollectibleSyncRows.cpp) ----

    // ---- Images and files (CBCollectibleImages.cpp) ----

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

    // ---- Loading ----
    // Parses xml and loads the last element at itemXPath. False for no text and (logged) XML that does not
    // parse, leaving the item unchanged.
    [[nodiscard]] bool loadFromXML(const std::optional<std::string>& xml, CBQueryType queryType);
    [[nodiscard]] bool loadFromXML(const std::optional<std::string>& xml, CBQueryType queryType,
                                   bool overrideExistingValues);
    // The generic load; when it changed the item, the edit date and search text are brought up to date and
    // didUpdate is set. Always true.
    bool loadFromXMLRootItemNode(const platform::xml::XmlNode& element, CBQueryType queryType) override;
    bool loadFromXMLRootItemNodeandOverrideFlag(const platform::xml::XmlNode& element, CBQueryType queryType,
                                                bool overrideExistingValues);
    // Whether the last load changed the item.
    bool didUpdate() const { return didUpdate_; }

    // Image locations remembered from XML until the covers are fetched (empty: none).
    const std::string& coverFront() const { return coverFront_; }
    const std::string& coverBack() const { return coverBack_; }
    const std::string& coverMoviePoster() const { return coverMoviePoster_; }
    const std::string& coverBackdrop() const { return coverBackdrop_; }
    void setCoverFront(std::string location) { coverFront_ = std::move(location); }
    void setCoverBack(std::string location) { coverBack_ = std::move(location); }
    void setCoverMoviePoster(std::string location) { coverMoviePoster_ = std::move(location); }
    void setCoverBackdrop(std::string location) { coverBackdrop_ = std::move(location); }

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
    // has are updated, new ones created. An element without a hash cannot be matched and is skipped.
    void parseCloudLoans(const platform::xml::XmlNode& node);
    void parseCloudLoan(const platform::xml::XmlNode& node);
    // Fills one loan from a loan element: borrower, hash, notes, title and the dates present.
    void parseLoanItem(CBLoan& loan, const platform::xml::XmlNode& element);
    // Sets a date of the loan (setter: "setLoanDate:", "setDueDate:" or "setReturnDate:") to 12:00 local
    // time of the day the element's year, month and day name; nothing when one of them is missing.
    static void parseLoanDate(const platform::xml::XmlNode& element, CBLoan& loan, std::string_view setter);

private:
    // ---- Record and stored state ----

    // ---- Display and search ----

    // ---- Images ----

    // ---- XML ----
    static void registerXMLOperations(platform::ClassInfo& c);
    // The loan of LoanHistory whose hash equals hash (ignoring case); null when none has.
    CBLoan* loanWithHash(std::string_view hash) const;
    // Where a loan goes after it was filled: the history when returned, else the current loan.
    void placeLoan(CBLoan& loan);

    bool didUpdate_ = false;
    std::string coverFront_;
    std::string coverBack_;
    std::string coverMoviePoster_;
    std::string coverBackdrop_;
};

}  // namespace trovex
