#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBPerson.h"

namespace trovex {

class CBLoan;

// A borrower (entity "Loaner"), a person with an e-mail address and a postal address, and the loans
// made to it (Loan).
class CBLoaner : public CBPerson {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(email, setEmail, "Email")
    CB_TEXT_PROPERTY(address, setAddress, "Address")
    CB_TO_MANY_DECL(CBLoan, loans)

    // The loans made to it (returned or not).
    int64_t used() const override;
    UsageCount usageCount() const override { return {"Loan", {}}; }
    void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const override;
    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();

protected:
    // The person's template form, then "address" and "email" when they are not empty.
    std::string templateXMLBody() const override;
};

}  // namespace trovex
