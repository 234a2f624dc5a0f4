#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ValueTransformer.h"

namespace trovex {

// The transformers that only map numbers to names: a number gives the name at its place in a fixed table
// (a text, or an image of the application's resources) and, where the row allows it, a name gives its
// number back. Each row is a class of its own in the class table, made by its class name like every other
// transformer; they share this one implementation.
//
// The rows (class; result class; table):
//   CBRatingStringTranformer                 text   0 "Not Rated", 1 "1 Star", any other n "n Stars"
//   CBNumberReadItIconTransformer            text   1 the quick-look icon
//   CBNumberSeenItIconTransformer            text   1 the quick-look icon
//   CBNumberCollectionStatusIconTransformer  image  0 to 4 "icon_status_0.png" to "icon_status_4.png"
//   CBNumberCollectionStatusTransformer      text   0 "Not In Collection", 1 "Wanted", 2 "In Collection",
//                                                   3 "For Sale", 4 "On Order"; reversible
//   CBNumberRPMTransformer                   text   0 "N/A", 1 "33", 2 "45", 3 "78"; reversible
//   CBNumberBoolTransformer                  image  true "Yes", anything else "No"
//   CBSyncChangeNumberTransformer            image  1 "icon_changes_add.png", 2 "icon_changes_update.png",
//                                                   3 "icon_changes_delete.png"
//   CBNumberColorTransformer                 text   true "Black & White", anything else "Color"; reversible
// Outside its table a number gives null (the rating row writes the plural form instead), and so does any
// text a reversible row does not hold. Integers are read with the value's integer conversion, so null
// counts as 0 and the text "2" as 2. (The rating class's name is spelt as the registries name it.)
class CBNameTableTransformer final : public platform::ValueTransformer {
public:
    // How a row reads its number: the integer value, or the boolean value (0 or 1; null is false).
    enum class Reading { Integer, Truth };

    struct Row {
        const char* className;
        ResultClass resultClass;
        Reading reading;
        int64_t first;                       // the number of names[0]; the others follow on
        std::span<const char* const> names;  // texts, or image file names when icons is set
        bool icons = false;                  // answer the image of the resources named by the entry
        bool reversible = false;             // a name gives its number back
        const char* pluralSuffix = nullptr;  // a number outside the table gives "<n><suffix>"
        const char* loadLogLine = nullptr;   // written to the system log when the icons are loaded
    };

    // Every row, in registration order.
    static std::span<const Row> rows();
    // Enters every row into the class table; calling it again does nothing more.
    static void registerClasses();

    explicit CBNameTableTransformer(size_t row) : row_(row) {}

    const platform::ClassInfo& classInfo() const override;
    ResultClass transformedValueClass() const override { return rows()[row_].resultClass; }
    bool allowsReverseTransformation() const override { return rows()[row_].reversible; }
    platform::Value transformedValue(const platform::Value& value) const override;
    platform::Value reverseTransformedValue(const platform::Value& value) const override;

private:
    size_t row_;
};

}  // namespace trovex
