#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchResult.h"
#include "core/model/CBString.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;
using platform::xml::XmlNode;
namespace fs = std::filesystem;

namespace {

// The on-line layer's query type for the time between loading a result's details and storing its images.
constexpr CBQueryType kResultLoadedQueryType = CBQueryType{54};

// One image a result can carry: where its address lies below an item node, the file the result downloaded,
// the kind each is stored under, and the attribute and result keys of a downloaded file.
struct ImageSource {
    std::optional<std::string> (CBSearchResult::*relativeXPath)() const;
    int kindFromNode;
    const char* attribute;
    const char* localKey;
    int kindFromFile;
};

const ImageSource kFrontCover{&CBSearchResult::relativeFrontCoverXPath, 1, "FrontCover", "localFrontCover", 1};
const ImageSource kImageSources[] = {
    kFrontCover,
    {&CBSearchResult::relativeBackCoverXPath, 2, "BackCover", "localBackCover", 2},
    {&CBSearchResult::relativePreviewArtXPath, 3, "PreviewArt", "localPreviewArt", 3},
    {&CBSearchResult::relativeMoviePosterXPath, 4, "MoviePoster", "localMoviePoster", 4},
    {&CBSearchResult::relativeBackdropXPath, 5, "Backdrop", "localBackdrop", 5},
};
// The series backdrop becomes the item's own backdrop when it comes as an address, and the series' backdrop
// (kind 8) when it comes as a file.
const ImageSource kSeriesBackdrop{&CBSearchResult::relativeSeriesBackdropXPath, 5, "Backdrop", "localSeriesBackdrop",
                                  8};

// The path of the file the result downloaded under that key; nullopt for no file and for an unknown key.
std::optional<std::string> localFile(const CBSearchResult& result, std::string_view key) {
    std::optional<std::string> path;
    if (key == "localFrontCover")
        path = result.localFrontCover();
    else if (key == "localBackCover")
        path = result.localBackCover();
    else if (key == "localPreviewArt")
        path = result.localPreviewArt();
    else if (key == "localMoviePoster")
        path = result.localMoviePoster();
    else if (key == "localBackdrop")
        path = result.localBackdrop();
    else if (key == "localSeriesBackdrop")
        path = result.localSeriesBackdrop();
    if (path && path->empty()) return std::nullopt;
    return path;
}

// The result's downloaded files are temporary: once used they go. Only a plain file is removed.
void removeDownloadedFile(const std::string& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
}

// Whether the item's entity keeps an image under that attribute (the base has only the two covers).
bool hasImageAttribute(const CBCollectible& item, const char* attribute) {
    return item.entity().attribute(attribute) != nullptr;
}

bool isEmptyText(const Value& value) { return value.isNull() || (value.isString() && value.string().empty()); }

// An item added from the on-line database keeps the backdrop its series already has.
bool keepsSeriesBackdrop(const CBCollectible& item, CBQueryType queryType) {
    if (queryType != CBQueryType::Add || !item.entity().hasRelationship("Series")) return false;
    return !isEmptyText(item.valueForKeyPath("Series.Backdrop"));
}

// The bytes at a web address, fetched on the calling thread; nullopt for other schemes and failed fetches.
std::optional<std::vector<uint8_t>> download(const std::string& url) {
    if (!CBImageFiles::isWebAddress(url)) {
        CB_DEBUG("Not downloading a cover from a non-web address: " + url);
        return std::nullopt;
    }
    std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared();
    if (!downloader) return std::nullopt;
    std::optional<std::vector<uint8_t>> data = downloader->fetch(url, kCoverDownloadTimeout);
    if (!data || data->empty()) return std::nullopt;
    return data;
}

CBString::WordList capitalizationExceptions() {
    CBString::WordList words;
    Value list = platform::UserDefaults::standard().arrayForKey("kPreferencesCapitalizationExceptions");
    if (list.isArray()) {
        for (const Value& word : list.array()) {
            if (word.isString()) words.push_back(word.string());
        }
    }
    return words;
}

// Stores the images whose addresses lie at the result's relative XPaths below the item node, each downloaded
// now. An address that does not download, or data that is no image, leaves that image as it was.
void storeImagesFromNode(CBCollectible& item, CBSearchResult& result, const XmlNode& itemNode,
                         const CBModelEnvironment::ImageStorage& storage) {
    auto store = [&](const ImageSource& source) {
        std::optional<std::string> path = (result.*source.relativeXPath)();
        if (!path || path->empty() || !hasImageAttribute(item, source.attribute)) return;
        if (&source == &kSeriesBackdrop && keepsSeriesBackdrop(item, result.queryType())) return;
        XmlNode node = itemNode.firstXPath(*path);
        std::string address = node ? node.text() : std::string();
        if (address.empty()) return;
        std::optional<std::vector<uint8_t>> data = download(address);
        if (!data) {
            result.noteImageNotStored(item.title(), source.kindFromFile, "It could not be downloaded.");
            return;
        }
        std::string error;
        if (!item.saveCoverData(*data, storage.directory, source.kindFromNode, storage.internal, &error)) {
            CB_DEBUG("The on-line image was not stored: " + error);
            result.noteImageNotStored(item.title(), source.kindFromFile, error);
        }
    };
    for (const ImageSource& source : kImageSources) {
        store(source);
        if (&source == &kImageSources[0] && result.newFrontCoverWasSet()) item.autoSetSyncFrontCover(true);
    }
    store(kSeriesBackdrop);
}

// Stores the image files the result downloaded, removing each once used.
void storeDownloadedImages(CBCollectible& item, CBSearchResult& result,
                           const CBModelEnvironment::ImageStorage& storage) {
    for (const ImageSource& source : kImageSources) {
        if (localFile(result, source.localKey)) {
            item.saveCoverDatatoDirectory(storage.directory, source.kindFromFile, storage.internal, result,
                                          source.attribute, source.localKey);
        }
        if (&source == &kImageSources[0] && result.newFrontCoverWasSet()) item.autoSetSyncFrontCover(true);
    }
    std::optional<std::string> file = localFile(result, kSeriesBackdrop.localKey);
    if (!file) return;
    if (!keepsSeriesBackdrop(item, result.queryType())) {
        std::optional<std::vector<uint8_t>> data = CBImageFiles::readFile(*file);
        std::string error;
        if (data &&
            !item.saveCoverData(*data, storage.directory, kSeriesBackdrop.kindFromFile, storage.internal, &error)) {
            CB_DEBUG("The series backdrop was not stored: " + error);
            result.noteImageNotStored(item.title(), kSeriesBackdrop.kindFromFile, error);
        }
    }
    removeDownloadedFile(*file);
}

// Without an image folder nothing is stored: every image the result names is noted with the reason, and the
// files it downloaded go.
void noteImagesWithoutStorage(CBCollectible& item, CBSearchResult& result, const XmlNode& itemNode,
                              const std::string& reason) {
    CB_DEBUG("The on-line images were not stored: " + reason);
    auto note = [&](const ImageSource& source) {
        if (!hasImageAttribute(item, source.attribute)) return;
        if (&source == &kSeriesBackdrop && keepsSeriesBackdrop(item, result.queryType())) return;
        if (itemNode) {
            std::optional<std::string> path = (result.*source.relativeXPath)();
            XmlNode node = path && !path->empty() ? itemNode.firstXPath(*path) : XmlNode{};
            if (!node || node.text().empty()) return;
            result.noteImageNotStored(item.title(), source.kindFromFile, reason);
        } else if (std::optional<std::string> file = localFile(result, source.localKey)) {
            result.noteImageNotStored(item.title(), source.kindFromFile, reason);
            removeDownloadedFile(*file);
        }
    };
    for (const ImageSource& source : kImageSources) note(source);
    note(kSeriesBackdrop);
}

}  // namespace

bool CBCollectible::loadWithSearchResult(CBSearchResult& result, const XmlNode& rootItemNode,
                                         bool overrideExistingValues) {
    setDidUpdateCover(false);
    const bool previousOverride = shouldOverrideExistingValues();
    setShouldOverrideExistingValues(overrideExistingValues);
    const bool wasUntitled = isUntitled();
    const CBQueryType previousQueryType = CBModelEnvironment::currentQueryType();
    const CBQueryType queryType = result.queryType();
    // The delegate records the type for the on-line layer; the item's own steps read the load's type.
    CBModelEnvironment::setCurrentQueryType(queryType);
    LoadScope load(*this, queryType);

    bool loaded = false;
    if (result.collectibleHandlesResultXML()) {
        loaded = processOriginalXML(result.detailXML().value_or(std::string()), queryType);
    } else {
        loaded = rootItemNode ? loadFromXMLRootItemNode(rootItemNode, queryType)
                              : loadFromXML(result.detailXML(), queryType);
        CBModelEnvironment::setCurrentQueryType(kResultLoadedQueryType);
        if (loaded) {
            CBModelEnvironment::setCurrentQueryType(queryType);
            std::string reason;
            if (std::optional<CBModelEnvironment::ImageStorage> storage = CBModelEnvironment::imageStorage(&reason)) {
                if (rootItemNode)
                    storeImagesFromNode(*this, result, rootItemNode, *storage);
                else
                    storeDownloadedImages(*this, result, *storage);
            } else {
                if (reason.empty()) reason = "There is no image folder to store them in.";
                noteImagesWithoutStorage(*this, result, rootItemNode, reason);
            }
        }
    }
    // The load's type ends with it, so that it never reaches the loads that follow.
    CBModelEnvironment::setCurrentQueryType(previousQueryType);
    setShouldOverrideExistingValues(previousOverride);

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (wasUntitled && defaults.boolForKey("kPreferencesAutoCapAdding")) {
        std::string capitalized = CBString::makeCapitalizedTitleWithMethod(
            title(), defaults.integerForKey("kPreferencesCapitalizationMethod"), capitalizationExceptions());
        // A method the program does not know gives no text: the title is kept rather than lost.
        if (!capitalized.empty()) setTitle(capitalized);
    }
    if (!title().empty() && titleSort().empty()) setTitleSort(theSortTitle());
    return loaded;
}

void CBCollectible::saveCoverDatatoDirectory(const std::string& directory, int tag, bool isInternalStorage,
                                             CBSearchResult& result, std::string_view coverKey,
                                             std::string_view localCoverKey) {
    auto* target = dynamic_cast<CBCollectible*>(getSearchItem(&result));
    if (!target) return;
    std::optional<std::string> path = localFile(result, localCoverKey);
    if (!path) return;
    if (std::optional<std::vector<uint8_t>> data = CBImageFiles::readFile(*path)) {
        std::string error;
        if (target->saveCoverData(*data, directory, tag, isInternalStorage, &error)) {
            if (!isEmptyText(target->valueForKey(coverKey))) setDidUpdateCover(true);
        } else {
            CB_DEBUG("The downloaded image was not stored: " + error);
            result.noteImageNotStored(target->title(), tag, error);
        }
    } else {
        result.noteImageNotStored(target->title(), tag, "The downloaded file could not be read.");
    }
    removeDownloadedFile(*path);
}

}  // namespace trovex
