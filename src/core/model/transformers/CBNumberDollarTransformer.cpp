/*
 * Shows positive amounts as dollar text by handing the number to the shared currency formatter
 * with a fixed en_US locale, so the user's locale has no effect; zero, negative, NaN and null
 * amounts give null.
 */
#include "core/model/transformers/CBNumberDollarTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBNumberDollarTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBNumberDollarTransformer>("CBNumberDollarTransformer");
    return info;
}

platform::Value CBNumberDollarTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull() || !(value.doubleValue() > 0)) return platform::Value();
    return platform::Value(CBValueTransformers::currencyText(value.doubleValue(), "en_US"));
}

}  // namespace trovex
