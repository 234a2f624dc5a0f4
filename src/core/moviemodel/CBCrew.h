#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCreditPerson;
class CBEpisode;
class CBMovie;
class CBRegistries;

// A crew credit (entity "Crew") of a movie or of an episode: the person, the role number (RoleID, read
// and written on the primitive value) and the 1-based rank. A credit belongs to one owner; one that has
// lost both is deleted when the context saves.
class CBCrew : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_TO_ONE_DECL(CBCreditPerson, creditPerson, setCreditPerson)
    CB_TO_ONE_DECL(CBMovie, movie, setMovie)
    CB_TO_ONE_DECL(CBEpisode, episode, setEpisode)

    // The role ID as an integer (0 when none is stored).
    int64_t roleIDValue() const { return roleID().integerValue(); }

    // The person's name as the lists show it (transient edit string "creditPersonString").
    platform::Value creditPersonString() const { return transientValue("creditPersonString"); }
    void setCreditPersonString(const platform::Value& name) { setTransientValue(name, "creditPersonString"); }
    // The name to store for the edited creditPersonString (display order).
    platform::Value saveCrewString() const;

    // The caption of the credit's role: the field name of the role's meta key (nullopt when the field has none).
    std::optional<std::string> role(const CBRegistries& registries) const;
    // Keeps the caption and stores the role ID of the field that carries it as its name, or no role ID when
    // no role field does; observers of "RoleID" hear of the change.
    void setRole(const std::string& caption, const CBRegistries& registries);
    // The caption last given to setRole.
    const std::optional<std::string>& lastRoleCaption() const { return roleCaption_; }

    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    const std::vector<std::string>& keyPathsNeedsObserving() const override {
        static const std::vector<std::string> keys{"creditPersonString"};
        return keys;
    }
    void willSave() override;

    // True when both name the same person and, with equal role IDs, the same movie or the same episode.
    bool compareForMerge(const CBCrew& other) const;
    std::string description() const override;

    // ---- XML (CBCreditXML.cpp) ----
    // The file form: "<crewmember>" with the role's identifier and caption and the person as "person".
    void exportXMLToString(std::string& out) const;
    // The phone form: role, the person's id and names; wrapped in elementName when not empty.
    std::string toXML(std::string_view elementName) const override;

    // A copy with the source's attributes, person, movie and episode; the caller moves it to its new owner.
    static CBCrew* duplicate(const CBCrew& source, platform::ManagedObjectContext* context);

private:
    std::optional<std::string> roleCaption_;
};

}  // namespace trovex
