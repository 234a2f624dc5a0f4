// The movie database's fixed fragments of the template input document.

#include "core/document/CBMovieDocument.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/EscapedStrings.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

// A caption of the template input: the id goes into the element's id attribute, the label is the
// text shown.
struct Heading {
    const char* id;
    const char* label;
};

// Thirteen of the fourteen headings. The last, ttUserDefined, is appended by
// localizedTemplateTextXML because its caption can come from the user defaults.
constexpr Heading kHeadings[] = {
    {"ttMovieDetails", "Movie Details"},
    {"ttProductDetails", "Edition Details"},
    {"ttPersonalDetails", "Personal Details"},
    {"ttCrew", "Crew"},
    {"ttCast", "Cast"},
    {"ttImageLinkDetails", "Images"},
    {"ttEpisodeDetails", "Episodes"},
    {"ttFirst", "First"},
    {"ttPrev", "Previous"},
    {"ttUp", "Up"},
    {"ttNext", "Next"},
    {"ttLast", "Last"},
    {"ttStories", "Stories"},
};

struct FixedField {
    const char* name;
    const char* id;
};

// metadataXML writes these names and ids without escaping, so an entry must not contain an
// ampersand, an angle bracket or a double quote.
constexpr FixedField kFixedFields[] = {
    {"In Collection (0/1)", "dfInCollectionBit"},
    {"Thumbnail", "dfThumbFilePath"},
    {"ZEZozude Movie Last Received Revision", "dfBPMovieLastReceivedRevision"},
    {"ZEZozude Media Last Received Revision", "dfBPMediaLastReceivedRevision"},
    {"My Rating", "dfDynRating"},
};

// The label is a name as the person wrote it, escaped once: "A &amp; B" is shown as written.
std::string fieldElement(std::string_view id, std::string_view label) {
    return "<field id=\"" + EscapedStrings::attributeSafeString(id) + "\" label=\"" +
           EscapedStrings::exactlyEscapedXMLString(label) + "\"/>";
}

}  // namespace

std::optional<std::string> CBMovieDocument::localizedTemplateTextXML() const {
    std::string out = "<localizedtemplatetexts>";
    for (const Heading& heading : kHeadings) out += fieldElement(heading.id, heading.label) + "    ";
    // Only an absent default falls back to "User Defined"; a caption stored as an empty string is
    // written as an empty label.
    std::optional<std::string> caption = platform::UserDefaults::standard().stringForKey("kPreferencesUDFHeaderTitle");
    out += fieldElement("ttUserDefined", caption ? *caption : "User Defined") + "    ";
    out += "</localizedtemplatetexts>";
    return out;
}

std::optional<std::string> CBMovieDocument::metadataXML() const {
    std::string out = "<moviemetadata>";
    // Without registries the result is still well formed and holds just the five fixed fields.
    if (const CBRegistries* registries = CBModelEnvironment::registries()) {
        for (const auto& [fieldID, field] : registries->fieldNameMetadata()) {
            // A field needs both a name and a metadata key; with either missing it gets no
            // element, as there would be nothing to caption or to identify it by.
            if (!field.fieldName || !field.metadataKey) continue;
            // A field's name as the person wrote it, escaped once.
            std::string caption = EscapedStrings::exactlyEscapedXMLString(*field.fieldName);
            // The caption is already escaped here and serves as both name and label. Passing it
            // through fieldElement instead would escape it a second time.
            out += "<field name=\"" + caption + "\" id=\"" + EscapedStrings::attributeSafeString(*field.metadataKey) +
                   "\" label=\"" + caption + "\"/>";
        }
    }
    // The tab and space go between the fixed fields only: none before the first, and none between
    // the registry's fields.
    bool first = true;
    for (const FixedField& field : kFixedFields) {
        if (!first) out += "\t ";
        first = false;
        out += "<field name=\"" + std::string(field.name) + "\" id=\"" + field.id + "\" label=\"" + field.name + "\"/>";
    }
    out += "</moviemetadata>";
    return out;
}

}  // namespace trovex
