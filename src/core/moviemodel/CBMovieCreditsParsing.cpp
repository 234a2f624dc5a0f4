// Parse hooks for a movie's cast, crew, discs, episodes and links, and the readers of discs and episodes.

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "core/model/CBLink.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOnlineLink.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieParsing.h"
#include "core/moviemodel/CBRanks.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlNode;
using namespace CBMovieParsing::detail;

// ---------------------------------------------------------------------------------------------------------------
// Shared helpers

namespace CBMovieParsing::detail {

// When the path matches several nodes the last one wins. An empty node comes back both for an
// empty start node and for no match, so callers can chain lookups and test just the final result.
XmlNode lastPath(const XmlNode& node, std::string_view path) {
    if (!node) return XmlNode();
    std::vector<XmlNode> nodes = node.xpath(path);
    return nodes.empty() ? XmlNode() : nodes.back();
}

// Compares the names of the node's own child elements exactly and keeps their order. The readers
// below depend on that order, because they match discs, episodes and stars by their position in
// this list.
std::vector<XmlNode> children(const XmlNode& node, std::string_view name) {
    std::vector<XmlNode> out;
    if (!node) return out;
    for (const XmlNode& child : node.childElements()) {
        if (child.name() == name) out.push_back(child);
    }
    return out;
}

// A missing node gives nullopt, so callers that dereference the result directly test the node
// first. Keep that test when adding a new caller.
std::optional<std::string> decoded(const CBItem& reader, const XmlNode& node) {
    if (!node) return std::nullopt;
    return reader.loadedText(node);
}

// In a movie file a line break inside a text is written as a br tag; this turns it back into a
// newline. "a<br />b" and "a<BR>b" both become "a", a newline and "b". Texts from other kinds of
// load pass through unchanged.
std::string fileFormText(const CBItem& reader, std::string text) {
    if (reader.loadQueryType() != CBQueryType::ImportFile) return text;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // Requires a character after "<br", so a text that ends in "<br" is copied as it stands
        // and the reads below stay within the text.
        if (text[at] == '<' && at + 3 < text.size() && lower(text[at + 1]) == 'b' && lower(text[at + 2]) == 'r') {
            size_t end = at + 3;
            while (end < text.size() && text[end] == ' ') ++end;
            if (end < text.size() && text[end] == '/') ++end;
            // The tag counts only when it closes here, after optional spaces and one optional
            // slash. "<bright>" fails at the "i": its "<" is copied alone and the scan goes on
            // with the next character.
            if (end < text.size() && text[end] == '>') {
                out += '\n';
                at = end + 1;
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

// An episode's running time as the file form writes it: minutes ("95", "95 mins") or hours and minutes
// ("1:35").
int64_t minutesFromText(std::string_view text) {
    // integerValue stops at the first character that is no digit, so for "1:35" this is 1 and the
    // result is 1 * 60 + 35 = 95. With "1:35:20" the second part also stops at its colon, and the
    // seconds are dropped.
    int64_t first = integerValue(text);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return first;
    return first * 60 + integerValue(text.substr(colon + 1));
}

// Add and Update are the loads that take their data from the on-line database. Any other type, or
// no load type at all, counts as the user's own data, which the download limits leave alone.
bool isOnlineLoad(const CBItem& reader) {
    std::optional<CBQueryType> type = reader.loadQueryType();
    return type == CBQueryType::Add || type == CBQueryType::Update;
}

// Reads leading white space, one optional sign and then digits, and stops at the first other
// character: " -12 min" gives -12. Text without a leading number gives 0, so callers can't tell it
// from a written zero.
int64_t integerValue(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    // The bound keeps value at 922337203685477579 or less before the multiplication, so ten times
    // it plus a digit still fits in 64 bits. A longer number yields its leading digits, not the
    // largest integer.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (value > (INT64_MAX - 9) / 10) break;  // an absurdly long number stops growing
        value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
}

// Judges the boolvalue attribute and ignores the element's text. White space, one sign and leading
// zeros are skipped, then the next character decides: "007", "Yes" and "true" are true, while "0",
// "No", an empty value and a missing attribute or node are false.
bool boolAttribute(const XmlNode& node) {
    if (!node) return false;
    std::optional<std::string> text = node.attribute("boolvalue");
    if (!text) return false;
    size_t at = 0;
    while (at < text->size() && std::isspace(static_cast<unsigned char>((*text)[at]))) ++at;
    if (at < text->size() && ((*text)[at] == '+' || (*text)[at] == '-')) ++at;
    while (at < text->size() && (*text)[at] == '0') ++at;
    if (at >= text->size()) return false;
    char c = (*text)[at];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t userDefault(std::string_view key) { return platform::UserDefaults::standard().integerForKey(key); }

// Decides whether a load may take a value, from the setting that belongs to the kind of load.
// Loads that are neither an add nor an update always take it; current matters solely for an update
// whose setting is 1.
bool shouldDownload(const CBItem& reader, std::string_view downloadKey, std::string_view updateKey,
                    const Value& current) {
    std::optional<CBQueryType> type = reader.loadQueryType();
    if (type == CBQueryType::Update) {
        int64_t setting = userDefault(updateKey);
        if (setting == 0) return false;
        // Setting 1 fills gaps: an update takes the new value when the present one is null or
        // empty. Any setting other than 0 and 1 takes it regardless.
        if (setting == 1) return current.isNull() || current.stringValue().empty();
        return true;
    }
    if (type == CBQueryType::Add) {
        int64_t setting = userDefault(downloadKey);
        // An add accepts just 1 and 2 as a yes, whereas an update treats any value beyond 1 as
        // one.
        return setting == 1 || setting == 2;
    }
    return true;
}

// True for an update whose setting is 2, the choice to replace. List readers then delete the old
// entries before they read the new ones, so a true result here costs the user the existing list.
bool shouldModifyExistingObjects(const CBItem& reader, std::string_view updateKey) {
    return reader.loadQueryType() == CBQueryType::Update && userDefault(updateKey) == 2;
}

// Without registries no role can be resolved, and the crew readers treat nullopt as an unknown
// role and drop the credit.
std::optional<int64_t> roleIDForRole(std::string_view roleText) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return std::nullopt;
    return registries->roleIDForRole(roleText);
}

// The most credits of one role that an on-line load may take. A result of 0 means none, which is
// what missing registries and an unknown role give.
int64_t crewLimitForRole(int64_t roleID) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return 0;
    std::string identifier = registries->roleIdentifierPrefForRoleID(roleID);
    if (identifier == "Unknown" || identifier.size() < 3) return 0;
    // The setting's key ends in the role identifier without its first two characters, so "xxRole"
    // would read "kSearchPreferencesMaxSizeCastCrewRole". The length test above makes sure that
    // something is left to name the setting.
    return userDefault("kSearchPreferencesMaxSizeCastCrew" + identifier.substr(2));
}

}  // namespace CBMovieParsing::detail

namespace {

constexpr CBQueryType kPersonKeys = CBQueryType::Person;

platform::ManagedObjectContext* contextOf(const CBItem& item) { return item.managedObjectContext(); }

// Gives null both when no object was made and when it is not a T. The handle ends with this call,
// so callers use a raw pointer and rely on the context to keep the object.
template <class T>
T* insert(const char* entity, platform::ManagedObjectContext* context) {
    return dynamic_cast<T*>(CBItem::newObjectWithEntityName(entity, context).get());
}

// Sets the person's picture and web addresses when the node carries them and the choice allows. An on-line
// reply names the picture's web address "image"; the program's own forms write it as "imageurl" for cast and
// crew alike, beside "image" for the local picture file, which is no web address.
void updatePersonAddresses(const CBItem& reader, CBPerson& person, const XmlNode& node, bool imageAllowed,
                           bool withImageUrlFallback, bool urlAllowed) {
    // The paths start at the credit node, a star or crewmember, whose person element holds the
    // addresses. When the looked-up element is missing, the person's present value stays as it is.
    if (imageAllowed) {
        XmlNode image;
        if (isOnlineLoad(reader)) {
            image = lastPath(node, "person/image");
            if (!image && withImageUrlFallback) image = lastPath(node, "person/imageurl");
        } else {
            image = lastPath(node, "person/imageurl");
        }
        if (image) person.setValueForKey(Value(*decoded(reader, image)), "ImageUrl");
    }
    if (urlAllowed) {
        if (XmlNode url = lastPath(node, "person/url")) person.setValueForKey(Value(*decoded(reader, url)), "URL");
    }
}

// The user's download limits (actors, credits per crew role, character names) govern what is taken from the
// on-line database; a movie file or a cloud item is the user's own data and keeps every credit.
bool takesActor(const CBItem& reader, int64_t position) {
    // position counts from 1 and the limit is inclusive: a limit of 5 takes positions 1 to 5, and
    // a limit of 0 takes nobody.
    return !isOnlineLoad(reader) || position <= userDefault("kSearchPreferencesMaxSizeCastCrewActor");
}

bool takesCharacterNames(const CBItem& reader) {
    // The setting is worded as a refusal, so 0 means that character names are taken.
    return !isOnlineLoad(reader) || userDefault("kSearchPreferencesNotRetrieveCharacterNames") == 0;
}

bool takesCrewCredit(const CBItem& reader, int64_t roleID, int64_t alreadyTaken) {
    // alreadyTaken counts the credits before this one, hence the strict comparison: with a limit
    // of 3 a credit is taken after 0, 1 or 2 others, and the fourth is refused.
    return !isOnlineLoad(reader) || alreadyTaken < crewLimitForRole(roleID);
}

template <class T>
void deleteAll(const std::vector<T*>& objects) {
    for (T* object : objects) CBRanks::deleteOwned(object);
}

// ---- Movie cast and crew ----

// The person a movie's cast ("Cast") or crew ("Crew") credit names, found or made, with the picture and web
// address the node offers as the user's choices for that list allow.
template <class T>
T* creditedPerson(CBMovie& movie, const XmlNode& node, const char* entity, const std::string& list) {
    // list is also the ending of the settings' keys: "Cast" leads to
    // kSearchPreferencesDownloadCast and kSearchPreferencesUpdateCast. It must therefore be
    // spelled exactly as in those keys.
    ManagedObjectPtr found = CBItem::objectWithEntityNameFromDisplayName(
        entity, node, kPersonKeys, contextOf(movie),
        shouldModifyExistingObjects(movie, "kSearchPreferencesDownload" + list), movie.loadQueryType());
    auto* person = dynamic_cast<T*>(found.get());
    if (!person) return nullptr;
    // The choices are weighed against the person's present values, so an update set to fill gaps
    // leaves a person who already has a picture or web address with the old one.
    updatePersonAddresses(movie, *person, node,
                          shouldDownload(movie, "kSearchPreferencesDownloadCastCrewImages",
                                         "kSearchPreferencesUpdateCastCrewImages", person->valueForKey("ImageUrl")),
                          list == "Cast",
                          shouldDownload(movie, "kSearchPreferencesDownload" + list, "kSearchPreferencesUpdate" + list,
                                         person->valueForKey("URL")));
    return person;
}

void parseStar(CBMovie& movie, const XmlNode& node, int64_t position) {
    // Tested before the person is looked up, so that actors past the limit are not created in the
    // store without a credit.
    if (!takesActor(movie, position)) return;
    auto* actor = creditedPerson<CBActor>(movie, node, "Actor", "Cast");
    if (!actor) return;
    bool retrieveCharacters = takesCharacterNames(movie);
    XmlNode character = lastChild(node, "character");
    // Without override, an actor who already has a credit in this movie keeps it along with its
    // rank, and at most the character name is refreshed. With override this search is skipped and
    // a new credit is made.
    if (!movie.shouldOverrideExistingValues()) {
        for (CBCast* cast : movie.castsByRank()) {
            if (cast->actor() != actor) continue;
            if (retrieveCharacters && character) cast->setCharacter(*decoded(movie, character));
            return;
        }
    }
    auto* cast = insert<CBCast>("Cast", contextOf(movie));
    if (!cast) return;
    if (retrieveCharacters && character) cast->setCharacter(*decoded(movie, character));
    // The new credit is not yet linked to the movie, so the size counts the others: after four
    // credits this one gets rank 5. Calling setMovie earlier would shift the number.
    cast->setRank(static_cast<int64_t>(movie.casts().size()) + 1);
    cast->setActor(actor);
    cast->setMovie(&movie);
    cast->loadTransients();
}

void parseCast(CBMovie& movie, const XmlNode& node) {
    // A missing node means the source says nothing about the cast, so the existing credits stay.
    // This must come before the deletion below.
    if (!node) return;
    if (!shouldDownload(movie, "kSearchPreferencesDownloadCast", "kSearchPreferencesUpdateCast", Value(""))) return;
    // Replaced credits leave the store with the list.
    if (shouldModifyExistingObjects(movie, "kSearchPreferencesUpdateCast")) deleteAll(movie.casts());
    // Raised before each use, so the first star has position 1, as takesActor expects. Stars that
    // are refused or can't be read use up a position too.
    int64_t position = 0;
    for (const XmlNode& star : children(node, "star")) parseStar(movie, star, ++position);
}

// Reads one crew credit. counts is shared by the members of one parseCrew call and holds, for each
// role, how many members have been accepted so far.
void parseCrewMember(CBMovie& movie, const XmlNode& node, std::map<int64_t, int64_t>& counts) {
    XmlNode roleNode = lastChild(node, "roleid");
    std::optional<int64_t> role = roleNode ? roleIDForRole(roleNode.text()) : std::nullopt;
    if (!role) return;
    // The first member of a role creates its entry with 0. The reference stays valid while other
    // roles are added, as std::map does not move its elements.
    int64_t& count = counts[*role];
    if (!takesCrewCredit(movie, *role, count)) return;
    // Counted before the person is found, so a member that turns out to be a duplicate or has no
    // usable person still uses up one place of the role's limit.
    ++count;
    auto* person = creditedPerson<CBCreditPerson>(movie, node, "CreditPerson", "Crew");
    if (!person) return;
    if (!movie.shouldOverrideExistingValues()) {
        for (CBCrew* credit : movie.crew()) {
            // Person and role must both match: someone who wrote and directed the movie has two
            // credits, and neither hides the other.
            if (credit->creditPerson() == person && credit->roleIDValue() == *role) return;
        }
    }
    auto* credit = insert<CBCrew>("Crew", contextOf(movie));
    if (!credit) return;
    credit->setRank(static_cast<int64_t>(movie.crew().size()) + 1);
    credit->setRoleID(Value(*role));
    credit->setCreditPerson(person);
    credit->setMovie(&movie);
    credit->loadTransients();
}

// After an update the crew is ordered by role; credits of one role keep their previous order.
void reassignCrewRank(CBMovie& movie) {
    // Starts from the crew in rank order and uses a stable sort, since that is what keeps the
    // order within a role. Credits with roles 2, 1, 2 end up as the second, the first, then the
    // third.
    std::vector<CBCrew*> ordered = movie.crewByRank();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CBCrew* a, const CBCrew* b) { return a->roleIDValue() < b->roleIDValue(); });
    CBRanks::renumber(ordered);
}

void parseCrew(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    if (!shouldDownload(movie, "kSearchPreferencesDownloadCrew", "kSearchPreferencesUpdateCrew", Value(""))) return;
    if (shouldModifyExistingObjects(movie, "kSearchPreferencesUpdateCrew")) deleteAll(movie.crew());
    // Starts empty for each load, so the limits apply to the members read from this node and not
    // to credits the movie had before.
    std::map<int64_t, int64_t> counts;
    for (const XmlNode& member : children(node, "crewmember")) parseCrewMember(movie, member, counts);
    if (movie.loadQueryType() == CBQueryType::Update) reassignCrewRank(movie);
}

// ---- Discs ----

void insertDisc(CBMovie& movie, const XmlNode& node) {
    // Worked out before the new disc belongs to the movie: a movie with two discs gets number 3.
    // The same number serves as rank and, when the node gives no title, in the title "Disc 3".
    int64_t number = movie.numberOfDiscs() + 1;
    ManagedObjectPtr object = CBItem::insertObjectWithEntityName("Disc", node, CBQueryType::ImportDisc,
                                                                 contextOf(movie), true, movie.loadQueryType());
    auto* disc = dynamic_cast<CBDisc*>(object.get());
    if (!disc) return;
    disc->setRank(number);
    if (disc->title().empty()) disc->setTitle("Disc " + std::to_string(number));
    disc->setMovie(&movie);
}

// Whether the movie may take one more disc: no real movie has more than a disc count may give it, and every disc
// added is made on the main thread and kept, so the discs past that bound are passed over, and the log says so.
bool roomForAnotherDisc(CBMovie& movie, size_t discsInNode) {
    // Counts the discs the movie has now, whatever their source, so callers ask again before each
    // insert. discsInNode serves only the log message.
    if (movie.numberOfDiscs() < CBMovieParsing::kMaxDiscsOfDiscCount) return true;
    CB_DEBUG("The movie has " + std::to_string(CBMovieParsing::kMaxDiscsOfDiscCount) +
             " discs, the most it may have; " + "the rest of the " + std::to_string(discsInNode) +
             " discs read are not added");
    return false;
}

void parseDiscs(CBMovie& movie, const XmlNode& node) {
    // A missing node leaves the movie's discs alone, whereas a node without any disc element
    // empties the list, because the deletion comes before the reading.
    if (!node) return;
    // The file's discs replace the movie's; the old ones (with their episodes) leave the store.
    deleteAll(movie.discs());
    const std::vector<XmlNode> discs = children(node, "disc");
    for (const XmlNode& disc : discs) {
        if (!roomForAnotherDisc(movie, discs.size())) break;
        insertDisc(movie, disc);
    }
}

// Loads an existing item from node with the keys of type, as part of reader's load.
void loadAsPartOf(const CBItem& reader, CBItem& item, const XmlNode& node, CBQueryType type) {
    // The scope lends the item the reader's load type for the length of this call. The item's own
    // hooks ask for that type to weigh settings and limits, and would otherwise not know which
    // load they serve.
    CBItem::LoadScope load(item, reader.loadQueryType());
    item.loadFromXMLRootItemNode(node, type);
}

// A new movie's own blank first disc, which the first disc of the reply fills; null otherwise. A movie arriving from
// the cloud is new here too: its on-line refresh must give it the discs and episodes the sending computer's add
// gave, or the cloud's episode states land on the wrong episodes.
CBDisc* blankFirstDiscOfNewMovie(CBMovie& movie) {
    const bool newHere = movie.loadQueryType() == CBQueryType::Add || movie.syncingWithCloud();
    if (!newHere || movie.numberOfDiscs() != 1) return nullptr;
    CBDisc* disc = movie.discWithLowestRank();
    // A disc counts as blank when it has no episodes and still bears the title the program gives a
    // first disc. Any other title or any episode marks it as content, and the reply must not be
    // loaded over it.
    if (!disc || disc->numberOfEpisodes() != 0 || disc->title() != "Disc 1") return nullptr;
    return disc;
}

// Matches discs by position, not by title. For a movie with two discs and a reply with four, the
// first two are passed over; then position and disc count rise together with each insert, so the
// third and fourth are both added.
void parseAndAddDiscs(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    int64_t position = 0;
    // Determined once before the loop, because loading the first disc fills it and it would no
    // longer pass as blank.
    CBDisc* blankFirst = blankFirstDiscOfNewMovie(movie);
    const std::vector<XmlNode> discs = children(node, "disc");
    for (const XmlNode& disc : discs) {
        if (position == 0 && blankFirst) {
            // Passing the first disc over would lose its episodes; the disc keeps its own title.
            ++position;
            // Override is switched on so that the disc's readers accept the reply's values, and
            // put back afterwards because the disc outlives this load.
            const bool override = blankFirst->shouldOverrideExistingValues();
            blankFirst->setShouldOverrideExistingValues(true);
            loadAsPartOf(movie, *blankFirst, disc, CBQueryType::ImportDisc);
            blankFirst->setShouldOverrideExistingValues(override);
            continue;
        }
        // The discs the movie has already stay as they are.
        if (position++ < movie.numberOfDiscs()) continue;
        if (!roomForAnotherDisc(movie, discs.size())) break;
        CB_DEBUG("node " + disc.serialise());
        insertDisc(movie, disc);
    }
}

// Keeps the count as a transient value in any case, with 0 for a missing node, and then adds discs
// where the load may override. connectNrDiscs reads the value back.
void parseConnectNrDiscs(CBMovie& movie, const XmlNode& node) {
    int64_t count = node ? integerValue(node.text()) : 0;
    movie.setTransientValue(Value(count), "ConnectNrDiscs");
    if (!movie.shouldOverrideExistingValues()) return;
    // A count above the bound adds nothing at all instead of filling the movie up to the bound; a
    // count equal to it is still accepted.
    if (count > CBMovieParsing::kMaxDiscsOfDiscCount) {
        CB_DEBUG("A disc count of " + std::to_string(count) + " is more than " +
                 std::to_string(CBMovieParsing::kMaxDiscsOfDiscCount) + " discs; no discs are added for it");
        return;
    }
    // Only ever adds: with one disc and a count of 3 it makes "Disc 2" and "Disc 3", and with more
    // discs than the count it does nothing. The loop ends because setMovie raises numberOfDiscs,
    // so a disc that can't be made has to leave the function.
    while (movie.numberOfDiscs() < count) {
        int64_t number = movie.numberOfDiscs() + 1;
        auto* disc = insert<CBDisc>("Disc", contextOf(movie));
        if (!disc) return;
        disc->setTitle("Disc " + std::to_string(number));
        disc->setRank(number);
        disc->setMovie(&movie);
    }
}

// ---- Episodes ----

// A new episode read from node as part of reader's load.
CBEpisode* insertEpisode(const CBItem& reader, const XmlNode& node) {
    return dynamic_cast<CBEpisode*>(CBItem::insertObjectWithEntityName("Episode", node, CBQueryType::Episode,
                                                                       contextOf(reader), false, reader.loadQueryType())
                                        .get());
}

// existing is the number of episodes in the whole movie, not on this disc, because the node lists
// the episodes of the movie in one run.
void discParseAllEpisodes(CBDisc& disc, const XmlNode& node, int64_t existing) {
    if (userDefault("kSearchPreferencesDownloadEpisodes") == 0) return;
    int64_t i = 0;
    for (const XmlNode& child : children(node, "episode")) {
        int64_t position = i++;
        // Without override the positions the movie already covers are passed over: with 10
        // episodes and 12 in the node, just the last two are added, numbered 11 and 12.
        if (position < existing && !disc.shouldOverrideExistingValues()) continue;
        CBEpisode* episode = insertEpisode(disc, child);
        if (!episode) continue;
        episode->setSequenceNumber(std::to_string(position + 1));
        episode->setRank(position + 1);
        episode->setDisc(&disc);
    }
}

// Updates the movie's episodes through its first disc. Depending on the setting, episodes are
// matched by position and reloaded, with new ones appended, or the whole list is replaced.
void discUpdateAllEpisodes(CBDisc& disc, const XmlNode& node, int64_t existing) {
    if (!shouldDownload(disc, "kSearchPreferencesDownloadEpisodes", "kSearchPreferencesUpdateEpisodes", Value("")))
        return;
    CBMovie* movie = disc.movie();
    if (!movie) return;
    bool replacing = shouldModifyExistingObjects(disc, "kSearchPreferencesUpdateEpisodes");
    if (replacing) {
        // Clears every disc of the movie, not just this one, since the node covers them all.
        // existing then drops to 0 so that each episode of the node is inserted anew.
        for (CBDisc* d : movie->discs()) deleteAll(d->episodes());
        existing = 0;
    }
    // Collected after the deletion, so the list holds no pointers to episodes that have just been
    // removed.
    std::vector<CBEpisode*> episodes = CBMovieParsing::allEpisodes(*movie);
    int64_t i = 0;
    for (const XmlNode& child : children(node, "episode")) {
        int64_t position = i++;
        // existing comes from the caller, so the position is also checked against the list that is
        // indexed below.
        if (position < existing && position < static_cast<int64_t>(episodes.size())) {
            loadAsPartOf(disc, *episodes[static_cast<size_t>(position)], child, CBQueryType::Episode);
            continue;
        }
        CBEpisode* episode = insertEpisode(disc, child);
        if (!episode) continue;
        episode->setSequenceNumber(std::to_string(position + 1));
        // Rank and sequence number run through the whole movie: on two discs of six episodes each,
        // a thirteenth gets 13 and not 7.
        episode->setRank(position + 1);
        // Episodes beyond the movie's continue its last disc; a replaced list starts again on the first disc,
        // as an add does, so that repeating the update puts every episode back where it was.
        episode->setDisc(replacing ? &disc : movie->discWithHighestRank());
    }
}

void parseAllEpisodes(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    if (CBDisc* disc = movie.discWithLowestRank()) {
        // Gives the disc the movie's load type while its episodes are read. Episode inserts take
        // the type from the disc.
        CBItem::LoadScope load(*disc, movie.loadQueryType());
        discParseAllEpisodes(*disc, node, movie.numberOfEpisodes());
    }
}

void updateAllEpisodes(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    // A movie without discs has nowhere to put episodes, so the node is passed over. The count
    // handed on is that of the whole movie, as the disc reader expects.
    if (CBDisc* disc = movie.discWithLowestRank()) {
        CBItem::LoadScope load(*disc, movie.loadQueryType());
        discUpdateAllEpisodes(*disc, node, movie.numberOfEpisodes());
    }
}

// Matches the cloud's episodes with the movie's by position and loads their seen state. Episodes
// beyond those present are first made on the last disc, then loaded in the same way.
void parseCloudEpisodes(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    std::vector<CBEpisode*> episodes = CBMovieParsing::allEpisodes(movie);
    int64_t rank = 0;
    size_t i = 0;
    for (const XmlNode& child : children(node, "episode")) {
        size_t position = i++;
        CBEpisode* episode = nullptr;
        if (position < episodes.size()) {
            episode = episodes[position];
            // Remembers the rank of the latest matched episode, so that added ones continue from
            // it: if the last one has rank 4, the next new episode gets 5.
            rank = episode->rank();
        } else {
            CBDisc* last = movie.discWithHighestRank();
            if (!last) continue;
            episode = insertEpisode(movie, child);
            ++rank;
            if (!episode) continue;
            episode->setSequenceNumber(std::to_string(rank));
            episode->setRank(rank);
            episode->setDisc(last);
        }
        bool previous = episode->shouldOverrideExistingValues();
        // episodeParseSeenIt does nothing without override, so it is switched on for this load and
        // the episode's own setting is restored afterwards.
        episode->setShouldOverrideExistingValues(true);
        loadAsPartOf(movie, *episode, child, CBQueryType::SeenIt);
        episode->setShouldOverrideExistingValues(previous);
    }
}

// ---- Links ----

void parseLink(CBMovie& movie, const XmlNode& node) {
    // A link without a urltype is treated as type "URL". offeredTrailers applies the same default,
    // and the two must agree on what counts as a trailer.
    XmlNode typeNode = lastChild(node, "urltype");
    int64_t type = CBLink::typeIDFromString(typeNode ? typeNode.text() : std::string("URL"));
    if (type == 3 && !shouldDownload(movie, "kSearchPreferencesDownloadTrailerLinks",
                                     "kSearchPreferencesUpdateTrailerLinks", Value(""))) {
        return;
    }
    std::optional<std::string> url = decoded(movie, lastChild(node, "url"));
    if (!url) return;
    std::optional<std::string> description = decoded(movie, lastChild(node, "description"));
    // Types 3 and 4 are kept as OnlineLinks and the rest as LocalLinks. Rank and the search for
    // duplicates each work within the one relationship.
    bool online = type == 3 || type == 4;
    const char* relationship = online ? "OnlineLinks" : "LocalLinks";
    // A link the movie already has is not added again, so that repeated loads do not pile up copies.
    for (platform::ManagedObject* existing : movie.relatedObjects(relationship)) {
        // The same address under another type is a different link, so both values must match. The
        // stored address is the decoded one, which is why url is decoded before this comparison.
        if (existing->valueForKey("URL").stringValue() == *url &&
            existing->valueForKey("TypeID").integerValue() == type)
            return;
    }
    int64_t rank = static_cast<int64_t>(movie.relatedObjects(relationship).size()) + 1;
    ManagedObjectPtr object = CBItem::newObjectWithEntityName(online ? "OnlineLink" : "LocalLink", contextOf(movie));
    auto* link = dynamic_cast<CBLink*>(object.get());
    if (!link) return;
    link->setTypeID(type);
    link->setValueForKey(Value(rank), "Rank");
    link->setValueForKey(Value(*url), "URL");
    // A missing description is stored as a null value, which moveOldMoviePageLinks tells apart
    // from a text.
    link->setValueForKey(description ? Value(*description) : Value(), "Description");
    movie.addRelatedObject(link, relationship);
}

// Every occurrence of what (ASCII letters compared without case) replaced by with.
std::string replacedIgnoringCase(const std::string& text, std::string_view what, std::string_view with) {
    // An empty search text would match at every position without moving on, and the loop below
    // would not end.
    if (what.empty()) return text;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        bool match = at + what.size() <= text.size();
        for (size_t i = 0; match && i < what.size(); ++i) match = lower(text[at + i]) == lower(what[i]);
        if (match) {
            // The scan resumes behind the match and does not look at the inserted text again, so a
            // replacement that contains the search text can't repeat. Replacing "aa" in "aaa" with
            // "b" gives "ba".
            out += with;
            at += what.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

// Links saved from the retired movie pages point at their successors, named after the new service.
void moveOldMoviePageLinks(CBMovie& movie) {
    std::optional<CBModelEnvironment::MoviePageAddresses> addresses = CBModelEnvironment::moviePageAddresses();
    if (!addresses || addresses->former.empty()) return;
    for (platform::ManagedObject* link : movie.relatedObjects("OnlineLinks")) {
        std::string url = link->valueForKey("URL").stringValue();
        if (url.find(addresses->former) == std::string::npos) continue;
        link->setValueForKey(Value(replacedIgnoringCase(url, addresses->former, addresses->current)), "URL");
        Value description = link->valueForKey("Description");
        // The description changes only on links whose address was moved, and only when it is a
        // text. "CONNECT page" becomes "Core page".
        if (description.isString())
            link->setValueForKey(Value(replacedIgnoringCase(description.string(), "Connect", "Core")), "Description");
    }
}

// The addresses of the trailer links the node offers.
std::set<std::string> offeredTrailers(const CBMovie& movie, const XmlNode& node) {
    // Decodes addresses the way parseLink stores them, so that parseLinks can compare the set
    // directly with the URL values of the movie's links.
    std::set<std::string> out;
    for (const XmlNode& link : children(node, "link")) {
        XmlNode typeNode = lastChild(link, "urltype");
        if (CBLink::typeIDFromString(typeNode ? typeNode.text() : std::string("URL")) != 3) continue;
        if (std::optional<std::string> url = decoded(movie, lastChild(link, "url"))) out.insert(*url);
    }
    return out;
}

void parseLinks(CBMovie& movie, const XmlNode& node) {
    if (!node) return;
    // Done before any comparison, so that an old link already has its new address when parseLinks
    // and parseLink check whether the movie has the offered one.
    moveOldMoviePageLinks(movie);
    if (shouldModifyExistingObjects(movie, "kSearchPreferencesUpdateTrailerLinks")) {
        // The movie ends with the trailers offered now. One it has already stays as it is (with its place in
        // the list), so that repeating the update changes nothing.
        std::set<std::string> offered = offeredTrailers(movie, node);
        // Works on its own copy of the list, because links are deleted during the loop. With
        // trailers A and B present and B and C offered, A goes, B stays, and parseLink later adds
        // C.
        std::vector<platform::ManagedObject*> links = movie.relatedObjects("OnlineLinks");
        for (platform::ManagedObject* link : links) {
            int64_t type = link->valueForKey("TypeID").integerValue();
            CB_DEBUG("TypeID " + std::to_string(type));
            if (type == 3 && !offered.count(link->valueForKey("URL").stringValue())) CBRanks::deleteOwned(link);
        }
    }
    // With this setting at 1, a movie that has any on-line link takes nothing from the node, local
    // links included.
    if (userDefault("kSearchPreferencesUpdateTrailerLinks") == 1 && !movie.relatedObjects("OnlineLinks").empty())
        return;
    for (const XmlNode& link : children(node, "link")) parseLink(movie, link);
}

// ---- Disc readers ----

void discParseTitle(CBDisc& disc, const XmlNode& node) {
    // Fills an empty title and never replaces one, not even with override. A blank first disc
    // therefore remains "Disc 1", while a new disc takes the node's title before insertDisc falls
    // back to a number.
    if (!node || !disc.title().empty() || node.text().empty()) return;
    disc.setTitle(node.text());
}

void discParseFeatures(CBDisc& disc, const XmlNode& node) {
    if (!node) return;
    // Tested once before the loop: the first feature added makes the list non-empty, and a test
    // inside the loop would then drop the others.
    if (!disc.shouldOverrideExistingValues() && !disc.features().empty()) return;
    for (const XmlNode& feature : children(node, "feature")) {
        XmlNode name = lastChild(feature, "displayname");
        if (!name) continue;
        ManagedObjectPtr object =
            CBItem::objectWithEntityName("Feature", "DisplayName", Value(*decoded(disc, name)), contextOf(disc));
        if (object) disc.addRelatedObject(object.get(), "Features");
    }
}

// An imported disc is always new, so each of its episodes is a new one too. Looking for an existing episode
// with the same values would find one of another movie (two copies of a series, a file imported twice) and
// take it away from that movie.
void discParseImportEpisodes(CBDisc& disc, const XmlNode& node) {
    // Takes a single episode for each call, so the ranks follow the order of the calls. The rank
    // is worked out before setDisc, while the disc does not yet count the new episode.
    if (!node) return;
    auto* episode =
        dynamic_cast<CBEpisode*>(CBItem::insertObjectWithEntityName("Episode", node, CBQueryType::Episode,
                                                                    contextOf(disc), true, disc.loadQueryType())
                                     .get());
    if (!episode) return;
    episode->setRank(disc.numberOfEpisodes() + 1);
    episode->setDisc(&disc);
}

// ---- Episode readers ----

void episodeParseTitle(CBEpisode& episode, const XmlNode& node) {
    if (!node || node.text().empty()) return;
    // "Untitled Episode" is a placeholder and gives way like an empty title. Any other title is
    // kept, whether or not the load overrides.
    if (episode.title().empty() || episode.title() == "Untitled Episode") episode.setTitle(node.text());
}

void episodeParseSeenIt(CBEpisode& episode, const XmlNode& node) {
    // Needs override, which parseCloudEpisodes switches on for this purpose. With it, a missing
    // node or attribute sets the episode to not seen.
    if (episode.shouldOverrideExistingValues()) episode.setSeenIt(boolAttribute(node));
}

void episodeParsePlot(CBEpisode& episode, const XmlNode& node) {
    // The new plot replaces the old one whenever the node is present, without regard to override.
    // The text is decoded first and its br tags are turned into newlines after that.
    if (node) episode.setPlot(fileFormText(episode, *decoded(episode, node)));
}

void episodeParseRunningTimeMinutes(CBEpisode& episode, const XmlNode& node) {
    if (!node) return;
    // A running time of 0 counts as unset, so it is filled even without override.
    if (!episode.shouldOverrideExistingValues() && episode.runningTime() != 0) return;
    episode.setRunningTime(minutesFromText(node.text()));
}

void discParseFileExtraFeatures(CBDisc& disc, const XmlNode& node) {
    if (!node) return;
    if (!disc.shouldOverrideExistingValues() && !disc.extraFeatures().empty()) return;
    disc.setExtraFeatures(fileFormText(disc, *decoded(disc, node)));
}

// Measures the limit against the credits the episode has, not the position of the star as
// parseStar does. With a limit of 5 and five credits, the next star is refused before its actor is
// looked up.
void episodeParseStar(CBEpisode& episode, const XmlNode& node) {
    int64_t count = static_cast<int64_t>(episode.casts().size());
    if (!takesActor(episode, count + 1)) return;
    ManagedObjectPtr found = CBItem::objectWithEntityNameFromDisplayName("Actor", node, kPersonKeys, contextOf(episode),
                                                                         false, episode.loadQueryType());
    auto* actor = dynamic_cast<CBActor*>(found.get());
    if (!actor) return;
    updatePersonAddresses(episode, *actor, node, true, false, true);
    bool retrieveCharacters = takesCharacterNames(episode);
    XmlNode character = lastChild(node, "character");
    // Runs with and without override, unlike the movie's reader: an actor gets one credit per
    // episode, and a repeated star at most renews the character name.
    for (CBCast* cast : episode.castsByRank()) {
        if (cast->actor() != actor) continue;
        if (retrieveCharacters && character) cast->setCharacter(*decoded(episode, character));
        return;
    }
    auto* cast = insert<CBCast>("Cast", contextOf(episode));
    if (!cast) return;
    if (retrieveCharacters && character) cast->setCharacter(*decoded(episode, character));
    cast->setRank(count + 1);
    cast->setActor(actor);
    cast->setEpisode(&episode);
    cast->loadTransients();
}

void episodeParseCast(CBEpisode& episode, const XmlNode& node) {
    if (!node) return;
    if (!shouldDownload(episode, "kSearchPreferencesDownloadCast", "kSearchPreferencesUpdateCast", Value(""))) return;
    // Deleting first also frees the places that the limit in episodeParseStar counts, so a
    // replaced cast can be read up to the full limit.
    if (shouldModifyExistingObjects(episode, "kSearchPreferencesUpdateCast")) deleteAll(episode.casts());
    for (const XmlNode& star : children(node, "star")) episodeParseStar(episode, star);
}

void episodeParseCrewMember(CBEpisode& episode, const XmlNode& node, std::map<int64_t, int64_t>& counts) {
    // The number of credits of any role, used for the new rank; the limit below uses counts for
    // the single role instead. Nothing before setRank adds to the episode's crew, so the number
    // still holds there.
    int64_t count = static_cast<int64_t>(episode.crew().size());
    XmlNode roleNode = lastChild(node, "roleid");
    std::optional<int64_t> role = roleNode ? roleIDForRole(roleNode.text()) : std::nullopt;
    if (!role) {
        std::cerr << "Unknown role: " << node.serialise() << std::endl;
        return;
    }
    // A reference into the map shared by the members of this node. It is raised as soon as the
    // member passes the limit, so a duplicate found below has already used up a place.
    int64_t& read = counts[*role];
    if (!takesCrewCredit(episode, *role, read)) return;
    ++read;
    ManagedObjectPtr found = CBItem::objectWithEntityNameFromDisplayName(
        "CreditPerson", node, kPersonKeys, contextOf(episode), false, episode.loadQueryType());
    auto* person = dynamic_cast<CBCreditPerson*>(found.get());
    if (!person) return;
    updatePersonAddresses(episode, *person, node, true, false, true);
    // As for the movie: a person already credited in this role is not credited twice.
    for (CBCrew* credit : episode.crew()) {
        if (credit->creditPerson() == person && credit->roleIDValue() == *role) return;
    }
    auto* credit = insert<CBCrew>("Crew", contextOf(episode));
    if (!credit) return;
    credit->setRank(count + 1);
    credit->setRoleID(Value(*role));
    credit->setCreditPerson(person);
    credit->setEpisode(&episode);
    credit->loadTransients();
}

void episodeParseCrew(CBEpisode& episode, const XmlNode& node) {
    if (!node) return;
    if (!shouldDownload(episode, "kSearchPreferencesDownloadCrew", "kSearchPreferencesUpdateCrew", Value(""))) return;
    if (shouldModifyExistingObjects(episode, "kSearchPreferencesUpdateCrew")) deleteAll(episode.crew());
    // One map for each call, so each episode has the full limit for each role.
    std::map<int64_t, int64_t> counts;
    for (const XmlNode& member : children(node, "crewmember")) episodeParseCrewMember(episode, member, counts);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

std::vector<CBEpisode*> CBMovieParsing::allEpisodes(const CBMovie& movie) {
    // The order is disc rank first, then episode rank within the disc. Update and cloud loads
    // match episodes by their index in this list, so another order would load data into the wrong
    // episodes.
    std::vector<CBEpisode*> out;
    for (CBDisc* disc : movie.discsByRank()) {
        for (CBEpisode* episode : disc->episodesByRank()) out.push_back(episode);
    }
    return out;
}

int64_t CBMovieParsing::connectNrDiscs(const CBMovie& movie) {
    // Gives the count as parseConnectNrDiscs read it, which may differ from the number of discs
    // the movie has, for instance when the count was above the bound.
    return movie.transientValue("ConnectNrDiscs").integerValue();
}

void CBMovieParsing::registerDiscHooks(platform::ClassInfo& c) {
    // Readers are bound to hooks by name as plain text, so the compiler does not notice when a
    // name here no longer agrees with the one asked for.
    c.operation("parseTitle:", [](CBDisc& self, const XmlNode& node) { discParseTitle(self, node); });
    c.operation("parseFeatures:", [](CBDisc& self, const XmlNode& node) { discParseFeatures(self, node); });
    c.operation("parseFileExtraFeatures:",
                [](CBDisc& self, const XmlNode& node) { discParseFileExtraFeatures(self, node); });
    c.operation("parseImportEpisodes:", [](CBDisc& self, const XmlNode& node) { discParseImportEpisodes(self, node); });
    // The second argument of this hook and the next is the movie's episode count before the load,
    // which the readers take as existing.
    c.operation("parseAllEpisodes:withNrEpisodes:",
                [](CBDisc& self, const XmlNode& node, int64_t n) { discParseAllEpisodes(self, node, n); });
    c.operation("updateAllEpisodes:withNrEpisodes:",
                [](CBDisc& self, const XmlNode& node, int64_t n) { discUpdateAllEpisodes(self, node, n); });
}

void CBMovieParsing::registerEpisodeHooks(platform::ClassInfo& c) {
    // Episodes and discs both register "parseTitle:", each on its own class, and the two readers
    // differ in which titles they replace.
    c.operation("parseTitle:", [](CBEpisode& self, const XmlNode& node) { episodeParseTitle(self, node); });
    c.operation("parseSeenIt:", [](CBEpisode& self, const XmlNode& node) { episodeParseSeenIt(self, node); });
    c.operation("parsePlot:", [](CBEpisode& self, const XmlNode& node) { episodeParsePlot(self, node); });
    c.operation("parseRunningTimeMinutes:",
                [](CBEpisode& self, const XmlNode& node) { episodeParseRunningTimeMinutes(self, node); });
    c.operation("parseCast:", [](CBEpisode& self, const XmlNode& node) { episodeParseCast(self, node); });
    c.operation("parseCrew:", [](CBEpisode& self, const XmlNode& node) { episodeParseCrew(self, node); });
}

// The credit, disc, episode and link hooks of the movie; the others are in CBMovieParsing.cpp.
void registerMovieCreditHooks(platform::ClassInfo& c) {
    c.operation("parseCast:", [](CBMovie& self, const XmlNode& node) { parseCast(self, node); });
    c.operation("parseCrew:", [](CBMovie& self, const XmlNode& node) { parseCrew(self, node); });
    c.operation("parseDiscs:", [](CBMovie& self, const XmlNode& node) { parseDiscs(self, node); });
    c.operation("parseAndAddDiscs:", [](CBMovie& self, const XmlNode& node) { parseAndAddDiscs(self, node); });
    c.operation("parseConnectNrDiscs:", [](CBMovie& self, const XmlNode& node) { parseConnectNrDiscs(self, node); });
    // Read access to the transient value that parseConnectNrDiscs sets; it goes through the same
    // function as C++ callers use.
    c.getter("ConnectNrDiscs", [](const CBMovie& self) { return CBMovieParsing::connectNrDiscs(self); });
    c.operation("parseAllEpisodes:", [](CBMovie& self, const XmlNode& node) { parseAllEpisodes(self, node); });
    c.operation("updateAllEpisodes:", [](CBMovie& self, const XmlNode& node) { updateAllEpisodes(self, node); });
    c.operation("parseCloudEpisodes:", [](CBMovie& self, const XmlNode& node) { parseCloudEpisodes(self, node); });
    c.operation("parseLinks:", [](CBMovie& self, const XmlNode& node) { parseLinks(self, node); });
    // Offers the episodes by name as an array of plain objects, in the same disc and episode order
    // as the C++ list.
    c.getter("allEpisodes", [](const CBMovie& self) {
        Value::Array out;
        for (CBEpisode* e : CBMovieParsing::allEpisodes(self)) out.emplace_back(e->as<platform::Object>());
        return Value(std::move(out));
    });
}

}  // namespace trovex
