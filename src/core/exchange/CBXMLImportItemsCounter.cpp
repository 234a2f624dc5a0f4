#include "core/exchange/CBXMLImportItemsCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/support/CBDebugger.h"
#include "platform/Text.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

CBXMLImportItemsCounter::CBXMLImportItemsCounter(std::string baseTagName, std::string collectiblesName)
    : baseTagName_(std::move(baseTagName)), collectiblesName_(std::move(collectiblesName)) {}

CBXMLImportItemsCounter::~CBXMLImportItemsCounter() { waitUntilDone(); }

void CBXMLImportItemsCounter::startCounting(const std::string& path) {
    if (isRunning_.load()) {
        CB_DEBUG("Warning: Counter is still running");
        return;
    }
    waitUntilDone();
    fileName_ = path;
    numberOfTags_ = 0;
    isRunning_ = true;
    thread_ = std::thread([this] { count(); });
}

void CBXMLImportItemsCounter::waitUntilDone() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

namespace {

// The file's first bytes (at most 512); nullopt with the system's words in why when it cannot be opened or read.
std::optional<std::string> headOf(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string head(512, '\0');
    size_t have = 0;
    while (have < head.size()) {
        const ssize_t got = ::read(fd, head.data() + have, head.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    head.resize(have);
    return head;
}

// Whether the first character of head, after a byte-order mark and white space, opens markup.
bool startsLikeXML(const std::string& head) {
    size_t at = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    // UTF-16 text starts with its own mark; the parser knows it.
    const bool utf16 =
        head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
    return utf16 || (at < head.size() && head[at] == '<');
}

}  // namespace

void CBXMLImportItemsCounter::count() {
    std::string error;
    bool cancelled = false;
    uint64_t seen = 0;
    std::optional<uint64_t> found = platform::xml::countElementsNamedInFile(
        fileName_, baseTagName_,
        [&] {
            cancelled = delegate_ && delegate_->shouldCancelXMLCounter();
            if (!cancelled) numberOfTags_ = ++seen;
            return cancelled;
        },
        &error);
    if (found) numberOfTags_ = *found;
    isRunning_ = false;
    CB_DEBUG("Counter stopped running");
    if (!delegate_) return;
    // A cancel that came as the reader failed ends the pass like any cancel: the delegate waits for one report.
    if (!found && !cancelled) cancelled = delegate_->shouldCancelXMLCounter();
    if (cancelled) {
        // The delegate learns that the pass has ended; it knows it cancelled.
        delegate_->XMLItemCountDone(numberOfTags_.load());
        return;
    }
    if (!found) {
        CB_DEBUG("XML Parser error: " + error);
        // A file that cannot be read is told with the system's words, not taken for one that is not XML.
        std::string why;
        std::optional<std::string> head = headOf(fileName_, why);
        if (!head) {
            delegate_->XMLItemErrorEncountered("The file \"" + fileName_ + "\" could not be read: " + why + ".");
            return;
        }
        // The parser calls a file without any markup "empty"; the user is told what it is instead.
        if (!startsLikeXML(*head)) error = "the file is not XML text; it may be another kind of file";
        delegate_->XMLItemErrorEncountered("XML Parsing error: " + error);
        return;
    }
    CB_DEBUG("Number of tags: " + std::to_string(*found));
    if (*found > 0)
        delegate_->XMLItemCountDone(*found);
    else
        delegate_->XMLItemErrorEncountered("No " + platform::Text::toLower(collectiblesName_) +
                                           " found in the import file.");
}

}  // namespace trovex
