/*
 * Supplies what a loaner adds to a person: its class entry, the number of its loans, its address
 * and e-mail in two XML forms, and the table layout for editing loaners. Both XML forms start with
 * what CBPerson writes and then append address and e-mail, each only when it is not empty.
 */
#include "core/model/CBLoaner.h"

#include "core/model/CBLoan.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLoaner::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLoaner", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLoaner>();
            c.getter("editLookupColumns", [](const CBLoaner&) { return editLookupColumns(); });
            c.getter("editLookupKeys", [](const CBLoaner&) { return editLookupKeys(); });
        });
    return info;
}

CB_TO_MANY_DEF(CBLoaner, CBLoan, loans, "Loan")

int64_t CBLoaner::used() const { return static_cast<int64_t>(relatedObjects("Loan").size()); }

std::string CBLoaner::templateXMLBody() const {
    std::string out = CBPerson::templateXMLBody();
    if (!address().empty()) out += xmlElement("address", address());
    if (!email().empty()) out += xmlElement("email", email());
    return out;
}

// The enclosing tags are written here and the base call gets an empty node name, so the person's
// part lands between them. The tags are written even when address and e-mail are both empty.
void CBLoaner::exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const {
    std::string n(nodeName);
    out += "<" + n + ">";
    CBPerson::exportXMLToString(out, "", withDisplayElement);
    if (!address().empty()) out += xmlElement("address", address());
    if (!email().empty()) out += xmlElement("email", email());
    out += "</" + n + ">";
}

std::vector<std::string> CBLoaner::editLookupColumns() {
    return {"Sort Name", "Display Name", "First Name", "Last Name", "E-mail Address", "Address",
            "The",       "URL",          "Used",       "ID",        "Image URL"};
}

// The first eleven keys match editLookupColumns by position, so "Email" belongs to "E-mail
// Address"; insert or move entries in both lists together. The last four keys have no column
// title.
std::vector<std::string> CBLoaner::editLookupKeys() {
    return {"SortName",
            "DisplayName",
            "FirstName",
            "LastName",
            "Email",
            "Address",
            "The",
            "URL",
            "used",
            "UniqueID",
            "ImageUrl",
            "Image",
            "TemplateImage",
            "ImageProcessedPath",
            "TemplateImageProcessedPath"};
}

}  // namespace trovex
