#include "core/sync/KWOSyncOverwriteWatch.h"

#include <algorithm>
#include <optional>
#include <set>

namespace trovex {

bool KWOSyncOverwriteWatch::empty() const {
    return uploads_.empty() && unseen_.empty() && removals_.empty() && unanswered_.empty() && overtaken_.empty() &&
           toTell_.empty();
}

bool KWOSyncOverwriteWatch::mayNameAny() const { return !unseen_.empty() || !unanswered_.empty() || !toTell_.empty(); }

std::optional<int64_t> KWOSyncOverwriteWatch::earliestUnanswered() const {
    std::optional<int64_t> earliest;
    for (const auto& [guid, upload] : unanswered_)
        if (!earliest || upload.before < *earliest) earliest = upload.before;
    return earliest;
}

namespace {

using platform::Value;

int64_t integerOf(const Value::Dictionary& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? 0 : found->second.integerValue();
}

std::string textOf(const Value::Dictionary& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? std::string() : found->second.stringValue();
}

}  // namespace

platform::Value KWOSyncOverwriteWatch::saved() const {
    Value::Array uploads, unseen, removals, unanswered, overtaken, toTell;
    for (const auto& [count, upload] : uploads_) {
        Value::Dictionary entry{{"count", Value(count)},
                                {"key", Value(upload.guid)},
                                {"title", Value(upload.title)},
                                {"newAt", Value(upload.newAt)},
                                {"before", Value(upload.before)}};
        if (upload.step == Step::cover) entry["cover"] = Value(true);
        uploads.push_back(Value(entry));
    }
    for (const auto& [first, last] : unseen_)
        unseen.push_back(Value::Dictionary{{"first", Value(first)}, {"last", Value(last)}});
    for (const auto& [guid, removal] : removals_)
        removals.push_back(Value::Dictionary{{"key", Value(guid)},
                                             {"before", Value(removal.before)},
                                             {"count", Value(removal.count)},
                                             {"title", Value(removal.title)}});
    for (const auto& [guid, upload] : unanswered_) {
        Value::Dictionary entry{{"key", Value(guid)},
                                {"before", Value(upload.before)},
                                {"title", Value(upload.title)},
                                {"form", Value(upload.sentXML)}};
        if (upload.frontCoverSize) entry["frontCover"] = Value(*upload.frontCoverSize);
        if (upload.removal) entry["removal"] = Value(true);
        if (!upload.base.empty()) entry["base"] = Value(upload.base);
        if (!upload.frontCoverDigest.empty()) entry["frontCoverDigest"] = Value(upload.frontCoverDigest);
        unanswered.push_back(Value(entry));
    }
    for (const Overtaken& upload : overtaken_) {
        Value::Dictionary entry{
            {"before", Value(upload.before)}, {"count", Value(upload.count)}, {"title", Value(upload.title)}};
        if (upload.unsure) entry["unsure"] = Value(true);
        overtaken.push_back(Value(entry));
    }
    for (const std::string& title : toTell_) toTell.push_back(Value(title));
    Value::Dictionary kept{{"uploads", Value(uploads)},     {"unseen", Value(unseen)},
                           {"removals", Value(removals)},   {"unanswered", Value(unanswered)},
                           {"overtaken", Value(overtaken)}, {"toTell", Value(toTell)}};
    if (!toTellUnsure_.empty()) {
        Value::Array unsure;
        for (const std::string& title : toTellUnsure_) unsure.push_back(Value(title));
        kept["toTellUnsure"] = Value(unsure);
    }
    return Value(kept);
}

KWOSyncOverwriteWatch KWOSyncOverwriteWatch::fromSaved(const platform::Value& saved) {
    KWOSyncOverwriteWatch watch;
    if (!saved.isDictionary()) return watch;
    auto entries = [&](const char* key) {
        std::vector<Value::Dictionary> out;
        auto found = saved.dictionary().find(key);
        if (found == saved.dictionary().end() || !found->second.isArray()) return out;
        for (const Value& entry : found->second.array())
            if (entry.isDictionary()) out.push_back(entry.dictionary());
        return out;
    };
    for (const auto& e : entries("uploads")) {
        auto cover = e.find("cover");
        const bool isCover = cover != e.end() && cover->second.boolValue();
        watch.uploads_[integerOf(e, "count")] = {.guid = textOf(e, "key"),
                                                 .title = textOf(e, "title"),
                                                 .newAt = integerOf(e, "newAt"),
                                                 .step = isCover ? Step::cover : Step::update,
                                                 .before = integerOf(e, "before")};
    }
    for (const auto& e : entries("unseen")) watch.unseen_.emplace_back(integerOf(e, "first"), integerOf(e, "last"));
    for (const auto& e : entries("removals"))
        watch.removals_[textOf(e, "key")] = {integerOf(e, "before"), integerOf(e, "count"), textOf(e, "title")};
    for (const auto& e : entries("unanswered")) {
        Unanswered& upload = watch.unanswered_[textOf(e, "key")];
        upload =
            Unanswered{.before = integerOf(e, "before"), .title = textOf(e, "title"), .sentXML = textOf(e, "form")};
        if (e.count("frontCover")) upload.frontCoverSize = integerOf(e, "frontCover");
        if (auto removal = e.find("removal"); removal != e.end()) upload.removal = removal->second.boolValue();
        upload.base = textOf(e, "base");
        upload.frontCoverDigest = textOf(e, "frontCoverDigest");
    }
    for (const auto& e : entries("overtaken")) {
        auto unsure = e.find("unsure");
        watch.overtaken_.push_back({integerOf(e, "before"), integerOf(e, "count"), textOf(e, "title"),
                                    unsure != e.end() && unsure->second.boolValue()});
    }
    auto titles = [&](const char* key, std::vector<std::string>& into) {
        auto found = saved.dictionary().find(key);
        if (found != saved.dictionary().end() && found->second.isArray())
            for (const Value& title : found->second.array()) into.push_back(title.stringValue());
    };
    titles("toTell", watch.toTell_);
    titles("toTellUnsure", watch.toTellUnsure_);
    return watch;
}

void KWOSyncOverwriteWatch::unansweredUpload(int64_t before, const std::string& guid, const std::string& title,
                                             const std::string& sentXML, std::optional<int64_t> frontCoverSize,
                                             const std::string& base, const std::string& frontCoverDigest) {
    unanswered_[guid] = {before, title, sentXML, frontCoverSize, false, base, frontCoverDigest};
}

std::optional<std::string> KWOSyncOverwriteWatch::unansweredForm(const std::string& guid) const {
    auto found = unanswered_.find(guid);
    if (found == unanswered_.end() || found->second.removal) return std::nullopt;
    return found->second.sentXML;
}

std::optional<int64_t> KWOSyncOverwriteWatch::unansweredFrontCoverSize(const std::string& guid) const {
    auto found = unanswered_.find(guid);
    return found == unanswered_.end() ? std::nullopt : found->second.frontCoverSize;
}

std::string KWOSyncOverwriteWatch::unansweredFrontCoverDigest(const std::string& guid) const {
    auto found = unanswered_.find(guid);
    return found == unanswered_.end() ? std::string() : found->second.frontCoverDigest;
}

std::string KWOSyncOverwriteWatch::unansweredBase(const std::string& guid) const {
    auto found = unanswered_.find(guid);
    return found == unanswered_.end() ? std::string() : found->second.base;
}

void KWOSyncOverwriteWatch::unansweredRemovals(int64_t before,
                                               const std::vector<std::pair<std::string, std::string>>& items) {
    for (const auto& [guid, title] : items)
        unanswered_[guid] = {before, title, std::string(), std::nullopt, true, std::string(), std::string()};
}

bool KWOSyncOverwriteWatch::isUnansweredRemoval(const std::string& guid) const {
    auto found = unanswered_.find(guid);
    return found != unanswered_.end() && found->second.removal;
}

void KWOSyncOverwriteWatch::unansweredUploadFound(int64_t count, const std::string& guid) {
    auto found = unanswered_.find(guid);
    if (found == unanswered_.end() || count <= found->second.before) return;
    if (found->second.removal)
        ownRemovals(found->second.before, count, {{guid, found->second.title}});
    else if (found->second.frontCoverSize)
        ownCoverUpload(found->second.before, count, guid, found->second.title);
    else
        ownUpload(found->second.before, count, guid, found->second.title);
    unanswered_.erase(found);
}

void KWOSyncOverwriteWatch::unansweredUploadFoundBefore(int64_t count, const std::string& guid) {
    auto found = unanswered_.find(guid);
    if (found == unanswered_.end() || found->second.removal || count <= found->second.before) return;
    // With no count between, the upload cannot have been booked before the change that overtook it. With more, which
    // of them is its own the counts do not tell: where it is the first, the others are the later changes of the
    // item (the other computer changed it twice, say) and it replaced nothing, so a movie it names may have lost
    // nothing.
    if (count > found->second.before + 1) {
        overtaken_.push_back({found->second.before, count, found->second.title, true});
        unseen_.emplace_back(found->second.before + 1, count - 1);
    }
    unanswered_.erase(found);
}

void KWOSyncOverwriteWatch::unansweredUploadNotFound(int64_t count, const std::string& guid, int64_t coveredFrom) {
    auto found = unanswered_.find(guid);
    if (found == unanswered_.end() || found->second.removal || count <= found->second.before) return;
    if (coveredFrom <= found->second.before && count > found->second.before + 1) {
        overtaken_.push_back({found->second.before, count, found->second.title, true});
        unseen_.emplace_back(found->second.before + 1, count - 1);
    }
    unanswered_.erase(found);
}

void KWOSyncOverwriteWatch::takeUnanswered(const KWOSyncOverwriteWatch& other) {
    for (const auto& [guid, upload] : other.unanswered_) unanswered_[guid] = upload;
}

KWOSyncOverwriteWatch KWOSyncOverwriteWatch::unansweredOnly() const {
    KWOSyncOverwriteWatch left;
    left.unanswered_ = unanswered_;
    return left;
}

void KWOSyncOverwriteWatch::addToTell(const std::vector<std::string>& titles, const std::vector<std::string>& unsure) {
    // A movie named surely by any judgement is told so: one that could only name it as unsure takes nothing away.
    for (const std::string& title : titles) {
        const bool isUnsure = std::find(unsure.begin(), unsure.end(), title) != unsure.end();
        const auto doubted = std::find(toTellUnsure_.begin(), toTellUnsure_.end(), title);
        if (std::find(toTell_.begin(), toTell_.end(), title) == toTell_.end()) {
            toTell_.push_back(title);
            if (isUnsure && doubted == toTellUnsure_.end()) toTellUnsure_.push_back(title);
        } else if (!isUnsure && doubted != toTellUnsure_.end()) {
            toTellUnsure_.erase(doubted);
        }
    }
}

std::vector<std::string> KWOSyncOverwriteWatch::unsureToTell() const {
    std::vector<std::string> unsure;
    for (const std::string& title : toTell_)
        if (std::find(toTellUnsure_.begin(), toTellUnsure_.end(), title) != toTellUnsure_.end())
            unsure.push_back(title);
    return unsure;
}

void KWOSyncOverwriteWatch::ownUpload(int64_t before, int64_t count, const std::string& guid, const std::string& title,
                                      bool newToCloud) {
    int64_t newAt = newToCloud ? count : 0;
    // A later upload of an item this run brought to the cloud keeps the count it first arrived at.
    for (const auto& [earlier, upload] : uploads_)
        if (upload.guid == guid && upload.newAt != 0) newAt = upload.newAt;
    uploads_[count] = {.guid = guid, .title = title, .newAt = newAt, .step = Step::update, .before = before};
    if (count > before + 1) unseen_.emplace_back(before + 1, count - 1);
}

void KWOSyncOverwriteWatch::ownCoverUpload(int64_t before, int64_t count, const std::string& guid,
                                           const std::string& title) {
    ownUpload(before, count, guid, title);
    uploads_[count].step = Step::cover;
}

void KWOSyncOverwriteWatch::ownRemovals(int64_t before, int64_t count,
                                        const std::vector<std::pair<std::string, std::string>>& items) {
    if (count <= before) return;
    for (const auto& [guid, title] : items) removals_[guid] = {before, count, title};
    // The removals' own counts are found in the download; the rest of the span was unseen.
    if (count > before + static_cast<int64_t>(items.size())) unseen_.emplace_back(before + 1, count);
}

void KWOSyncOverwriteWatch::downloaded(int64_t count, const std::string& guid, bool twoSteps,
                                       bool fieldsChangedElsewhere) {
    downloaded_[count] = {guid, twoSteps, fieldsChangedElsewhere};
}

std::vector<std::string> KWOSyncOverwriteWatch::replacedTitles(std::vector<std::string>* unsure) const {
    // A removal of this run that the download lists at a count of its span is this run's own change there.
    std::map<int64_t, Upload> own = uploads_;
    for (const auto& [count, item] : downloaded_) {
        auto removal = removals_.find(item.guid);
        if (removal != removals_.end() && count > removal->second.before && count <= removal->second.count)
            own[count] = {.guid = item.guid,
                          .title = removal->second.title,
                          .newAt = 0,
                          .step = Step::removal,
                          .before = removal->second.before};
    }
    // Counts the download no longer holds: the item changed there was changed again later. Every such count up to
    // the end of what the download brought needs a later change of its item.
    const int64_t end = downloaded_.empty() ? 0 : downloaded_.rbegin()->first;
    std::vector<int64_t> missing;
    for (const auto& [first, last] : unseen_)
        for (int64_t count = first; count <= last; ++count)
            if (!downloaded_.count(count) && !own.count(count)) missing.push_back(count);
    const int64_t lastOwn = own.empty() ? 0 : own.rbegin()->first;
    for (int64_t count = lastOwn + 1; count <= end; ++count)
        if (!downloaded_.count(count)) missing.push_back(count);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::vector<std::string> titles, unsureTitles;
    auto name = [&](const std::string& title, bool isUnsure) {
        std::vector<std::string>& into = isUnsure ? unsureTitles : titles;
        if (std::find(into.begin(), into.end(), title) == into.end()) into.push_back(title);
    };
    // An upload of this run whose copy the download holds with another computer's change that it left in place (a
    // cover before an update, fields before a cover) answers for that change: the latest count missing between the
    // one it was sent at and its own.
    for (const auto& [count, upload] : own) {
        auto held = downloaded_.find(count);
        if (held == downloaded_.end() || held->second.guid != upload.guid || upload.before <= 0) continue;
        const bool leftInPlace = upload.step == Step::update  ? held->second.twoSteps
                                 : upload.step == Step::cover ? held->second.fieldsChangedElsewhere
                                                              : false;
        if (!leftInPlace) continue;
        auto first = std::upper_bound(missing.begin(), missing.end(), upload.before);
        auto after = std::lower_bound(missing.begin(), missing.end(), count);
        if (first != after) missing.erase(std::prev(after));
    }
    // Another computer's item that surely took two steps answers for one missing count before its own. Where an
    // upload of this run of the same item lies between the two, the first step may have changed fields it replaced.
    std::vector<int64_t> twoSteps;
    for (const auto& [count, item] : downloaded_)
        if (item.twoSteps && !own.count(count)) twoSteps.push_back(count);
    std::vector<bool> used(twoSteps.size(), false);
    auto answer = [&](int64_t count) {
        for (size_t i = 0; i < twoSteps.size(); ++i) {
            if (used[i] || twoSteps[i] <= count) continue;
            used[i] = true;
            const std::string& guid = downloaded_.at(twoSteps[i]).guid;
            for (auto between = own.upper_bound(count); between != own.end() && between->first < twoSteps[i]; ++between)
                if (between->second.guid == guid) name(between->second.title, true);
            return true;
        }
        return false;
    };
    // Counts after this run's last change are another computer's alone, and take such an item first where one can
    // answer for them; only a count of a gap between this run's own changes can have been replaced by one of them.
    // Each answers the latest such count below its own: its first step lies just before its second.
    std::set<int64_t> open;
    for (auto count = missing.rbegin(); count != missing.rend(); ++count)
        if (*count > lastOwn && !answer(*count)) open.insert(*count);
    for (auto count = missing.rbegin(); count != missing.rend(); ++count)
        if (*count <= lastOwn && !answer(*count)) open.insert(*count);
    // An upload found under a later change of its item made elsewhere was booked at one of the open counts between:
    // one of them is its own (taken to be the last), and any other may be a change it replaced, or one made after it.
    // Those named surely are named so, and the others after them.
    auto named = [&] {
        if (unsure) unsure->clear();
        for (const std::string& title : unsureTitles) {
            if (std::find(titles.begin(), titles.end(), title) != titles.end()) continue;
            titles.push_back(title);
            if (unsure) unsure->push_back(title);
        }
        return titles;
    };
    for (const Overtaken& upload : overtaken_) {
        auto after = open.lower_bound(upload.count);
        if (open.upper_bound(upload.before) == after) continue;
        open.erase(std::prev(after));
        if (open.upper_bound(upload.before) != open.lower_bound(upload.count)) name(upload.title, upload.unsure);
    }
    // The counts no item of another computer answers for: each may be a change one of this run's later ones
    // replaced, of an item the cloud held by then.
    std::vector<int64_t> replaced(open.begin(), open.upper_bound(lastOwn));
    if (replaced.empty()) return named();
    // Any own change after one whose copy is still the cloud's may be what replaced it; where another computer
    // changed the item again later, that computer's own run answers for it.
    for (auto it = own.upper_bound(replaced.front()); it != own.end(); ++it) {
        const Upload& upload = it->second;
        auto held = downloaded_.find(it->first);
        if (held == downloaded_.end() || held->second.guid != upload.guid) continue;
        auto couldMeet = [&](int64_t count) { return count < it->first && count > upload.newAt; };
        // A count that another computer's item the download brought later may stand for (that computer changed it
        // twice) names the upload as one that may have lost nothing.
        auto changedElsewhereLater = [&](int64_t count) {
            for (auto later = downloaded_.upper_bound(count); later != downloaded_.end(); ++later)
                if (!own.count(later->first)) return true;
            return false;
        };
        // Only a removal surely took the place of what it met (see replacedTitles in the header).
        if (std::any_of(replaced.begin(), replaced.end(), couldMeet))
            name(upload.title,
                 upload.step != Step::removal || !std::any_of(replaced.begin(), replaced.end(), [&](int64_t count) {
                     return couldMeet(count) && !changedElsewhereLater(count);
                 }));
    }
    return named();
}

}  // namespace trovex
