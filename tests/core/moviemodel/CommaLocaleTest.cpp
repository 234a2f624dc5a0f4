// The movie's file and cloud forms (the IMDb rating, the prices) and what an import of them stores, under a C library
// locale that writes a decimal comma: the same as under "C", byte for byte.
#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace trovex {
namespace {

TEST(CommaLocale, TheMovieFormsAndTheirImportAreTheSame) {
    testsupport::runUnderCommaLocale(
        "MovieXMLWriterTest.*:MovieXMLRoundTripTest.*:MovieDatesTest."
        "DatesAreShownInThePersonsLocaleAndFilesKeepTheirForm");
}

}  // namespace
}  // namespace trovex
