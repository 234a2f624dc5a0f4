// The XML export of a whole collection and its import into a fresh database, under a C library locale that writes a
// decimal comma: the file is the same as under "C", byte for byte, and imports back to the same file.
#include <gtest/gtest.h>

#include "support/CommaLocale.h"

namespace trovex {
namespace {

TEST(CommaLocale, TheXMLExportAndItsImportAreTheSame) {
    testsupport::runUnderCommaLocale(
        "XMLImportExportTest.AnExportWritesEveryMovieByteForByteAsTheKeptFile:"
        "XMLImportExportTest.ExportThenImportIntoAFreshDatabaseThenExportGivesTheSameFile");
}

}  // namespace
}  // namespace trovex
