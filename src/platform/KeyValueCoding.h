#pragma once

#include <string_view>

#include "platform/Value.h"

namespace trovex::platform {

// Key-value coding over any Value:
// - an Object answers through Object::valueForKey (registered getters, then valueForUndefinedKey);
// - a dictionary answers the entry for the key;
// - a list answers the list of each element's value for the key (nulls dropped, nested lists flattened,
//   so a to-many path answers the union), except for the operators below;
// - "self" answers the target itself; anything else answers null. Nothing here throws.
// Operators in key paths, on lists: "@count" (element count; the rest of the path is ignored; a dictionary
// answers its count too), "@sum.key" (an integer when every value is one, else a double; 0 when empty),
// "@avg.key", "@max.key", "@min.key" (null when nothing to measure; numbers by value, texts by code units,
// dates by time), "@unionOfObjects.key", "@distinctUnionOfObjects.key", "@unionOfArrays.key",
// "@distinctUnionOfArrays.key" (also "...Sets"), "@firstObject", "@lastObject". Null values are skipped;
// without ".key" an operator works on the elements themselves. An unknown operator answers null.
// Splits "a.b.c" into "a" and "b.c"; rest is empty when there is no dot.
void splitFirstKey(std::string_view path, std::string_view& first, std::string_view& rest);

Value valueForKey(const Value& target, std::string_view key);
Value valueForKeyPath(const Value& target, std::string_view keyPath);

// Sets the value for a key on an Object or a dictionary held in target (a list sets it on every element;
// null removes a dictionary entry). A path through a dictionary changes target's own copy; no missing
// intermediate dictionary is created. Anything else is left alone.
void setValueForKey(Value& target, const Value& value, std::string_view key);
void setValueForKeyPath(Value& target, const Value& value, std::string_view keyPath);

}  // namespace trovex::platform
