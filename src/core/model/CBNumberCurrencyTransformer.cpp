/*
 * Formats a positive amount as currency text through the shared currencyText helper and gives null
 * for everything else.
 */
#include "core/model/CBNumberCurrencyTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNumberCurrencyTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberCurrencyTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberCurrencyTransformer>(); });
    return info;
}

platform::Value CBNumberCurrencyTransformer::transformedValue(const platform::Value& value) const {
    // The test is written as "not greater than zero" so that NaN is turned away together with zero
    // and negative amounts.
    if (value.isNull() || !(value.doubleValue() > 0)) return platform::Value();
    return platform::Value(CBValueTransformers::currencyText(value.doubleValue()));
}

}  // namespace trovex
