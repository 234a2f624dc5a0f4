// Connect's comparison of a movie with the cloud's copy (prices "12.50"), under a C library locale that writes a
// decimal comma: equal prices stay equal, as under "C".
#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace trovex {
namespace {

TEST(CommaLocale, ConnectComparesPricesAsUnderC) {
    testsupport::runUnderCommaLocale("ConnectSyncItemTest.*:ConnectComparison.*");
}

}  // namespace
}  // namespace trovex
