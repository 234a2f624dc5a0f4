#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The web-traffic encoding of requests to and replies from the on-line services (constants in
// WebTrafficEncoding.h). Text operations in the CBString family, shared by the on-line and the sync code.
namespace trovex::CBString {

[[nodiscard]] std::optional<std::string> mangledString(std::string_view text);
[[nodiscard]] std::optional<std::string> mangledSubmitString(std::string_view text);
// Decodes a reply; nullopt (and a debug entry "unzipping failed") for a corrupt one.
[[nodiscard]] std::optional<std::string> unmangledString(std::string_view text);
// The most text a reply may expand to: a search's or a details reply, and a sync's or Connect's (a whole
// collection's items at once).
inline constexpr size_t kMaxServiceReplyText = size_t{64} * 1024 * 1024;
inline constexpr size_t kMaxSyncReplyText = size_t{256} * 1024 * 1024;
// Decodes a reply from a service, read strictly: Base64 with line breaks and blanks skipped but no other
// foreign bytes, a deflate stream that ends where the text ends and expands to at most maxText and at most
// (decoded length x 100 + 1000) bytes, and UTF-8 text. nullopt (and "unzipping failed") otherwise; a reply
// that expands too far is refused as it passes its bound, having held no more than that.
[[nodiscard]] std::optional<std::string> unmangledReply(std::string_view text, size_t maxText = kMaxServiceReplyText);
// The services' side: reads a request made by mangledString; nullopt when it is not one.
[[nodiscard]] std::optional<std::string> unmangleRequest(std::string_view text);

}  // namespace trovex::CBString
