#pragma once

#include <string>
#include <system_error>

namespace trovex::CBFileCopy {

// Copies the regular file source to target, a name that must not exist yet: an existing target is never replaced
// (errc::file_exists). A copy that fails part-way (a full disk, a read error) removes what it wrote, so a failure
// leaves nothing under target. The answer is the system's own error (ENOSPC for a full disk), empty on success. The
// copy has the source's permission bits and group (see platform::FileAccess::takeAccessAsCopyOf).
std::error_code copyToNewFile(const std::string& source, const std::string& target);

}  // namespace trovex::CBFileCopy
