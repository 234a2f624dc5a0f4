#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBXMLWriter.h"

namespace trovex {

class CBDocument;

// The XML export: the items in the item form of the detail templates and the XML import, inside an envelope
// carrying the creation date, the document's template captions and field metadata:
// <movieinfo creationdate="dd-MM-yyyy HH:mm:ss"><localizedtemplatetexts>…<moviemetadata>…<movielist>, the items,
// </movielist></movieinfo> (with the product's base tag for "movie").
class CBXMLExport : public CBExportRun {
public:
    // The envelope is taken from the document when a run starts (main thread).
    explicit CBXMLExport(std::shared_ptr<CBDocument> document);
    ~CBXMLExport() override;

    static std::string creationDate();

    // The titles of the items the last run left out, as a day of theirs cannot be decided in this zone
    // (CBCollectible::hasUndecidedDays), sorted; read once the run ended.
    std::vector<std::string> heldBack() const;
    // The sentence that tells the person which items were left out, why, and what brings them to the file; empty
    // when none was. leftOutOf and carriedBy name another destination (the phone, the cloud).
    static std::string heldBackSentence(const std::vector<std::string>& titles,
                                        std::string_view leftOutOf = "Left out of the file",
                                        std::string_view carriedBy = "an export then carries them");

protected:
    bool openFile(const std::string& path, std::string* error) override;
    void write(std::string_view text) override;
    std::string fileError() const override;
    bool commitFile(std::string* error) override;
    void discardFile() override;
    std::string head() override;
    std::string tail() override;
    void formatItem(platform::ManagedObject& item, std::string& out) override;
    std::vector<std::string> prefetchKeyPaths(const platform::EntityDescription& entity) const override;
    std::string progressMessage(int64_t done, int64_t total) const override;

private:
    std::shared_ptr<CBDocument> document_;
    std::string baseTag_;
    std::unique_ptr<CBXMLWriter> writer_;
    mutable std::mutex heldBackMutex_;
    std::vector<std::string> heldBack_;  // under heldBackMutex_: items are formatted on several threads
};

}  // namespace trovex
