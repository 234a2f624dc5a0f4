#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/store/ManagedObject.h"

namespace trovex {

class CBRegistries;

// One stored file path of one object (a cover, an episode's movie file, a local link, a pick-list image), as
// the repair and move windows handle it: where the file is, where it is to be found from now on, and how the
// object takes a new path.
class CBFileLink {
public:
    // The three image paths of pick-list values and persons, which are visited without the registry.
    static constexpr const char* kLookupItemImage = "lookupItemImage";
    static constexpr const char* kLookupItemTemplateImage = "lookupItemTemplateImage";
    static constexpr const char* kLookupItemBackdrop = "lookupItemBackdrop";

    // The stored image attributes of pick-list values and persons.
    struct LookupImageKind {
        const char* keyPath;
        const char* attribute;
        const char* setter;
        const char* typeText;
    };
    static std::span<const LookupImageKind> lookupImageKinds();
    // Whether object stores a path in attribute and takes a new one through setter: its own attribute, or one it
    // keeps elsewhere and answers for (pick-list values and persons keep their pictures in their name rows).
    static bool takesPath(const platform::ManagedObject& object, std::string_view attribute, std::string_view setter);
    // Whether folder is (or lies in, by any spelling) the program's own resource folder: the built-in icons of
    // pick-list values live there, which are the program's files, never copied or removed.
    static bool isProgramResourceFolder(const std::string& folder);
    // The path without trailing "/" (the root stays "/").
    static std::string withoutTrailingSlash(std::string path);

    // A stored path split into its folder and file name: "~" is the home folder, a bare file name lies in
    // internalImageFolder. nullopt for an empty value.
    struct StoredPath {
        std::string folder;
        std::string fileName;
    };
    static std::optional<StoredPath> readStoredPath(std::string_view stored, const std::string& internalImageFolder);

    platform::ManagedObjectPtr item;
    std::string keyPath;
    std::string currentFileName;
    std::string currentFolder;
    std::string theNewFolder;
    // The setter's name, e.g. "setFrontCover:": the object takes the path through the attribute it names.
    std::string setSelector;
    int64_t matchScore = 0;

    std::string itemTitle(const CBRegistries& registries) const;
    std::string typeString(const CBRegistries& registries) const;
    // The path proposed for the link (theNewFolder with the current file name); empty without a new folder.
    std::string proposedPath() const;
    // Whether the proposal names the file the link names already: writing it would repair nothing.
    bool proposesCurrentPath() const;
    // Writes the proposed path into the object; false (nothing written) without a usable setter or a new folder,
    // or when the proposal is the current path.
    [[nodiscard]] bool updatePath();
    // Copies the file into targetFolder (empty: the internal image folder) and stores its new path there (a
    // bare name inside the internal image folder); the source goes when deleteOriginal. A different file of
    // that name already in the target is never replaced: the copy takes a free name instead. false with the
    // reason in error (when given); the stored path is then unchanged.
    [[nodiscard]] bool moveFileTo(const std::string& targetFolder, bool deleteOriginal,
                                  const std::string& internalImageFolder, std::string* error = nullptr);
    // How well a file found on disk stands for this link: 0 for another file name; else 1 plus one for each
    // folder level compared from the innermost outwards up to and including the first that differs.
    int64_t match(std::string_view candidatePath) const;

private:
    // The attribute the setter writes; empty when the object has no such attribute.
    std::string settableAttribute() const;
};

}  // namespace trovex
