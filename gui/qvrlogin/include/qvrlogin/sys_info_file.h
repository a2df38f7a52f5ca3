// The system-information file beside the program: named sections of key=value entries,
// read with the suite's profile reader and written whole, owner-only, through
// qfn::ReplaceFile.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qfn/profile.h"
#include "qvrlogin/sys_info.h"

namespace qvrlogin {

inline constexpr const char* kSysInfoFileName = "qvrloginSysInfo.dat";

struct ProfileSection {
  std::string name;
  qfn::ProfileEntries entries;
};

// The sections a save writes, in the file's order.
std::vector<ProfileSection> InventorySections(const SysInfo& info);

// The file's text for its sections.
std::string SectionsText(const std::vector<ProfileSection>& sections);

class SysInfoFile {
 public:
  SysInfoFile() = default;
  SysInfoFile(const SysInfoFile&) = delete;
  SysInfoFile& operator=(const SysInfoFile&) = delete;
  // Flushes when dirty.
  ~SysInfoFile();

  // Creates the file empty (0600) when missing and reads its sections. 0 or errno; on a
  // failure the store stays empty.
  int Open(const std::string& path);
  // Replaces the entries of the section of that name (ignoring case), or appends the
  // section; either way the store becomes dirty. The index of the section replaced, or -1.
  int AddSection(const ProfileSection& section);
  // Writes every section when dirty. 0 or errno; the store stays dirty on a failure.
  int Flush();

  const std::vector<ProfileSection>& Sections() const { return sections_; }

 private:
  std::string path_;
  std::vector<ProfileSection> sections_;
  bool dirty_ = false;
};

}  // namespace qvrlogin
