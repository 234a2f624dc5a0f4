#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/exchange/CBMainThreadHop.h"
#include "core/exchange/CBXMLImport.h"
#include "core/exchange/CBXMLImportItemsCounter.h"

namespace trovex {

class CBDocument;

// The document's side of an XML import: its progress sheet on the main window, the two passes one after the
// other, Cancel, the "XML Error" alert, and the finish (user-defined fields reloaded, a collection for the items
// without one, the database saved, the list reloaded). The passes report from their threads; everything they
// ask of the main thread goes through one hop that closing the document stops before it waits for them, so a
// close never waits on a pass that waits on the main thread. One import at a time.
class CBXMLImportDriver : public CBXMLImportItemsCounterDelegate,
                          public CBXMLImportDelegate,
                          public std::enable_shared_from_this<CBXMLImportDriver> {
public:
    // Starts the import of file into the document with covers from coverDirectory (main thread). Null when an
    // import is running already.
    static std::shared_ptr<CBXMLImportDriver> importXMLFromFile(const std::shared_ptr<CBDocument>& document,
                                                                const std::string& file,
                                                                const std::string& coverDirectory);
    // The import under way, if any.
    static std::shared_ptr<CBXMLImportDriver> running();

    explicit CBXMLImportDriver(std::shared_ptr<CBDocument> document);
    ~CBXMLImportDriver() override;

    // The sheet's Cancel: both passes stop before their next item; what is finished stays.
    void XMLProgressCancelClicked();
    // Stops the passes and waits for them (main thread; what closing the document runs).
    void stopAndWait();
    bool isFinished() const { return finished_; }

    // ---- The passes' reports (their own threads) ----
    void XMLItemCountDone(uint64_t count) override;
    void XMLItemErrorEncountered(const std::string& message) override;
    bool shouldCancelXMLCounter() override;
    void updateXMLImportProgress(const platform::Value::Dictionary& progress) override;
    void finishXMLImportProgress() override;
    bool shouldCancelXMLImport() override;
    void XMLImportDone() override;
    void XMLImportErrorEncountered(const std::string& message) override;

private:
    void start(const std::string& file, const std::string& coverDirectory);
    void setProgress(const platform::Value::Dictionary& progress);
    // Hands the pass's latest report to the main thread when none is on its way (main thread: shows it).
    void postProgress(std::unique_lock<std::mutex>& lock);
    void showPendingProgress();
    // The finishing steps for the items imported, then the alert for error or for the items left out.
    void finish(const std::optional<std::string>& error);
    void showXMLError(const std::string& message);
    // The main window's current collection, else the default one (main thread).
    platform::ManagedObjectPtr collectionForItemsWithout();
    void end();
    void joinPasses();

    std::shared_ptr<CBDocument> document_;
    CBMainThreadHop hop_;
    std::string baseTag_;
    std::string collectiblesName_;
    std::string entityName_;
    std::mutex passes_;
    std::unique_ptr<CBXMLImportItemsCounter> counter_;
    std::unique_ptr<CBXMLImport> import_;
    bool finished_ = false;
    // The pass's latest report not shown yet, whether one is on its way to the main thread, and when the sheet
    // last showed one.
    std::mutex progressMutex_;
    std::optional<platform::Value::Dictionary> pendingProgress_;
    bool progressPosted_ = false;
    std::chrono::steady_clock::time_point progressShownAt_{};
};

}  // namespace trovex
