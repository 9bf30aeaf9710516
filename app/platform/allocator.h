#pragma once

namespace platform {

// Long lists are dropped and read again on every reload. With glibc's moving
// thresholds, the heap freed by the old list is handed back to the system and
// the new list faults it all in again, page by page, which costs more than
// building the records. This keeps up to 64 MB of freed heap for the next read
// and gives blocks from 1 MB up a mapping of their own, so that they leave the
// heap when freed. Call once, first thing in main(); does nothing off glibc.
void tuneAllocator();

} // namespace platform
