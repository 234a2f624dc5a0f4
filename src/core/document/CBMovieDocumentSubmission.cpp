/*
 * Takes the media id out of the on-line database's reply to a submitted barcode, giving nullopt
 * whenever the reply does not plainly hold one.
 */
#include "core/document/CBMovieDocument.h"
#include "platform/Value.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

std::optional<std::string> CBMovieDocument::parseKWOMediaIDFromSubmission(std::string_view reply) {
    if (reply.empty()) return std::nullopt;
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(reply);
    if (!parsed) return std::nullopt;
    const platform::xml::XmlDocument& document = *parsed.document;
    std::vector<platform::xml::XmlNode> isError = document.xpath("/vantoria/response/iserror");
    // A reply without an iserror element is not an error; where there are several, the last one
    // decides.
    if (!isError.empty() && platform::Value(isError.back().text()).integerValue() != 0) return std::nullopt;
    std::vector<platform::xml::XmlNode> movies = document.xpath("/vantoria/data/movie");
    if (movies.empty()) return std::nullopt;
    std::vector<platform::xml::XmlNode> ids = movies.back().xpath("kwomediaid");
    if (ids.empty()) return std::nullopt;
    // The text is handed on as it stands, so an empty element gives an empty string, not nullopt.
    return ids.back().text();
}

}  // namespace trovex
