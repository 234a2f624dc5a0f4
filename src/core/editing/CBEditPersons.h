#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/editing/CBEditDiscs.h"
#include "core/editing/CBLazyPersonList.h"
#include "core/editing/CBPersonTables.h"
#include "core/editing/CBProxyItem.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBEditItemWithOutlets;

// The cast and crew of the movie edit window: the movie's members (proxies over the edited movies' rows, in a
// multiple edit a member added is added to every movie) and the members of the episode open in the episode
// panel (the episode's own rows). Adding, removing and reordering change the store at once, inside the edit's
// undo group; typed person names become persons when the proxies commit. Rows are listed by rank. Main
// thread only.
class CBEditPersons {
public:
    enum class Kind { Cast, Crew };
    static const char* listKey(Kind kind) { return kind == Kind::Cast ? "castsProxy" : "crewProxy"; }
    static const char* episodeListKey(Kind kind) {
        return kind == Kind::Cast ? "castsEpisodeArray" : "crewEpisodeArray";
    }
    // The outlet whose clear flag (a multiple edit's Delete on the table) removes every member of that kind.
    static const char* tableOutlet(Kind kind) { return kind == Kind::Cast ? "editableCastTable" : "editableCrewTable"; }
    // The entity of the persons a name box offers.
    static const char* personEntity(Kind kind) { return kind == Kind::Cast ? "Actor" : "CreditPerson"; }
    // A new crew member of the movie is a director.
    static constexpr int64_t kNewCrewRoleID = 1;

    explicit CBEditPersons(CBEditItemWithOutlets& window) : window_(window) {}

    // ---- The movie's members ----
    // The members in rank order.
    std::vector<CBProxyPtr> rows(Kind kind) const;
    // A new member ranked after the listed ones (a crew member as director) for every edited movie. With
    // fromAddButton the typed name becomes its person (found or created by display name); otherwise the row
    // has no person yet. Nothing for an empty name.
    CBProxyPtr addMember(Kind kind, const std::string& name, bool fromAddButton);
    // The members at these rows go (their rows are deleted) and the others are ranked 0, 1, 2 ... again.
    void removeMembers(Kind kind, const std::set<size_t>& rows);
    // Rows dragged onto row: the ranks follow the new order from 0.
    void reorder(Kind kind, const std::set<int64_t>& droppedRows, int64_t row);
    // The member at row changes place with its neighbour; false when nothing moved.
    bool moveRow(Kind kind, size_t row, bool up);
    // A multiple edit written with a table's clear flag set: every edited movie loses the members of that kind
    // it had before the edit (those added in this edit stay).
    void applyClearFlags();

    // ---- The episode in the panel ----
    void beginEpisode(const CBEditDiscs::Episode& episode);
    // Typed names become persons and the rows end their edit; the lists are let go.
    void endEpisode();
    const std::vector<platform::ManagedObjectPtr>& episodeRows(Kind kind) const {
        return kind == Kind::Cast ? episodeCasts_ : episodeCrew_;
    }
    // A new member of the episode with the typed name's person, ranked after the others; a crew member takes
    // roleID. Nothing for an empty name or without an episode.
    platform::ManagedObjectPtr addEpisodeMember(Kind kind, const std::string& name, int64_t roleID = kNewCrewRoleID);
    void removeEpisodeMember(Kind kind, size_t row);
    void reorderEpisodeMembers(Kind kind, const std::set<int64_t>& droppedRows, int64_t row);
    bool moveEpisodeRow(Kind kind, size_t row, bool up);

    // ---- Name boxes ----
    // The persons a name box offers for the typed text (fetched at two characters).
    CBLazyPersonList* personList(Kind kind);

    // ---- The pencil of a row ----
    // Whether the pick-list manager can be opened (its seam is installed).
    static bool canOpenEditLookup();
    // The pick-list manager opens on the persons of the kind ("Actor" or "Crew"), pointed at the row's name,
    // merging forbidden. False when it cannot open.
    bool openEditLookup(Kind kind, const platform::ObjectPtr& row);

    // The person of that kind with this display name, created when there is none.
    platform::ManagedObjectPtr personNamed(Kind kind, const std::string& name) const;

private:
    platform::ManagedObjectContext* context() const;
    std::vector<platform::ManagedObjectPtr>& episodeList(Kind kind) {
        return kind == Kind::Cast ? episodeCasts_ : episodeCrew_;
    }
    void setRows(Kind kind, std::vector<CBProxyPtr> rows);

    CBEditItemWithOutlets& window_;
    CBEditDiscs::Episode episode_;
    std::vector<platform::ManagedObjectPtr> episodeCasts_;
    std::vector<platform::ManagedObjectPtr> episodeCrew_;
    std::unique_ptr<CBLazyPersonList> actors_;
    std::unique_ptr<CBLazyPersonList> creditPersons_;
};

}  // namespace trovex
