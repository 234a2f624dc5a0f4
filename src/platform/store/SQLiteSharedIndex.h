#pragma once

namespace trovex::platform {

// SQLite keeps the index of a store's log in a file beside it ("-shm") that every connection maps into memory,
// growing it by writing one byte per memory page. Where the file system's blocks are smaller than a page the rest
// of each page stays a hole, which takes its blocks only when it is first written through the mapping: on a disk
// with no room left that write ends the process with SIGBUS. Once this is installed (the first call; later calls
// do nothing) every connection this process opens makes each part of the index it maps writable in advance, and
// where the disk has no room for it the connection's work fails with SQLITE_FULL ("database or disk is full")
// instead.
void installSharedIndexRoomCheck();

}  // namespace trovex::platform
