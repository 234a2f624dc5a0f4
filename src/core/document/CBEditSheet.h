#pragma once

#include <string>
#include <vector>

namespace trovex {

// What the document asks of its open edit window (the window itself lives in the editing subsystem).
class CBEditSheet {
public:
    virtual ~CBEditSheet() = default;
    // The edited item was made by Add manually for this edit: a cancel also gives its index number back.
    virtual void setIsAddedManually(bool added) = 0;
    // Barcodes scanned while the window is open.
    virtual void processBarcodes(const std::vector<std::string>& barcodes) = 0;
};

}  // namespace trovex
