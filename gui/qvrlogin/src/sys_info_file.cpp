#include "qvrlogin/sys_info_file.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "qfn/file_replace.h"

namespace qvrlogin {

namespace {

std::string Number(int value) { return std::to_string(value); }

std::string MegaBytes(uint64_t bytes) {
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(bytes >> 20))) + "M";
}

}  // namespace

std::vector<ProfileSection> InventorySections(const SysInfo& info) {
  const int* ie = info.browserVersion;
  char browserVersion[64];
  std::snprintf(browserVersion, sizeof browserVersion, "%d.%d.%d.%d", ie[0], ie[1], ie[2], ie[3]);
  ProfileSection java{"JAVA", {{"Current Version", info.javaCurrentVersion}}};
  for (const std::string& version : info.javaVersions)
    java.entries.emplace_back("Version", version);
  const std::string speed = Number(info.processorMhz) + "MHz";
  return {
      {"Helmora Sarvik SysInfo Version", {{"Version", "1"}}},
      {"Local Hostname", {{"Host", info.hostName}}},
      {"Local Host IP Address", {{"IP Address", info.hostAddress}}},
      {"Windows OS",
       {{"Major Version", Number(info.osMajor)},
        {"Minor Version", Number(info.osMinor)},
        {"Build Number", Number(info.osBuild)},
        {"Service Pack", Number(info.servicePack)},
        {"Description", info.osDescription}}},
      {"Internet Explorer",
       {{"Version", browserVersion}, {"Description", info.browserDescription}}},
      java,
      {"Memory",
       {{"Physical", MegaBytes(info.totalPhysical)},
        {"Available Physical", MegaBytes(info.availablePhysical)},
        {"Total Virtual", MegaBytes(info.totalVirtual)},
        {"Available Virtual", MegaBytes(info.availableVirtual)},
        {"Total PageFile", MegaBytes(info.totalPageFile)},
        {"Available PageFile", MegaBytes(info.availablePageFile)}}},
      {"Processors",
       {{"Number", Number(info.processors)},
        {"Speed", speed == "0MHz" ? "Value not stored" : speed},
        {"CPU Identifier", info.processorIdentifier},
        {"CPU Vendor Identifier", info.vendorIdentifier},
        {"CPU Name", info.processorName}}},
  };
}

std::string SectionsText(const std::vector<ProfileSection>& sections) {
  std::string text;
  for (const ProfileSection& section : sections) {
    if (!text.empty()) text += "\n";  // a blank line between sections
    text += "[" + section.name + "]\n";
    for (const auto& [key, value] : section.entries) text += key + "=" + value + "\n";
  }
  return text;
}

SysInfoFile::~SysInfoFile() {
  if (dirty_) Flush();
}

int SysInfoFile::Open(const std::string& path) {
  path_ = path;
  sections_.clear();
  dirty_ = false;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return errno;
    if (const int error = qfn::ReplaceFile(path, "", 0600)) return error;
  }
  for (const std::string& name : qfn::GetProfileSectionNames(path))
    sections_.push_back({name, qfn::GetProfileSection(path, name)});
  return 0;
}

int SysInfoFile::AddSection(const ProfileSection& section) {
  dirty_ = true;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (strcasecmp(sections_[i].name.c_str(), section.name.c_str()) == 0) {
      sections_[i].entries = section.entries;
      return static_cast<int>(i);
    }
  }
  sections_.push_back(section);
  return -1;
}

int SysInfoFile::Flush() {
  if (!dirty_) return 0;
  if (const int error = qfn::ReplaceFile(path_, SectionsText(sections_), 0600)) return error;
  dirty_ = false;
  return 0;
}

}  // namespace qvrlogin
