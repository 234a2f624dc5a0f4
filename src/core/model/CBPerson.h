#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBNamedItem.h"

namespace trovex {

class CBPersonDelegate;

// The base of every person (owners, loaners, user-defined pick-list values, actors, crew). Like a pick-list
// value it keeps its names in a name row, of entity "PersonDelegate" (see CBNamedItem); a person's display
// name splits into first and last name, and its sort name is "Last, First".
class CBPerson : public CBNamedItem {
    TROVEX_CLASS_INFO
public:
    std::string_view nameRowEntity() const override { return "PersonDelegate"; }
    CBPersonDelegate* delegateRow() const;

    CB_NAME_PROPERTY(firstName, setFirstName, "FirstName")
    CB_NAME_PROPERTY(lastName, setLastName, "LastName")

    // ---- Naming ----
    void generateFieldsFromDisplayName() override;
    void generateDisplayNameFromFields() override;
    void updateSortName() override;
    // SortName, else DisplayName (never shortened).
    std::string theSortName() const override;
    std::string theSortNameOf(const std::string& storedSortName, const std::string& displayName) const override;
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

    // ---- Display ----
    std::string quickSearchImageURL() const { return imageUrl(); }

    // ---- XML ----
    // The export element; an empty node name writes the body alone.
    void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const override;
    void exportXMLToString(std::string& out, std::string_view nodeName) const {
        exportXMLToString(out, nodeName, true);
    }

    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();

protected:
    // The shared template form, then "imageurl" when there is an image address.
    std::string templateXMLBody() const override;
};

}  // namespace trovex
