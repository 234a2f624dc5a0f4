/*
 * Drives a submission run as a chain of single steps. submitCollectibles resets the counters and
 * calls submitNext, which builds the current item's form body on the main thread and starts a
 * detached thread with copies of what it needs. That thread posts the record, uploads the covers
 * once an id came back, and queues itemSent on the main queue, which advances the count and calls
 * submitNext again. When the items run out or the run is cancelled, submissionFinished reports the
 * result and closeRun resets the state. The members are touched on the main thread alone, so they
 * need no lock.
 */
#include "core/online/CBSubmitController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBWebTraffic.h"
#include "core/online/CBReplyLimits.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/Value.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"
#include "platform/net/HttpClient.h"

namespace trovex {

namespace {

// Applies to the post of the record; uploadFile leaves the timeout of its requests at the default.
constexpr double kSubmitTimeoutSeconds = 180;

// Existence is tested by opening for reading, so a file that cannot be read counts as missing and
// its cover is skipped.
bool fileExists(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    FILE* file = std::fopen(path->c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

std::string lastPathComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name that cannot break out of its quoted header value, always ending in ".jpg" (the bytes are JPEG).
std::string safeUploadName(const std::string& path) {
    // For example "/covers/a;b.front.png" gives "a;b.front.png", loses its last extension, and
    // ends as "a_b.front.jpg". A bare ".png" leaves nothing and becomes "cover.jpg".
    std::string name = lastPathComponent(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    for (char& c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, pass
        // the test for below 0x20 and turn into underscores.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"' || c == '\\' || c == '/' || c == ';') c = '_';
    }
    if (name.empty()) name = "cover";
    return name + ".jpg";
}

// The cover upload of one file (synchronous, off the main thread); the reply only goes to the log.
void uploadFile(const std::string& path, const std::string& submissionID, bool isFront, const std::string& url) {
    std::optional<std::vector<uint8_t>> jpeg = CBSubmitController::uploadImageBytes(path);
    if (!jpeg) return;
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = CBSubmitController::multipartBody(submissionID, isFront, path, *jpeg);
    request.headers.emplace_back("Content-Type",
                                 "multipart/form-data; boundary=" + std::string(CBSubmitController::kBoundary));
    request.maxBodyBytes = CBReplyLimits::kServiceReplyBytes;
    // The transport writes Content-Length from the body.
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    CB_DEBUG("Upload response: " + std::string(result.body.begin(), result.body.end()));
}

}  // namespace

// What the worker hands back for one item.
struct CBSubmitController::Sent {
    // Stays empty when the request failed or the status was outside 200 to 299.
    std::string response;
    // Without a value no cover is uploaded and the item is missing from the final count.
    std::optional<std::string> submissionID;
};

// The view is optional: a run without one goes through the same steps unseen.
void CBSubmitController::changed() {
    if (view_) view_->progressChanged();
}

std::string CBSubmitController::submissionRecord(CBCollectible& item) {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    const std::string tag = delegate ? delegate->baseXMLTag() : std::string("movie");
    const CBApplication& application = CBApplication::shared();
    const std::string d = " ";
    // The header fields are separated by single blanks. Without a delegate, application version
    // 3.2 build 41 gives "120 3 2 41 M " ahead of the XML.
    std::string record = std::to_string(delegate ? delegate->submitProtocolVersionApp() : 120) + d +
                         std::to_string(application.majorNumber()) + d + std::to_string(application.minorNumber()) + d +
                         std::to_string(application.buildNumber()) + d + "M" + d;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<" + tag + "info><" + tag + "list>";
    item.submitXMLToString(xml);
    xml += "</" + tag + "list></" + tag + "info>";
    std::string spaced;
    spaced.reserve(xml.size() + 64);
    // Blanks separate the fields of the record, so one left inside the XML would split it into
    // several fields.
    for (size_t i = 0; i < xml.size(); ++i)
        spaced += (i > 0 && xml[i] == ' ') ? std::string("%20") : std::string(1, xml[i]);
    // The empty string is a field of its own, which puts two blanks in a row before "English".
    return record + spaced + d + "" + d + "English" + d;
}

std::optional<std::string> CBSubmitController::submissionIDFromReply(std::string_view reply) {
    const std::string id = platform::Text::trimWhitespaceAndNewlines(reply);
    // The comparison ignores case, so "ERROR" is refused as well.
    if (id.empty() || platform::Text::toLower(id) == "error") return std::nullopt;
    // Trimming has removed the outer white space, so what is found here lies inside the text:
    // "4711\n" yields "4711", while a sentence such as "Server too busy" is no id. Digits are not
    // required here; CBMovieSubmitController makes its own numeric check.
    if (id.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return id;
}

std::optional<std::vector<uint8_t>> CBSubmitController::uploadImageBytes(const std::string& path) {
    const std::string name = lastPathComponent(path);
    const bool supported = name.find(".jpg") != std::string::npos || name.find(".jpeg") != std::string::npos ||
                           name.find(".gif") != std::string::npos || name.find(".png") != std::string::npos;
    if (!supported) {
        CB_DEBUG("Unsupported image file: " + path);
        return std::nullopt;
    }
    // JPEG files are decoded and encoded again too, so the bytes sent always match the image/jpeg
    // type that multipartBody declares.
    std::optional<platform::Image> image = platform::decodeImageFile(path);
    if (!image) return std::nullopt;
    const double width = image->width();
    const double height = image->height();
    if (width > kMaxCoverSide || height > kMaxCoverSide) {
        // The larger ratio shrinks both sides, which keeps the proportions: 1500 x 1000 has the
        // ratios 2 and 1.33, so it becomes 750 x 500. Rounding down keeps the sides from exceeding
        // the limit.
        const double factor = std::max(width / kMaxCoverSide, height / kMaxCoverSide);
        const auto w = static_cast<float>(std::floor(width / factor));
        const auto h = static_cast<float>(std::floor(height / factor));
        if (std::optional<platform::Image> scaled = platform::Scaling::imageScaledToFitSize(*image, w, h))
            return platform::encodeJPEG(*scaled, kJPEGCompressionFactor);
    }
    // Reached by images within the limit, and by larger ones whose scaling gave no result; those
    // keep their full size.
    return platform::encodeJPEG(*image, kJPEGCompressionFactor);
}

std::vector<uint8_t> CBSubmitController::multipartBody(const std::string& submissionID, bool isFront,
                                                       const std::string& filePath, const std::vector<uint8_t>& jpeg) {
    const std::string b(kBoundary);
    const std::string crlf = "\r\n";
    // One text part: the boundary line, its header, an empty line that ends the headers, then the
    // value. The last line end belongs to the form's framing, not to the value.
    auto field = [&](const std::string& name, const std::string& value) {
        return "--" + b + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf + value + crlf;
    };
    std::string head = field("MAX_FILE_SIZE", "300000") + field("submissionid", submissionID) +
                       field("imagecount", isFront ? "0" : "1") + "--" + b + crlf +
                       "Content-Disposition: form-data; name=\"picturefile\"; filename=\"" + safeUploadName(filePath) +
                       "\"" + crlf + "Content-Type: image/jpeg" + crlf + crlf;
    // The leading line end separates the image bytes from the closing boundary, and the two dashes
    // after the boundary mark the end of the form.
    const std::string tail = crlf + "--" + b + "--" + crlf;
    std::vector<uint8_t> body(head.begin(), head.end());
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

void CBSubmitController::submitCollectibles() {
    if (collectibles_.empty()) return;
    running_ = true;
    cancelled_ = false;
    // The state is reset before changed() so that the view reads the new run's values, and
    // submitNext relies on the count starting at 0.
    progress_ = 0;
    progressMessage_ = "Start submitting";
    progressCount_ = 0;
    submissionIDs_.clear();
    changed();
    submitNext();
}

void CBSubmitController::submitNext() {
    // Cancelling takes effect here, between items. Cancelled during the second of three items, the
    // run still completes that item, then ends through the same alert and cleanup as a full run.
    if (progressCount_ >= static_cast<int64_t>(collectibles_.size()) || cancelled_) {
        submissionFinished();
        return;
    }
    const std::shared_ptr<CBCollectible>& item = collectibles_[static_cast<size_t>(progressCount_)];
    progressMessage_ = "Submitting: " + item->outlineTitle();
    // The share of items already finished: at the second of four items it is 1 / 4 * 100 = 25. It
    // stays below 100, as the last item is announced before it is sent.
    progress_ = static_cast<double>(progressCount_) / static_cast<double>(collectibles_.size()) * 100.0;
    changed();
    // What the worker needs is read here, on the main thread.
    std::string body = "q=" + platform::net::HttpClient::percentEncode(
                                  CBString::mangledSubmitString(submissionRecord(*item)).value_or(""));
    std::optional<std::string> front = item->frontCoverImageLocation();
    std::optional<std::string> back = item->backCoverImageLocation();
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    const std::string submitURL = delegate ? delegate->submitURL() : std::string();
    const std::string uploadURL = delegate ? delegate->uploadFileURL() : std::string();
    // The thread does not keep the controller alive. If the controller goes, the current item's
    // requests still complete, but itemSent is not called and no further item starts.
    std::weak_ptr<CBSubmitController> weak = weak_from_this();
    std::thread([weak, body = std::move(body), front, back, submitURL, uploadURL] {
        platform::net::HttpRequest request;
        request.method = "POST";
        request.url = submitURL;
        request.body.assign(body.begin(), body.end());
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.headers.emplace_back("Cache-Control", "no-cache");
        request.timeoutSeconds = kSubmitTimeoutSeconds;
        request.maxBodyBytes = CBReplyLimits::kServiceReplyBytes;
        platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
        Sent sent;
        // A failed request leaves the response empty, which submissionIDFromReply turns into no
        // id.
        if (!result.error && result.response.status >= 200 && result.response.status < 300)
            sent.response = platform::Text::trimWhitespaceAndNewlines(
                std::string_view(reinterpret_cast<const char*>(result.body.data()), result.body.size()));
        CB_DEBUG("Submit response: " + sent.response);
        sent.submissionID = submissionIDFromReply(sent.response);
        // No upload without an id of the service's.
        if (sent.submissionID) {
            // Both uploads finish before itemSent is queued, so the next item never overlaps them.
            // Their outcome does not change whether the item counts as submitted.
            if (fileExists(front)) uploadFile(*front, *sent.submissionID, true, uploadURL);
            if (fileExists(back)) uploadFile(*back, *sent.submissionID, false, uploadURL);
        }
        platform::MainQueue::async([weak, sent = std::move(sent)] {
            if (auto self = weak.lock()) self->itemSent(sent);
        });
    }).detach();
}

void CBSubmitController::itemSent(const Sent& sent) {
    responseID_ = sent.response;
    if (sent.submissionID) submissionIDs_.push_back(*sent.submissionID);
    // Advances with or without an id, so a refused item is passed over and the run still ends.
    ++progressCount_;
    submitNext();
}

void CBSubmitController::showFinishedAlert() {
    // Counts the ids received, not the items tried, so it can be lower than progressCount_.
    const auto count = static_cast<int64_t>(submissionIDs_.size());
    CBAlert alert;
    alert.message = "Items Submitted";
    alert.informativeText = std::to_string(count) + " item" + (count == 1 ? "" : "s") + " submitted successfully.";
    alert.buttons = {"OK"};
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

void CBSubmitController::closeRun() {
    // The items are released here, so work that needs them has to come before closeRun. The
    // submission ids and the last response stay readable afterwards.
    collectibles_.clear();
    progressCount_ = 0;
    running_ = false;
    changed();
    // Comes last, after the view has been told of the cleared state; no member is used after it.
    if (view_) view_->closeWindow();
}

void CBSubmitController::submissionFinished() {
    showFinishedAlert();
    closeRun();
}

void CBMovieSubmitController::submissionFinished() {
    showFinishedAlert();
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    // The id has to read as a number of at least 1 for a report to open. This stands between the
    // alert and closeRun because closeRun empties collectibles().
    if (delegate && !submissionIDs().empty() && platform::Value(submissionIDs().front()).integerValue() >= 1 &&
        !collectibles().empty()) {
        const std::shared_ptr<CBCollectible>& first = collectibles().front();
        // A null or empty value becomes "0", so both keys always carry a value in the query.
        auto idOrZero = [&](const char* key) {
            platform::Value v = first->valueForKey(key);
            std::string text = v.isNull() ? std::string() : v.stringValue();
            return text.empty() ? std::string("0") : text;
        };
        CBReportQuery query;
        query.path = "movie";
        query.values = {
            {"id", submissionIDs().front()}, {"movieid", idOrZero("KWOID")}, {"mediaid", idOrZero("KwoMediaID")}};
        delegate->reportToCoreWithQueryString(query, false);
    }
    closeRun();
}

}  // namespace trovex
