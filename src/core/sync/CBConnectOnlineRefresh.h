#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trovex {

class CBCollectible;
class CBDocument;

// After a whole-collection download, the added items that are linked to the on-line database are refreshed from
// it, one at a time: each item's update search ends before the next one starts. A failed search stops the rest;
// the changes already applied stay and are saved. Main thread only; the searches themselves belong to the window
// layer, which starts them and reports their start and end here.
class CBConnectOnlineRefresh {
public:
    using Item = std::shared_ptr<CBCollectible>;

    struct Hooks {
        // Starts the item's update search; its start and end come back through searchDidStartSearching and
        // searchDidFinish. False when no search could be made for the item (it is then skipped).
        std::function<bool(const Item& item)> startSearch;
        // Applies the finished search's reply to its item; done runs on the main thread once it is merged.
        std::function<void(const Item& item, std::function<void()> done)> applySearch;
        std::function<void(const std::string& message, double progress)> updateProgress;
        std::function<void()> closeProgressSheet;
        // The run stopped on a failed search, with its text ("Search failed", ...); what was applied is saved.
        std::function<void(const std::string& text)> didFail;
        // Every item was refreshed and the document saved.
        std::function<void()> didFinish;
        // Every item was refreshed but the document could not be saved (the person was told why): the run ends
        // without success, and the refreshed values wait for the next save.
        std::function<void()> didFailSaving;
    };

    explicit CBConnectOnlineRefresh(Hooks hooks) : hooks_(std::move(hooks)) {}

    // The document's items whose sync hash is one of the given ones, in the order of the hashes.
    static std::vector<Item> searchesForUpdate(CBDocument& document, const std::vector<std::string>& hashes);
    // The text that stops the run for a search's return code; nullopt when the reply is to be applied.
    static std::optional<std::string> failureText(int returnCode);

    // Takes the items to refresh; the document is saved when the run ends either way.
    void begin(CBDocument* document, std::vector<Item> items);
    // Starts the next waiting item's search. With none left, closes the progress sheet and answers false.
    bool searchNextUnsearchedForUpdate();
    void searchDidStartSearching(const Item& item);
    void searchDidFinish(const Item& item, int returnCode);
    // The window goes: nothing more is started or reported.
    void stop();

    const std::vector<Item>& waiting() const { return searchesForUpdate_; }
    bool isRunning() const { return running_; }

private:
    bool isAdded(const Item& item) const;
    // False when the save failed (told and logged).
    [[nodiscard]] bool saveDocument();
    void finishWithFailure(const std::string& text);

    Hooks hooks_;
    CBDocument* document_ = nullptr;
    std::vector<Item> searchesForUpdate_;
    std::vector<Item> added_;
    Item current_;
    double progressState_ = 0;
    bool running_ = false;
};

}  // namespace trovex
