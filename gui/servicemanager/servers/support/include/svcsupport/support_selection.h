// Dialog 126's rows and choice, free of widgets: one row per product title and seed file
// of the three install directories' seed lists, titled from the products' build-level
// files; OK keeps in each list only the files of the chosen rows.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace svcsupport {

constexpr int kSelectSupportDialog = 126;
constexpr int kSupportList = 1188;
constexpr int kSelectAll = 1189;
constexpr int kComponentColumnString = 6207;
constexpr int kFileColumnString = 6208;
constexpr int kVersionColumnString = 6032;
constexpr int kDirectoryColumnString = 6209;
constexpr int kAddSupportCaptionString = 6109;
constexpr int kRemoveSupportCaptionString = 6116;
// "There are no Application support files to add to the Halvex."
constexpr int kNoSupportFilesString = 6210;
// "Select one or more products."
constexpr int kSelectProductsString = 6211;

// The seed lists and install directories, in this order.
enum SupportList { kMonitoringServerFiles = 0, kPortalServerFiles = 1, kWorkstationFiles = 2 };
using SupportFileLists = std::array<std::vector<std::string>, 3>;
// Each ends with a separator; a missing one is added.
using SupportDirectories = std::array<std::string, 3>;

// 1 monitoring definitions, 2 portal definitions, 3 both; 10, 20, 30 the same for removal.
enum SupportDataKind {
  kMonitoringData = 1,
  kPortalData = 2,
  kBothData = 3,
  kRemoveMonitoringData = 10,
  kRemovePortalData = 20,
  kRemoveBothData = 30,
};

struct SupportRow {
  std::string title;
  std::string file;  // lower case
  std::string version;
  std::string directory;  // the seed directory
  std::string tag;        // the file list and data kind the row came from
  std::string productCode;

  // What the row carries beside its texts: its tag followed by the product code.
  std::string HiddenText() const { return tag + productCode; }
};

enum class SupportOk {
  kNoFiles,       // the list is empty: message 6210, the dialog ends, the lists stay
  kNoneSelected,  // message 6211, the dialog stays open
  kChosen,        // the lists hold the chosen files, the dialog ends
};

class CSelectSupport {
 public:
  // The lists are the caller's, changed in place by Ok.
  CSelectSupport(bool levelCheck, SupportFileLists& files, SupportDirectories directories,
                 int dataKind);

  // The rows of the data kind: monitoring definitions from the monitoring-server, the
  // portal-server and the workstation files, then portal definitions from the
  // portal-server, the monitoring-server and the workstation files.
  void FillRows();

  // Appends a row unless the first row of the same title (ignoring case) has the same file
  // (ignoring case); the new row's index, else the row count.
  int AddSupportRow(const std::string& title, const std::string& productCode,
                    const std::string& version, const std::string& tag, const std::string& file,
                    const std::string& directory);

  const std::vector<SupportRow>& Rows() const { return rows_; }

  // selected holds the chosen rows' indexes.
  SupportOk Ok(const std::vector<int>& selected);

 private:
  void AddRows(SupportList list, bool portalDefinitions);

  bool levelCheck_;
  SupportFileLists& files_;
  SupportDirectories directories_;
  int dataKind_;
  std::vector<SupportRow> rows_;
};

}  // namespace svcsupport
