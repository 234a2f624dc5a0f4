// A first upload of N items with front covers to the sync stand-in and their download into an empty client,
// through KWOSyncService, beside a plain libcurl loop posting the same request texts; and the longest
// main-queue turn during the runs. Own harness: bench_sync_bench [items]. Needs build/trovex-standin.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "MainQueueTurns.h"
#include "core/model/CBWebTraffic.h"
#include "core/sync/SyncTestSupport.h"
#include "platform/UserDefaults.h"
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

}  // namespace

int main(int argc, char** argv) {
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
