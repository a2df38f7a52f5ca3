// Directory listings: the entries of one directory, fetched one by one.
#pragma once

#include <cstdint>

extern "C" {

struct FSI1_List;

// One entry of a listing.
struct FSI1_Entry {
  int64_t timestamp;  // last modification, seconds since 1970
  int directory;      // 1 for a directory (a link is not followed), else 0
  char name[4096];    // the entry's name within the directory
};

enum {
  FSI1_OK = 0,
  FSI1_END = 9  // no more entries
};

// Opens a listing of directory (flags: 0). 0, or errno of the failure with *list null.
int FSI1_NewList(FSI1_List** list, const char* directory, int flags);
// The next entry: 0, FSI1_END at the end, or errno of a failure. "." and ".." are skipped.
int FSI1_FetchList(FSI1_List* list, FSI1_Entry* entry);
// Closes the listing; 0 or errno.
int FSI1_DeleteList(FSI1_List* list);

}  // extern "C"
