#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

class CBCollectible;

// What a submission run asks of its progress sheet. The window layer implements it; tests record it.
class CBSubmitView {
public:
    virtual ~CBSubmitView() = default;
    // The bar or the message changed (read them from the controller).
    virtual void progressChanged() {}
    // The run is over and reported: the sheet goes.
    virtual void closeWindow() = 0;
};

// Sends items of the collection to the on-line database: each as a text record wrapping its XML, posted to the
// submission service; with the submission id the reply gives, its front and back cover files are uploaded as
// multipart forms. The requests run one item at a time on a worker thread while the sheet's loop turns; the
// end is an alert with the number of items the service took. Main thread only; hold it through
// std::shared_ptr.
class CBSubmitController : public std::enable_shared_from_this<CBSubmitController> {
public:
    // The boundary of the cover uploads' multipart forms.
    static constexpr std::string_view kBoundary = "---------------------------7cf29e12c04";
    static constexpr int64_t kMaxCoverSide = 750;
    static constexpr float kJPEGCompressionFactor = 0.9f;

    virtual ~CBSubmitController() = default;

    void setView(CBSubmitView* view) { view_ = view; }
    const std::vector<std::shared_ptr<CBCollectible>>& collectibles() const { return collectibles_; }
    void setCollectibles(std::vector<std::shared_ptr<CBCollectible>> items) { collectibles_ = std::move(items); }

    // Starts the run (when the window has loaded); nothing without items.
    void submitCollectibles();
    // Cancel: the item being sent is finished first, no further one starts.
    void progressCancelClicked() { cancelled_ = true; }
    bool isRunning() const { return running_; }

    double progress() const { return progress_; }
    const std::string& progressMessage() const { return progressMessage_; }
    int64_t progressCount() const { return progressCount_; }
    const std::vector<std::string>& submissionIDs() const { return submissionIDs_; }
    const std::string& responseID() const { return responseID_; }

    // ---- The pieces, each on its own ----
    // The record of one item: header, the item's XML with every blank written "%20", footer.
    static std::string submissionRecord(CBCollectible& item);
    // The submission id in a reply (trimmed): a text without blanks that is not "error"; nullopt otherwise,
    // also for an empty reply (a failed request).
    static std::optional<std::string> submissionIDFromReply(std::string_view reply);
    // The cover as uploaded: JPEG bytes, scaled to fit 750 x 750 when larger; nullopt for a file that is no
    // image of a supported kind (".jpg", ".jpeg", ".gif", ".png").
    static std::optional<std::vector<uint8_t>> uploadImageBytes(const std::string& path);
    // The multipart body of a cover upload (CRLF line ends, a ".jpg" file name made safe for the header).
    static std::vector<uint8_t> multipartBody(const std::string& submissionID, bool isFront,
                                              const std::string& filePath, const std::vector<uint8_t>& jpeg);

protected:
    // The alert with the number of items taken; when dismissed, the items go and the sheet closes.
    virtual void submissionFinished();
    void showFinishedAlert();
    void closeRun();

private:
    struct Sent;
    void submitNext();
    void itemSent(const Sent& sent);
    void changed();

    CBSubmitView* view_ = nullptr;
    std::vector<std::shared_ptr<CBCollectible>> collectibles_;
    int64_t progressCount_ = 0;
    std::vector<std::string> submissionIDs_;
    std::string responseID_;
    bool cancelled_ = false;
    bool running_ = false;
    double progress_ = 0;
    std::string progressMessage_;
};

// The movie layer: after the alert, the report page of the first submission opens in the browser.
class CBMovieSubmitController : public CBSubmitController {
protected:
    void submissionFinished() override;
};

}  // namespace trovex
