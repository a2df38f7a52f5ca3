#include "svctransfer/support_transfer.h"

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <cstring>
#include <fstream>

#include "langkit/langkit.h"
#include "qfn/regular_file.h"
#include "qftp/ftp_errors.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_array.h"
#include "svcfiles/file_time.h"
#include "svctransfer/host_listing.h"
#include "svctransfer/member_names.h"
#include "svctransfer/transfer_settings.h"

namespace svctransfer {

namespace {

constexpr char kAttributeDirectory[] = "malvoatr";
constexpr char kAttributeExtension[] = ".atr";
constexpr char kCatalogDirectory[] = "rqlbcatl";
constexpr char kCatalogExtension[] = ".cat";
constexpr char kPutFailedMessage[] = "QMXCF8033E";
constexpr char kConnectFailedMessage[] = "QMXCF8034E";
constexpr size_t kErrorTextCap = 2000;
constexpr size_t kLevelLineCap = 64 * 1024;
constexpr size_t kLevelFileCap = 4 * 1024 * 1024;
constexpr char kCollisionText[] =
    "The files %s and %s would both be sent as member %s; rename one of them. Nothing was sent.";

// An error of the FTP session that ends the transfer, as an internet exception does.
struct FtpFailure {
  int code;
};

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

std::string Printf(const char* pattern, const std::string& a, const std::string& b,
                   const std::string& c) {
  std::string out;
  const std::string* arguments[] = {&a, &b, &c};
  size_t next = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && next < 3) {
      out += *arguments[next++];
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

bool HasCommandBreaker(const std::string& value) { return !qftp::SafeCommandArgument(value); }

}  // namespace

std::string CatalogueMessage(const char* id, const std::string& argument) {
  icu::Formattable value(icu::UnicodeString::fromUTF8(argument));
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg(id, argument.empty() ? nullptr : &value, argument.empty() ? 0 : 1, text, status);
  return ToUtf8(text);
}

std::string FormatSending(const std::string& pattern, const std::string& path, uint64_t length) {
  icu::Formattable arguments[] = {icu::Formattable(icu::UnicodeString::fromUTF8(path)),
                                  icu::Formattable(static_cast<int64_t>(length))};
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  Format(icu::UnicodeString::fromUTF8(pattern), arguments, 2, text, status);
  return ToUtf8(text);
}

std::vector<CatalogRow> CatalogRows(const std::vector<std::string>& attributes,
                                    const std::vector<std::string>& catalogs,
                                    const std::string& attributePattern,
                                    const std::string& catalogPattern) {
  std::vector<CatalogRow> rows;
  const std::vector<std::string>* lists[] = {&attributes, &catalogs};
  const std::string* patterns[] = {&attributePattern, &catalogPattern};
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<std::string>& list = *lists[kind];
    for (size_t i = 0; i < list.size(); ++i) {
      size_t bar = list[i].find('|');
      if (bar == std::string::npos) continue;
      icu::Formattable title(icu::UnicodeString::fromUTF8(list[i].substr(bar + 1)));
      icu::UnicodeString text;
      UErrorCode status = U_ZERO_ERROR;
      Format(icu::UnicodeString::fromUTF8(*patterns[kind]), &title, 1, text, status);
      rows.push_back({ToUtf8(text), static_cast<int>(i) * 65536 + kind});
    }
  }
  return rows;
}

std::vector<std::string> ChosenEntries(const std::vector<std::string>& attributes,
                                       const std::vector<std::string>& catalogs,
                                       const std::vector<int>& selectedData) {
  std::vector<std::string> chosen;
  for (int data : selectedData) {
    const std::vector<std::string>& list = (data & 0xFFFF) == 0 ? attributes : catalogs;
    size_t index = static_cast<size_t>(data >> 16);
    if (index < list.size()) chosen.push_back(list[index]);
  }
  return chosen;
}

CFileInfo::CFileInfo(std::string directory, TransferUi& ui)
    : svcfiles::CFileInfo(std::move(directory)), ui_(ui) {}

CFileInfo::~CFileInfo() { CloseConnection(); }

void CFileInfo::SetLists(std::vector<std::string> local, std::vector<std::string> remote,
                         std::vector<std::string> host) {
  localFiles_ = std::move(local);
  remoteNames_ = std::move(remote);
  hostMembers_ = std::move(host);
}

bool CFileInfo::TransferSupportFilesByFtp() {
  std::vector<std::string> attributes;
  std::vector<std::string> catalogs;
  CollectFiles(kAttributeDirectory, kAttributeExtension, attributes);
  CollectFiles(kCatalogDirectory, kCatalogExtension, catalogs);
  if (attributes.empty() && catalogs.empty()) {
    ui_.Show(Printf(ui_.Text(kNoFilesString).c_str(), Directory(), "", ""), BoxIcon::kWarning,
             Buttons::kOk);
    return false;
  }
  if (!SelectFiles(attributes, catalogs)) return false;
  FtpLogin login;
  if (!ui_.AskLogin(&login)) return false;
  TransferFiles(login.host, login.user, login.password, login.dataSet);
  // The password lives no longer than the transfer.
  std::fill(login.password.begin(), login.password.end(), '\0');
  return true;
}

void CFileInfo::CollectFiles(const std::string& subdirectory, const std::string& extension,
                             std::vector<std::string>& list) const {
  list.clear();
  std::string directory = svccomponents::FindFileNoCase(Directory(), subdirectory);
  for (const std::string& name : svccomponents::SearchFiles(directory, "*")) {
    std::string path = directory + "/" + name;
    int fd = qfn::OpenRegularFile(path);
    if (fd < 0) continue;  // directories, FIFOs and devices are no support files
    close(fd);
    bool matches = path.size() >= 4 && EqualNoCase(path.substr(path.size() - 4), extension);
    if (matches || path.find('.') == std::string::npos) list.push_back(path);
  }
}

bool CFileInfo::SelectFiles(std::vector<std::string>& attributes,
                            std::vector<std::string>& catalogs) {
  for (std::vector<std::string>* list : {&attributes, &catalogs})
    for (std::string& entry : *list) {
      std::string title =
          entry.find('.') == std::string::npos ? SplitPath(entry).name : GetLevelTitle(entry);
      entry += "|" + title;
    }
  std::vector<std::string> chosen;
  if (!ui_.SelectCatalogs(attributes, catalogs, &chosen) || chosen.empty()) return false;
  for (const std::string& entry : chosen) {
    std::string path = entry.substr(0, entry.find('|'));
    localFiles_.push_back(path);
    remoteNames_.push_back(MemberName(path));
  }
  return true;
}

std::string CFileInfo::GetLevelTitle(const std::string& path) const {
  PathParts parts = SplitPath(path);
  std::string levelFile = svccomponents::FindFileNoCase(Directory(), parts.name + "WIDRM.LVL");
  FILE* stream = qfn::OpenRegularStream(levelFile);
  if (stream == nullptr) return parts.name + parts.extension;
  std::string title;
  std::string line;
  size_t total = 0;
  bool tooLong = false;
  for (int c = 0; total <= kLevelFileCap; ++total) {
    c = fgetc(stream);
    if (c != '\n' && c != EOF) {
      if (line.size() < kLevelLineCap)
        line.push_back(static_cast<char>(c));
      else
        tooLong = true;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = tooLong ? std::string::npos : line.find("Title");
    if (at != std::string::npos) {
      const std::string portal = "Orvista Portal Server for";
      const std::string support = "support for";
      size_t start = at + 5 + 1;
      if (line.find(portal) != std::string::npos)
        start += portal.size() + 1;
      else if (line.find(support) != std::string::npos)
        start = line.find(support) + support.size() + 1;
      title = Trim(start < line.size() ? line.substr(start) : "");
    }
    line.clear();
    tooLong = false;
    if (c == EOF) break;
  }
  fclose(stream);
  return title;
}

bool CFileInfo::FindExistingFiles(std::string& existingText, std::string& newText,
                                  std::vector<std::string>& existing,
                                  std::vector<std::string>& fresh) const {
  bool any = false;
  for (const std::string& remote : remoteNames_) {
    const std::string* member = nullptr;
    for (const std::string& host : hostMembers_)
      if (EqualNoCase(host, remote)) {
        member = &host;
        break;
      }
    if (member != nullptr) {
      if (!existing.empty()) existingText += ", ";
      existingText += *member;
      existing.push_back(*member);
      any = true;
    } else {
      if (!fresh.empty()) newText += ", ";
      newText += remote;
      fresh.push_back(remote);
    }
  }
  return any;
}

bool CFileInfo::CheckDataSet(const std::string& name) {
  std::vector<std::string> entries;
  if (!connection_ || !connection_->List("*", &entries)) {
    if (connection_ && connection_->Broken()) throw FtpFailure{connection_->LastError()};
    return false;
  }
  return IsPartitionedDataSet(entries, name);
}

void CFileInfo::ShowFtpError(int code, const std::string& caption) {
  std::string text;
  if (code > 0 && code < 12000) {
    char buffer[256];
    const char* system = strerror_r(code, buffer, sizeof buffer);
    if (std::strncmp(system, "Unknown error", 13) != 0) text = system;
  }
  if (text.empty()) text = qftp::FtpErrorText(code);
  if (text.empty() && connection_) {
    text = connection_->LastReply().text;
    code = connection_->LastReply().code;
  }
  if (text.size() > kErrorTextCap) text.resize(kErrorTextCap);
  ui_.Show(caption + ": " + std::to_string(code) + "\n" + text, BoxIcon::kError, Buttons::kOk);
}

void CFileInfo::CloseConnection() {
  ui_.SetStatusText("");
  if (connection_) {
    connection_->Close();
    connection_.reset();
  }
}

void CFileInfo::TransferFiles(const std::string& host, const std::string& user,
                              const std::string& password, const std::string& dataSet) {
  if (host.empty() || user.empty() || password.empty()) return;
  // Values that would break a command line are never sent.
  if (HasCommandBreaker(host) || HasCommandBreaker(user)) {
    svcbase::LogWrite("FTP transfer refused: the host or user id holds a line break, NUL or quote");
    ShowFtpError(qftp::kFtpLoginFailure, CatalogueMessage(kConnectFailedMessage, ""));
    return;
  }
  if (HasCommandBreaker(dataSet)) {
    ui_.Show(ui_.Text(kDirectoryFailedString) + dataSet, BoxIcon::kError, Buttons::kOk);
    return;
  }
  size_t first = 0;
  size_t second = 0;
  if (FindMemberCollision(remoteNames_, &first, &second)) {
    ui_.Show(Printf(kCollisionText, localFiles_[first], localFiles_[second], remoteNames_[first]),
             BoxIcon::kWarning, Buttons::kOk);
    return;
  }
  connection_.reset();
  ui_.SetWaitCursor(true);
  ui_.SetStatusText(ui_.Text(kConnectingString) + host + "...");
  try {
    qftp::FtpOptions options;
    options.port = static_cast<uint16_t>(qfn::ReadSetting(kFtpPortSetting));
    options.allowPlain = qfn::ReadSetting(kFtpAllowPlainSetting);
    const char* caFile = qfn::ReadSetting(kFtpCaFileSetting);
    options.caFile = caFile != nullptr ? caFile : "";
    options.commandTimeout = std::chrono::seconds(qfn::ReadSetting(kFtpTimeoutSetting));
    int error = 0;
    connection_ = qftp::FtpConnection::Open(host, user, password, options, &error);
    if (!connection_) throw FtpFailure{error};
    if (!connection_->Secure())
      svcbase::LogWrite("FTP to " + host + " without TLS (SVCPANEL_FTP_ALLOW_PLAIN is on)");
    ui_.SetStatusText(ui_.Text(kConnectedString));
    if (!SendFiles(dataSet)) {
      ui_.Show(ui_.Text(kDirectoryFailedString) + dataSet, BoxIcon::kError, Buttons::kOk);
      CloseConnection();
      ui_.SetWaitCursor(false);
      return;
    }
  } catch (const FtpFailure& failure) {
    ShowFtpError(failure.code, CatalogueMessage(kConnectFailedMessage, ""));
    CloseConnection();
    ui_.SetWaitCursor(false);
  }
}

// Steps from the host directory to the completion message; false when the host directory
// or the data set cannot be used. A broken session throws.
bool CFileInfo::SendFiles(const std::string& dataSet) {
  auto check = [this](bool ok) {
    if (!ok && connection_->Broken()) throw FtpFailure{connection_->LastError()};
    return ok;
  };
  if (!dataSet.empty()) {
    ui_.SetStatusText(ui_.Text(kSettingDirectoryString) + dataSet);
    size_t dot = dataSet.find('.');
    std::string qualifier = dot == std::string::npos ? "" : dataSet.substr(0, dot);
    std::string rest = dot == std::string::npos ? dataSet : dataSet.substr(dot + 1);
    if (!check(connection_->SetCurrentDirectory("'" + qualifier + "'")) || !CheckDataSet(rest) ||
        !check(connection_->SetCurrentDirectory(rest)))
      return false;
  } else {
    return false;
  }
  hostMembers_.clear();
  hostMembers_.reserve(20);
  ui_.SetStatusText(ui_.Text(kCheckingString));
  std::vector<std::string> entries;
  check(connection_->List("*", &entries));
  hostMembers_ = MemberNames(entries);

  std::string existingText;
  std::string newText;
  std::vector<std::string> existing;
  std::vector<std::string> fresh;
  std::vector<std::string> marked;
  if (FindExistingFiles(existingText, newText, existing, fresh)) {
    if (fresh.empty()) {
      Answer answer = ui_.Show(ui_.Text(kExistingString) + existingText +
                                   ui_.Text(kReplaceWarningString) + ui_.Text(kTwoButtonString),
                               BoxIcon::kQuestion, Buttons::kYesNo);
      if (answer != Answer::kYes) {
        CloseConnection();
        ui_.SetWaitCursor(false);
        return true;
      }
    } else {
      Answer answer =
          ui_.Show(ui_.Text(kExistingString) + existingText + ui_.Text(kNewString) + newText +
                       ui_.Text(kReplaceWarningString) + ui_.Text(kThreeButtonString),
                   BoxIcon::kQuestion, Buttons::kYesNoCancel);
      if (answer == Answer::kCancel) {
        CloseConnection();
        ui_.SetWaitCursor(false);
        return true;
      }
      if (answer == Answer::kNo) marked = hostMembers_;
    }
  }
  for (size_t i = 0; i < localFiles_.size(); ++i) {
    const std::string& path = localFiles_[i];
    const std::string& remote = remoteNames_[i];
    bool skip = false;
    for (const std::string& name : marked) skip = skip || EqualNoCase(name, remote);
    if (skip) continue;
    ui_.SetStatusText(FormatSending(ui_.Text(kSendingString), path, svcfiles::GetFileLength(path)));
    if (!check(connection_->PutAscii(path, remote)))
      ShowFtpError(connection_->LastError(), CatalogueMessage(kPutFailedMessage, path));
  }
  ui_.SetStatusText("");
  ui_.Show(ui_.Text(kCompletedString), BoxIcon::kInformation, Buttons::kOk);
  CloseConnection();
  ui_.SetWaitCursor(false);
  return true;
}

}  // namespace svctransfer
