// Change notification of a directory: a handle armed on one directory (its own entries
// only, not a subtree), for changes of one entry or of any, a timed wait that tells a
// change from a time-out, re-arming, and a close from any thread that wakes a waiter at
// once.
#pragma once

namespace filewatch {

// Results of WaitForChange.
enum WaitResult { kTimedOut = 0, kChanged = 1, kClosed = -1 };

// A new handle (a positive number) watching the directory for writes to its files, moves
// into it and deletions; -1 when it cannot be armed (errno tells why). With an entry name,
// only changes of that entry count (a file of that name written, moved there or deleted),
// so that a file's watcher is not woken by its neighbours; a lost queue of changes or the
// directory's own end counts for every name. Creating a file, closing it or changing its
// attributes is no change: its first write is.
int OpenChangeNotification(const char* directory, const char* entry = nullptr);

// Waits at most milliseconds for a change in the directory. Changes seen since the last
// re-arm count at once; a closed or unknown handle gives kClosed.
WaitResult WaitForChange(int handle, int milliseconds);

// Forgets the changes seen so far, so that the next wait waits for a new one. False for a
// closed or unknown handle.
bool RearmChangeNotification(int handle);

// Closes the handle; a thread waiting on it returns kClosed. False when it was not open.
bool CloseChangeNotification(int handle);

}  // namespace filewatch
