// The bulk directory tree: <root>/Bulk/SITUATION and <root>/Bulk/POLICY, their type
// directories (a two-letter product type or "Others") and the object files in them.
// Every bulk plug-in exports these with C linkage.
//
// Results: 0 success, 8 a directory that cannot be created or listed, 9 one that is
// missing, 4 the hub's affinity service failed while a directory's name was checked (its
// reason is told to the user; the listing or search stops there). Lists belong to the
// caller; errors get "<name>::<reason>" entries.
#pragma once

#include <string>
#include <vector>

#include "qclbulk/descriptor.h"
#include "qclcore/connection.h"

using QclNameList = std::vector<std::string>;

// Every bulk plug-in exports these, whatever its default visibility.
#define QCL_BULK_EXPORT __attribute__((visibility("default")))

extern "C" {

// The kind directory (kind 1 SITUATION, any other POLICY) under root, or under the root
// that checkInput gives when root is null; with create 1 missing directories are made
// (0700). Below the root nothing is followed: a link (or a file) standing for Bulk or the
// kind directory gives 8 with create 1, else 9. *basePath receives a copy from malloc,
// which the caller frees.
QCL_BULK_EXPORT int getbasepath(const char* root, char** basePath, int kind, int create);
// Sets a null *root from BULK_OBJECT_PATH (then it must be a directory: 9 otherwise, the
// current directory is not tried) or the current directory. The text is from malloc.
QCL_BULK_EXPORT int checkInput(char** root);
// 0 when the directory can be listed, else 9.
QCL_BULK_EXPORT int finddirectory(const char* path);
// Creates the one directory (0700); 0, else 8.
QCL_BULK_EXPORT int createdir(const char* path);
// Appends <directory>/<name> for every regular file ending exactly in ".xml". 8 when the
// directory cannot be listed, 9 when it holds no file at all, else 0.
QCL_BULK_EXPORT int listdir(std::string directory, QclNameList* files);
// The object files of every type directory of base (types null), or of those named in
// types, which is emptied. 8 when base cannot be listed, else 0.
QCL_BULK_EXPORT int getImportSubdir(const QCL_Connection* connection, std::string base,
                                    QclNameList* files, QclNameList* errors, QclNameList* types);
// The file <name>.xml (names already made file names) below base, for each name; a name found
// nowhere gets an error entry. The result of the last search.
QCL_BULK_EXPORT int getObjectpath(const QCL_Connection* connection, std::string base,
                                  QclNameList names, QclNameList* files, QclNameList* errors);
// Depth-first search of directory through "Others" and valid type directories for fileName;
// a file directly in the search base is not taken. Sets *found and the found flag. 0, or 8
// when a directory on the way cannot be listed.
QCL_BULK_EXPORT int findfile(const QCL_Connection* connection, std::string directory,
                             std::string fileName, std::string* found);

}  // extern "C"

namespace qcl::bulk {

// The tree of one run, held open from its root down: what a run checks in it and writes
// to it goes through these descriptors, never again through the paths.
struct BulkTree {
  std::string bulkPath, basePath;  // <root>/Bulk and <root>/Bulk/<KIND>
  Descriptor bulk, base;
};
// getbasepath's work, the directories kept open. 0, 8 or 9 as getbasepath gives them.
int OpenBulkTree(const char* root, int kind, int create, BulkTree* tree);
// The directory name directly below parent, made (0700) when missing and create is set;
// never a link. None with errno set.
Descriptor OpenTreeDirectory(const Descriptor& parent, const std::string& name, bool create);

// Whether name (of exactly two characters) is a product type: from the built-in table,
// else from the hub's affinities for the product code "Q" + name in upper case. A hub that
// fails gives kHubFailed, its reason told to the user.
enum class TypeDirectory { kType, kNotType, kHubFailed };
TypeDirectory IsTypeDirectory(const QCL_Connection* connection, const std::string& name);
// The found flag of the search; a caller of findfile outside getObjectpath resets it.
void ResetSearch(const std::string& base);
bool SearchFound();

}  // namespace qcl::bulk
