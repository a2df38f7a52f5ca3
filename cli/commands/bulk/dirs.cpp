// The bulk directory tree: the kind directories, their listings and the search for an
// object's file.
#include "qclbulk/dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qclcore/affinity.h"
#include "qclcore/hub_failure.h"
#include "qfn/bss1.h"
#include "qfn/fsi1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"

namespace {

constexpr const char* kOthers = "Others";

struct ListCloser {
  void operator()(FSI1_List* list) const { FSI1_DeleteList(list); }
};
using Listing = std::unique_ptr<FSI1_List, ListCloser>;

Listing Open(const std::string& directory) {
  FSI1_List* list = nullptr;
  if (FSI1_NewList(&list, directory.c_str(), 0) != 0) return nullptr;
  return Listing(list);
}

// Paths are written with the tree's "\" and made native by the path helper.
std::string Join(const std::string& directory, const std::string& name) {
  return qfn::NativePath(directory + "\\" + name);
}

bool EndsInXml(const char* name) {
  const size_t length = std::strlen(name);
  return length >= 4 && std::strcmp(name + length - 4, ".xml") == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void Report(QclNameList* errors, const std::string& name, const char* reason) {
  if (errors != nullptr) errors->push_back(name + "::" + reason);
}

void ListInto(const std::string& directory, const std::string& name, QclNameList* files,
              QclNameList* errors) {
  const int result = listdir(directory, files);
  if (result == 9)
    Report(errors, name, "No files in the subdirectory");
  else if (result != 0)
    Report(errors, name, "Subdirectory doesn't exist");
}

// The search of getObjectpath and findfile: one at a time in the process.
struct Search {
  std::string base;
  bool found = false;
};
Search& TheSearch() {
  static Search search;
  return search;
}

}  // namespace

namespace qcl::bulk {

TypeDirectory IsTypeDirectory(const QCL_Connection* connection, const std::string& name) {
  if (name.size() != 2) return TypeDirectory::kNotType;
  if (char* affinity = getProductAffinity(name.c_str())) {
    std::free(affinity);
    return TypeDirectory::kType;
  }
  if (connection == nullptr) return TypeDirectory::kNotType;
  std::string code = "Q";
  for (char c : name) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> affinities;
  std::string failure;
  const int status = getTextfrmPcode(connection, code.c_str(), nullptr, &affinities, &failure);
  if (!failure.empty()) {
    qcl::ShowHubFailure(failure);
    return TypeDirectory::kHubFailed;
  }
  return status == 0 && !affinities.empty() ? TypeDirectory::kType : TypeDirectory::kNotType;
}

Descriptor OpenTreeDirectory(const Descriptor& parent, const std::string& name, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Descriptor directory(openat(parent.get(), name.c_str(), kFlags));
  if (!directory && errno == ENOENT && create && mkdirat(parent.get(), name.c_str(), 0700) == 0)
    directory = Descriptor(openat(parent.get(), name.c_str(), kFlags));
  return directory;
}

int OpenBulkTree(const char* root, int kind, int create, BulkTree* tree) {
  RAS1_DECLARE("QCL");
  std::string top;
  if (root == nullptr) {
    char* found = nullptr;
    if (const int result = checkInput(&found); result != 0) return result;
    top = found;
    std::free(found);
  } else {
    top = root;
  }
  // The root is the user's own path and may be reached through links; nothing below it is.
  Descriptor parent(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return 9;
  std::string path = top;
  for (const char* part : {"Bulk", kind == 1 ? "SITUATION" : "POLICY"}) {
    path = Join(path, part);
    Descriptor directory = OpenTreeDirectory(parent, part, create == 1);
    if (!directory) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR)
        RAS1_TRACE(RAS1_ERROR, "%s is not a directory of the tree (a link or a file)",
                   path.c_str());
      else if (create == 1)
        RAS1_TRACE(RAS1_ERROR, "%s cannot be created: errno %d", path.c_str(), error);
      return create == 1 ? 8 : 9;
    }
    if (tree != nullptr && std::string(part) == "Bulk") {
      tree->bulkPath = path;
      tree->bulk = Descriptor(fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
    }
    parent = std::move(directory);
  }
  if (tree != nullptr) {
    tree->basePath = path;
    tree->base = std::move(parent);
  }
  return 0;
}

void ResetSearch(const std::string& base) {
  TheSearch().base = base;
  TheSearch().found = false;
}

bool SearchFound() { return TheSearch().found; }

}  // namespace qcl::bulk

extern "C" {

int finddirectory(const char* path) {
  if (path == nullptr) return 9;
  return Open(path) ? 0 : 9;
}

int createdir(const char* path) {
  if (path == nullptr || mkdir(path, 0700) != 0) return 8;
  return 0;
}

int checkInput(char** root) {
  if (root == nullptr) return 9;
  if (*root != nullptr) return 0;
  if (const char* fromSetting = BSS1_GetEnv("BULK_OBJECT_PATH", nullptr)) {
    if (finddirectory(fromSetting) != 0) return 9;
    *root = strdup(fromSetting);
    return *root != nullptr ? 0 : 9;
  }
  // The current directory, of any length.
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return 9;
  *root = current;
  return 0;
}

int getbasepath(const char* root, char** basePath, int kind, int create) {
  qcl::bulk::BulkTree tree;
  if (const int result = qcl::bulk::OpenBulkTree(root, kind, create, &tree); result != 0)
    return result;
  if (basePath == nullptr) return 0;
  *basePath = strdup(tree.basePath.c_str());
  return *basePath != nullptr ? 0 : 8;
}

int listdir(std::string directory, QclNameList* files) {
  Listing list = Open(directory);
  if (!list) return 8;
  bool any = false;
  FSI1_Entry entry{};
  while (FSI1_FetchList(list.get(), &entry) == FSI1_OK) {
    if (entry.directory != 0) continue;
    any = true;
    if (!EndsInXml(entry.name)) continue;
    // Only a regular file is handed on: a link, a FIFO or a device at the name is not.
    const std::string path = Join(directory, entry.name);
    if (IsRegularFile(path) && files != nullptr) files->push_back(path);
  }
  return any ? 0 : 9;
}

int getImportSubdir(const QCL_Connection* connection, std::string base, QclNameList* files,
                    QclNameList* errors, QclNameList* types) {
  Listing list = Open(base);
  if (!list) return 8;
  if (types == nullptr) {
    FSI1_Entry entry{};
    while (FSI1_FetchList(list.get(), &entry) == FSI1_OK) {
      if (entry.directory == 0) continue;
      const std::string name = entry.name;
      const auto type = name == kOthers ? qcl::bulk::TypeDirectory::kType
                                        : qcl::bulk::IsTypeDirectory(connection, name);
      if (type == qcl::bulk::TypeDirectory::kHubFailed) return 4;
      if (type == qcl::bulk::TypeDirectory::kType)
        ListInto(Join(base, name), name, files, errors);
      else if (name.size() > 2)
        Report(errors, name, "Sub directory name is greater than 2 characters");
      else
        Report(errors, name, "Not a valid  Product Code");
    }
    return 0;
  }
  while (!types->empty()) {
    const std::string type = types->front();
    types->erase(types->begin());
    ListInto(Join(base, type), type, files, errors);
  }
  return 0;
}

int findfile(const QCL_Connection* connection, std::string directory, std::string fileName,
             std::string* found) {
  Listing list = Open(directory);
  if (!list) return 8;
  FSI1_Entry entry{};
  while (FSI1_FetchList(list.get(), &entry) == FSI1_OK) {
    const std::string name = entry.name;
    if (entry.directory == 0) {
      if (name != fileName || directory == TheSearch().base) continue;
      const std::string path = Join(directory, name);
      if (!IsRegularFile(path)) continue;
      if (found != nullptr) *found = path;
      TheSearch().found = true;
      return 0;
    }
    if (name != kOthers) {
      const auto type = qcl::bulk::IsTypeDirectory(connection, name);
      if (type == qcl::bulk::TypeDirectory::kHubFailed) return 4;
      if (type != qcl::bulk::TypeDirectory::kType) continue;
    }
    std::string below;
    if (const int result = findfile(connection, Join(directory, name), fileName, &below);
        result != 0)
      return result;
    if (TheSearch().found) {
      if (found != nullptr) *found = below;
      return 0;
    }
  }
  return 0;
}

int getObjectpath(const QCL_Connection* connection, std::string base, QclNameList names,
                  QclNameList* files, QclNameList* errors) {
  int result = 0;
  for (const std::string& name : names) {
    qcl::bulk::ResetSearch(base);
    std::string found;
    result = findfile(connection, base, name + ".xml", &found);
    TheSearch().found = false;
    if (result == 4) return 4;  // the hub failed: no later name can be searched either
    if (result == 0 && !found.empty()) {
      if (files != nullptr) files->push_back(found);
    } else {
      Report(errors, name, "File doesn't exist in any of the subdirectories");
    }
  }
  return result;
}

}  // extern "C"
