/*
 * Splits stored file paths, tells whether an object can take a new one, and repoints or moves the
 * linked file. updatePath writes the proposed path into the object without looking at the file,
 * while moveFileTo copies the file first, then stores the new path and removes the source last.
 * Both go through settableAttribute, which derives the attribute from the setter's name, and
 * neither changes the link's own folder and name fields. match scores files found on disk against
 * the link, ignoring letter case.
 */
#include "core/media/CBFileLink.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/document/CBDocument.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBPerson.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBFileCopy.h"
#include "core/support/CBResources.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/WholeFile.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {

constexpr CBFileLink::LookupImageKind kLookupImageKinds[] = {
    {CBFileLink::kLookupItemImage, "Image", "setImage:", "Lookup Item Icon Image"},
    {CBFileLink::kLookupItemTemplateImage, "TemplateImage", "setTemplateImage:", "Lookup Item Template Image"},
    {CBFileLink::kLookupItemBackdrop, "Backdrop", "setBackdrop:", "Lookup Item Backdrop"},
};

bool isLookupOrPerson(const platform::ManagedObjectPtr& item) {
    return dynamic_cast<const CBLookupItem*>(item.get()) || dynamic_cast<const CBPerson*>(item.get());
}

std::string lower(std::string_view text) { return platform::Text::toLower(text); }

// Whether the two files hold the same bytes; nullopt, with the reason, when either cannot be read to its end.
std::optional<bool> sameBytes(const fs::path& a, const fs::path& b, std::string* error) {
    std::error_code ec;
    // Different sizes settle the answer without reading the contents.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    return platform::filesHoldSameBytes(a.string(), b.string(), error);
}

// Copies source into folder under its own name, or under "<stem>-2<ext>", "<stem>-3<ext>", … when a different
// file has that name; a file with the same bytes counts as the copy. The name used, nullopt on failure.
std::optional<std::string> copyWithoutReplacing(const fs::path& source, const fs::path& folder, std::string* error) {
    const std::string name = source.filename().string();
    const std::string stem = source.stem().string();
    const std::string extension = source.extension().string();
    // For cover.jpg the names tried are cover.jpg, cover-2.jpg, cover-3.jpg and so on up to
    // cover-999.jpg, after which the copy is given up.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string candidate = attempt == 1 ? name : stem + "-" + std::to_string(attempt) + extension;
        fs::path destination = folder / candidate;
        std::error_code ec;
        if (fs::exists(destination, ec)) {
            // Another spelling of the folder (a link, "/./", "//") reaches the source itself: it is no copy.
            if (fs::equivalent(source, destination, ec)) {
                if (error) *error = "The file is in that folder already.";
                return std::nullopt;
            }
            // A file that does not read is no copy of the source, nor something to copy beside blindly.
            std::string unread;
            const std::optional<bool> same = sameBytes(source, destination, &unread);
            if (!same) {
                if (error) *error = "A file could not be read: " + unread;
                return std::nullopt;
            }
            // An equal file already there is reused under its name, so repeating a move does not
            // pile up copies; a different one sends the loop to the next number.
            if (*same) return candidate;
            continue;
        }
        // A copy that fails part-way (a full disk) leaves no cut picture behind, so a later run finds the name
        // free again.
        ec = CBFileCopy::copyToNewFile(source.string(), destination.string());
        if (!ec) return candidate;
        // The name was taken although the check above did not see it, so the next number is tried
        // instead of failing.
        if (ec == std::errc::file_exists) continue;
        CB_DEBUG(std::to_string(ec.value()) + ": " + ec.message());
        if (error) *error = ec.message();
        return std::nullopt;
    }
    if (error) *error = "No free file name in " + folder.string();
    return std::nullopt;
}

}  // namespace

std::span<const CBFileLink::LookupImageKind> CBFileLink::lookupImageKinds() { return kLookupImageKinds; }

// An attribute of the object's own entity is enough, and the setter is then not looked at.
// Otherwise the object must answer both the setter and the getter named by attribute, and an empty
// setter means no.
bool CBFileLink::takesPath(const platform::ManagedObject& object, std::string_view attribute, std::string_view setter) {
    if (object.entity().hasAttribute(attribute)) return true;
    return !setter.empty() && object.respondsToSelector(setter) && object.respondsToSelector(attribute);
}

bool CBFileLink::isProgramResourceFolder(const std::string& folder) {
    // The character after the base must be a slash: with the base "/app/res", "/app/res/icons" is
    // inside but "/app/res2" is not.
    auto inside = [](const std::string& path, const std::string& base) {
        return path == base ||
               (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/');
    };
    const std::string resources = withoutTrailingSlash(CBResources::resourcesFolder());
    if (inside(withoutTrailingSlash(folder), resources)) return true;
    // Reached by another spelling (a link, "/./").
    std::error_code ec;
    const std::string real = fs::weakly_canonical(folder, ec).string();
    const std::string realResources = fs::weakly_canonical(resources, ec).string();
    return !ec && inside(withoutTrailingSlash(real), withoutTrailingSlash(realResources));
}

std::string CBFileLink::withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<CBFileLink::StoredPath> CBFileLink::readStoredPath(std::string_view stored,
                                                                 const std::string& internalImageFolder) {
    if (stored.empty()) return std::nullopt;
    std::string path = platform::Paths::expandTilde(stored);
    // The split is at the last slash: "/covers/a.jpg" gives "/covers" and "a.jpg", "/a.jpg" gives
    // "/" and "a.jpg", and "a.jpg" alone gets the internal image folder. A relative path with a
    // slash keeps its relative folder.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return StoredPath{internalImageFolder, path};
    return StoredPath{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Pick-list values and persons answer with their DisplayName and need no registry record. Other
// items are titled through the title key path registered for keyPath, and a missing record or path
// gives an empty title.
std::string CBFileLink::itemTitle(const CBRegistries& registries) const {
    if (!item) return "";
    if (isLookupOrPerson(item)) return item->valueForKey("DisplayName").stringValue();
    if (keyPath.empty()) return "";
    CBUpdateFilesMetadata record = registries.updateFilesMetadataForKey(keyPath);
    if (CBUpdateFilesMetadataIsNull(record) || !record.titleKeyPath) return "";
    return item->valueForKeyPath(*record.titleKeyPath).stringValue();
}

// The built-in image kinds are tried first for pick-list values and persons; a key path not among
// them falls through to the registry like that of other items.
std::string CBFileLink::typeString(const CBRegistries& registries) const {
    if (!item) return "";
    if (isLookupOrPerson(item))
        for (const LookupImageKind& kind : lookupImageKinds())
            if (keyPath == kind.keyPath) return kind.typeText;
    if (keyPath.empty()) return "";
    CBUpdateFilesMetadata record = registries.updateFilesMetadataForKey(keyPath);
    if (CBUpdateFilesMetadataIsNull(record)) return "";
    return record.kindTitle.value_or("");
}

std::string CBFileLink::settableAttribute() const {
    // At least five characters are needed, the length of "setX:", so a bare "set:" cannot yield an
    // empty attribute. "setFrontCover:" gives "FrontCover", with its capital kept.
    if (!item || setSelector.size() < 5 || setSelector.compare(0, 3, "set") != 0) return "";
    std::string attribute = setSelector.substr(3);
    if (!attribute.empty() && attribute.back() == ':') attribute.pop_back();
    return takesPath(*item, attribute, setSelector) ? attribute : "";
}

std::string CBFileLink::proposedPath() const {
    if (theNewFolder.empty()) return "";
    const std::string folder = withoutTrailingSlash(theNewFolder);
    // The root folder is written as an empty string here, so "/" and "a.jpg" join to "/a.jpg" and
    // not "//a.jpg".
    return (folder == "/" ? "" : folder) + "/" + currentFileName;
}

bool CBFileLink::proposesCurrentPath() const {
    const std::string folder = withoutTrailingSlash(currentFolder);
    return !theNewFolder.empty() && proposedPath() == (folder == "/" ? "" : folder) + "/" + currentFileName;
}

bool CBFileLink::updatePath() {
    std::string attribute = settableAttribute();
    if (attribute.empty() || theNewFolder.empty() || proposesCurrentPath()) return false;
    item->setValueForKey(platform::Value(proposedPath()), attribute);
    return true;
}

// The object is written only after the copy has succeeded, so every earlier return leaves its
// stored path as it was. When the copy had to take another name, the name actually used is what is
// stored.
bool CBFileLink::moveFileTo(const std::string& targetFolder, bool deleteOriginal,
                            const std::string& internalImageFolder, std::string* error) {
    std::string attribute = settableAttribute();
    if (attribute.empty() || isProgramResourceFolder(currentFolder)) {
        CB_DEBUG("NOT copied: " + currentFolder);
        if (error) *error = attribute.empty() ? "The item takes no file path." : "Files of the program are not copied.";
        return false;
    }
    const std::string source = withoutTrailingSlash(currentFolder) + "/" + currentFileName;
    const bool internal =
        targetFolder.empty() || withoutTrailingSlash(targetFolder) == withoutTrailingSlash(internalImageFolder);
    const std::string target = platform::Paths::expandTilde(internal ? internalImageFolder : targetFolder);
    const std::string destination = withoutTrailingSlash(target) + "/" + currentFileName;
    CB_DEBUG("copied: [" + source + "] to [" + destination + "]");
    if (!CBDocument::createDirectory(target)) {
        CB_DEBUG("Failed to create image folder!");
        if (error) *error = "The folder " + target + " could not be created.";
        return false;
    }
    // Paths compare as the file system does: on Linux "Images" and "images" are two folders. Another spelling
    // of the same file is caught by the copy itself.
    if (source == destination) {
        if (error) *error = "The file is in that folder already.";
        return false;
    }
    std::optional<std::string> copied = copyWithoutReplacing(source, target, error);
    if (!copied) return false;
    // A target of "~/Pictures" stores "~/Pictures/a.jpg" with its "~" kept, and the internal
    // folder stores just "a.jpg", which readStoredPath puts back into that folder.
    item->setValueForKey(platform::Value(internal ? *copied : withoutTrailingSlash(targetFolder) + "/" + *copied),
                         attribute);
    if (deleteOriginal) {
        // Never the file the item now names.
        std::error_code ec;
        // An error while comparing the two keeps the source. A failed removal is not reported, as
        // the item already names the copy.
        if (!fs::equivalent(source, target + "/" + *copied, ec) && !ec) fs::remove(source, ec);
    }
    return true;
}

// With a current folder of "/a/b", the same file name in "/x/b" scores 3: 1 for the name, 1 for
// "b" and 1 for the level where "a" and "x" differ. In "/a/b" itself it scores 4, the root being a
// level of its own.
int64_t CBFileLink::match(std::string_view candidatePath) const {
    std::string candidate(candidatePath);
    size_t slash = candidate.rfind('/');
    std::string name = slash == std::string::npos ? candidate : candidate.substr(slash + 1);
    if (lower(name) != lower(currentFileName)) return 0;
    auto levels = [](const std::string& folder) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= folder.size()) {
            size_t end = folder.find('/', start);
            if (end == std::string::npos) end = folder.size();
            // Empty pieces are skipped, so "/a//b/" splits like "/a/b".
            if (end > start) parts.push_back(folder.substr(start, end - start));
            start = end + 1;
        }
        if (!folder.empty() && folder.front() == '/') parts.insert(parts.begin(), "/");
        return parts;
    };
    std::vector<std::string> mine = levels(currentFolder);
    // A bare candidate name has no levels and scores 1.
    std::vector<std::string> theirs = levels(slash == std::string::npos ? "" : candidate.substr(0, slash));
    int64_t score = 1;
    // Innermost first; the loop ends with the shorter path, so equal folders end at their root too.
    auto a = mine.rbegin();
    auto b = theirs.rbegin();
    for (; a != mine.rend() && b != theirs.rend(); ++a, ++b) {
        ++score;
        if (lower(*a) != lower(*b)) break;
    }
    return score;
}

}  // namespace trovex
