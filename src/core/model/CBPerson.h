#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"
#include "core/model/CBNameRow.h"

namespace trovex {

class CBPersonDelegate;

// The base of every person (owners, loaners, user-defined pick-list values, actors, crew). Like a pick-list
// value it keeps its names in a name row (entity "PersonDelegate", relationship "Delegate"); a person's
// display name splits into first and last name, and its sort name is "Last, First".
class CBPerson : public CBItem {
    TROVEX_CLASS_INFO
public:
    void awakeFromInsert() override;

    CBPersonDelegate* delegateRow() const;
    platform::Value nameValue(std::string_view key) const;
    void setNameValue(const platform::Value& value, std::string_view key);

    CB_NAME_PROPERTY(displayName, setDisplayName, "DisplayName")
    CB_NAME_PROPERTY(the, setThe, "The")
    CB_NAME_PROPERTY(sortName, setSortName, "SortName")
    CB_NAME_PROPERTY(firstName, setFirstName, "FirstName")
    CB_NAME_PROPERTY(lastName, setLastName, "LastName")
    CB_NAME_PROPERTY(image, setImage, "Image")
    CB_NAME_PROPERTY(templateImage, setTemplateImage, "TemplateImage")
    CB_NAME_PROPERTY(imageUrl, setImageUrl, "ImageUrl")
    CB_NAME_PROPERTY(url, setURL, "URL")

    // ---- Naming ----
    virtual void generateFieldsFromDisplayName();
    virtual void generateDisplayNameFromFields();
    virtual void updateSortName();
    // SortName, else DisplayName (never shortened).
    std::string theSortName() const;
    // DisplayName when kPreferencesSortOnPersonDisplayName is set, else theSortName.
    std::string sortString() const;
    std::string lastFirstName() const;
    // LastFirstName when kPreferencesShowLastFirstName is 1, else DisplayName.
    std::string displayNameOrFirstLastName() const;
    void setDisplayNameOrFirstLastName(std::string_view text);
    std::string lastNameOrDisplayNameIfEmpty() const;
    std::string lastNameOrSortNameIfEmpty() const;
    std::optional<std::string> folderFirstLetter() const;
    std::string description() const override;

    // ---- Usage ----
    // Number of items that use the person (the relationship "Collectibles" where the entity has it).
    virtual int64_t used() const;

    // ---- Display ----
    std::string imageProcessedPath() const;
    std::string templateImageProcessedPath() const;
    std::string localImageFilePath() const { return image(); }
    std::string quickSearchImageURL() const { return imageUrl(); }

    // ---- XML ----
    std::string toXML(std::string_view elementName) const override;
    // The export element; an empty node name writes the body alone.
    virtual void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const;
    void exportXMLToString(std::string& out, std::string_view nodeName) const {
        exportXMLToString(out, nodeName, true);
    }

    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();

protected:
    // The person's template form without the enclosing element.
    std::string personXMLBody() const;
};

}  // namespace trovex
