#pragma once

#include <sys/stat.h>

namespace trovex::platform::FileAccess {

// Who may use a file or folder the program has just made in the place of another, or as a copy of one. Both work on
// an open descriptor (of a file or a folder), before the new one takes its name or is filled; what the system
// refuses is left as it is, so that a disk keeping no modes or owners (FAT) takes the file all the same.

// The new file takes the permission bits and the group of the file it replaces: in a folder a group shares, the
// next member of the group finds it as before. The writer may lack the group (no longer a member): the file then
// keeps the writer's own group with the replaced file's bits for its owner and others, none for that group.
void takeAccessOfReplaced(int fd, const struct stat& replaced);

// The copy takes the permission bits and the group of what it copies, so it is exactly as readable as its source
// whatever the umask. Where the group cannot be given, the group's rights are taken off: a copy is never open to a
// group its source was not. Folders keep their set-group-ID bit (new entries take the folder's group). The person
// who copies may always read and write their copy (and enter a copied folder): a copy of a read-only collection is
// one they can work in.
void takeAccessAsCopyOf(int fd, const struct stat& source);

}  // namespace trovex::platform::FileAccess
