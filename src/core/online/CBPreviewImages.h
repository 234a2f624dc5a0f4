#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

namespace platform::net {
class HttpTask;
}

// The web images a preview page shows, downloaded (10 s each) into the preview working folder under a
// sanitised unique name, one file per address for the window's life. Main thread.
class CBPreviewImages {
public:
    CBPreviewImages();
    // Removes the files it downloaded.
    ~CBPreviewImages();
    CBPreviewImages(const CBPreviewImages&) = delete;
    CBPreviewImages& operator=(const CBPreviewImages&) = delete;

    // The local file of a web image that has arrived; otherwise nullopt, and a download starts (once per
    // address) whose end calls the arrival handler.
    std::optional<std::string> localFile(const std::string& address);
    // What a preview page's resource address resolves to: a web image through localFile, anything else only
    // inside the template's folder or the preview working folder.
    std::optional<std::string> pageResource(std::string_view address, const std::string& templateFolder);
    void setArrivalHandler(std::function<void()> handler) { arrived_ = std::move(handler); }
    // Downloads the image now (a click on it); done gets the file, or nullopt when it failed.
    void download(const std::string& address, std::function<void(std::optional<std::string>)> done);
    // Stops the downloads under way and removes the files.
    void clear();

private:
    std::map<std::string, std::string> files_;
    std::set<std::string> failed_;
    std::map<std::string, std::shared_ptr<platform::net::HttpTask>> running_;
    std::function<void()> arrived_;
    std::shared_ptr<bool> alive_;
};

}  // namespace trovex
