#include "core/exchange/CBXMLExport.h"

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "platform/Date.h"
#include "platform/DateFormat.h"

namespace trovex {

CBXMLExport::CBXMLExport(std::shared_ptr<CBDocument> document) : document_(std::move(document)) {
    CBApplicationDelegate* delegate = document_ ? document_->application().delegate() : nullptr;
    baseTag_ = delegate ? delegate->baseXMLTag() : std::string("movie");
}

CBXMLExport::~CBXMLExport() {
    setParent(nullptr);
    cancel();
}

std::string CBXMLExport::creationDate() {
    return platform::formatDate(platform::Date::now(), "dd'-'MM'-'yyyy' 'HH':'mm':'ss");
}

bool CBXMLExport::openFile(const std::string& path, std::string* error) {
    writer_ = std::make_unique<CBXMLWriter>(path);
    if (writer_->isOpen()) return true;
    if (error) *error = writer_->errorText();
    return false;
}

void CBXMLExport::write(std::string_view text) {
    if (writer_) writer_->writeString(text);
}

std::string CBXMLExport::fileError() const { return writer_ ? writer_->errorText() : std::string(); }

void CBXMLExport::closeFile() { writer_.reset(); }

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
    collectible->loadFromUDFXML();
    collectible->exportXMLToString(out);
}

std::string CBXMLExport::progressMessage(int64_t done, int64_t total) const {
    return "Exporting to XML: " + std::to_string(done) + "/" + std::to_string(total);
}

}  // namespace trovex
