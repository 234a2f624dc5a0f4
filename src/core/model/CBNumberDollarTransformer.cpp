/*
 * Formats a positive amount as currency text in a fixed locale and gives null for everything else.
 */
#include "core/model/CBNumberDollarTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNumberDollarTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberDollarTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberDollarTransformer>(); });
    return info;
}

platform::Value CBNumberDollarTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull() || !(value.doubleValue() > 0)) return platform::Value();
    // Passing "en_US" explicitly keeps the format the same whatever locale currencyText uses when
    // none is given.
    return platform::Value(CBValueTransformers::currencyText(value.doubleValue(), "en_US"));
}

}  // namespace trovex
