/*
 * Stores a value as the bytes of a property list text and reads such bytes back. Both directions
 * answer a failed conversion with null, so a caller cannot tell an absent list from one that could
 * not be written or read.
 */
#include "core/model/transformers/CBRatingValueArrayTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"
#include "platform/PropertyList.h"

namespace trovex {

const platform::ClassInfo& CBRatingValueArrayTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBRatingValueArrayTransformer>("CBRatingValueArrayTransformer");
    return info;
}

platform::Value CBRatingValueArrayTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull()) return platform::Value();
    platform::PropertyList::WriteResult archive = platform::PropertyList::writeToText(value);
    if (!archive.ok()) return platform::Value();
    return platform::Value(platform::Bytes(archive.text.begin(), archive.text.end()));
}

platform::Value CBRatingValueArrayTransformer::reverseTransformedValue(const platform::Value& value) const {
    if (!value.isData()) return platform::Value();
    const platform::Bytes& bytes = value.data();
    // The text is a view into the bytes of value, not a copy, so value must stay unchanged until
    // the read is done.
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return read.ok() ? read.value : platform::Value();
}

}  // namespace trovex
