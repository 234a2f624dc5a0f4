/*
 * Finds elements in a parsed XML tree by a short path. One function moves a current element down
 * through the path's components; the other steps from a found element to its next namesake, so
 * repeated elements can be read in a loop until a null node. Neither keeps state between calls.
 */
#include "core/sync/KWOXPath.h"

#include <string>
#include <vector>

namespace trovex::KWOXPath {

namespace {

// The parts are views into text, so they must not outlive it. Empty parts are kept, and a text
// without the separator gives one part.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t cut = text.find(separator, start);
        parts.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return parts;
}

}  // namespace

platform::xml::XmlNode firstNodeForXPath(std::string_view path, platform::xml::XmlNode parentElement) {
    if (!parentElement) return {};
    platform::xml::XmlNode current = parentElement;
    for (std::string_view component : splitAt(path, '/')) {
        // A child missing at an earlier component ends the walk here; one missing at the last
        // leaves the loop as the null result.
        if (!current) return {};
        if (component.find('@') != std::string_view::npos) return current;
        size_t question = component.find('?');
        if (question == std::string_view::npos) {
            current = current.firstChildElement(component);
            continue;
        }
        std::vector<std::string_view> condition = splitAt(component.substr(component.rfind('?') + 1), '=');
        if (condition.size() < 2) continue;
        std::string_view name = component.substr(0, question);
        for (platform::xml::XmlNode candidate = current.firstChildElement(name); candidate;
             candidate = candidate.nextSiblingElement(name)) {
            if (candidate.attribute(condition[0]) == std::string(condition[1])) return candidate;
        }
    }
    return current;
}

platform::xml::XmlNode nextSameNamedSibling(platform::xml::XmlNode element) {
    if (!element) return {};
    return element.nextSiblingElement(element.name());
}

}  // namespace trovex::KWOXPath
