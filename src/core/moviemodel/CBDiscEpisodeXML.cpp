#include "core/moviemodel/CBDiscEpisodeXML.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBModelEnvironment.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBMinutesHoursTransformer.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/registry/CBRegistries.h"

namespace trovex::CBDiscEpisodeXML {

using EscapedStrings::escapedXMLString;

namespace {

constexpr const char* kActorRoleIdentifier = "dfActor";
constexpr const char* kActorRoleCaption = "Actor";

void appendEscaped(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    out += escapedXMLString(text);
    out += "</";
    out += name;
    out += '>';
}

void appendEscapedIfAny(std::string& out, std::string_view name, std::string_view text) {
    if (!text.empty()) appendEscaped(out, name, text);
}

void appendRole(std::string& out, const std::string& identifier, const std::string& caption) {
    out +=
        "<role id=\"" + EscapedStrings::attributeSafeString(identifier) + "\">" + escapedXMLString(caption) + "</role>";
    appendEscaped(out, "roleid", identifier);
}

// Byte length of the UTF-8 character that starts the text (1 for a stray continuation byte).
size_t firstCharacterLength(std::string_view text) {
    if (text.empty()) return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return std::min(length, text.size());
}

bool matchesIgnoringCase(std::string_view text, size_t at, std::string_view pattern) {
    if (at + pattern.size() > text.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != pattern[i]) return false;
    }
    return true;
}

// Every occurrence of pattern (lower case, matched in any case) becomes replacement.
std::string replacedIgnoringCase(std::string_view text, std::string_view pattern, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (matchesIgnoringCase(text, i, pattern)) {
            out += replacement;
            i += pattern.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string lineBreakCDATA(std::string_view text) {
    size_t head = firstCharacterLength(text);
    std::string tail(text.substr(head));
    if (tail.find('\n') != std::string::npos) {
        tail = replacedIgnoringCase(tail, "<br>\n", "<br>");
        tail = replacedIgnoringCase(tail, "<br/>\n", "<br>");
        tail = replacedIgnoringCase(tail, "\n", "<br>");
    }
    return EscapedStrings::cdataEscapedXMLString(std::string(text.substr(0, head)) + tail);
}

void appendYesNo(std::string& out, std::string_view name, bool value) {
    out += '<';
    out += name;
    out += value ? " boolvalue=\"1\">Yes</" : " boolvalue=\"0\">No</";
    out += name;
    out += '>';
}

void exportCastXMLToString(std::string& out, const CBCast& cast) {
    out += "<star>";
    appendRole(out, kActorRoleIdentifier, kActorRoleCaption);
    if (const CBActor* actor = cast.actor()) actor->exportXMLToString(out, "person");
    appendEscapedIfAny(out, "character", cast.character());
    out += "</star>";
}

void exportCrewXMLToString(std::string& out, const CBCrew& crew) {
    out += "<crewmember>";
    // Without the application's registries a role has no identifier or caption: the element stays, empty.
    std::string identifier;
    std::string caption;
    if (const CBRegistries* registries = CBModelEnvironment::registries()) {
        identifier = registries->roleIdentifierForRoleID(crew.roleIDValue());
        caption = registries->roleForRoleID(crew.roleIDValue());
    }
    appendRole(out, identifier, caption);
    if (const CBCreditPerson* person = crew.creditPerson()) person->exportXMLToString(out, "person");
    out += "</crewmember>";
}

void exportDiscXMLToString(std::string& out, const CBDisc& disc) {
    out += "<disc>";
    appendEscapedIfAny(out, "title", disc.title());
    if (std::string extras = disc.extraFeatures(); !extras.empty())
        out += "<extrafeatures>" + lineBreakCDATA(extras) + "</extrafeatures>";
    if (const CBLookupItemMovie* format = disc.format()) format->exportXMLToString(out, "format", true);
    std::vector<CBFeature*> features = disc.features();
    std::stable_sort(features.begin(), features.end(),
                     [](const CBFeature* a, const CBFeature* b) { return a->displayName() < b->displayName(); });
    out += "<features>";
    for (const CBFeature* feature : features) feature->exportXMLToString(out, "feature", true);
    out += "</features>";
    if (const CBStorageDevice* device = disc.storageDevice()) device->exportXMLToString(out, "storagedevice", true);
    appendEscapedIfAny(out, "storageslot", disc.storageSlot());
    std::vector<CBEpisode*> episodes = disc.episodesByRank();
    if (!episodes.empty()) {
        out += "<episodes>";
        for (const CBEpisode* episode : episodes) exportEpisodeXMLToString(out, *episode);
        out += "</episodes>";
    }
    out += "</disc>";
}

void exportEpisodeXMLToString(std::string& out, const CBEpisode& episode) {
    out += "<episode>";
    appendEscapedIfAny(out, "title", episode.title());
    if (std::string plot = episode.plot(); !plot.empty()) out += "<plot>" + lineBreakCDATA(plot) + "</plot>";
    if (int64_t minutes = episode.runningTime(); minutes >= 1) {
        out += "<runtime>" + std::to_string(minutes) + "</runtime>";
        platform::Value text = CBMinutesHoursTransformer().transformedValue(platform::Value(minutes));
        appendEscaped(out, "runtimeminutes", text.stringValue());
    }
    CBDateText::appendDateElement(out, episode.firstAirYear(), episode.firstAirMonth(), episode.firstAirDay(),
                                  "firstairdate");
    std::string viewing;
    CBDateText::appendDateElement(viewing, episode.viewingYear(), episode.viewingMonth(), episode.viewingDay(),
                                  "viewingdate");
    out += viewing;
    out +=
        "<sequencenumber>" + std::to_string(CBDateText::integerValue(episode.sequenceNumber())) + "</sequencenumber>";
    appendEscapedIfAny(out, "movielink", episode.movieUrl());
    if (std::string image = episode.imageUrl(); !image.empty()) {
        appendEscaped(out, "image", image);
        std::string large = image;
        for (size_t at = large.find("/small/"); at != std::string::npos; at = large.find("/small/", at + 10))
            large.replace(at, 7, "/original/");
        appendEscaped(out, "largeimage", large);
    }
    appendEscapedIfAny(out, "imdbnumber", episode.imdbNumber());
    appendEscaped(out, "imdburl", episode.imdbUrl());
    appendEscapedIfAny(out, "link", episode.url());
    out += viewing;
    if (!CBStoredValues::get(episode, "SeenIt").isNull()) appendYesNo(out, "seenit", episode.seenIt());
    appendEscapedIfAny(out, "seenwhere", episode.seenWhere());
    out += "<crew>";
    for (const CBCrew* crew : episode.crewByRank()) exportCrewXMLToString(out, *crew);
    out += "</crew><cast>";
    for (const CBCast* cast : episode.castsByRank()) exportCastXMLToString(out, *cast);
    out += "</cast>";
    out += "</episode>";
}

void exportEpisodeConnectXMLToString(std::string& out, const CBEpisode& episode) {
    out += "<episode>";
    CBDateText::appendDateElement(out, episode.viewingYear(), episode.viewingMonth(), episode.viewingDay(),
                                  "viewingdate");
    if (!CBStoredValues::get(episode, "SeenIt").isNull()) appendYesNo(out, "seenit", episode.seenIt());
    out += "</episode>";
}

}  // namespace trovex::CBDiscEpisodeXML
