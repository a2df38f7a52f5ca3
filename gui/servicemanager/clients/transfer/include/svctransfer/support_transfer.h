// The support-file transfer of one portal server install directory: the attribute and
// catalog files it holds are chosen by the user and sent by FTP as members of a
// partitioned data set on a mainframe monitoring server, after a check of which members
// exist there. One object per command; the connection lives only inside TransferFiles.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qftp/ftp_connection.h"
#include "svcfiles/file_info.h"
#include "svctransfer/transfer_ui.h"

namespace svctransfer {

// String-table texts.
enum TransferString {
  kNoFilesString = 6075,
  kConnectingString = 6076,
  kConnectedString = 6249,
  kSettingDirectoryString = 6077,
  kDirectoryFailedString = 6078,
  kCheckingString = 6079,
  kExistingString = 6080,
  kNewString = 6081,
  kReplaceWarningString = 6082,
  kThreeButtonString = 6083,
  kTwoButtonString = 6085,
  kSendingString = 6086,
  kCompletedString = 6087,
  kAttributeTitleString = 6306,
  kCatalogTitleString = 6307,
};

class CFileInfo : public svcfiles::CFileInfo {
 public:
  CFileInfo(std::string directory, TransferUi& ui);
  ~CFileInfo();

  // True when the user confirmed dialog 151 (the transfer was attempted).
  bool TransferSupportFilesByFtp();

  // Full paths of the files in directory/subdirectory ending in extension (without regard
  // to case) or holding no ".", sorted without regard to case.
  void CollectFiles(const std::string& subdirectory, const std::string& extension,
                    std::vector<std::string>& list) const;
  bool SelectFiles(std::vector<std::string>& attributes, std::vector<std::string>& catalogs);
  std::string GetLevelTitle(const std::string& path) const;
  void TransferFiles(const std::string& host, const std::string& user, const std::string& password,
                     const std::string& dataSet);
  bool FindExistingFiles(std::string& existingText, std::string& newText,
                         std::vector<std::string>& existing, std::vector<std::string>& fresh) const;
  bool CheckDataSet(const std::string& name);
  void ShowFtpError(int code, const std::string& caption);
  void CloseConnection();

  const std::vector<std::string>& LocalFiles() const { return localFiles_; }
  const std::vector<std::string>& RemoteNames() const { return remoteNames_; }
  const std::vector<std::string>& HostMembers() const { return hostMembers_; }
  // For tests of the comparison and the listing parsers.
  void SetLists(std::vector<std::string> local, std::vector<std::string> remote,
                std::vector<std::string> host);

 private:
  bool SendFiles(const std::string& dataSet);

  TransferUi& ui_;
  std::unique_ptr<qftp::FtpConnection> connection_;
  std::vector<std::string> localFiles_;
  std::vector<std::string> remoteNames_;
  std::vector<std::string> hostMembers_;
};

// The rows of dialog 152: for each attribute entry text 6306, then for each catalog entry
// text 6307, with {0} the entry's title; each row's data is its index in its list times
// 65536 plus its kind (0 attribute, 1 catalog).
struct CatalogRow {
  std::string text;
  int data = 0;
};
std::vector<CatalogRow> CatalogRows(const std::vector<std::string>& attributes,
                                    const std::vector<std::string>& catalogs,
                                    const std::string& attributePattern,
                                    const std::string& catalogPattern);
// The entries of the selected rows' data, in row order.
std::vector<std::string> ChosenEntries(const std::vector<std::string>& attributes,
                                       const std::vector<std::string>& catalogs,
                                       const std::vector<int>& selectedData);

// A catalogue message formatted with one text argument (none when empty), as UTF-8.
std::string CatalogueMessage(const char* id, const std::string& argument);
// A pattern of the string table formatted with its arguments, as UTF-8.
std::string FormatSending(const std::string& pattern, const std::string& path, uint64_t length);

}  // namespace svctransfer
