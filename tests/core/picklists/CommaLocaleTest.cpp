// The user-defined tab's decimals and the box-set panel's prices, under a C library locale that writes a decimal
// comma: read, stored and shown the same as under "C".
#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace trovex {
namespace {

TEST(CommaLocale, UserDefinedDecimalsAndBoxSetPricesAreTheSame) {
    testsupport::runUnderCommaLocale("UserDefinedTabTest.*:PickListTest.BoxSetPrices*");
}

}  // namespace
}  // namespace trovex
