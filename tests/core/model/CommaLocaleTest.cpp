// Typed numbers and the numbers of the phone's export and the stored user-defined values, under a C library locale
// that writes a decimal comma: the same as under "C" (only the person's locale, ICU's, changes how typed text reads).
#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace trovex {
namespace {

TEST(CommaLocale, TypedAndStoredNumbersAreTheSame) {
    testsupport::runUnderCommaLocale("TypedValuesTest.*:XMLExport.*:UserDefinedFieldTypesTest.*");
}

}  // namespace
}  // namespace trovex
