// A first upload of N items with front covers to the sync stand-in and their download into an empty client,
// through KWOSyncService, beside a plain libcurl loop posting the same request texts; and the longest
// main-queue turn during the runs. Own harness: bench_sync_bench [items]. Needs build/trovex-standin.
//
// bench_sync_bench --collection [movies] [package]: the first full upload of a collection of that many movies
// (default 100,000; a copy of the package given, of the one bench/open_collection_e2e.sh keeps for 100,000, or
// one made with bench_collection_maker), as the sync window runs it: its status check finds the collection never
// synced and marks every movie changed, then "Sync Changes". Prints the resident memory, the heap in use and the
// objects the collection's context holds at the start, once every movie is marked, every 5,000 movies sent and at
// the end, with the movies sent per second.
//
// bench_sync_bench --edits [movies]: a database of that many movies (default 500) that went up once, each of them
// then edited here: the time of the sync that sends those edits, each an update of a movie the cloud holds.
#include <curl/curl.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBWebTraffic.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/CBCloudSyncController.h"
#include "core/sync/CBSharedCloudSyncAccess.h"
#include "core/sync/SyncTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"

using namespace trovex;

namespace {

struct Client {
    synctest::EventLog log;
    synctest::RecordingDataDelegate data{log};
    KWOSyncService engine;
    Client() {
        engine.setDataDelegate(&data);
        data.uploadCovers = true;
    }
};

// Runs one sync; answers its seconds and records the longest main-queue turn.
double runSync(bench::MainQueueTurns& turns, Client& client, const std::string& url, double& longestTurn) {
    auto start = std::chrono::steady_clock::now();
    client.engine.start(synctest::testParameters(url, -1));
    longestTurn = std::max(longestTurn, turns.until([&] { return client.engine.isIdle(); }));
    return bench::seconds(start);
}

// ---- The first full upload of a collection ----

// The sync window without its widgets: what it shows is dropped.
class UnseenSyncView : public CBCloudSyncView {
public:
    void showDisplay(const CBCloudSyncDisplay&, bool) override {}
    void resetLog(const std::string&) override {}
    void prependLog(const std::string&) override {}
    void showErrorList(const std::vector<std::string>& rows, std::function<void()> ended) override {
        for (const std::string& row : rows) std::printf("  error: %s\n", row.c_str());
        if (ended) ended();
    }
    void closeWindow() override {}
};

struct MemoryFigures {
    long residentMB = 0;
    long heapMB = 0;
    size_t registered = 0;
    size_t faults = 0;
};

MemoryFigures memoryNow(platform::ManagedObjectContext& context) {
    struct mallinfo2 heap = mallinfo2();
    return {bench::residentMegabytes(), static_cast<long>((heap.uordblks + heap.hblkhd) >> 20),
            context.registeredObjectCount(), context.faultCount()};
}

void printFigures(const char* when, const MemoryFigures& now, const MemoryFigures& start) {
    std::printf("%-28s %6ld MB resident (%+ld), %6ld MB heap (%+ld), %8zu objects held, %8zu of them faults\n", when,
                now.residentMB, now.residentMB - start.residentMB, now.heapMB, now.heapMB - start.heapMB,
                now.registered, now.faults);
    std::fflush(stdout);
}

// Samples the figures every `every` movies sent, on the main thread where the engine reports each one.
class UploadSampler : public KWOSyncServiceProgressDelegate {
public:
    UploadSampler(platform::ManagedObjectContext& context, const MemoryFigures& start, int every)
        : context_(context), start_(start), every_(every), began_(std::chrono::steady_clock::now()) {}
    void didAddRemotely(KWOSyncService&, const std::string&) override {
        if (++sent_ % every_ != 0) return;
        const double elapsed = bench::seconds(began_);
        const double stretch = elapsed - lastElapsed_;
        char when[64];
        std::snprintf(when, sizeof when, "%d sent (%.0f/s, last %.0f/s)", sent_, sent_ / elapsed, every_ / stretch);
        lastElapsed_ = elapsed;
        printFigures(when, memoryNow(context_), start_);
    }
    int sent() const { return sent_; }
    double seconds() const { return bench::seconds(began_); }

private:
    platform::ManagedObjectContext& context_;
    MemoryFigures start_;
    int every_;
    int sent_ = 0;
    std::chrono::steady_clock::time_point began_;
    double lastElapsed_ = 0;
};

// The delegate started as the program starts it, signed in to the stand-in's account.
void startSignedIn(CBMovieApplicationDelegate& delegate) {
    delegate.init();
    delegate.awakeFromNib();
    CBAccountManager::sharedManager().setKwouserName("standin");
    CBAccountManager::sharedManager().setKwopassword("standin");
}

int collectionUpload(int argc, char** argv) {
    namespace fs = std::filesystem;
    const int movies = argc > 2 ? std::atoi(argv[2]) : 100000;
    testsupport::TemporaryFolder folder("trovex-sync-upload-bench");
    if (!platform::UserDefaults::resetStandardForTesting(folder.path()).ok) return 1;
    fs::path source = argc > 3 ? fs::path(argv[3]) : fs::path();
    if (source.empty() && movies == 100000) {
        char* fake[] = {argv[0]};
        source = bench::hundredThousandPackage(1, fake);
    }
    if (source.empty()) {
        source = fs::path(folder.path()) / ("Made-" + std::to_string(movies) + ".tqbx");
        const fs::path maker = fs::path(argv[0]).parent_path() / "bench_collection_maker";
        const std::string command =
            "HOME='" + folder.path() + "' " + maker.string() + " '" + source.string() + "' " + std::to_string(movies);
        if (std::system(command.c_str()) != 0) return 1;
    }
    const fs::path package = fs::path(folder.path()) / "Upload.tqbx";
    fs::copy(source, package, fs::copy_options::recursive);

    bench::MainQueueTurns turns;
    testsupport::StandinServer standin;
    if (!standin.isRunning()) return 1;
    testsupport::ScriptedMessageService messages;
    messages.acceptAlertsByDefault();
    // The end of the run says so in an alert rather than offering the collection on the web.
    (void)platform::UserDefaults::standard().setObject(platform::Value(false), "kPreferencesShowViewCollection");
    (void)CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                      CBResources::defaultsListPath());
    standin.pointHostsHere();
    CBApplication& application = CBApplication::shared();
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    startSignedIn(delegate);
    bool loaded = false;
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    auto opening = std::chrono::steady_clock::now();
    if (!delegate.openDatabaseAtPath(package.string())) return 1;
    (void)turns.until([&] { return loaded; });
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    std::shared_ptr<CBDocument> document = application.documents().front();
    document->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    platform::ManagedObjectContext& context = *document->managedObjectContext();
    std::printf("collection of %d movies opened in %.1f s\n", movies, bench::seconds(opening));
    const MemoryFigures start = memoryNow(context);
    printFigures("start", start, start);

    CBCloudSync sync;
    sync.setDocumentProvider([&delegate] { return delegate.currentDocument(); });
    CBSharedCloudSyncAccess access(sync);
    UnseenSyncView view;
    auto window = std::make_unique<CBCloudSyncController>(access, document.get(), view);
    // The status check finds a collection never synced against an empty cloud: every movie is marked to go up.
    auto checking = std::chrono::steady_clock::now();
    window->awakeFromNib();
    (void)turns.until(
        [&] { return sync.numLocalChanges() > 0 || sync.lastCloudSyncStat() == kCloudSyncStatusRequestFailed; });
    while (platform::MainQueue::processPending()) {}
    std::printf("status check and marking: %.1f s, %lld movies to send\n", bench::seconds(checking),
                static_cast<long long>(sync.numLocalChanges()));
    printFigures("every movie marked", memoryNow(context), start);

    UploadSampler sampler(context, start, 5000);
    sync.mySyncService().addProgressDelegate(&sampler);
    window->syncChanges();
    (void)turns.until([&] { return sync.mySyncService().isIdle(); });
    while (platform::MainQueue::processPending()) {}
    const double took = sampler.seconds();
    sync.mySyncService().removeProgressDelegate(&sampler);
    char when[64];
    std::snprintf(when, sizeof when, "end: %d sent", sampler.sent());
    printFigures(when, memoryNow(context), start);
    // (The stand-in's whole state is not asked for: at 100,000 movies it is larger than a reply may be.)
    std::printf("upload: %d movies in %.1f s, %.0f movies/s\n", sampler.sent(), took, sampler.sent() / took);
    window.reset();
    document->close();
    return 0;
}

int editsUpload(int argc, char** argv) {
    namespace fs = std::filesystem;
    const int movies = argc > 2 ? std::atoi(argv[2]) : 500;
    testsupport::TemporaryFolder folder("trovex-sync-edits-bench");
    if (!platform::UserDefaults::resetStandardForTesting(folder.path()).ok) return 1;
    bench::MainQueueTurns turns;
    testsupport::StandinServer standin;
    if (!standin.isRunning()) return 1;
    (void)CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                      CBResources::defaultsListPath());
    standin.pointHostsHere();
    CBApplication& application = CBApplication::shared();
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    startSignedIn(delegate);
    bool loaded = false;
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    if (!delegate.newDBWithFilePath((fs::path(folder.path()) / "Edits.tqbx").string())) return 1;
    (void)turns.until([&] { return loaded; });
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    std::shared_ptr<CBDocument> document = application.documents().front();
    document->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    platform::ManagedObjectContext& context = *document->managedObjectContext();
    for (int i = 0; i < movies; ++i) {
        auto object = CBItem::newObjectWithEntityName("Movie", &context);
        object->setValueForKey(platform::Value(bench::titleOf(i)), "Title");
        dynamic_cast<CBCollectible&>(*object).setDirty(true, false);
    }
    if (!document->saveDocument()) return 1;
    document->setPreference(platform::Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    CBCloudSync sync;
    sync.setDocumentProvider([&delegate] { return delegate.currentDocument(); });
    auto syncOnce = [&] {
        sync.resetSync();
        sync.syncChanges();
        (void)turns.until([&] { return sync.mySyncService().isIdle(); });
        while (platform::MainQueue::processPending()) {}
    };
    syncOnce();
    for (const auto& object : document->allRootObjects()) {
        if (auto* movie = dynamic_cast<CBCollectible*>(object.get())) {
            movie->setValueForKey(platform::Value(std::string("Edited")), "Notes");
            movie->setDirty(true, false);
        }
    }
    if (!document->saveDocument()) return 1;
    const int64_t edited = document->dirtyCollectiblesCount();
    auto start = std::chrono::steady_clock::now();
    syncOnce();
    const double took = bench::seconds(start);
    std::printf("sync of %lld edited movies (of %d in the cloud): %.3f s, %.2f ms a movie; %lld left unsent\n",
                static_cast<long long>(edited), movies, took, took * 1000 / std::max<int64_t>(edited, 1),
                static_cast<long long>(document->dirtyCollectiblesCount()));
    document->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--collection") == 0) return collectionUpload(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--edits") == 0) return editsUpload(argc, argv);
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    testsupport::TemporaryFolder settings("trovex-sync-bench");
    if (!platform::UserDefaults::resetStandardForTesting(settings.path()).ok) return 1;
    bench::MainQueueTurns turns;
    testsupport::StandinServer standin;
    if (!standin.isRunning()) return 1;

    // A 6 kB JPEG-signed cover per item.
    std::vector<uint8_t> cover(6000, 0x5A);
    cover[0] = 0xFF;
    cover[1] = 0xD8;
    cover[2] = 0xFF;
    Client uploader;
    for (int i = 0; i < count; ++i) {
        auto item = uploader.data.addItem("hash" + std::to_string(100000 + i), true, bench::titleOf(i));
        item->xml = "<movie><hash>" + item->guid + "</hash><title>" + bench::titleOf(i) + "</title><plot>" +
                    std::string(400, 'p') + "</plot><year>1999</year></movie>";
        item->coverPath = "/covers/" + item->guid + ".jpg";
        item->coverData = cover;
    }
    double longest = 0;
    double upload = runSync(turns, uploader, standin.syncURL(), longest);
    Client downloader;
    double download = runSync(turns, downloader, standin.syncURL(), longest);
    std::printf(
        "KWOSyncService: upload of %d items with covers %.3f s, download into an empty client %.3f s "
        "(%zu items arrived)\n",
        count, upload, download, downloader.data.items.size());

    // The same request texts, posted by a plain libcurl loop on one connection.
    nlohmann::json journal = standin.journal();
    std::vector<std::pair<bool, std::string>> requests;  // (cover form, decoded text)
    size_t waitedForContinue = 0;                        // requests that asked the server to say "go on" first
    for (const auto& entry : journal) {
        if (entry["path"] != "/sync/movies" || !entry["decoded"].is_string()) continue;
        requests.emplace_back(entry["headers"].contains("X-Sync-Form-Type"), entry["decoded"].get<std::string>());
        if (entry["headers"].contains("Expect")) ++waitedForContinue;
    }
    std::printf("engine requests with \"Expect: 100-continue\": %zu\n", waitedForContinue);
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, standin.syncURL().c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &bench::appendBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // No "Expect: 100-continue" wait before the larger bodies, as the program's transport sends them.
    curl_slist* plainHeaders = curl_slist_append(nullptr, "Expect:");
    curl_slist* formHeaders = curl_slist_append(
        curl_slist_append(nullptr, "Expect:"),
        ("Content-Type: multipart/form-data; boundary=" + std::string(KWOSyncService::kCoverBoundary)).c_str());
    auto start = std::chrono::steady_clock::now();
    for (const auto& [form, decoded] : requests) {
        std::string mangled = CBString::mangledString(decoded).value_or("");
        std::string payload;
        if (form) {
            std::vector<uint8_t> bytes = KWOSyncService::coverUploadBody(mangled, "cover.jpg", "image/jpeg", cover);
            payload.assign(bytes.begin(), bytes.end());
        } else {
            payload = "q=" + mangled;
        }
        body.clear();
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, form ? formHeaders : plainHeaders);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_perform(easy);
        [[maybe_unused]] auto decodedReply = CBString::unmangledReply(body);
    }
    double plain = bench::seconds(start);
    curl_slist_free_all(formHeaders);
    curl_slist_free_all(plainHeaders);
    curl_easy_cleanup(easy);
    std::printf("libcurl loop: the same %zu requests in %.3f s\n", requests.size(), plain);
    std::printf("ratio: %.2fx\n", (upload + download) / plain);
    std::printf("longest main-queue turn during the runs: %.2f ms\n", longest * 1000);
    return 0;
}
