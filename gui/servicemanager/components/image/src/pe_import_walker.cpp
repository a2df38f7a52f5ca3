/*
 * Builds the list of modules a program loads by walking its import tables depth first. Walk maps a
 * file and hands it to WalkPE or WalkElf, which record the module and pass each imported name to
 * Follow; Follow finds the file and calls Walk again. A module is added to the list before its
 * imports are followed, so circular imports end at FindModule. Names that are not found are kept
 * under their importer and not in the list itself.
 */
#include "svcimage/pe_import_walker.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "svcimage/elf_imports.h"
#include "svcimage/executable_image.h"
#include "svcimage/import_table.h"

namespace svcimage {

namespace {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name that is a path (a separator of either kind, a ".." or a drive) is never looked
// for: it could lead the walk anywhere.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
         !(name.size() >= 2 && name[1] == ':');
}

// The regular file in directory whose name equals name without regard to case.
std::string FindNoCase(const std::string& directory, const std::string& name) {
  const std::string exact = directory + "/" + name;
  // The exact spelling is tried first, which avoids reading the directory and makes it win over
  // names that differ only in case.
  if (IsRegularFile(exact)) return exact;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    const std::string candidate = directory + "/" + entry->d_name;
    // A directory or other special entry with a matching name does not end the scan, as a regular
    // file may still follow.
    if (IsRegularFile(candidate)) {
      found = candidate;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string FindExact(const std::string& directory, const std::string& name) {
  const std::string path = directory + "/" + name;
  return IsRegularFile(path) ? path : std::string();
}

std::string ExpandOrigin(const std::string& entry, const std::string& origin) {
  std::string out = entry;
  for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
    std::size_t at;
    while ((at = out.find(token)) != std::string::npos) {
      out.replace(at, std::strlen(token), origin);
    }
  }
  return out;
}

}  // namespace

// programDirectory_ must be set before the walk, because Follow searches it for PE imports.
CPEImportWalker::CPEImportWalker(const std::string& path) {
  programDirectory_ = DirectoryOf(path);
  result_ = Walk(path);
}

// Unlinks the nodes one by one; letting the head destroy its chain would recurse once per module,
// up to kMaxModules deep.
CPEImportWalker::~CPEImportWalker() {
  while (head_) head_ = std::move(head_->next);
}

const char* CPEImportWalker::GetErrorText(int code) {
  switch (code) {
    case 0:
      return "No error";
    case 1:
      return "File not found";
    case 2:
      return "Not a PE file";
    case 3:
      return "General failure";
    default:
      return "<Error ?}";
  }
}

const svcbase::CModuleName* CPEImportWalker::NextModule(const svcbase::CModuleName* entry) const {
  return entry == nullptr ? head_.get() : entry->next.get();
}

const svcbase::CModuleName* CPEImportWalker::FindModule(const std::string& name,
                                                        bool byPath) const {
  for (const svcbase::CModuleName* m = head_.get(); m != nullptr; m = m->next.get()) {
    const std::string& candidate = byPath ? m->fullName() : m->baseName();
    if (::strcasecmp(candidate.c_str(), name.c_str()) == 0) return m;
  }
  return nullptr;
}

// The node becomes the new head, hence the newest-first order. Later additions move only the
// owning pointers, so the returned address stays valid while the module's imports are walked. Null
// means that the limit was reached or memory ran out.
svcbase::CModuleName* CPEImportWalker::AddModule(const std::string& path) {
  if (count_ >= kMaxModules) return nullptr;
  std::unique_ptr<svcbase::CModuleName> node(new (std::nothrow) svcbase::CModuleName(path));
  if (!node) return nullptr;
  node->next = std::move(head_);
  head_ = std::move(node);
  ++count_;
  return head_.get();
}

int CPEImportWalker::Walk(const std::string& path) {
  CExecutableImage image(path);
  // Tested first because base() is null in this case.
  if (image.error() == CExecutableImage::kFileNotFound) return image.error();
  // Must come before OpenPE: an ELF file has no MZ header and would be reported as not PE.
  if (IsElf(image.base(), image.size())) return WalkElf(path, image);
  if (image.OpenPE() != CExecutableImage::kNoError) return image.error();
  return WalkPE(path, image);
}

void CPEImportWalker::Follow(svcbase::CModuleName* importer, const std::string& name,
                             const std::vector<std::string>& directories) {
  // A path is recorded as missing under its importer without touching the file system.
  if (!IsPlainName(name)) {
    importer->AddModule(name);
    return;
  }
  if (FindModule(name, false) != nullptr) return;
  // WalkPE passes an empty list, while WalkElf's list holds at least the loader's directories, so
  // emptiness tells the two kinds apart.
  const bool pe = directories.empty();
  std::string found;
  if (pe) {
    for (const std::string& dir : {programDirectory_, qfn::LibraryDirectory()}) {
      found = FindNoCase(dir, name);
      if (!found.empty()) break;
    }
  } else {
    for (const std::string& dir : directories) {
      found = FindExact(dir, name);
      if (!found.empty()) break;
    }
  }
  if (found.empty()) {
    importer->AddModule(name);
    return;
  }
  // The nested result is dropped: a dependency that cannot be read does not change the program's
  // result or stop its siblings.
  Walk(found);
}

int CPEImportWalker::WalkPE(const std::string& path, CExecutableImage& image) {
  svcbase::CModuleName* module = AddModule(path);
  if (module == nullptr) return CExecutableImage::kGeneralFailure;
  for (const std::string& name : ImportNames(image)) Follow(module, name, {});
  return 0;
}

int CPEImportWalker::WalkElf(const std::string& path, const CExecutableImage& image) {
  ElfImports imports;
  // The imports are read before the module is added, so a damaged ELF file leaves no entry in the
  // list.
  if (!ReadElfImports(image.base(), image.size(), &imports)) return CExecutableImage::kNotPE;
  svcbase::CModuleName* module = AddModule(path);
  if (module == nullptr) return CExecutableImage::kGeneralFailure;
  // The origin is the directory of the file being walked, which for a library may differ from the
  // program's.
  const std::string origin = DirectoryOf(path);
  std::vector<std::string> directories;
  auto addPath = [&](const std::vector<std::string>& list) {
    for (const std::string& entry : list) directories.push_back(ExpandOrigin(entry, origin));
  };
  // DT_RPATH is searched before LD_LIBRARY_PATH and DT_RUNPATH after it, so the same list is added
  // at one of two places.
  if (!imports.usesRunPath) addPath(imports.runPath);
  if (const char* libraryPath = BSS1_GetEnv("LD_LIBRARY_PATH", nullptr)) {
    std::vector<std::string> list;
    std::string text = libraryPath;
    std::size_t start = 0;
    while (start <= text.size()) {
      // Both separators are accepted and empty parts are skipped: "/a;/b::/c" gives three
      // directories.
      std::size_t end = text.find_first_of(":;", start);
      if (end == std::string::npos) end = text.size();
      if (end > start) list.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    addPath(list);
  }
  if (imports.usesRunPath) addPath(imports.runPath);
  for (const std::string& dir : LoaderDirectories(imports.is64)) directories.push_back(dir);
  for (const std::string& name : imports.needed) Follow(module, name, directories);
  return 0;
}

}  // namespace svcimage
