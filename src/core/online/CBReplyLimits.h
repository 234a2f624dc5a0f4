#pragma once

#include <cstddef>

namespace trovex::CBReplyLimits {

// The most body bytes each kind of download takes; a larger reply is cut off and ends with an error, so a
// broken or hostile server cannot make the program hold more than this.
// A service reply (search, details, ratings, submission): encoded and compressed XML text.
inline constexpr size_t kServiceReplyBytes = size_t{16} * 1024 * 1024;
// One cover, thumbnail or picture.
inline constexpr size_t kImageBytes = size_t{24} * 1024 * 1024;
// The images one item of an add, an update or a refresh fetches before it takes them (its details name one per
// kind and element: a box set or a hostile reply can name hundreds), and the bytes they may hold together.
inline constexpr size_t kItemImages = 100;
inline constexpr size_t kItemImageBytes = size_t{128} * 1024 * 1024;
// The title suggestions' JSON.
inline constexpr size_t kSuggestionsBytes = size_t{1} * 1024 * 1024;

}  // namespace trovex::CBReplyLimits
