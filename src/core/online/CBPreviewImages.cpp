/*
 * Supplies a preview page with its resources: web images are downloaded into the preview work
 * folder, other addresses are looked up in local folders. localFile() answers at once with a known
 * path or with nothing, and in the second case may start a download whose success calls arrived_,
 * after which the page can ask again. The state of the addresses lies in running_, files_ and
 * failed_, and clear() empties all three.
 */
#include "core/online/CBPreviewImages.h"

#include <filesystem>

#include "core/online/CBReplyLimits.h"
#include "core/online/CBSearchPreview.h"
#include "core/support/CBDebugger.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/net/HttpClient.h"

namespace trovex {

namespace {

constexpr double kPreviewImageTimeout = 10;

bool isWebAddress(const std::string& address) {
    std::string scheme = platform::net::HttpClient::scheme(address);
    return scheme == "http" || scheme == "https";
}

// The last part of the address's path, the name the file is saved under (made safe on saving).
std::string suggestedName(const std::string& address) {
    // For /covers/12.jpg?w=90 the query is cut first, then the folders, leaving 12.jpg; that order
    // keeps a slash inside the query from being taken for a folder. A path ending in a slash gives
    // image.
    std::string path = address.substr(0, address.find_first_of("?#"));
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "image" : name;
}

}  // namespace

CBPreviewImages::CBPreviewImages() : alive_(std::make_shared<bool>(true)) {}

CBPreviewImages::~CBPreviewImages() {
    *alive_ = false;
    clear();
}

std::optional<std::string> CBPreviewImages::pageResource(std::string_view address, const std::string& templateFolder) {
    if (isWebAddress(std::string(address))) return localFile(std::string(address));
    std::vector<std::string> folders{templateFolder};
    if (std::optional<std::string> work = NSFileManagerAdditions::previewTempFolder()) folders.push_back(*work);
    return CBSearchPreview::localResource(address, folders);
}

void CBPreviewImages::clear() {
    for (auto& [address, task] : running_) task->cancel();
    running_.clear();
    std::error_code ignored;
    for (const auto& [address, path] : files_) std::filesystem::remove(path, ignored);
    files_.clear();
    // Forgetting the failures lets those addresses be tried again.
    failed_.clear();
}

void CBPreviewImages::download(const std::string& address, std::function<void(std::optional<std::string>)> done) {
    std::optional<std::string> folder = NSFileManagerAdditions::previewTempFolder();
    if (!isWebAddress(address) || !folder) {
        done(std::nullopt);
        return;
    }
    platform::net::HttpRequest request;
    request.url = address;
    request.timeoutSeconds = kPreviewImageTimeout;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    platform::net::HttpCallbacks callbacks;
    std::weak_ptr<bool> alive = alive_;
    std::string where = *folder;
    callbacks.didFinish = [this, alive, address, where, done](platform::net::HttpResult result) {
        // The weak pointer expires with the object, so a late reply leaves before it touches a
        // member through this.
        if (alive.expired()) return;
        running_.erase(address);
        std::optional<std::string> path;
        if (!result.error && result.response.status >= 200 && result.response.status <= 299 && !result.body.empty())
            path = platform::net::HttpClient::saveDownload(where, suggestedName(address), result.body);
        if (path)
            files_[address] = *path;
        else
            CB_DEBUG("Preview image download failed!");
        // The path is stored before done runs, so a localFile() call made from done finds the
        // file.
        done(path);
    };
    running_[address] = platform::net::HttpClient::start(std::move(request), std::move(callbacks));
}

std::optional<std::string> CBPreviewImages::localFile(const std::string& address) {
    auto known = files_.find(address);
    if (known != files_.end()) return known->second;
    // A failed address stays refused until clear(), so a page asking again does not start the same
    // download over and over.
    if (running_.count(address) || failed_.count(address) || !isWebAddress(address)) return std::nullopt;
    download(address, [this, address](const std::optional<std::string>& path) {
        if (!path) {
            failed_.insert(address);
            return;
        }
        if (arrived_) arrived_();
    });
    return std::nullopt;
}

}  // namespace trovex
