#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trovex {

// An item's cloud form read field by field, to merge two versions of one item against the copy both computers
// last agreed on with the cloud. Each element directly under the item element is a field, named by the element;
// an element that occurs more than once is one field with all its occurrences. The sync key, the database's own
// id and what the service adds to a downloaded item (its update count, deletion mark and cover facts) are no
// fields. Two values are the same when their elements, attributes and texts are (CDATA or escaped alike); two
// collections when their hashes are.
class CBCloudFieldMerge {
public:
    struct Outcome {
        // All three texts held an item element.
        bool readable = false;
        // This computer's form with the fields taken from the other computer's in their place.
        std::string mergedXML;
        // Field element names, in the order of this computer's form.
        std::vector<std::string> takenFromOther;  // changed on the other computer only
        std::vector<std::string> keptFromHere;    // changed here only
        std::vector<std::string> changedOnBoth;   // changed on both to different values: this computer's stays
    };
    // Merges here (this computer's form) with other (the other computer's, as the cloud sent it) against agreed.
    static Outcome merge(const std::string& agreed, const std::string& here, const std::string& other,
                         const std::string& itemTag);
    // The fields other changed against agreed, in other's order; empty when either cannot be read.
    static std::vector<std::string> changedFields(const std::string& agreed, const std::string& other,
                                                  const std::string& itemTag);
    // Whether both forms can be read and hold the same value in every field.
    static bool sameFields(const std::string& one, const std::string& other, const std::string& itemTag);
    // The hash of the collection the form names; none when it names none or cannot be read.
    static std::optional<std::string> collectionHash(const std::string& form, const std::string& itemTag);
    // What a person calls the field ("Title Extension" for "titleextension"); the element name when unknown.
    static std::string fieldCaption(const std::string& element);
    // The captions of the fields as one list: "A", "A and B", "A, B and C".
    static std::string captionList(const std::vector<std::string>& elements);
};

}  // namespace trovex
