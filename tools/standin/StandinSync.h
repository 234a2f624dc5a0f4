#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "StandinFault.h"

namespace trovex::standin {

// The cloud sync service: one account whose collection (item XML, update sequence numbers, deletions and
// covers) lives as long as the process, so two clients can sync through it.
class SyncStandin {
public:
    SyncStandin(std::string baseURL, std::string accountName, std::string accountPassword, StandinHooks hooks);
    void route(httplib::Server& server);
    // The older whole-collection service ("Connect") on its own server: fetchup, fetchdown, fetchcoverup,
    // update and uploadcover on the same collection.
    void routeConnect(httplib::Server& server);

private:
    struct Item {
        std::string inner;  // the item element's content, without usn and deleted
        int64_t usn = 0;
        bool deleted = false;
        std::string frontCover;
        std::string backCover;
    };

    void handle(const httplib::Request& request, const std::string& body, httplib::Response& response);
    std::string answer(const std::string& action, const std::string& decoded, const Fault* fault,
                       const std::string& coverBytes);
    std::string meta(const std::string& action, const std::string& extra) const;
    std::string stateMeta(const std::string& action, int64_t afterUSN, const Fault* fault) const;
    std::string chunk(int64_t afterUSN, int64_t max, const Fault* fault);
    std::string update(const std::string& decoded, const Fault* fault);
    std::string remove(const std::string& decoded, const Fault* fault);
    void landClashingChange(const std::string& hash);
    void landConcurrentChange();
    void landNewCoveredItem();
    static void closeConnection(const httplib::Request& request);
    std::string uploadCover(const std::string& decoded, const std::string& bytes, const Fault* fault);
    std::string itemXML(const std::string& hash, const Item& item) const;
    std::string coverFacts(const std::string& hash, const Item& item) const;
    void stateJSON(httplib::Response& response);
    void handleConnect(const httplib::Request& request, const std::string& body, httplib::Response& response);
    std::string connectAnswer(const std::string& action, const std::string& decoded, const std::string& coverBytes);
    std::string connectItems(bool withoutCoverOnly);
    std::string connectUpdate(const std::string& decoded);
    std::string connectUploadCover(const std::string& decoded, const std::string& bytes);

    std::string baseURL_;
    std::string accountName_;
    std::string accountPassword_;
    StandinHooks hooks_;

    std::mutex mutex_;
    std::map<std::string, Item> items_;
    int64_t updateCount_ = 0;
    int64_t clearCount_ = 0;
    int64_t sizeChunk_ = 100;
    int64_t sizeDeletes_ = 50;
    int concurrentChanges_ = 0;
    // Covers served to the clients, all told.
    int64_t coverFetches_ = 0;
};

}  // namespace trovex::standin
