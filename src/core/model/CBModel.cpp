#include "core/model/CBModel.h"

#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/model/CBItem.h"
#include "core/model/CBItemDelegate.h"
#include "core/model/CBLink.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBLookupItemDelegate.h"
#include "core/model/CBOnlineLink.h"
#include "core/model/CBOwner.h"
#include "core/model/CBPerson.h"
#include "core/model/CBPersonDelegate.h"
#include "core/model/CBSchema.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBSyncCollectible.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"

namespace trovex {

using platform::DeleteRule;
using platform::EntityDescription;
using namespace CBSchema;

CBModel::CBModel(platform::ManagedObjectModel& model) : model_(model) {}

EntityDescription& CBModel::addItemEntity(std::string name, std::string className, std::string parent, bool abstract,
                                          bool identity) {
    EntityDescription& e = model_.addEntity(name, std::move(className), std::move(parent), abstract);
    if (identity && itemDelegate_) {
        relate(toOne(e, "ItemDelegate", DeleteRule::Cascade), toOne(*itemDelegate_, name));
        // The highest identifier of an entity is read through its rows' identity keys.
        e.indexRelationshipByKind("ItemDelegate");
    }
    return e;
}

EntityDescription& CBModel::addLookupEntity(std::string name, std::string className) {
    EntityDescription& e = addItemEntity(name, std::move(className));
    relate(toOne(e, kNameRowRelationship, DeleteRule::Cascade), toOne(*lookupItemDelegate_, name));
    // A pick-list value is found by its name: the names first, then the values through their key.
    e.indexRelationship(kNameRowRelationship);
    return e;
}

EntityDescription& CBModel::addPersonEntity(std::string name, std::string className) {
    EntityDescription& e = addItemEntity(name, std::move(className));
    relate(toOne(e, kNameRowRelationship, DeleteRule::Cascade), toOne(*personDelegate_, name));
    // A person is found by name: the names first, then the people through their key.
    e.indexRelationship(kNameRowRelationship);
    return e;
}

void CBModel::addBaseEntities() {
    model_.addKeyedTextTable(kCloudAgreedCopiesTable);
    model_.addKeyedTextTable(kCloudCoversToFetchTable);
    model_.addKeyedTextTable(kStoreFormsTable);
    model_.addEntity("Item", "CBItem", "", true);
    itemDelegate_ = &model_.addEntity("ItemDelegate", "CBItemDelegate");
    itemDelegate_->addAttribute("UniqueID", kInteger);
    // The next identifier of a kind is read from the top of this index (and items are found by it).
    itemDelegate_->indexAttribute("UniqueID");

    // The name rows: items without identity of their own.
    lookupItemDelegate_ = &addItemEntity("LookupItemDelegate", "CBLookupItemDelegate", "Item", false, false);
    addTexts(*lookupItemDelegate_,
             {"DisplayName", "Name", "The", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"});
    personDelegate_ = &addItemEntity("PersonDelegate", "CBPersonDelegate", "Item", false, false);
    addTexts(*personDelegate_,
             {"DisplayName", "The", "SortName", "FirstName", "LastName", "Image", "TemplateImage", "ImageUrl", "URL"});

    // The collectible: abstract, so identity comes with each concrete entity below it. Its relationships
    // lead to entities declared below, which declare the inverse ends.
    EntityDescription& collectible = addItemEntity("Collectible", "CBCollectible", "Item", true, false);
    addAttributes(collectible, {{"Title", kText},
                                {"TitleSort", kText},
                                {"Notes", kText},
                                {"CollectionStatus", kInteger},
                                {"Index", kInteger},
                                {"KWOID", kText},
                                {"KWOLastRevision", kInteger},
                                {"ConnectHash", kText},
                                {"FrontCover", kText},
                                {"BackCover", kText},
                                // A new item is one copy, however it arrives; 0 is a count a person sets.
                                {"Quantity", kInteger, platform::Value(int64_t(1))},
                                {"MyRating", kInteger},
                                {"CurrentValue", kDouble},
                                {"PurchasePrice", kDouble},
                                {"PurchaseDay", kText},
                                {"PurchaseMonth", kText},
                                {"PurchaseYear", kText},
                                {"LastEditDate", kDate},
                                {"LastSubmissionDate", kDate},
                                {"userDefinedValuesXML", kText},
                                {"UserText1", kText},
                                {"UserText2", kText}});
    // Found one value at a time: the same-title check of an add, the on-line link, the sync key.
    collectible.indexAttribute("Title").indexAttribute("KWOID").indexAttribute("ConnectHash");
    // Every opening asks for the highest index number of each kind of item: from the top of this index.
    collectible.indexAttributeByKind("Index");
    collectible.addToOne("LastLoan", "Loan", "CollectibleLast", DeleteRule::Nullify);
    collectible.addToMany("LoanHistory", "Loan", "CollectibleHistory", DeleteRule::Cascade);
    collectible.addToOne("Owner", "Owner", "Collectibles", DeleteRule::Nullify);
    collectible.addToMany("Tags", "Tag", "Collectibles", DeleteRule::Nullify);
    collectible.addToOne("SearchString", "SearchString", "Collectible", DeleteRule::Cascade);
    // A quick search tests the search texts first, then finds their items through this key.
    collectible.indexRelationship("SearchString");
    collectible.addToOne("collection", "Collection", "kollectibles", DeleteRule::Nullify);
    // Every opening reads which collection each item is in (from the listing index below, which begins with it).
    collectible.indexRelationshipByKind("collection");
    // The main list reads each item's collection and titles alone, at every opening and every reload.
    collectible.indexListing({"collection", "Title", "TitleSort"});
    collectible.addToMany("UserDefinedLookupItem", "UserDefinedLookupItem", "Collectibles", DeleteRule::Nullify);

    EntityDescription& searchString = addItemEntity("SearchString", "CBSearchString", "Item", false, false);
    searchString.addAttribute("SearchString", kText);
    // A quick search tests every search text: it reads them from this index alone, not from each text's row.
    searchString.indexAttributeByKind("SearchString");
    searchString.addToOne("Collectible", "Collectible", "SearchString", DeleteRule::Nullify);

    EntityDescription& tag = addItemEntity("Tag", "CBTag");
    tag.addAttribute("DisplayName", kText);
    tag.addToMany("Collectibles", "Collectible", "Tags", DeleteRule::Nullify);

    addPersonEntity("Owner", "CBOwner").addToMany("Collectibles", "Collectible", "Owner", DeleteRule::Nullify);
    EntityDescription& loaner = addPersonEntity("Loaner", "CBLoaner");
    addTexts(loaner, {"Email", "Address"});
    EntityDescription& udLookup = addPersonEntity("UserDefinedLookupItem", "CBUserDefinedLookupItem");
    udLookup.addAttribute("FieldMetaKey", kText);
    udLookup.addToMany("Collectibles", "Collectible", "UserDefinedLookupItem", DeleteRule::Nullify);

    EntityDescription& loan = addItemEntity("Loan", "CBLoan");
    addAttributes(loan,
                  {{"Title", kText}, {"Note", kText}, {"LoanDate", kDate}, {"DueDate", kDate}, {"ReturnDate", kDate}});
    relate(toOne(loan, "Loaner"), toMany(loaner, "Loan"));
    loan.addToOne("CollectibleLast", "Collectible", "LastLoan", DeleteRule::Nullify);
    loan.addToOne("CollectibleHistory", "Collectible", "LoanHistory", DeleteRule::Nullify);

    EntityDescription& collection = addItemEntity("Collection", "CBCollection");
    addAttributes(collection, {{"title", kText}, {"rank", kInteger}, {"connectHash", kText}});
    collection.addToMany("kollectibles", "Collectible", "collection", DeleteRule::Nullify);

    EntityDescription& field = model_.addEntity("UserDefinedField", "CBUserDefinedField");
    addTexts(field, {"FieldName", "FieldTypeString", "MetaKey", "TableViewTypes", "DefaultValue"});
    addAttributes(field, {{"FieldIndex", kInteger}, {"UniqueID", kInteger}});
}

void CBModel::registerClasses() {
    CBItem::staticClassInfo();
    CBItemDelegate::staticClassInfo();
    CBLookupItemDelegate::staticClassInfo();
    CBPersonDelegate::staticClassInfo();
    CBLookupItem::staticClassInfo();
    CBPerson::staticClassInfo();
    CBCollectible::staticClassInfo();
    CBSearchString::staticClassInfo();
    CBTag::staticClassInfo();
    CBOwner::staticClassInfo();
    CBLoaner::staticClassInfo();
    CBUserDefinedLookupItem::staticClassInfo();
    CBLoan::staticClassInfo();
    CBCollection::staticClassInfo();
    CBLink::staticClassInfo();
    CBOnlineLink::staticClassInfo();
    CBLinkMovie::staticClassInfo();
    CBUserDefinedField::staticClassInfo();
    CBImageKeyword::staticClassInfo();
    CBImageParam::staticClassInfo();
    CBSyncCollectible::staticClassInfo();
}

}  // namespace trovex
