#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace trovex {

// What the first pass of an XML import tells its delegate, on the pass's own thread.
class CBXMLImportItemsCounterDelegate {
public:
    virtual ~CBXMLImportItemsCounterDelegate() = default;
    // The file holds this many item elements (at least one); after a cancel (a read fault met after the cancel
    // included), the pass has ended with the elements counted so far (possibly none). Every pass ends with
    // exactly one of XMLItemCountDone and XMLItemErrorEncountered.
    virtual void XMLItemCountDone(uint64_t count) = 0;
    // The pass failed; message is for the user.
    virtual void XMLItemErrorEncountered(const std::string& message) = 0;
    // Asked before each item element; true stops the pass without a report.
    virtual bool shouldCancelXMLCounter() = 0;
};

// The first pass of an XML import: counts the item elements (the base tag's local name, at any depth) on a
// thread of its own, reading the file as a stream without building the items.
class CBXMLImportItemsCounter {
public:
    // collectiblesName: the plural item name the "none found" message names.
    CBXMLImportItemsCounter(std::string baseTagName, std::string collectiblesName);
    ~CBXMLImportItemsCounter();  // waits for the pass
    CBXMLImportItemsCounter(const CBXMLImportItemsCounter&) = delete;
    CBXMLImportItemsCounter& operator=(const CBXMLImportItemsCounter&) = delete;

    void setDelegate(CBXMLImportItemsCounterDelegate* delegate) { delegate_ = delegate; }
    const std::string& baseTagName() const { return baseTagName_; }
    const std::string& fileName() const { return fileName_; }
    uint64_t numberOfTags() const { return numberOfTags_.load(); }
    bool isRunning() const { return isRunning_.load(); }

    // Starts the pass on a new thread; refused (logged) while a pass runs.
    void startCounting(const std::string& path);
    // Waits until the pass has ended (not from the pass's own thread).
    void waitUntilDone();

private:
    void count();

    CBXMLImportItemsCounterDelegate* delegate_ = nullptr;
    std::string baseTagName_;
    std::string collectiblesName_;
    std::string fileName_;
    std::atomic<uint64_t> numberOfTags_{0};
    std::atomic<bool> isRunning_{false};
    std::thread thread_;
};

}  // namespace trovex
