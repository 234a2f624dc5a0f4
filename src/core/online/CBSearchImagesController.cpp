/*
 * Drives the image search window: turns a list of keywords into search text and check boxes, sends
 * the edited text back as keywords, and hands over the chosen picture. keywords_ is the window's
 * own list, while currentSearch_ holds separate keyword objects that generateKeywords rebuilds
 * from searchText_. windowDidLoad comes first, search starts or stops a run, and searchDidFinish
 * fills currentResults_ and currentImage_, which selectImage may change and useImage consumes.
 * view_ may be null, so calls to it are guarded.
 */
#include "core/online/CBSearchImagesController.h"

#include <cmath>
#include <cstdio>

#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/image/ImageCodec.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace {

std::string lowerTrimmed(std::string_view text) {
    return platform::Text::toLower(platform::Text::trimWhitespaceAndNewlines(text));
}

// Every occurrence of " word " in text becomes a single space.
void removeSpacedWord(std::string& text, const std::string& word) {
    const std::string spaced = " " + word + " ";
    // The position is not advanced after a replacement, so the space left behind can open the next
    // match: " a a " becomes " a " and then " ". Each pass shortens the text, so the loop ends.
    size_t at = 0;
    while ((at = text.find(spaced, at)) != std::string::npos) text.replace(at, spaced.size(), " ");
}

// Callers dereference type and value only after this test. A blank value still passes, so they
// check for that themselves.
bool usableKeyword(const std::shared_ptr<CBImageKeyword>& k) { return k && k->keywordType() && k->keywordValue(); }

// The message of an error reply of the image service: its own text, else the code's.
void showImageServiceError(std::string_view reply) {
    CBAlert alert;
    alert.message = CBSearch::popupTitleForCoreErrorCode(101);
    std::string text;
    if (platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(reply)) {
        std::vector<platform::xml::XmlNode> messages = parsed.document->root().xpath("error/message");
        // With several messages the last one counts; a reply that does not parse leaves the text
        // empty and falls back to the code's message.
        if (!messages.empty()) text = messages.back().text();
    }
    alert.informativeText = text.empty() ? CBSearch::messageForCoreErrorCode(101).value_or("") : text;
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace

CBSearchImagesController::CBSearchImagesController() : currentSearch_(CBImageSearch::newSearch()) {}

CBSearchImagesController::~CBSearchImagesController() {
    if (currentSearch_ && currentSearch_->isSearching()) currentSearch_->cancelSearching();
}

void CBSearchImagesController::windowDidLoad(bool autoStart) {
    if (keywords_.empty()) return;
    // The search gets its own keyword objects, so changes made to them cannot reach the window's
    // list.
    CBImageKeywords copy;
    for (const auto& keyword : keywords_) {
        if (!keyword) continue;
        auto k = std::make_shared<CBImageKeyword>();
        k->setKeywordType(keyword->keywordType());
        k->setKeywordValue(keyword->keywordValue());
        k->setDefaultChecked(keyword->defaultChecked());
        copy.push_back(std::move(k));
    }
    currentSearch_->setKeywords(std::move(copy));
    // Must precede generateKeywords, which keeps only the keywords it finds in searchText_.
    setSearchString();
    generateKeywords();
    setSearchString();
    generateCheckBoxes();
    if (autoStart) search();
}

void CBSearchImagesController::setSearchString() {
    std::string text;
    for (const auto& keyword : keywords_) {
        // Goes by the default check, not checkStates_, so calling this again discards what was
        // typed or clicked. Each value is followed by a space, as in "alien 1979 ".
        if (!usableKeyword(keyword) || !keyword->defaultChecked()) continue;
        const std::string value = lowerTrimmed(*keyword->keywordValue());
        if (!value.empty()) text += value + " ";
    }
    searchText_ = text;
}

void CBSearchImagesController::generateKeywords() {
    if (keywords_.empty()) {
        currentSearch_->setKeywords({});
        return;
    }
    // The padding lets the first and last words match as spaced words too. With a title keyword
    // "alien" and the text "alien 1979", the title keeps its type and is cut from the rest, and
    // "1979" is left to become a "string" keyword below.
    std::string rest = " " + lowerTrimmed(searchText_) + " ";
    CBImageKeywords derived;
    for (const auto& keyword : currentSearch_->keywords()) {
        if (!usableKeyword(keyword)) continue;
        const std::string v = lowerTrimmed(*keyword->keywordValue());
        // A blank value is in every text; it is no word to send.
        if (v.empty() || rest.find(v) == std::string::npos) continue;
        auto k = std::make_shared<CBImageKeyword>();
        k->setKeywordType(keyword->keywordType());
        k->setKeywordValue(v);
        derived.push_back(std::move(k));
        removeSpacedWord(rest, v);
    }
    const std::string words = lowerTrimmed(rest);
    size_t start = 0;
    while (start <= words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        // Doubled spaces give an empty piece, which is skipped. For the last word end is
        // words.size(), so start passes the size and the loop stops.
        if (end > start) {
            auto k = std::make_shared<CBImageKeyword>();
            k->setKeywordType(std::string("string"));
            k->setKeywordValue(words.substr(start, end - start));
            derived.push_back(std::move(k));
        }
        start = end + 1;
    }
    currentSearch_->setKeywords(std::move(derived));
}

void CBSearchImagesController::generateCheckBoxes() {
    // A keyword whose value is blank (a movie without a barcode) would be a check box without a label.
    std::erase_if(keywords_,
                  [](const auto& k) { return !usableKeyword(k) || lowerTrimmed(*k->keywordValue()).empty(); });
    // A check box's tag indexes both lists, so the states are rebuilt once the blank keywords are
    // gone.
    checkStates_.clear();
    for (const auto& keyword : keywords_) checkStates_.push_back(keyword->defaultChecked());
}

// Fills rows of three from the top, with y growing upwards; the last box takes the width left
// over. Five boxes in a width of 300 give 3 columns of 100 and 2 rows: box 0 lies at x 2, y 12,
// and box 4 at x 102, y -8, with width 300 - 102 - 2 = 196.
CBKeywordBoxLayout CBSearchImagesController::checkBoxLayout(int64_t count, double boxWidth) {
    CBKeywordBoxLayout layout;
    if (count < 1) return layout;
    layout.columns = count < 4 ? count : 3;
    const double columnWidth = std::ceil(boxWidth / static_cast<double>(layout.columns));
    layout.rows = (count + 2) / 3;
    layout.heightGrowth = 35.0 * static_cast<double>(layout.rows);
    for (int64_t i = 0; i < count; ++i) {
        CBRect box;
        box.x = static_cast<double>(i % 3) * columnWidth + 2;
        box.y = static_cast<double>(layout.rows - 1 - i / 3) * 20 - 8;
        box.width = i == count - 1 ? boxWidth - box.x - 2 : columnWidth;
        box.height = 30;
        layout.boxes.push_back(box);
    }
    return layout;
}

void CBSearchImagesController::checkClicked(int64_t tag, bool checked) {
    CB_DEBUG("Checkbox with tag " + std::to_string(tag) + " " + std::to_string(checked ? 1 : 0));
    if (checkStates_.empty() || tag < 0 || tag >= static_cast<int64_t>(keywords_.size()) ||
        tag >= static_cast<int64_t>(checkStates_.size()))
        return;
    checkStates_[static_cast<size_t>(tag)] = checked;
    const std::string v = lowerTrimmed(keywords_[static_cast<size_t>(tag)]->keywordValue().value_or(""));
    if (v.empty()) return;
    std::string t = platform::Text::toLower(searchText_);
    if (checked) {
        if (t.find(" " + v + " ") == std::string::npos) {
            size_t p = 0;
            for (int64_t i = tag - 1; i >= 0; --i) {
                if (checkStates_[static_cast<size_t>(i)]) continue;
                const std::string& earlier = keywords_[static_cast<size_t>(i)]->keywordValue().value_or("");
                size_t found = earlier.empty() ? std::string::npos : searchText_.find(earlier);
                p = found == std::string::npos ? 0 : found;
                break;
            }
            t.insert(std::min(p, t.size()), " " + v + " ");
        }
    } else if (t.find(v) != std::string::npos) {
        // Padded so that a word at either end of the text is removed as well; the trim below takes
        // the padding off again.
        t = " " + t + " ";
        removeSpacedWord(t, v);
    }
    searchText_ = lowerTrimmed(t);
}

void CBSearchImagesController::search() {
    // While a search runs the same button stops it. The flag and title stay as they are here;
    // searchDidFinish resets them.
    if (isSearching_) {
        currentSearch_->cancelSearching();
        return;
    }
    searchButtonTitle_ = "Stop Search";
    generateKeywords();
    if (!imageParams_.empty()) currentSearch_->setImageParams(imageParams_);
    // shared_from_this needs the controller to be owned by a shared_ptr already, so no search can
    // start from its constructor. The search holds its delegate weakly.
    currentSearch_->setDelegate(shared_from_this());
    currentSearch_->startSearching();
    // Setting this after the start is sound because delegate calls arrive in a later turn of the
    // main queue, so searchDidFinish cannot run before it.
    isSearching_ = true;
    if (view_) view_->searchStateChanged();
}

void CBSearchImagesController::searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) {
    if (view_) view_->searchStateChanged();
}

void CBSearchImagesController::searchDidUpdate(double progress) {
    sizeProgress_ = progress;
    if (view_) view_->searchStateChanged();
}

void CBSearchImagesController::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (search != currentSearch_) return;
    // Reset for every return code, so the button works again after a failure or a cancel. Only a
    // decoded reply replaces the results; otherwise the earlier ones stay.
    isSearching_ = false;
    searchButtonTitle_ = "Search";
    if (returnCode == kSearchDecoded) {
        const std::string reply = currentSearch_->resultXML().value_or("");
        if (CBImageSearch::isCoreV2ErrorResponse(reply)) {
            // The service's message first, then the window goes without a file.
            showImageServiceError(reply);
            if (view_) view_->closeWindow();
            return;
        }
        currentResults_ = CBSearchResultImage::imagesFromXML(reply);
        bottomLabel_ = currentResults_.empty() ? "No images found" : "";
        currentImage_ = currentResults_.empty() ? nullptr : currentResults_.front();
        if (view_) view_->reloadBrowser();
    }
    if (view_) view_->searchStateChanged();
}

void CBSearchImagesController::selectImage(int64_t index) {
    // An index out of range leaves the earlier choice in place.
    if (index < 0 || index >= static_cast<int64_t>(currentResults_.size())) return;
    currentImage_ = currentResults_[static_cast<size_t>(index)];
}

// Flips the selection between a bottom-left and a top-left origin. In an image 600 high, a
// selection at y 50 with height 200 gets y 600 - 200 - 50 = 350.
CBRect CBSearchImagesController::cropRectFor(const CBRect& selection, double imageHeight) {
    return CBRect{selection.x, imageHeight - selection.height - selection.y, selection.width, selection.height};
}

bool CBSearchImagesController::cropImage(const CBRect& selection, double imageHeight) {
    CB_DEBUG("selrect: " + platform::fixedText(selection.width, 6) + " " + platform::fixedText(selection.height, 6));
    // An empty selection leaves the former cropRect_ untouched.
    if (selection.width <= 0 || selection.height <= 0) return false;
    cropRect_ = cropRectFor(selection, imageHeight);
    return true;
}

// Gives left, top, right and bottom rather than a size: x 10, y 350, width 300, height 200 becomes
// "10 350 310 550". Each edge is rounded after the addition, with halves going away from zero.
std::string CBSearchImagesController::cropArea(const CBRect& r) {
    auto rounded = [](double v) { return std::to_string(static_cast<int64_t>(std::llround(v))); };
    return rounded(r.x) + " " + rounded(r.y) + " " + rounded(r.x + r.width) + " " + rounded(r.y + r.height);
}

void CBSearchImagesController::useImage(const platform::Image* shownImage) {
    // Without a picture or its URL the window closes and filePath_ is not set.
    if (!currentImage_ || currentImage_->fullURL().empty()) {
        if (view_) view_->closeWindow();
        return;
    }
    sizeProgress_ = 0;
    if (view_) view_->beginProgressSheet();
    if (shownImage && !shownImage->isEmpty()) {
        const std::string path = platform::Paths::temporaryFilePath() + ".jpg";
        currentImage_->setFullFile(path);
        if (std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(*shownImage, kJPEGCompressionFactor)) {
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                const bool written = std::fwrite(jpeg->data(), 1, jpeg->size(), file) == jpeg->size();
                // fclose stands first so that the file is closed even after a short write. It also
                // flushes buffered bytes and can fail doing so; filePath_ is therefore set only
                // when both steps succeed, and a partial file is deleted.
                if (std::fclose(file) == 0 && written)
                    filePath_ = path;
                else
                    std::remove(path.c_str());
            }
        }
    }
    if (!notificationParams_.empty()) {
        // Works on a copy, so the image URL and crop area do not pile up in notificationParams_
        // when this runs again.
        CBImageParams list = notificationParams_;
        list.push_back(CBImageParam::make(std::string("imageurl"), currentImage_->fullURL()));
        list.push_back(CBImageParam::make(std::string("croparea"), cropArea(cropRect_)));
        if (doNotifyServer_) {
            currentSearch_->setNotificationParams(std::move(list));
            currentSearch_->notifyServer();
        }
    }
    if (view_) {
        view_->endProgressSheet();
        view_->closeWindow();
    }
}

}  // namespace trovex
