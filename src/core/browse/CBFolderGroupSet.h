#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// One level of a folder preset: the key the folder registry and the folder tree use (folderKey), the key the
// group was made from (groupName) and the caption shown for it (displayName).
//
// Stored form: {"displayName", "groupName", "folderKey"}.
struct CBFolderGroup {
    std::string displayName;
    std::string folderKey;
    std::string groupName;

    // The group of a folder registry key: caption and folder key are the record's display name.
    static CBFolderGroup folderGroupWithKey(const std::string& key, const CBRegistries& registries);
    const std::string& getDisplayName() const { return displayName; }

    platform::Value encode() const;
    // The folder key is the stored "folderKey", or the stored "displayName" when an older version wrote none.
    // With registries the caption is taken afresh: the folder record's display name for groupName, or the
    // field caption of its meta key when there is one. nullopt for a value that is not a stored group.
    static std::optional<CBFolderGroup> decode(const platform::Value& stored, const CBRegistries* registries);

    bool operator==(const CBFolderGroup&) const = default;
};

// A named folder preset: the groupings of the folder tree, outermost first, identified by a UUID.
//
// Stored form: {"folderSetName", "UUID", "selectedFolders": [group]}; all the presets of one tree type are one
// array under one application preference (kPreferencesFolderGroupSets for tree type 0). Reading drops the
// groups whose folder key the folder registry no longer knows.
class CBFolderGroupSet {
public:
    // Named "New Group", no groups, a new UUID.
    CBFolderGroupSet();

    void changeSelectedFolders(std::vector<CBFolderGroup> folders) { selectedFolders_ = std::move(folders); }
    const std::vector<CBFolderGroup>& selectedFolders() const { return selectedFolders_; }
    std::vector<CBFolderGroup>& selectedFolders() { return selectedFolders_; }
    const std::string& folderSetName() const { return folderSetName_; }
    void setFolderSetName(std::string name) { folderSetName_ = std::move(name); }
    const std::string& UUID() const { return uuid_; }
    void setUUID(std::string uuid) { uuid_ = std::move(uuid); }
    // The folder keys of the groups, in order: the structure of the folder tree.
    std::vector<std::string> folderKeys() const;

    // A set without UUID gets a new one first.
    platform::Value encode();
    // A stored set without UUID gets a new one. With registries, groups of unknown folder keys are dropped.
    static std::optional<CBFolderGroupSet> decode(const platform::Value& stored, const CBRegistries* registries);

    // ---- The stored presets of a tree type ----
    // "kPreferencesFolderGroupSets" for tree type 0, else "kPreferencesFolderGroupSets_<type>".
    static std::string preferenceKeyForTreeType(int64_t treeType);
    // nullopt when nothing (or no list) is stored under the key.
    static std::optional<std::vector<CBFolderGroupSet>> setsInArray(const platform::Value& stored,
                                                                    const CBRegistries* registries);
    static platform::Value encodeArray(std::vector<CBFolderGroupSet>& sets);
    static std::optional<std::vector<CBFolderGroupSet>> folderGroupSetsInDocument(const CBDocument& document,
                                                                                  int64_t treeType,
                                                                                  const CBRegistries& registries);
    static void storeFolderGroupSets(CBDocument& document, int64_t treeType, std::vector<CBFolderGroupSet>& sets);
    // The folder keys of the current folder preset (kPreferencesCurrentFolderSet_<type>); nullopt for no folders
    // (none chosen, "0", or an identifier that names no stored preset).
    static std::optional<std::vector<std::string>> currentFolderStructure(const CBDocument& document, int64_t treeType,
                                                                          const CBRegistries& registries);

    // Older versions kept the grouping as a plain list of folder keys (kPreferencesFolderArray_<type>; only
    // "No folders" meant none). When the document holds preferences and no current folder preset was stored,
    // the last stored preset whose folder keys equal that list becomes the current one; the presets are
    // written back as read. The window runs it while it takes the document, before the old list is removed.
    static void convertSelectedFolderGroup(CBDocument& document, const CBRegistries& registries) {
        convertSelectedFolderGroupForTreeType(document, 0, registries);
    }
    static void convertSelectedFolderGroupForTreeType(CBDocument& document, int64_t treeType,
                                                      const CBRegistries& registries);

private:
    std::vector<CBFolderGroup> selectedFolders_;
    std::string folderSetName_;
    std::string uuid_;
};

}  // namespace trovex
