// Directory listings over opendir/readdir; each entry's kind and time come from lstat.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qfn/fixed_field.h"
#include "qfn/fsi1.h"
#include "qfn/path.h"

// The path is kept beside the open handle because readdir returns bare names, while lstat needs
// the full one.
struct FSI1_List {
  DIR* directory = nullptr;
  std::string path;
};

extern "C" {

int FSI1_NewList(FSI1_List** list, const char* directory, int flags) {
  if (!list) return EINVAL;
  *list = nullptr;
  // By now *list is null, so a refused argument or a failed opendir leaves the caller no stale
  // handle.
  if (!directory || flags != 0) return EINVAL;
  std::string path = qfn::NativePath(directory);
  DIR* handle = opendir(path.c_str());
  if (!handle) return errno;
  *list = new FSI1_List{handle, path};
  return FSI1_OK;
}

int FSI1_FetchList(FSI1_List* list, FSI1_Entry* entry) {
  if (!list || !entry) return EINVAL;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // FSI1_END from an error.
    errno = 0;
    struct dirent* found = readdir(list->directory);
    if (!found) return errno ? errno : FSI1_END;
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    struct stat status {};
    std::string full = list->path + "/" + found->d_name;
    if (lstat(full.c_str(), &status) != 0) continue;  // gone meanwhile
    entry->timestamp = static_cast<int64_t>(status.st_mtime);
    // lstat does not follow links, so a symbolic link to a directory gives 0 here.
    entry->directory = S_ISDIR(status.st_mode) ? 1 : 0;
    qfn::CopyToField(entry->name, found->d_name);
    return FSI1_OK;
  }
}

int FSI1_DeleteList(FSI1_List* list) {
  if (!list) return EINVAL;
  // The errno is taken before the delete can disturb it; the list is freed even when closedir
  // fails.
  int status = closedir(list->directory) == 0 ? FSI1_OK : errno;
  delete list;
  return status;
}

}  // extern "C"
