/*
 * Edits the cast and crew of two owners: the movies in the window and the episode shown in its
 * panel. Movie members are proxies kept in the window's lists, so changes fetch them by rank,
 * alter them and set them back. Episode members are stored objects held here between beginEpisode
 * and endEpisode; changes to them go straight to those rows and are announced to the view with
 * proxiesChanged. Both sides use the same array helpers for moving and reordering, with positions
 * counted in the listed order. Persons are looked up by name in the document's context.
 */
#include "core/editing/CBEditPersons.h"

#include <algorithm>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/model/CBArray.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::ManagedObjectPtr;
using platform::ObjectPtr;
using platform::Value;

namespace {

int64_t rankOf(const platform::Object& row) { return row.valueForKey("Rank").integerValue(); }

// A stable sort, so rows with equal ranks keep the order they came in.
template <class P>
void sortByRank(std::vector<P>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const P& a, const P& b) { return rankOf(*a) < rankOf(*b); });
}

template <class P>
std::vector<Value> asValues(const std::vector<P>& rows) {
    std::vector<Value> values;
    for (const P& row : rows) values.emplace_back(ObjectPtr(row));
    return values;
}

// Values of another type or without an object are dropped. The row type is taken from the pointer
// type, which lets proxies and stored objects share this helper.
template <class P>
std::vector<P> fromValues(const std::vector<Value>& values) {
    std::vector<P> rows;
    for (const Value& value : values)
        if (auto row = std::dynamic_pointer_cast<typename P::element_type>(value.object())) rows.push_back(row);
    return rows;
}

// Pending changes are processed while the row is still being edited, and the edit ends afterwards.
// Without registries the first step is skipped but the edit still ends.
void endRowEdit(platform::ManagedObject& row) {
    auto* item = dynamic_cast<CBItem*>(&row);
    if (!item) return;
    if (const CBRegistries* registries = CBModelEnvironment::registries()) item->processTransientChanges(*registries);
    item->prepareItemForEndEdit();
}

}  // namespace

// Null while the window has no document, so callers that dereference it have to test it first.
platform::ManagedObjectContext* CBEditPersons::context() const {
    return window_.rootDocument() ? window_.rootDocument()->managedObjectContext().get() : nullptr;
}

ManagedObjectPtr CBEditPersons::personNamed(Kind kind, const std::string& name) const {
    return CBItem::objectWithEntityName(personEntity(kind), "DisplayName", Value(name), context());
}

// ---- The movie's members ----

std::vector<CBProxyPtr> CBEditPersons::rows(Kind kind) const {
    // A sorted copy. The row numbers given to removeMembers, reorder and moveRow are positions in
    // this order, not in the window's own list.
    std::vector<CBProxyPtr> rows = window_.proxies(listKey(kind));
    sortByRank(rows);
    return rows;
}

void CBEditPersons::setRows(Kind kind, std::vector<CBProxyPtr> rows) {
    window_.setProxies(listKey(kind), std::move(rows));
}

// With fromAddButton the new row gets the person of that name at once; otherwise it is returned
// without one, and the name serves only to refuse an empty entry.
CBProxyPtr CBEditPersons::addMember(Kind kind, const std::string& name, bool fromAddButton) {
    if (name.empty()) return nullptr;
    std::vector<CBProxyPtr> listed = rows(kind);
    // Rows that came in ranked otherwise (from 1, or with gaps or ties) are ranked from 0 in the table's order
    // first, so the new row's rank is used by no other.
    bool rankedFromZero = true;
    // True only when the rank equals the position throughout: 0, 1, 2 passes, while 1, 2, 3
    // already fails at the first row.
    for (size_t i = 0; i < listed.size(); ++i)
        rankedFromZero = rankedFromZero && rankOf(*listed[i]) == static_cast<int64_t>(i);
    if (!rankedFromZero) {
        // The values point to the same proxies as the list, so ranks written through them are seen
        // in the list, whose order stays as it is.
        std::vector<Value> ranked = asValues(listed);
        CBArray::reassignRankToObjectsAtKeyPath(ranked, "Rank", 0);
    }
    // With ranks 0 to 2 in use, the fourth member gets 3.
    Value::Dictionary values{{"Rank", Value(static_cast<int64_t>(listed.size()))}};
    if (kind == Kind::Crew) values["roleID"] = Value(kNewCrewRoleID);
    // Members typed before get their persons now.
    for (const CBProxyPtr& proxy : listed) proxy->commitEdits();
    CBProxyPtr added = window_.addRow(listKey(kind), values);
    if (!added || !fromAddButton) return added;
    ManagedObjectPtr person = personNamed(kind, name);
    // One proxy can stand for several stored rows, and they all get the same person. The
    // transients are loaded after the person is set, so that they are read from a row that already
    // has it.
    for (const ObjectPtr& row : added->managedItems()) {
        row->setValueForKey(Value(ObjectPtr(person)), personEntity(kind));
        if (auto* item = dynamic_cast<CBItem*>(row.get())) item->loadTransients();
    }
    added->prepareItemForBeginEdit();
    // The list was copied before addRow, so the new proxy is missing from it and has to be
    // appended before the list is set back.
    listed.push_back(added);
    setRows(kind, std::move(listed));
    return added;
}

// Positions beyond the list match nothing and are ignored. Removing position 1 from A, B, C leaves
// A with rank 0 and C with rank 1.
void CBEditPersons::removeMembers(Kind kind, const std::set<size_t>& removed) {
    std::vector<CBProxyPtr> kept;
    std::vector<CBProxyPtr> listed = rows(kind);
    for (size_t i = 0; i < listed.size(); ++i) {
        if (removed.count(i))
            listed[i]->remove();
        else
            kept.push_back(listed[i]);
    }
    // Has to be built before the kept rows are moved into setRows, which leaves that vector
    // without usable contents.
    std::vector<Value> values = asValues(kept);
    CBArray::reassignRankToObjectsAtKeyPath(values, "Rank", 0);
    setRows(kind, std::move(kept));
}

void CBEditPersons::reorder(Kind kind, const std::set<int64_t>& droppedRows, int64_t row) {
    std::vector<Value> values = asValues(rows(kind));
    CBMutableArray::reorderItemsInMutableArray(values, droppedRows, row, "Rank", 0);
    setRows(kind, fromValues<CBProxyPtr>(values));
}

// When the helper moves nothing, the window's list is not set again and the caller gets false.
bool CBEditPersons::moveRow(Kind kind, size_t row, bool up) {
    std::vector<Value> values = asValues(rows(kind));
    if (!CBMutableArray::moveItemInMutableArray(values, static_cast<int64_t>(row), up, "Rank", 0)) return false;
    setRows(kind, fromValues<CBProxyPtr>(values));
    return true;
}

void CBEditPersons::applyClearFlags() {
    for (Kind kind : {Kind::Cast, Kind::Crew}) {
        // Taken by reference, because resetting the flag must reach the view's own control; a
        // second call then finds nothing to clear.
        CBControlValue& table = window_.view().control(tableOutlet(kind));
        if (!table.clearFlag) continue;
        table.clearFlag = false;
        // The members added in this edit are what the user put in place of the old ones.
        std::set<const platform::Object*> added;
        // Rows are remembered by address, so a member with the same person but another stored row
        // is not mistaken for one of these.
        for (const CBProxyPtr& proxy : window_.proxies(listKey(kind)))
            for (const ObjectPtr& row : proxy->managedItems()) added.insert(row.get());
        for (const ObjectPtr& item : window_.selectedCollectibles()) {
            auto* movie = dynamic_cast<CBMovie*>(item.get());
            if (!movie) continue;
            if (kind == Kind::Cast) {
                for (CBCast* cast : movie->castsByRank())
                    if (!added.count(cast)) movie->removeCast(cast);
            } else {
                for (CBCrew* crew : movie->crewByRank())
                    if (!added.count(crew)) movie->removeCrew(crew);
            }
        }
    }
}

// ---- The episode in the panel ----

void CBEditPersons::beginEpisode(const CBEditDiscs::Episode& episode) {
    // The previous episode has to be finished first: this ends the edits of its rows and empties
    // both lists, to which the new rows are then appended.
    endEpisode();
    episode_ = episode;
    CBEpisode* stored = episode ? episode->episode() : nullptr;
    if (stored) {
        for (CBCast* cast : stored->castsByRank()) episodeCasts_.push_back(cast->as<platform::ManagedObject>());
        for (CBCrew* crew : stored->crewByRank()) episodeCrew_.push_back(crew->as<platform::ManagedObject>());
    }
    for (Kind kind : {Kind::Cast, Kind::Crew}) {
        // Runs after both lists are filled. The view is told about both kinds even when the
        // episode is null or has no members, so the tables can show the empty state.
        for (const ManagedObjectPtr& row : episodeList(kind))
            if (auto* item = dynamic_cast<CBItem*>(row.get())) item->prepareItemForBeginEdit();
        window_.view().proxiesChanged(episodeListKey(kind));
    }
}

void CBEditPersons::endEpisode() {
    for (Kind kind : {Kind::Cast, Kind::Crew}) {
        std::vector<ManagedObjectPtr>& list = episodeList(kind);
        if (list.empty()) continue;
        // Each row's edit ends before the list lets go of it. An empty list is skipped and causes
        // no notice to the view.
        for (const ManagedObjectPtr& row : list) endRowEdit(*row);
        list.clear();
        window_.view().proxiesChanged(episodeListKey(kind));
    }
    // Cleared even when both lists were empty, so that later additions and removals are refused
    // until another episode begins.
    episode_ = nullptr;
}

// Gives null for an empty name, without a stored episode, or when no row can be created. The role
// applies to crew and is ignored for cast.
ManagedObjectPtr CBEditPersons::addEpisodeMember(Kind kind, const std::string& name, int64_t roleID) {
    CBEpisode* episode = episode_ ? episode_->episode() : nullptr;
    if (name.empty() || !episode) return nullptr;
    std::vector<ManagedObjectPtr>& list = episodeList(kind);
    const CBRegistries* registries = CBModelEnvironment::registries();
    // Pending changes in the rows already listed are processed before the new row is created and
    // its person looked up.
    for (const ManagedObjectPtr& row : list)
        if (auto* item = dynamic_cast<CBItem*>(row.get()); item && registries)
            item->processTransientChanges(*registries);
    ManagedObjectPtr row = CBItem::newObjectWithEntityName(kind == Kind::Cast ? "Cast" : "Crew", std::nullopt,
                                                           episode->managedObjectContext());
    if (!row) return nullptr;
    // The person comes first because loadTransients reads the row next; episode, rank and role
    // follow before the edit begins.
    row->setValueForKey(Value(ObjectPtr(personNamed(kind, name))), personEntity(kind));
    auto* item = dynamic_cast<CBItem*>(row.get());
    if (item) item->loadTransients();
    row->setValueForKey(Value(ObjectPtr(episode->as<platform::ManagedObject>())), "Episode");
    // One more than the number of rows listed: with two members present, the new one gets 3.
    row->setValueForKey(Value(static_cast<int64_t>(list.size() + 1)), "Rank");
    if (auto* crew = dynamic_cast<CBCrew*>(row.get())) crew->setRoleID(Value(roleID));
    if (item) item->prepareItemForBeginEdit();
    list.push_back(row);
    window_.view().proxiesChanged(episodeListKey(kind));
    return row;
}

// A position outside the list or a missing episode leaves everything unchanged.
void CBEditPersons::removeEpisodeMember(Kind kind, size_t at) {
    std::vector<ManagedObjectPtr>& list = episodeList(kind);
    CBEpisode* episode = episode_ ? episode_->episode() : nullptr;
    if (at >= list.size() || !episode) return;
    // This copy of the pointer keeps the row alive after it is erased from the list, since it is
    // still needed to take it off the episode.
    ManagedObjectPtr row = list[at];
    if (auto* item = dynamic_cast<CBItem*>(row.get())) item->prepareItemForEndEdit();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    if (auto* cast = dynamic_cast<CBCast*>(row.get()))
        episode->removeCast(cast);
    else if (auto* crew = dynamic_cast<CBCrew*>(row.get()))
        episode->removeCrew(crew);
    window_.view().proxiesChanged(episodeListKey(kind));
}

void CBEditPersons::reorderEpisodeMembers(Kind kind, const std::set<int64_t>& droppedRows, int64_t row) {
    std::vector<ManagedObjectPtr>& list = episodeList(kind);
    std::vector<Value> values = asValues(list);
    CBMutableArray::reorderItemsInMutableArray(values, droppedRows, row, "Rank", 0);
    // The helper reorders the values, not the list itself, so the list is rebuilt from them before
    // the view is told.
    list = fromValues<ManagedObjectPtr>(values);
    window_.view().proxiesChanged(episodeListKey(kind));
}

// ---- The pencil of a row ----

bool CBEditPersons::canOpenEditLookup() { return static_cast<bool>(CBSubsystemSeams::shared().editLookupLists); }

// Without a row the manager still opens, just not pointed at a name. Like the other openers, it
// sets up the document before the call.
bool CBEditPersons::openEditLookup(Kind kind, const ObjectPtr& row) {
    CBDocument* document = window_.rootDocument();
    if (!document || !canOpenEditLookup()) return false;
    if (row) {
        // The name as the row shows it: its edit string, else its person's name.
        Value name = row->valueForKey(kind == Kind::Cast ? "actorString" : "creditPersonString");
        if (!name.isString() || name.stringValue().empty()) name = row->valueForKey("DisplayName");
        if (name.isString() && !name.stringValue().empty()) document->setDisplayNameOfItemToEdit(name.stringValue());
    }
    document->setAllowLookupItemMerge(false);
    // The manager's kind for cast is "Actor", unlike the entity name "Cast" used for new episode
    // rows.
    CBSubsystemSeams::shared().editLookupLists(kind == Kind::Cast ? "Actor" : "Crew");
    return true;
}

// Nothing is rebuilt and the view is not told when the row could not move, for instance the first
// one upwards.
bool CBEditPersons::moveEpisodeRow(Kind kind, size_t row, bool up) {
    std::vector<ManagedObjectPtr>& list = episodeList(kind);
    std::vector<Value> values = asValues(list);
    if (!CBMutableArray::moveItemInMutableArray(values, static_cast<int64_t>(row), up, "Rank", 0)) return false;
    list = fromValues<ManagedObjectPtr>(values);
    window_.view().proxiesChanged(episodeListKey(kind));
    return true;
}

// ---- Name boxes ----

CBLazyPersonList* CBEditPersons::personList(Kind kind) {
    // A reference to the member, so the list made on the first request is stored and reused.
    // Without a context nothing is made and null is returned, and a later call tries again.
    std::unique_ptr<CBLazyPersonList>& list = kind == Kind::Cast ? actors_ : creditPersons_;
    if (!list && context()) list = std::make_unique<CBLazyPersonList>(*context(), personEntity(kind));
    return list.get();
}

}  // namespace trovex
