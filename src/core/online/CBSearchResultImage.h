#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBSearchResult.h"

namespace trovex {

// One picture the image service found: its thumbnail and full image addresses, caption and size, and the
// local files the windows give it.
class CBSearchResultImage : public CBSearchResult {
    TROVEX_CLASS_INFO
public:
    using ImagePtr = std::shared_ptr<CBSearchResultImage>;

    // The images of a reply ("images/image" under the root), in order, at most the CBImageSearch::kMaxResults a
    // search asks for (a log line tells of the rest); empty when there is none or the text is no XML ("Error
    // parsing XML: …" to the debug log).
    static std::vector<ImagePtr> imagesFromXML(std::string_view xml);

    const std::string& thumbURL() const { return thumbURL_; }
    void setThumbURL(std::string v) { thumbURL_ = std::move(v); }
    const std::string& thumbFile() const { return thumbFile_; }
    void setThumbFile(std::string v) { thumbFile_ = std::move(v); }
    const std::string& fullURL() const { return fullURL_; }
    void setFullURL(std::string v) { fullURL_ = std::move(v); }
    const std::string& fullFile() const { return fullFile_; }
    void setFullFile(std::string v) { fullFile_ = std::move(v); }
    // The caption, also the image's title in the browser.
    std::string description() const override { return description_; }
    void setDescription(std::string v) { description_ = std::move(v); }
    int64_t width() const { return width_; }
    void setWidth(int64_t v) { width_ = v; }
    int64_t height() const { return height_; }
    void setHeight(int64_t v) { height_ = v; }

    // ---- What the image browser asks ----
    // The thumbnail's address, else its local file.
    const std::string& imageUID() const { return thumbURL_.empty() ? thumbFile_ : thumbURL_; }
    // Whether imageRepresentation is a web address (else a local path).
    bool imageRepresentationIsURL() const { return !thumbURL_.empty(); }
    const std::string& imageRepresentation() const { return imageUID(); }
    const std::string& imageTitle() const { return description_; }

private:
    std::string thumbURL_;
    std::string thumbFile_;
    std::string fullURL_;
    std::string fullFile_;
    std::string description_;
    int64_t width_ = 0;
    int64_t height_ = 0;
};

}  // namespace trovex
