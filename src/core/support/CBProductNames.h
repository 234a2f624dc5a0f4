#pragma once

#include <string_view>

// The product's names, in one place. The base layers ask the product for them (the application delegate's
// and the registry rows' product questions); the product's answers, its start-up and its logs read them
// here. src/platform knows none of them: the program hands over what the platform needs at start-up.
namespace trovex::CBProductNames {

// The short name: the document type, and the prefix of the field captions file.
inline constexpr std::string_view kApplicationName = "Movie";
// The full name: the program's banner and the debug log's file name.
inline constexpr std::string_view kApplicationLongName = "Movie Trovex";
// The folder of the program's own files under the user's data folder, and of its settings under the
// user's config folder.
inline constexpr std::string_view kApplicationSupportFolderName = "Movie Trovex";
// The extension of a database package.
inline constexpr std::string_view kDatabaseFileExtension = "tqbx";
// The environment variable that switches the debug log on for a run when set to "1".
inline constexpr std::string_view kDebugLogEnvironmentVariable = "MOVIE_TROVEX_DEBUG_LOG";

// The collectible: its entity, its name in the singular and the plural, and the key paths from an item to
// its collectible and from a pick-list value to its collectibles.
inline constexpr std::string_view kCollectibleEntityName = "Movie";
inline constexpr std::string_view kCollectibleName = "Movie";
inline constexpr std::string_view kCollectiblesName = "Movies";
inline constexpr std::string_view kKeyPathForCollectible = "Movie";
inline constexpr std::string_view kKeyPathForCollectibles = "Movies";

}  // namespace trovex::CBProductNames
