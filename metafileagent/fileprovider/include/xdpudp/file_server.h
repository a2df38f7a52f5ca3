// The FILE server: one thread per file source that registers it, waits for its file,
// brings it online and samples the file for ever (tail or copy), handing each record to
// the row path and each row to the data-collector link.
#pragma once

#include <cstdint>

struct ProcessEntry;
struct IOEntry;

namespace xdpudp {

// The thread routine of the runtime table's FileServer slot; the process entry's TaskParm
// is the source. Ends with the source given up (QAVP_EndSourceTask).
void FileServer(ProcessEntry* entry);

// Waits until the I/O entry's current file exists and holds a record, in waits of at most
// a second on the entry's file signal; 1 when it is ready, 0 when the wait ended (stop,
// shutdown, no waiting wanted, an open error other than a missing file or path or too
// many open files: message 53). *fileJustCreated becomes 1 when it had to wait. Sizes the
// I/O entry's record buffers and takes its first two.
int WaitFileReadyForMonitor(IOEntry* io, int32_t* fileJustCreated);

// The runtime table's CloseChangeNotification: closes a server's change notification and
// wakes the server waiting on it.
int CloseFileChangeNotification(int handle);

}  // namespace xdpudp
