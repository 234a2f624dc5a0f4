#pragma once

#include <functional>
#include <string>

namespace trovex::testsupport {

// Runs work in a child process whose local time zone is zone (an IANA name: the C library's TZ and ICU's default
// zone), so that no formatter made before (each keeps the zone it was made in) answers for it. Answers the text
// work returns, or a text that says how the child failed.
//
// The child is this test program started afresh (exec at once after the fork, nothing else run in between) with
// TZ set and only the calling case selected, and it is stopped when it has not answered within two minutes (or
// the seconds TROVEX_TIME_ZONE_CHILD_SECONDS gives). It
// runs the case from its start; the calls of runInTimeZone before this one answer there what they answered here,
// without running their work, and this call runs its work and ends the child. So a case must take the same path
// in the child up to the call (it does, when it depends only on the answers), and must not change the files that
// its calls share between one call and the next.
//
// The temporary folders the case makes (TemporaryFolder, in the order it makes them) stand in the child for the
// ones made here: a file named in one is the file here, so what the work in one zone writes, the work in another
// reads. Only the stores this program holds open there (a fixture's own store, with its journals, or the package
// that holds it) are kept in a folder of the child's own, which makes them afresh.
std::string runInTimeZone(const char* zone, const std::function<std::string()>& work);

}  // namespace trovex::testsupport
