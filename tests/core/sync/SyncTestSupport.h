/*
 * Plays both ends of a sync run inside the test process, so that the engine can run without a
 * network or a database file. Requests reach a transport that decodes them and lets the test's
 * responder write the reply, while the data delegate applies incoming items to maps in memory.
 * Transport, data delegate and progress delegate write to one shared journal, which gives a single
 * order across network, storage and user interface events. The journal has to outlive them, since
 * they hold it by reference. A run is driven from the main thread, which must keep turning its
 * queue because applied changes are executed there.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/model/CBWebTraffic.h"
#include "core/sync/KWOSyncService.h"
#include "platform/Base64.h"
#include "platform/Deflate.h"
#include "platform/Thread.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"
#include "support/MainQueueWait.h"

namespace trovex::synctest {

// One line per event of a run, shared by the fakes below, so a test reads the order of everything.
class EventLog {
public:
    // Engine and main thread may both report, so the append is locked; the journal's order is the
    // order in which callers got the lock.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Hands out a copy made under the lock, so a test can walk through it while a run is still
    // adding events.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events that start with one of the prefixes, in order.
    std::vector<std::string> only(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        // The copy returned by events() lives for the whole loop, so the lock is not held while
        // the prefixes are compared.
        for (const std::string& e : events())
            for (const std::string& p : prefixes)
                if (e.rfind(p, 0) == 0) {
                    out.push_back(e);
                    // Stops at the first matching prefix, so an event that matches two of them,
                    // such as "add:a" with "add" and "add:a", is listed once.
                    break;
                }
        return out;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Deflates first and Base64 codes the result, so the body travels as plain text; a reader has to
// undo the two steps in the reverse order.
inline std::string encodedReply(const std::string& text) {
    return platform::Base64::encode(*platform::Deflate::rawDeflate(platform::Deflate::bytesOf(text)));
}

// Puts inner beside the response element, not inside it. Both inner and message are pasted in as
// they are, so they must already be valid XML. With isError true and code 103 the reply carries
// iserror 1 and code 103.
inline std::string replyDocument(const std::string& inner, bool isError = false, int code = 0,
                                 const std::string& message = "OK") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vantoria><response><iserror>" +
           std::string(isError ? "1" : "0") + "</iserror><code>" + std::to_string(code) + "</code><message>" + message +
           "</message></response>" + inner + "</vantoria>";
}

// The sync service played in the test's own process: every request is decoded, journalled as "request:<action>"
// and answered by the test's responder.
class FakeSyncTransport : public platform::net::HttpTransport {
public:
    // One request as received and as understood. The action is empty when the body could not be
    // decoded or parsed, while rawBody still shows what was sent.
    struct Request {
        std::string action;
        std::string decoded;
        std::string rawBody;
        platform::net::HttpRequest request;
    };
    // Answers the reply text (encoded before it is sent), or a raw body when rawBody is set.
    using Responder = std::function<std::string(const Request&, bool& raw)>;

    FakeSyncTransport(EventLog& log, Responder responder) : log_(log), responder_(std::move(responder)) {}

    // Records a test failure but does not stop the run, so a null task is returned to satisfy the
    // signature.
    std::shared_ptr<platform::net::HttpTask> start(platform::net::HttpRequest, platform::net::HttpCallbacks) override {
        ADD_FAILURE() << "the sync sends synchronously";
        return nullptr;
    }

    // Takes the body apart, journals the action, stores the request and then asks the responder,
    // all on the calling thread; the engine therefore has its reply when this returns.
    platform::net::HttpResult sendSynchronously(const platform::net::HttpRequest& request) override {
        Request r;
        r.request = request;
        r.rawBody.assign(request.body.begin(), request.body.end());
        std::string q;
        // Two body shapes are understood: a form body beginning with "q=", where everything after
        // it is the value, and a multipart body with a part named q. With any other body q stays
        // empty.
        if (r.rawBody.rfind("q=", 0) == 0) {
            q = r.rawBody.substr(2);
        } else if (size_t at = r.rawBody.find("name=\"q\"\n\n"); at != std::string::npos) {
            // The marker is 10 characters long, 8 for name="q" and 2 for the line breaks, so the
            // value starts right behind it. It runs to the next line break; if there is none, the
            // oversized count makes substr take the rest.
            size_t start = at + 10;
            q = r.rawBody.substr(start, r.rawBody.find('\n', start) - start);
        }
        r.decoded = CBString::unmangleRequest(q).value_or("");
        auto parsed = platform::xml::XmlDocument::parse(r.decoded);
        r.action = parsed ? parsed.document->xpathString("string(/vantoria/meta/action)").value_or("") : "";
        // Journalled before the responder runs, so whatever the responder adds to the journal
        // comes after its request.
        log_.add("request:" + r.action);
        {
            // The lock covers just the append. The responder runs without it and may call
            // requests() without blocking on a mutex that is not recursive.
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        // The responder gets this by reference and sets it to send its text unencoded, for example
        // to play a garbled reply.
        bool raw = false;
        std::string text = responder_(r, raw);
        platform::net::HttpResult result;
        // The HTTP status is 200 whatever the responder answers; a refusal by the service is
        // expressed inside the reply document.
        result.response.status = 200;
        std::string body = raw ? text : encodedReply(text);
        result.body.assign(body.begin(), body.end());
        return result;
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    EventLog& log_;
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

// Installs a transport for the length of a test.
class TransportScope {
public:
    explicit TransportScope(std::shared_ptr<platform::net::HttpTransport> transport) {
        platform::net::HttpClient::setShared(std::move(transport));
    }
    // Leaves no transport installed instead of restoring an earlier one, so two scopes must not be
    // nested.
    ~TransportScope() { platform::net::HttpClient::setShared(nullptr); }
};

// An item whose answers are plain public fields, so a test can change them between calls. It has
// no back cover, and all items share index 0, which leaves the guid to tell them apart.
class FakeItem : public KWOSyncableItem {
public:
    std::string guid;
    bool dirty = false;
    std::string xml;
    std::optional<std::string> coverPath;
    std::optional<std::vector<uint8_t>> coverData;

    int64_t getIndex() const override { return 0; }
    std::string getGUID() const override { return guid; }
    bool getIsDirty() const override { return dirty; }
    std::string getCloudV2XML() override { return xml; }
    std::optional<std::string> getCoverPath() const override { return coverPath; }
    std::optional<std::vector<uint8_t>> getCoverData() override { return coverData; }
    std::optional<std::string> getBackCoverPath() const override { return std::nullopt; }
    std::optional<std::vector<uint8_t>> getBackCoverData() override { return std::nullopt; }
};

// A database in memory: items by key with their cloud XML, the dirty flags and the deleted keys. It applies
// what the engine hands it and journals every call; failures are scripted by key.
class RecordingDataDelegate : public KWOSyncServiceDataDelegate {
public:
    explicit RecordingDataDelegate(EventLog& log) : log_(log) {}

    std::map<std::string, std::shared_ptr<FakeItem>> items;
    // The map sorts by key, so the order in which items became dirty is kept here, and the dirty
    // keys are reported in this order.
    std::vector<std::string> dirtyOrder;
    std::vector<std::string> deleted;
    // Keys for which an add, update, delete or conflict reports failure and changes nothing.
    std::set<std::string> failing;
    bool uploadCovers = false;
    // What the main-thread calls ran on, for the thread checks.
    std::atomic<int> callsOffMain{0};

    // Without a title the guid serves as one. Adding a guid again replaces the item, but a dirty
    // one is then listed twice in dirtyOrder.
    std::shared_ptr<FakeItem> addItem(const std::string& guid, bool dirty, const std::string& title = "") {
        auto item = std::make_shared<FakeItem>();
        item->guid = guid;
        item->dirty = dirty;
        item->xml = "<movie><hash>" + guid + "</hash><title>" + (title.empty() ? guid : title) + "</title></movie>";
        items[guid] = item;
        if (dirty) dirtyOrder.push_back(guid);
        return item;
    }

    std::vector<std::string> getDirtyGUIDs() override {
        std::vector<std::string> out;
        // Worked out anew on each call, so a key drops out once its item is clean. A key without
        // an item stays in: with a dirty, b clean and c missing, the order a, b, c yields a and c.
        for (const std::string& guid : dirtyOrder)
            if (items.count(guid) == 0 || items[guid]->dirty) out.push_back(guid);
        return out;
    }
    std::vector<std::string> getDeletedGUIDs() override { return deleted; }
    KWOSyncableItemPtr getSyncableItemForGUID(const std::string& guid) override {
        checkMain();
        auto it = items.find(guid);
        return it == items.end() ? nullptr : it->second;
    }
    Result deleteWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta&) override {
        return apply("delete", item, [&] { items.erase(item.guid); });
    }
    Result addWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta&) override {
        return apply("add", item, [&] { store(item); });
    }
    Result updateWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta&) override {
        return apply("update", item, [&] { store(item); });
    }
    // The local version wins; it stays dirty and is uploaded in the same run.
    Result conflictWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta&) override {
        // The empty change leaves the stored item alone, yet the call is still journalled and can
        // still be made to fail by key.
        return apply("conflict", item, [] {});
    }
    Result refuseSyncItem(const KWOSyncItem& item, const KWOSyncMeta&) override {
        // Journals the update number instead of the guid and leaves the items untouched.
        log_.add("refuse:" + std::to_string(item.usn));
        return Result::resultWithSuccess(true, 0, "", "");
    }
    bool shouldUploadCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncCoverInfo& info) override {
        checkMain();
        return uploadCovers && info.coverFrontNeeded && item.getCoverPath().has_value();
    }
    bool shouldUploadBackCoverForSyncableItem(KWOSyncableItem&, const KWOSyncCoverInfo&) override { return false; }
    Result serverDidUpdateSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) override {
        checkMain();
        log_.add("serverDidUpdate:" + item.getGUID() + "@" + std::to_string(meta.updateCount));
        // Clearing the flag takes the key out of the next getDirtyGUIDs(). The stored item is
        // looked up by guid because it may be a different object from the one passed in.
        if (auto it = items.find(item.getGUID()); it != items.end()) it->second->dirty = false;
        return Result::resultWithSuccess(true, 0, "", item.getGUID());
    }
    Result serverDidDeleteItemWithGUID(const std::string& guid, const KWOSyncMeta&) override {
        checkMain();
        log_.add("serverDidDelete:" + guid);
        // Once confirmed, the key must not be offered for deletion again.
        std::erase(deleted, guid);
        return Result::resultWithSuccess(true, 0, "", guid);
    }
    Result serverDidReceiveCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncMeta&) override {
        checkMain();
        log_.add("serverDidReceiveCover:" + item.getGUID());
        return Result::resultWithSuccess(true, 0, "", item.getGUID());
    }
    Result didReceiveErrorWhileUploadingCoverForItem(KWOSyncableItem& item, const KWOSyncMeta&,
                                                     const std::string& message) override {
        checkMain();
        log_.add("coverFailed:" + item.getGUID() + ":" + message);
        // Reports success although the upload failed: the delegate has dealt with the error, which
        // remains visible in the journal.
        return Result::resultWithSuccess(true, 0, "", item.getGUID());
    }
    Result serverDidReceiveBackCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncMeta&) override {
        return Result::resultWithSuccess(true, 0, "", item.getGUID());
    }
    Result didReceiveErrorWhileUploadingBackCoverForItem(KWOSyncableItem& item, const KWOSyncMeta&,
                                                         const std::string&) override {
        return Result::resultWithSuccess(true, 0, "", item.getGUID());
    }

private:
    // Counts a call from the wrong thread instead of failing at once, so a test can compare the
    // total with zero after the run.
    void checkMain() {
        if (!platform::isMainThread()) ++callsOffMain;
    }
    // Builds a fresh item, which is clean by default, so something received from the cloud is not
    // sent back as a local change. Pointers to the replaced item stay valid but no longer show
    // what is stored.
    void store(const KWOSyncItem& synced) {
        auto item = std::make_shared<FakeItem>();
        item->guid = synced.guid;
        item->xml = synced.xml;
        items[synced.guid] = item;
    }
    // Journals first, so a scripted failure is also seen in the order of events; the failure then
    // returns code 5 before the change can run. A key in failing therefore leaves the map exactly
    // as it was.
    template <typename Apply>
    Result apply(const std::string& what, const KWOSyncItem& item, Apply&& change) {
        log_.add(what + ":" + item.guid);
        if (failing.count(item.guid))
            return Result::resultWithSuccess(false, 5, "Cannot apply " + item.guid, item.guid);
        // The engine waits while the main thread applies it.
        platform::MainQueue::sync(change);
        return Result::resultWithSuccess(true, 0, "", item.guid);
    }

    EventLog& log_;
};

// Turns each progress callback into one line of text, such as "progress:1/4" or "error:5:Cannot
// apply a", so tests can compare the callbacks with storage and network events as strings.
class RecordingProgressDelegate : public KWOSyncServiceProgressDelegate {
public:
    explicit RecordingProgressDelegate(EventLog& log) : log_(log) {}
    void syncServiceWillSync(KWOSyncService&) override { log_.add("willSync"); }
    void syncServiceDidSync(KWOSyncService&) override { log_.add("didSync"); }
    void syncServiceDidSyncOneItem(KWOSyncService&) override { log_.add("oneItem"); }
    void syncServiceDidCancel(KWOSyncService&) override { log_.add("didCancel"); }
    void syncServiceDidUpdateProgressWithMessage(KWOSyncService&, const std::string&, int64_t p, int64_t m) override {
        log_.add("progress:" + std::to_string(p) + "/" + std::to_string(m));
    }
    void syncServiceDidEncounterError(KWOSyncService&, const KWOSyncServiceDataDelegateResult& r) override {
        log_.add("error:" + std::to_string(r.code) + ":" + r.errorMessage);
    }
    void didAddLocally(KWOSyncService&, const std::string& t) override { log_.add("didAddLocally:" + t); }
    void didUpdateLocally(KWOSyncService&, const std::string& t) override { log_.add("didUpdateLocally:" + t); }
    void didDeleteLocally(KWOSyncService&, const std::string& t) override { log_.add("didDeleteLocally:" + t); }
    void didResolveConflictLocally(KWOSyncService&, const std::string& t) override {
        log_.add("didResolveConflictLocally:" + t);
    }
    void didAddRemotely(KWOSyncService&, const std::string& t) override { log_.add("didAddRemotely:" + t); }
    void didDeleteRemotely(KWOSyncService&, const std::string& t) override { log_.add("didDeleteRemotely:" + t); }
    void didUploadCover(KWOSyncService&, const std::string& t) override { log_.add("didUploadCover:" + t); }
    void didFailOnUploadingCover(KWOSyncService&, const std::string& t) override {
        log_.add("didFailOnUploadingCover:" + t);
    }

private:
    EventLog& log_;
};

// Keeps everything but the address and the last update count fixed, so those two are what
// distinguishes one test's run from another's.
inline KWOSyncParameters testParameters(const std::string& url, int64_t lastUpdateCount = -1) {
    return KWOSyncParameters::syncParametersWithURL(url, "standin", std::string("standin"), std::nullopt,
                                                    lastUpdateCount, "movie", "movielist", "movieinfo",
                                                    "<appversion>1.2.3</appversion>", 0, 6, 6);
}

// Starts a run and turns the main queue until it is over.
inline bool runToEnd(KWOSyncService& engine, const KWOSyncParameters& parameters, double seconds = 60) {
    // The main queue must turn while waiting, because the data delegate blocks the engine until
    // its change has run there. The final runUntilIdle() delivers callbacks still queued when the
    // engine became idle. The result is false if the time ran out first.
    engine.start(parameters);
    bool ended = testsupport::waitUntil([&] { return engine.isIdle(); }, seconds);
    platform::MainQueue::runUntilIdle();
    return ended;
}

}  // namespace trovex::synctest
