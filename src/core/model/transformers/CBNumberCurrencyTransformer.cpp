/*
 * Words an amount as currency text through the shared helper, but only when it is above zero.
 */
#include "core/model/transformers/CBNumberCurrencyTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBNumberCurrencyTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBNumberCurrencyTransformer>("CBNumberCurrencyTransformer");
    return info;
}

platform::Value CBNumberCurrencyTransformer::transformedValue(const platform::Value& value) const {
    // Written as a negated comparison so that NaN, which is not greater than 0, gives null along
    // with zero and negative amounts.
    if (value.isNull() || !(value.doubleValue() > 0)) return platform::Value();
    return platform::Value(CBValueTransformers::currencyText(value.doubleValue()));
}

}  // namespace trovex
