// Read-edit-replace of a file that more than one writer edits (the engine and the service
// manager's dialog both rewrite the hub list): an advisory lock on the file from the read
// to the rename, so that no writer loses another's change.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qfn {

struct LockedFileOptions {
  mode_t mode = 0640;          // of the new file
  std::string backup;          // when not empty: the old content stays there after the rename
  size_t maxBytes = 16 << 20;  // a longer file is refused (EFBIG), untouched
  int lockSeconds = 10;        // most time waited for another writer's lock (then EWOULDBLOCK)
};

// Under an exclusive flock of path (taken again when the path was replaced while this
// waited), reads the whole file and calls edit(current, &next): a non-zero result is
// returned and the file left as it is; 0 writes next to a temporary file beside path
// (fsync), links the old file to the backup, renames the new one over path and syncs the
// directory. 0, edit's result, or the errno of the step that failed (ENOENT: no file;
// EINVAL: not a regular file; ELOOP: a symbolic link).
int UpdateLockedFile(const std::string& path, const LockedFileOptions& options,
                     const std::function<int(const std::string& current, std::string* next)>& edit);

}  // namespace qfn
