#include "core/online/CBSearchResultImage.h"

#include "core/online/CBImageSearch.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/Value.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

const platform::ClassInfo& CBSearchResultImage::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBSearchResultImage", &CBSearchResult::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBSearchResultImage>();
            c.property("thumbURL", &CBSearchResultImage::thumbURL, &CBSearchResultImage::setThumbURL);
            c.property("thumbFile", &CBSearchResultImage::thumbFile, &CBSearchResultImage::setThumbFile);
            c.property("fullURL", &CBSearchResultImage::fullURL, &CBSearchResultImage::setFullURL);
            c.property("fullFile", &CBSearchResultImage::fullFile, &CBSearchResultImage::setFullFile);
            c.property("width", &CBSearchResultImage::width, &CBSearchResultImage::setWidth);
            c.property("height", &CBSearchResultImage::height, &CBSearchResultImage::setHeight);
        });
    return info;
}

std::vector<CBSearchResultImage::ImagePtr> CBSearchResultImage::imagesFromXML(std::string_view xml) {
    std::vector<ImagePtr> out;
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    if (!parsed) {
        CBDebugger::addDebug("Error parsing XML: " + parsed.error);
        return out;
    }
    auto last = [](const platform::xml::XmlNode& node, const char* path) -> std::optional<std::string> {
        std::vector<platform::xml::XmlNode> found = node.xpath(path);
        if (found.empty()) return std::nullopt;
        return found.back().text();
    };
    const std::vector<platform::xml::XmlNode> nodes = parsed.document->root().xpath("images/image");
    // A search asks for so many; a reply naming more would start a download for each in the windows.
    constexpr size_t kKept = CBImageSearch::kMaxResults;
    if (nodes.size() > kKept)
        CB_DEBUG("The image reply names " + std::to_string(nodes.size()) + " images; only the first " +
                 std::to_string(kKept) + " asked for are kept");
    for (const platform::xml::XmlNode& node : nodes) {
        if (out.size() == kKept) break;
        auto image = std::make_shared<CBSearchResultImage>();
        if (auto v = last(node, "description")) image->setDescription(*v);
        if (auto v = last(node, "thumb")) image->setThumbURL(*v);
        if (auto v = last(node, "url")) image->setFullURL(*v);
        // Text that is no number counts as 0.
        if (auto v = last(node, "width")) image->setWidth(platform::Value(*v).integerValue());
        if (auto v = last(node, "height")) image->setHeight(platform::Value(*v).integerValue());
        out.push_back(std::move(image));
    }
    return out;
}

}  // namespace trovex
