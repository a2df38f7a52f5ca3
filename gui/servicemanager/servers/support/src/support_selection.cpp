/*
 * Models a list of support files to choose from. The constructor takes the caller's file lists,
 * FillRows turns them into titled rows with the help of the level files, and Ok writes back just
 * the files of the chosen rows, so FillRows or AddSupportRow must come before Ok. A row carries a
 * tag that stands for its list and for whether it is a portal framework file, and Ok uses that tag
 * to find the row's files again.
 */
#include "svcsupport/support_selection.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svcfiles/file_time.h"
#include "svcsupport/level_file.h"

namespace svcsupport {

namespace {

constexpr char kFixPackTitle[] = "Portrim application support fixes as of ";

struct RowTag {
  const char* tag;
  SupportList list;
  bool portalDefinitions;
};

// Each pair of list and flag has exactly one tag here. AddRows uses TagOf's result without a null
// test, so a new list needs both of its rows.
constexpr RowTag kTags[] = {
    {"malvocms", kMonitoringServerFiles, false}, {"malvocindral", kMonitoringServerFiles, true},
    {"cindralmalvo", kPortalServerFiles, false}, {"cindralcindral", kPortalServerFiles, true},
    {"rzbmalvo", kWorkstationFiles, false},      {"rzbcindral", kWorkstationFiles, true},
};

const RowTag* TagOf(SupportList list, bool portalDefinitions) {
  for (const RowTag& tag : kTags)
    if (tag.list == list && tag.portalDefinitions == portalDefinitions) return &tag;
  return nullptr;
}

const RowTag* TagNamed(const std::string& name) {
  for (const RowTag& tag : kTags)
    if (name == tag.tag) return &tag;
  return nullptr;
}

using svccomponents::SameText;

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A portal framework file as the name is written ("_qps" or "_QPS").
bool NamesPortalFramework(const std::string& name) {
  return Contains(name, "_qps") || Contains(name, "_QPS");
}

// The portal-server list ignores case, so "_Qps" counts there; in the other lists it does not.
bool IsPortalFramework(SupportList list, const std::string& name) {
  return list == kPortalServerFiles ? Contains(LowerCase(name), "_qps")
                                    : NamesPortalFramework(name);
}

std::string WithSeparator(std::string directory) {
  // An empty directory stays empty; a slash would turn it into the root.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The product's level file in the list's install directory, its name found without
// regard to case.
std::string LevelFilePath(SupportList list, const std::string& directory, const std::string& code) {
  switch (list) {
    case kMonitoringServerFiles:
      return svccomponents::FindFileNoCase(directory, code + "WIMALVO.LVL");
    case kPortalServerFiles: {
      std::string portal = svccomponents::FindFileNoCase(directory, code + "WIDRM.LVL");
      // The DRM file is preferred; the HLK one is looked up only when DRM does not exist.
      return Exists(portal) ? portal : svccomponents::FindFileNoCase(directory, code + "WIHLK.LVL");
    }
    case kWorkstationFiles:
      break;
  }
  return svccomponents::FindFileNoCase(directory, code + "WIRZB.LVL");
}

}  // namespace

CSelectSupport::CSelectSupport(bool levelCheck, SupportFileLists& files,
                               SupportDirectories directories, int dataKind)
    : levelCheck_(levelCheck),
      files_(files),
      directories_(std::move(directories)),
      dataKind_(dataKind) {
  // Later code appends names directly, so a directory that is not empty must end in a slash.
  for (std::string& directory : directories_) directory = WithSeparator(std::move(directory));
}

void CSelectSupport::FillRows() {
  // Clearing first lets a second call rebuild the rows rather than double them.
  rows_.clear();
  const bool monitoring = dataKind_ == kMonitoringData || dataKind_ == kBothData ||
                          dataKind_ == kRemoveMonitoringData || dataKind_ == kRemoveBothData;
  const bool portal = dataKind_ == kPortalData || dataKind_ == kBothData ||
                      dataKind_ == kRemovePortalData || dataKind_ == kRemoveBothData;
  if (monitoring)
    for (SupportList list : {kMonitoringServerFiles, kPortalServerFiles, kWorkstationFiles})
      AddRows(list, false);
  if (portal)
    for (SupportList list : {kPortalServerFiles, kMonitoringServerFiles, kWorkstationFiles})
      AddRows(list, true);
}

void CSelectSupport::AddRows(SupportList list, bool portalDefinitions) {
  const std::string& directory = directories_[list];
  const std::string seedDirectory = directory + "sqllib/";
  for (const std::string& file : files_[list]) {
    const bool framework = IsPortalFramework(list, file);
    // With both data kinds, a file is passed over in one pass and taken in the other.
    if (framework != portalDefinitions) continue;
    const std::string code = file.substr(0, 3);
    std::string title;
    std::string version;
    bool acceptable = true;
    if (Contains(file, "fix_qps")) {
      title = kFixPackTitle +
              svcfiles::FormatFileTime(svccomponents::FindFileNoCase(seedDirectory, file));
    } else {
      LevelFileOptions options;
      options.mode = list == kPortalServerFiles ? kPortalLevels : kMonitoringLevels;
      options.portalFrameworkFile = framework;
      options.migrationFile = list == kPortalServerFiles && !framework && Contains(file, "upd");
      options.levelCheck = levelCheck_;
      // ReadLevelFile needs the code as the starting title. Without a level file it stays the
      // title, unless the product has a fixed one.
      title = code;
      acceptable =
          ReadLevelFile(options, LevelFilePath(list, directory, code), &title, code, &version);
      title = svccomponents::TrimLine(title);
    }
    // A level too low removes a row only from this list; elsewhere the file is still shown.
    if (list == kPortalServerFiles && !portalDefinitions && !acceptable &&
        (SameText(code, "qzj") || SameText(code, "qp9")))
      continue;
    AddSupportRow(title, code, version, TagOf(list, portalDefinitions)->tag, file, seedDirectory);
  }
}

int CSelectSupport::AddSupportRow(const std::string& title, const std::string& productCode,
                                  const std::string& version, const std::string& tag,
                                  const std::string& file, const std::string& directory) {
  // Only the first row of the same title is compared. If it has the same file, nothing is added
  // and the answer is the row count, one past the last index.
  auto same = std::find_if(rows_.begin(), rows_.end(),
                           [&](const SupportRow& row) { return SameText(row.title, title); });
  if (same != rows_.end() && SameText(same->file, file)) return static_cast<int>(rows_.size());
  rows_.push_back({title, LowerCase(file), version, directory, tag, productCode});
  return static_cast<int>(rows_.size()) - 1;
}

SupportOk CSelectSupport::Ok(const std::vector<int>& selected) {
  if (rows_.empty()) return SupportOk::kNoFiles;
  // The set drops repeats and puts the choice in row order: {8, 2, 8} becomes 2, 8.
  std::set<int> chosen;
  for (int row : selected)
    if (row >= 0 && row < static_cast<int>(rows_.size())) chosen.insert(row);
  if (chosen.empty()) return SupportOk::kNoneSelected;
  SupportFileLists kept;
  for (int index : chosen) {
    const SupportRow& row = rows_[static_cast<size_t>(index)];
    const RowTag* tag = TagNamed(row.tag);
    if (tag == nullptr) continue;
    // row.file is in lower case, so names are compared without regard to case and the list's own
    // spelling is kept.
    for (const std::string& file : files_[tag->list])
      if (SameText(file, row.file) && NamesPortalFramework(file) == tag->portalDefinitions)
        kept[tag->list].push_back(file);
  }
  // Replaces the lists only now, as the loop still reads them. Lists without a chosen row end up
  // empty.
  files_ = std::move(kept);
  return SupportOk::kChosen;
}

}  // namespace svcsupport
