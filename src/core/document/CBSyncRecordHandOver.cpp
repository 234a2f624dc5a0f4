// The sync's record of requests out, handed between a collection and its copies made with Save As.
#include "core/document/CBSyncRecordHandOver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/document/CBDocument.h"
#include "core/document/CBDocumentPackage.h"
#include "core/document/CBDocumentSupport.h"
#include "core/model/CBString.h"
#include "platform/PropertyList.h"
#include "platform/WholeFile.h"

namespace trovex::CBSyncRecordHandOver {

namespace {

namespace fs = std::filesystem;
using platform::Value;

// In the record: the token every record of one hand-over carries, and the packages it went through, oldest first.
constexpr const char* kHandOverKey = "handOver";
constexpr const char* kHandOverTokenKey = "token";
constexpr const char* kHandOverPackagesKey = "packages";

std::function<void(const std::string&)>& handOverStepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::string recordIn(const std::string& package) {
    return (fs::path(package) / CBDocument::kSyncRequestOutFileName).string();
}

struct HandOverMark {
    std::string token;
    std::vector<std::string> packages;
};

std::optional<HandOverMark> handOverMarkOf(const Value& record) {
    if (!record.isDictionary()) return std::nullopt;
    auto found = record.dictionary().find(kHandOverKey);
    if (found == record.dictionary().end() || !found->second.isDictionary()) return std::nullopt;
    const Value::Dictionary& mark = found->second.dictionary();
    HandOverMark out;
    if (auto token = mark.find(kHandOverTokenKey); token != mark.end() && token->second.isString())
        out.token = token->second.stringValue();
    if (out.token.empty()) return std::nullopt;
    if (auto packages = mark.find(kHandOverPackagesKey); packages != mark.end() && packages->second.isArray())
        for (const Value& package : packages->second.array())
            if (package.isString()) out.packages.push_back(package.stringValue());
    return out;
}

Value markValue(const HandOverMark& mark) {
    Value::Array packages;
    for (const std::string& package : mark.packages) packages.emplace_back(package);
    return Value(Value::Dictionary{{kHandOverTokenKey, Value(mark.token)}, {kHandOverPackagesKey, Value(packages)}});
}

// The collection's settings, as its package's settings file holds them; none when it cannot be read as such.
std::optional<Value::Dictionary> settingsOf(const std::string& package) {
    platform::PropertyList::ReadResult read =
        platform::PropertyList::readFromFile((fs::path(package) / CBDocument::kPreferencesFileName).string());
    if (!read.ok() || !read.value.isDictionary()) return std::nullopt;
    return read.value.dictionary();
}

// The collection's sync identity in its settings; empty when they hold none.
std::string syncIdentityIn(const std::optional<Value::Dictionary>& settings) {
    if (!settings) return {};
    auto found = settings->find(CBDocumentSupport::kSyncPersistDBGUID);
    return found != settings->end() && found->second.isString() ? found->second.stringValue() : std::string();
}

// Whether the settings are a copy's made with Save As that the person has not let sync yet.
bool isCopyNotLetSync(const Value::Dictionary& settings) {
    auto found = settings.find(CBDocument::kSyncSavedAsCopyKey);
    return found != settings.end() && found->second.isBool() && found->second.boolValue();
}

// The record in the package, when one is there and can be read as one.
std::optional<Value> readRecordIn(const std::string& package) {
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(recordIn(package));
    if (!read.ok() || !read.value.isDictionary()) return std::nullopt;
    return read.value;
}

void flushFolder(const std::string& folder) {
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void setStepHookForTesting(std::function<void(const std::string& step)> hook) { handOverStepHook() = std::move(hook); }

void stepForTesting(const std::string& step) {
    if (handOverStepHook()) handOverStepHook()(step);
}

std::string markForCopy(const std::string& source, const std::string& copy) {
    const std::string path = recordIn(source);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return {};
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(path);
    if (!read.ok()) return read.error;
    if (!read.value.isDictionary()) return "it holds no record";
    Value::Dictionary record = read.value.dictionary();
    // A record handed on again keeps its token: every package it went through knows it as the same record.
    HandOverMark mark = handOverMarkOf(read.value).value_or(HandOverMark{CBString::UUID(), {source}});
    if (mark.packages.empty() || !CBDocumentPackage::sameLocation(mark.packages.back(), source))
        mark.packages.push_back(source);
    mark.packages.push_back(copy);
    record.insert_or_assign(kHandOverKey, markValue(mark));
    platform::PropertyList::WriteResult written = platform::PropertyList::writeToFile(Value(record), path);
    if (!written.ok()) return written.error;
    // The same record still held by a package it went through before (one given back, or left by a program stopped
    // half-way through a Save As) learns of the copy too: whichever of them a sync takes up first lets all the
    // others go, the copy's included.
    std::string notTold;
    for (const std::string& other : mark.packages) {
        if (CBDocumentPackage::sameLocation(other, source) || CBDocumentPackage::sameLocation(other, copy)) continue;
        std::optional<Value> there = readRecordIn(other);
        std::optional<HandOverMark> thereMark = there ? handOverMarkOf(*there) : std::nullopt;
        if (!thereMark || thereMark->token != mark.token) continue;
        bool grown = false;
        for (const std::string& package : mark.packages) {
            const bool known =
                std::any_of(thereMark->packages.begin(), thereMark->packages.end(),
                            [&](const std::string& p) { return CBDocumentPackage::sameLocation(p, package); });
            if (known) continue;
            thereMark->packages.push_back(package);
            grown = true;
        }
        if (!grown) continue;
        Value::Dictionary grownRecord = there->dictionary();
        grownRecord.insert_or_assign(kHandOverKey, markValue(*thereMark));
        platform::PropertyList::WriteResult rewritten =
            platform::PropertyList::writeToFile(Value(grownRecord), recordIn(other));
        if (!rewritten.ok()) notTold += (notTold.empty() ? "" : "; ") + recordIn(other) + ": " + rewritten.error;
    }
    stepForTesting("marked");
    return notTold.empty() ? std::string() : "the same record elsewhere could not learn of the copy (" + notTold + ")";
}

std::string giveBack(const std::string& copy) {
    const std::string path = recordIn(copy);
    const std::optional<Value> record = readRecordIn(copy);
    const std::optional<HandOverMark> mark = record ? handOverMarkOf(*record) : std::nullopt;
    if (!mark) return {};
    std::optional<size_t> at;
    for (size_t i = 1; i < mark->packages.size() && !at; ++i)
        if (CBDocumentPackage::sameLocation(mark->packages[i], copy)) at = i;
    if (!at) return {};
    // Back to the collection that goes on syncing: the nearest package the record came through that holds the same
    // collection and is not itself a copy not let sync yet (or, when all are, the nearest of those). A folder that
    // now holds something else (another collection, or none) is never written in.
    const std::string identity = syncIdentityIn(settingsOf(copy));
    std::optional<std::string> from, nearestCopy;
    for (size_t i = *at; i-- > 0 && !from;) {
        const std::string& package = mark->packages[i];
        if (CBDocumentPackage::sameLocation(package, copy)) continue;
        const std::optional<Value::Dictionary> settings = settingsOf(package);
        if (identity.empty() || syncIdentityIn(settings) != identity) continue;
        if (!isCopyNotLetSync(*settings))
            from = package;
        else if (!nearestCopy)
            nearestCopy = package;
    }
    if (!from) from = nearestCopy;
    std::error_code error;
    if (!from) {
        const std::string& cameFrom = mark->packages[*at - 1];
        if (!fs::is_directory(cameFrom, error)) return "\"" + cameFrom + "\" is no longer there";
        return "\"" + cameFrom + "\" no longer holds the collection it was copied from";
    }
    const std::string back = recordIn(*from);
    if (fs::exists(fs::symlink_status(back, error))) {
        const std::optional<Value> there = readRecordIn(*from);
        const std::optional<HandOverMark> thereMark = there ? handOverMarkOf(*there) : std::nullopt;
        if (thereMark && thereMark->token == mark->token) return {};
        return "\"" + *from + "\" holds a record of its own";
    }
    std::string why;
    const std::optional<std::string> bytes = platform::readWholeFile(path, &why);
    if (!bytes) return why;
    struct stat access {};
    if (::stat(path.c_str(), &access) != 0) return std::strerror(errno);
    // Written whole beside its place and renamed in: a write cut short leaves no record there, and what it wrote
    // goes with it (or with the next write of the record there).
    return platform::PropertyList::writeFileAtomically(back, *bytes,
                                                       platform::PropertyList::FlushToDisk::BeforeAnswering, &access);
}

std::string letOthersGo(const Value& record, const std::string& package) {
    const std::optional<HandOverMark> mark = handOverMarkOf(record);
    if (!mark) return {};
    std::string notRemoved;
    for (const std::string& other : mark->packages) {
        if (CBDocumentPackage::sameLocation(other, package)) continue;
        const std::optional<Value> there = readRecordIn(other);
        const std::optional<HandOverMark> thereMark = there ? handOverMarkOf(*there) : std::nullopt;
        if (!thereMark || thereMark->token != mark->token) continue;
        std::error_code error;
        if (!fs::remove(recordIn(other), error) && error) {
            CBDocumentSupport::systemLog("The sync's record " + recordIn(other) +
                                         " could not be removed: " + error.message());
            notRemoved += (notRemoved.empty() ? "\"" : "; \"") + recordIn(other) + "\": " + error.message();
            continue;
        }
        flushFolder(other);
    }
    return notRemoved;
}

}  // namespace trovex::CBSyncRecordHandOver
