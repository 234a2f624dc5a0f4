// The database totals' averages and sums, under a C library locale that writes a decimal comma: the same as under
// "C".
#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace trovex {
namespace {

TEST(CommaLocale, DatabaseTotalsAreTheSame) { testsupport::runUnderCommaLocale("DatabaseTotalsTest.*"); }

}  // namespace
}  // namespace trovex
