// The file server's steps for a monitored file that is deleted, switched to another file
// matching the pattern, found empty, or re-created.
#pragma once

namespace xdpudp {

struct FileDPworkarea;

// MonitorFileName and FilePath from the block's current file (or the path text): full and
// normalized.
void TakeMonitorFileName(FileDPworkarea& w);

// The monitored file can no longer be opened; called with the I/O entry's EntryLock held.
// True: the caller takes the source offline and waits for the file (*stop 1: the server
// ends instead). False: another file matching the pattern took over, the EntryLock is
// released and the source is Ready.
bool ProcessFileDeleted(FileDPworkarea& w, int* stop);

// After every sample's wait: a due new choice of a pattern source's file; FileNameSwitched
// tells whether it changed. False only when no matching file exists any more.
bool CheckFileNameSwitched(FileDPworkarea& w);

// A new choice after the pattern's file was found empty; false when no file matches.
bool LocateAlternateMatchingFile(FileDPworkarea& w);

// Makes a switched or re-created file the monitored one, read from its top. False when it
// is empty or cannot be looked at (the source is then Ready).
bool PrepareNewFileForMonitor(FileDPworkarea& w);

}  // namespace xdpudp
