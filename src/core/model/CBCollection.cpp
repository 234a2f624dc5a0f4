/*
 * Keeps named collections in the managed object store and moves them to and from XML. Class info
 * registers a factory and two operations, so a collection can be created and called by name. An
 * insert gives a hash where none is present, and collectionWithHash uses that hash to find an
 * existing collection before it adds one. Export writes rank, title and hash, while parsing takes
 * back only rank and title, so the hash has to be matched separately.
 */
#include "core/model/CBCollection.h"

#include "core/model/CBCollectible.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlNode;

namespace {

using CBItemSupport::lastChild;

}  // namespace

const platform::ClassInfo& CBCollection::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBCollection", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCollection>();
            c.operation("setConnectHashForFirstCollection", &CBCollection::setConnectHashForFirstCollection);
            c.operation("parseCollection:overrideExistingValues:",
                        [](CBCollection& self, const XmlNode& node, bool overriding) {
                            self.parseCollection(node, overriding);
                        });
        });
    return info;
}

CB_TO_MANY_DEF(CBCollection, CBCollectible, kollectibles, "kollectibles")

void CBCollection::awakeFromInsert() {
    CBItem::awakeFromInsert();
    // A hash that is already set is kept, since replacing it would stop later lookups by the old
    // hash from finding this collection.
    if (!insertDefaultsBlocked() && connectHash().empty()) setConnectHash(CBString::UUID());
}

void CBCollection::exportXMLToString(std::string& out) const {
    out += "<collection>";
    out += "<sortid>" + std::to_string(rank()) + "</sortid>";
    out += "<displayname>" + EscapedStrings::exactlyEscapedXMLString(title()) + "</displayname>";
    out += "<hash>" + EscapedStrings::exactlyEscapedXMLString(connectHash()) + "</hash>";
    out += "</collection>";
}

// The override flag guards the title alone. A node with a sortid of 3 and no displayname still
// sets the rank to 3 and leaves the title as it was. A null node changes nothing.
void CBCollection::parseCollection(const XmlNode& node, bool overrideExistingValues) {
    if (!node) return;
    if (XmlNode sortID = lastChild(node, "sortid")) setRank(Value(loadedText(sortID)).integerValue());
    XmlNode displayName = lastChild(node, "displayname");
    if (!displayName) return;
    if (!overrideExistingValues && !title().empty()) return;
    setTitle(loadedText(displayName));
}

CBCollection* CBCollection::collectionWithHash(std::string_view hash, platform::ManagedObjectContext* context,
                                               bool* didAdd) {
    if (hash.empty() || !context) return nullptr;
    auto start = CBItemSupport::Clock::now();
    // A load names the same collection item after item: an open name index answers without the store.
    auto found = CBItemSupport::fetchByName(*context, "Collection", "connectHash", Value(hash), "connectHash = %@",
                                            {Value(hash)});
    if (!found) {
        // Whether it exists cannot be told: making one could make a duplicate.
        CB_DEBUG("The collection could not be looked up; it is not added");
        return nullptr;
    }
    // When several collections share the hash, the last one found is returned. A result that is
    // not a CBCollection is passed over, and a new collection is made.
    if (!found->empty()) {
        if (auto* collection = dynamic_cast<CBCollection*>(found->back().get())) {
            if (didAdd) *didAdd = false;
            return collection;
        }
    }
    auto collection = context->insertNewObjectAs<CBCollection>("Collection");
    if (!collection) return nullptr;
    // Replaces any hash the insert gave, and must come before the filing in the name index,
    // because lookups go by connectHash.
    collection->setConnectHash(hash);
    (void)collection->autoSetUniqueID();
    context->processPendingChanges();
    CBItemSupport::fileInNameIndex(collection);
    CB_DEBUG("Adding to Core data took: " + CBItemSupport::seconds(start) + " seconds");
    // Written only once a collection is certain to be returned. A null result, also after a failed
    // lookup or insert, leaves the caller's flag untouched, so callers must test the pointer
    // first.
    if (didAdd) *didAdd = true;
    return collection.get();
}

}  // namespace trovex
