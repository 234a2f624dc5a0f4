#pragma once

#include <functional>
#include <string>

namespace trovex::testsupport {

// Runs work in a forked child process whose local time zone is zone (an IANA name: the C library's TZ and ICU's
// default zone), on a thread of its own, so that no formatter made before (each keeps the zone it was made in)
// answers for it. Answers the text work returns, or a text that says how the child failed. The child has no
// other thread of the parent: work must not wait on one.
std::string runInTimeZone(const char* zone, const std::function<std::string()>& work);

}  // namespace trovex::testsupport
