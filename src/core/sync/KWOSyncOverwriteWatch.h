#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.h"

namespace trovex {

// Tells which of a run's own uploads took the place of another computer's change that this run never saw.
//
// The service keeps one copy of each item and answers an upload with the update count it gave it; nothing in an
// upload says which copy it was made from. When an upload's count shows that other changes landed between this
// run's last known count and the upload, those changes were not seen here. The download that follows lists each
// changed item once, at its latest count: a count that is missing from it belonged to an item changed again
// later. Where the only later changes are this run's own uploads, one of them replaced the unseen change, and the
// other computer's edit is gone from the cloud.
//
// What it holds is kept with the database (saved), so that a run that stops before its download, or whose upload's
// reply never came, leaves it for the next run to judge with its first download.
class KWOSyncOverwriteWatch {
public:
    bool empty() const;
    // Whether a judgement of it could name anything: without a change of another computer between this run's
    // steps, an upload whose reply never came or titles still to tell, it names nothing whatever a download brings.
    bool mayNameAny() const;
    // The earliest count an upload or removal whose reply never came was sent at; nullopt when none is held.
    std::optional<int64_t> earliestUnanswered() const;
    // As kept between runs, and read back; a form that cannot be read gives an empty watch.
    platform::Value saved() const;
    static KWOSyncOverwriteWatch fromSaved(const platform::Value& saved);
    // An upload of the item whose reply never came, sent in the form sentXML when the run knew the cloud up to
    // `before`: the service may have booked it at a count no reply told. frontCoverSize: the upload was the item's
    // front cover of that size, sent after its update in the form sentXML; frontCoverDigest: the MD5 of its bytes
    // ("" when unknown). base: the form both computers last agreed on when the update was sent ("" when unknown),
    // which tells the fields it changed.
    void unansweredUpload(int64_t before, const std::string& guid, const std::string& title, const std::string& sentXML,
                          std::optional<int64_t> frontCoverSize = std::nullopt, const std::string& base = {},
                          const std::string& frontCoverDigest = {});
    // The form of the item's unanswered upload, if one is held.
    std::optional<std::string> unansweredForm(const std::string& guid) const;
    // The size of the front cover whose upload's reply never came, if that is what is held for the item.
    std::optional<int64_t> unansweredFrontCoverSize(const std::string& guid) const;
    // The MD5 of that front cover's bytes; "" when unknown (kept by an earlier version) or none is held.
    std::string unansweredFrontCoverDigest(const std::string& guid) const;
    // The agreed form the item's unanswered update was made from; "" when unknown or none is held.
    std::string unansweredBase(const std::string& guid) const;
    // Removals of the items (sync key, title) whose reply never came, sent when the run knew the cloud up to
    // `before`: the service may have booked them at counts no reply told.
    void unansweredRemovals(int64_t before, const std::vector<std::pair<std::string, std::string>>& items);
    bool isUnansweredRemoval(const std::string& guid) const;
    // The item the download brings at count is the unanswered upload itself (its form, and cover, are the ones
    // sent), or the unanswered removal itself (it comes removed).
    void unansweredUploadFound(int64_t count, const std::string& guid);
    // The item the download brings at count carries what the unanswered upload sent (its changed fields, or its
    // cover), and changes another computer made after it: the upload's own count is one of those between the one it
    // was sent at and count that the download no longer holds. Which one, the counts do not tell: any other such
    // count may be a change it replaced as well as a later change of the item (one sync of the other computer that
    // came before it and one that came after leave the same counts as two that came after), so a movie it names is
    // named as one that may have lost nothing.
    void unansweredUploadFoundBefore(int64_t count, const std::string& guid);
    // The item the download brings at count holds neither what the unanswered upload sent nor what it left: another
    // computer changed the same again after it, or it never reached the cloud. If it has a count, it is one of those
    // between the one it was sent at and count that the download no longer holds, but any other such count may as
    // well be another change of the item made after it: a movie it names is named as one that may have lost nothing.
    // Judged only when the downloads of the run saw every count after the one it was sent at (coveredFrom: the count
    // they started after), else the entry goes unjudged.
    void unansweredUploadNotFound(int64_t count, const std::string& guid, int64_t coveredFrom);
    // Takes the unanswered uploads and removals that other holds (another's entry for an item replaces its own).
    void takeUnanswered(const KWOSyncOverwriteWatch& other);
    // What a run that reached its end leaves for the next one: its uploads and removals whose reply never came and
    // that its downloads did not find, so that the next download judges them.
    KWOSyncOverwriteWatch unansweredOnly() const;
    // Titles judged already and not yet told: kept until a run tells them.
    // unsure: those of them named although the counts only leave room for a change they replaced; a title named
    // surely once, here or by an earlier call, stays so.
    void addToTell(const std::vector<std::string>& titles, const std::vector<std::string>& unsure = {});
    const std::vector<std::string>& toTell() const { return toTell_; }
    // Those of toTell() that may have lost nothing, named only so that the titles surely hold every one that did.
    std::vector<std::string> unsureToTell() const;
    // An upload of the item (sync key, title) that the service booked at `count`, sent when the run knew the
    // cloud up to `before`.
    // newToCloud: the cloud held no copy of the item before this upload.
    void ownUpload(int64_t before, int64_t count, const std::string& guid, const std::string& title,
                   bool newToCloud = false);
    // The same for an upload of the item's front cover alone, which leaves its fields as the cloud held them.
    void ownCoverUpload(int64_t before, int64_t count, const std::string& guid, const std::string& title);
    // Removals of the items (sync key, title), sent when the run knew the cloud up to `before`, that the service
    // booked up to `count`; which of the counts are theirs the download tells.
    void ownRemovals(int64_t before, int64_t count, const std::vector<std::pair<std::string, std::string>>& items);
    // An item the download after the uploads brought, at its count. twoSteps: the item surely took two counts of
    // the gap (another computer's new item with its cover, or its item with a new cover: its update, then its
    // cover), so one count missing before it is that computer's own. fieldsChangedElsewhere: its fields are not the
    // ones this computer last agreed on.
    // At the count of one of this run's uploads, the copy tells what that upload left in place: a cover another
    // computer sent before an update of this run (twoSteps), or fields another computer sent before a cover upload
    // of this run (fieldsChangedElsewhere) is that computer's change at a count missing before it, and still the
    // cloud's.
    void downloaded(int64_t count, const std::string& guid, bool twoSteps = false, bool fieldsChangedElsewhere = false);
    // The titles of this run's uploads that may have replaced an unseen change, in the order they were sent; unsure,
    // when given, receives those of them that the counts alone name (see unansweredUploadNotFound), and those whose
    // unseen change another computer's item the download brought later may stand for as well (that computer changed
    // it twice): only an unseen change after which nothing but this run's uploads came was surely replaced.
    // An update or a cover upload is named only as one that may have lost nothing: another computer sends a new cover
    // as an update of the item, then its cover, and an update of this run between the two, or a cover of this run
    // after the first, replaced no change of its own (the first step changed no field), however soon the second
    // comes. A removal takes the place of every change of the item. And an item of another computer that took two
    // steps around an upload of this run of the same item names that upload as one that may have lost nothing: its
    // first step may have changed fields that upload replaced.
    std::vector<std::string> replacedTitles(std::vector<std::string>* unsure = nullptr) const;

private:
    enum class Step { update, cover, removal };
    struct Upload {
        std::string guid;
        std::string title;
        // The count at which the item first reached the cloud, by this run's upload of it (0: it was there before):
        // no other computer can have changed it before that.
        int64_t newAt = 0;
        Step step = Step::update;
        // The count the run knew the cloud up to when it sent it (0: not known, as kept by an earlier version).
        int64_t before = 0;
    };
    std::map<int64_t, Upload> uploads_;
    // Counts of other computers' changes that landed between this run's steps, first and last of each gap.
    std::vector<std::pair<int64_t, int64_t>> unseen_;
    struct Downloaded {
        std::string guid;
        bool twoSteps = false;
        bool fieldsChangedElsewhere = false;
    };
    std::map<int64_t, Downloaded> downloaded_;
    struct Removal {
        int64_t before = 0;
        int64_t count = 0;
        std::string title;
    };
    std::map<std::string, Removal> removals_;
    struct Unanswered {
        int64_t before = 0;
        std::string title;
        std::string sentXML;
        std::optional<int64_t> frontCoverSize;
        bool removal = false;
        std::string base;
        std::string frontCoverDigest;
    };
    std::map<std::string, Unanswered> unanswered_;
    // Unanswered uploads found under a later change of their item made elsewhere: booked after `before` and
    // before `count`.
    struct Overtaken {
        int64_t before = 0;
        int64_t count = 0;
        std::string title;
        // Where it was booked the counts alone tell: a movie it names may have lost nothing. (Kept by an earlier
        // version without it for an upload found under a later change: named surely.)
        bool unsure = false;
    };
    std::vector<Overtaken> overtaken_;
    std::vector<std::string> toTell_;
    std::vector<std::string> toTellUnsure_;
};

}  // namespace trovex
