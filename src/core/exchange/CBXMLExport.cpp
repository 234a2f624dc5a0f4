/*
 * Turns a document's items into one XML text: an envelope opened by head, an element per item, and
 * tail closing it. The writer lives from openFile until commitFile or discardFile drops it, and
 * write does nothing without one. Items whose days are undecided yield no text; their titles
 * gather in a list that openFile empties, formatItem fills under a mutex, and heldBack hands out
 * for heldBackSentence to put into words.
 */
#include "core/exchange/CBXMLExport.h"

#include <algorithm>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/exchange/CBExportTarget.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBStoredDays.h"
#include "platform/Date.h"
#include "platform/DateFormat.h"
#include "platform/store/EntityDescription.h"

namespace trovex {

CBXMLExport::CBXMLExport(std::shared_ptr<CBDocument> document) : document_(std::move(document)) {
    // Both the document and its delegate may be null; the tag then falls back to "movie", giving
    // movieinfo and movielist.
    CBApplicationDelegate* delegate = document_ ? document_->application().delegate() : nullptr;
    baseTag_ = delegate ? delegate->baseXMLTag() : std::string("movie");
}

CBXMLExport::~CBXMLExport() {
    // Done in this body because the writer, the mutex and this class's overrides still exist here;
    // by the time the base destructor runs they are gone.
    setParent(nullptr);
    cancel();
}

std::string CBXMLExport::creationDate() {
    return platform::formatDate(platform::Date::now(), "dd'-'MM'-'yyyy' 'HH':'mm':'ss");
}

std::vector<std::string> CBXMLExport::heldBack() const {
    std::lock_guard lock(heldBackMutex_);
    std::vector<std::string> titles = heldBack_;
    // Titles are appended in whatever order the formatting threads reach them, so sorting the copy
    // gives a stable order.
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string CBXMLExport::heldBackSentence(const std::vector<std::string>& titles, std::string_view leftOutOf,
                                          std::string_view carriedBy) {
    if (titles.empty()) return {};
    std::string names;
    // The comma goes in only once names holds something: titles A and B become "A", "B".
    for (const std::string& title : titles) names += (names.empty() ? "\"" : ", \"") + title + "\"";
    return std::string(leftOutOf) + ": " + names + ". " + CBStoredDays::undecidedDaysExplained(carriedBy);
}

bool CBXMLExport::openFile(const std::string& path, std::string* error) {
    {
        // Cleared before the refusal check, so even a refused run no longer reports the previous
        // run's titles.
        std::lock_guard lock(heldBackMutex_);
        heldBack_.clear();
    }
    if (std::optional<std::string> refusal = CBExportTarget::collectionRefusal(document_.get(), path)) {
        if (error) *error = *refusal;
        return false;
    }
    writer_ = std::make_unique<CBXMLWriter>(path, ExportFile::Mode::Beside);
    if (writer_->isOpen()) return true;
    // The writer that failed to open is kept, so fileError can still give its reason.
    if (error) *error = writer_->errorText();
    return false;
}

void CBXMLExport::write(std::string_view text) {
    if (writer_) writer_->writeString(text);
}

std::string CBXMLExport::fileError() const { return writer_ ? writer_->errorText() : std::string(); }

bool CBXMLExport::commitFile(std::string* error) {
    const bool committed = writer_ && writer_->commit();
    // The reason has to be copied before the reset below, after which fileError returns an empty
    // string. With no writer the result is false and the error empty.
    if (!committed && error) *error = writer_ ? writer_->errorText() : std::string();
    writer_.reset();
    return committed;
}

void CBXMLExport::discardFile() { writer_.reset(); }

std::string CBXMLExport::head() {
    std::string text = "<" + baseTag_ + "info creationdate=\"" + creationDate() + "\">";
    if (document_) {
        text += document_->localizedTemplateTextXML().value_or("");
        text += document_->metadataXML().value_or("");
    }
    return text + "<" + baseTag_ + "list>";
}

std::string CBXMLExport::tail() { return "</" + baseTag_ + "list></" + baseTag_ + "info>"; }

void CBXMLExport::formatItem(platform::ManagedObject& item, std::string& out) {
    auto* collectible = dynamic_cast<CBCollectible*>(&item);
    if (!collectible) return;
    if (collectible->hasUndecidedDays()) {
        // Only the append needs the lock; out stays untouched, so the item leaves no partial
        // element.
        std::lock_guard lock(heldBackMutex_);
        heldBack_.push_back(collectible->title());
        return;
    }
    collectible->loadFromUDFXML();
    collectible->exportXMLToString(out);
}

// What an item's element reads, each path read for the whole chunk at once: its relationships and those of what
// it owns, and the name rows of everything they lead to (read one by one otherwise, as each person or pick-list
// entry is woken and shows its name). Left out: the search text, which the file does not carry, and the identity
// rows of what the item owns and of what it refers to (read on first use where an element shows one).
std::vector<std::string> CBXMLExport::prefetchKeyPaths(const platform::EntityDescription& entity) const {
    std::vector<std::string> paths;
    for (const platform::RelationshipDescription* rel : entity.relationships()) {
        if (rel->name == "SearchString") continue;
        paths.push_back(rel->name);
        // The relationship's own path is already listed; these two cases just aren't followed any
        // deeper.
        if (!rel->destination || isIdentityRow(*rel)) continue;
        if (rel->deleteRule != platform::DeleteRule::Cascade) {
            addNameRows(paths, rel->name, *rel);
            continue;
        }
        for (const platform::RelationshipDescription* owned : rel->destination->relationships()) {
            // The inverse leads back to the item being exported, so following it would fetch
            // nothing new.
            if (owned == rel->inverse || isIdentityRow(*owned)) continue;
            // An owned relationship "a" whose destination has "b" yields both "a" and "a.b"; name
            // rows are then added under "a.b" unless b cascades too.
            const std::string path = rel->name + "." + owned->name;
            paths.push_back(path);
            if (owned->deleteRule != platform::DeleteRule::Cascade) addNameRows(paths, path, *owned);
        }
    }
    return paths;
}

std::string CBXMLExport::progressMessage(int64_t done, int64_t total) const {
    return "Exporting to XML: " + std::to_string(done) + "/" + std::to_string(total);
}

}  // namespace trovex
