#pragma once

#include <memory>
#include <string>

#include "support/TestFiles.h"

namespace trovex {
class CBApplication;
class CBDocument;
class CBMovieApplicationDelegate;
}  // namespace trovex

namespace trovex::uitest {

// The 31 movies of tests/fixtures/browse/collection.xml in a new database of that file name in folder, opened by
// app: the standard defaults reset into folder, the delegate set up, the movies read as a file import and saved. Answers
// once the opening's post-loading (the search-text rebuild and its continuation) has ended, so that it cannot
// reload a window's list in the middle of a test; null, with the failure recorded, when something failed.
std::shared_ptr<CBDocument> openFixtureCollection(CBApplication& app, CBMovieApplicationDelegate& delegate,
                                                  testsupport::TemporaryFolder& folder, const std::string& fileName);
// The same with no movie: a new, empty collection as a first start makes it.
std::shared_ptr<CBDocument> openEmptyCollection(CBApplication& app, CBMovieApplicationDelegate& delegate,
                                                testsupport::TemporaryFolder& folder, const std::string& fileName);

}  // namespace trovex::uitest
