/*
 * Words a date in two steps, first reducing it to a calendar day and then formatting that day as
 * long text.
 */
#include "core/model/transformers/CBDateShortStringTransformer.h"

#include "core/model/CBDateText.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "platform/CalendarDay.h"

namespace trovex {

const platform::ClassInfo& CBDateShortStringTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBDateShortStringTransformer>("CBDateShortStringTransformer");
    return info;
}

platform::Value CBDateShortStringTransformer::transformedValue(const platform::Value& value) const {
    // Null must be answered before the date check, which would otherwise give null instead of the
    // empty text.
    if (value.isNull()) return platform::Value("");
    if (!value.isDate()) return platform::Value();
    return platform::Value(CBDateText::longDateString(platform::dayOf(value.date())));
}

}  // namespace trovex
