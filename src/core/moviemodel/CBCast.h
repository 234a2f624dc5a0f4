#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBActor;
class CBEpisode;
class CBMovie;

// An acting credit (entity "Cast") of a movie or of an episode: the actor, the character and the 1-based
// rank. A credit belongs to one owner; one that has lost both is deleted when the context saves.
class CBCast : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(character, setCharacter, "Character")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_TO_ONE_DECL(CBActor, actor, setActor)
    CB_TO_ONE_DECL(CBMovie, movie, setMovie)
    CB_TO_ONE_DECL(CBEpisode, episode, setEpisode)

    // The actor's name as the lists show it (transient edit string "actorString").
    platform::Value actorString() const { return transientValue("actorString"); }
    void setActorString(const platform::Value& name) { setTransientValue(name, "actorString"); }
    // The name to store for the edited actorString (display order).
    platform::Value saveActorString() const;

    void loadTransients() override;
    void unloadTransients() override;
    void refreshTransientMirroring(std::string_view relationshipKey) override;
    const std::vector<std::string>& keyPathsNeedsObserving() const override {
        static const std::vector<std::string> keys{"actorString"};
        return keys;
    }
    void willSave() override;

    // True when both name the same actor and the same movie, or the same actor and the same episode.
    bool compareForMerge(const CBCast& other) const;
    std::string description() const override;

    // ---- XML (CBCreditXML.cpp) ----
    // The file form: "<star>" with the actor role, the actor as "person" and the character.
    void exportXMLToString(std::string& out) const;
    // The phone form: role, the actor's id and names, the character; wrapped in elementName when not empty.
    std::string toXML(std::string_view elementName) const override;

    // A copy with the source's attributes, actor, movie and episode; the caller moves it to its new owner.
    static CBCast* duplicate(const CBCast& source, platform::ManagedObjectContext* context);
};

}  // namespace trovex
