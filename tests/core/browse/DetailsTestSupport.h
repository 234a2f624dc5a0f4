#pragma once

#include <string>

#include "BrowseTestSupport.h"
#include "core/moviemodel/CBMovie.h"

namespace trovex::browsetest {

// The path of a file of tests/fixtures/details.
std::string detailsFixture(const std::string& name);

// A movie database holding the movies of a details fixture ("rich.xml": every field of the file form, a cover,
// two discs with episodes; "minimal.xml": a title only), read as a file import.
class DetailsTest : public BrowseTest {
protected:
    DetailsTest() : BrowseTest(false) {}
    // Imports the fixture's movies and answers the last one.
    CBMovie* importMovie(const std::string& fixture);
};

}  // namespace trovex::browsetest
