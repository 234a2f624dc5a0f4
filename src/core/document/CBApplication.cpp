/*
 * Keeps the program's version, its open documents and the lists of years, months and days. The
 * version text is split once at construction, and the version numbers are read from those parts.
 * Documents are held in the order they were added and the first counts as the main window's, so
 * closing that one passes the role to the next. The date lists are made on first request and then
 * kept.
 */
#include "core/document/CBApplication.h"

#include "core/support/NSFileManagerAdditions.h"

#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/support/CBDebugger.h"
#include "platform/Paths.h"

namespace trovex {

namespace {

// Empty parts are kept, so 4..1 gives three parts and a trailing dot adds an empty one; an empty
// text gives none at all.
std::vector<std::string> splitAtDots(std::string_view text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::vector<std::string> numbersFromOne(int last) {
    std::vector<std::string> out;
    for (int i = 1; i <= last; ++i) out.push_back(std::to_string(i));
    return out;
}

}  // namespace

// The parts are split from the member because the parameter has been moved from, which needs
// bundleVersion_ to be declared before components_.
CBApplication::CBApplication(std::string bundleVersion)
    : bundleVersion_(std::move(bundleVersion)), components_(splitAtDots(bundleVersion_)) {}

CBApplication& CBApplication::shared() {
    static CBApplication* application = new CBApplication;  // lives as long as the process
    return *application;
}

std::optional<int64_t> CBApplication::component(size_t index) const {
    // Four parts at most are read. A missing one is nullopt rather than 0, so getVersionNumbers
    // leaves its key out: 4.0 yields only majorNumber and minorNumber.
    if (index >= components_.size() || index > 3) return std::nullopt;
    return platform::integerFromText(components_[index]);
}

std::string CBApplication::appVersion() const {
    return std::to_string(majorNumber()) + "." + std::to_string(minorNumber()) + "." + std::to_string(buildNumber());
}

platform::Value::Dictionary CBApplication::getVersionNumbers() const {
    static const char* const kKeys[] = {"majorNumber", "minorNumber", "buildNumber", "svnNumber"};
    platform::Value::Dictionary numbers;
    for (size_t i = 0; i < 4; ++i)
        if (std::optional<int64_t> n = component(i)) numbers[kKeys[i]] = platform::Value(*n);
    return numbers;
}

bool CBApplication::isOldVersion(std::string_view version) const {
    // The first component that differs decides, so 4.0.5 is newer than 3.1.0 although 0 < 1.
    std::vector<std::string> parts = splitAtDots(version);
    const int64_t mine[] = {majorNumber(), minorNumber(), buildNumber()};
    // Only the parts given are compared: against 4.0.5, 3.9.9 is old since 3 < 4, while 4.0 runs
    // out of parts undecided and is not old.
    for (size_t i = 0; i < parts.size() && i < 3; ++i) {
        int64_t theirs = platform::integerFromText(parts[i]);
        if (theirs != mine[i]) return theirs < mine[i];
    }
    return false;
}

CBDocument* CBApplication::mainWindowDocument() const {
    return documents_.empty() ? nullptr : documents_.front().get();
}

void CBApplication::addDocument(std::shared_ptr<CBDocument> document) {
    if (!document) return;
    for (const auto& d : documents_)
        if (d == document) return;
    documents_.push_back(std::move(document));
}

void CBApplication::removeDocument(const CBDocument* document) {
    std::erase_if(documents_, [&](const std::shared_ptr<CBDocument>& d) { return d.get() == document; });
}

void CBApplication::closeDocumentsExcept(const CBDocument* keep) {
    CB_DEBUG("Closing docs except");
    // Closing removes a document from the list, so walk a copy.
    std::vector<std::shared_ptr<CBDocument>> open = documents_;
    // The copy also shares ownership, so a document stays alive while its close runs. A null keep
    // closes them all.
    for (const auto& d : open)
        if (d.get() != keep) d->close();
}

std::string CBApplication::temporaryFile() const { return platform::Paths::temporaryFilePath(); }

std::optional<std::string> CBApplication::supportFolder() const {
    if (!delegate_) return std::nullopt;
    return NSFileManagerAdditions::applicationSupportDirectory();
}

std::vector<std::string> CBApplication::yearsAround(int64_t currentYear) {
    std::vector<std::string> years;
    // Newest first, 105 entries: for 2024 they run from 2029 down to 1925.
    for (int64_t y = currentYear + 5; y >= currentYear - 99; --y) years.push_back(std::to_string(y));
    return years;
}

const std::vector<std::string>& CBApplication::arrayOfYears() const {
    std::call_once(yearsMade_, [this] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_year counts from 1900. The first call fixes the list, so a program running over New
        // Year keeps the earlier range.
        years_ = yearsAround(local.tm_year + 1900);
    });
    return years_;
}

const std::vector<std::string>& CBApplication::arrayOfMonths() const {
    std::call_once(monthsMade_, [this] { months_ = numbersFromOne(12); });
    return months_;
}

const std::vector<std::string>& CBApplication::arrayOfDays() const {
    std::call_once(daysMade_, [this] { days_ = numbersFromOne(31); });
    return days_;
}

}  // namespace trovex
