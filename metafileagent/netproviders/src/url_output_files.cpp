// The statistics file, the per-host directories and the page and object files of URL
// monitoring.
#include "xdpudp/url_output_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "url_trace.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_rows.h"

namespace {

RAS1_EPB output_trace = {"url_output_files", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;
constexpr size_t kStatTitleLimit = 64;
constexpr const char* kPageSuffixes[] = {".html", ".HTML", ".htm", ".HTM", ".asp", ".ASP"};

std::mutex directory_lock;  // serialises the making of the host directories

// The text after "scheme://", "" when the URL has no scheme.
std::string AfterScheme(const std::string& url) {
  size_t scheme = url.find("://");
  return scheme == std::string::npos ? "" : url.substr(scheme + 3);
}

// Keeps letters, digits, ".", "-" and "_"; "" for a name that is "." or ".." or empty.
std::string SafeName(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  if (out.empty() || out == "." || out == "..") return "";
  return out;
}

std::string OutputRoot(const URLmanagementBlock* block) {
  std::string root = block->OutputDirectory;
  if (root.empty()) {
    char* work = QAV0_ConstructFullyQualifiedName(nullptr, "");
    root = work != nullptr ? work : "";
    QAV0_FreeStorage(&work);
  }
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

// The file's full path inside the entry's directory, "" (traced) when it would lie outside.
std::string PathInside(const std::string& directory, const std::string& name) {
  std::string resolved;
  if (name.empty() || !qfn::ResolveUnder(directory + name, directory, &resolved)) {
    URL_TRACE(output_trace, "***** URL output file name <%s> refused in <%s>\n", name.c_str(),
              directory.c_str());
    return "";
  }
  return resolved;
}

std::string Counter(int64_t value) { return std::to_string(value); }

}  // namespace

namespace xdpudp {

std::string HostDirectoryName(const std::string& url) {
  std::string rest = AfterScheme(url);
  return SafeName(rest.substr(0, rest.find('/')));
}

std::string PageFileName(const std::string& url) {
  std::string path = AfterScheme(url);
  if (path.empty()) return "";
  size_t dot = path.rfind('.');
  bool known = false;
  if (dot != std::string::npos)
    for (const char* suffix : kPageSuffixes)
      known = known || path.compare(dot, std::string::npos, suffix) == 0;
  if (!known) path += ".html";
  for (char& c : path)
    if (c == '/') c = '-';
  return SafeName(path);
}

std::string ObjectFileName(const std::string& objectURL) {
  size_t dot = objectURL.rfind('.');
  if (dot == std::string::npos) return "";
  size_t start = dot;
  while (start > 0 && isalnum(static_cast<unsigned char>(objectURL[start - 1]))) --start;
  std::string name = objectURL.substr(start);
  for (char& c : name)
    if (c == '/') c = '-';
  return SafeName(name);
}

std::string URLstatisticsText(URLmanagementBlock* block) {
  std::string text =
      "URL,URL_Alias,Page_Title,Page_Size,Page_Objects,Total_Object_Size,Total_Samples_Taken,"
      "Status_Interval,Current_Response_Time (ms),Average_Response_Time (ms),"
      "Maximum_Response_Time (ms),HTTP_Version,Server_Type,Status,Status_Timestamp\n";
  std::lock_guard hold(block->RequestListLock);
  for (URLrequestEntry* entry = block->pFirstURE; entry != nullptr; entry = entry->pNext) {
    std::lock_guard entryHold(entry->EntryLock);
    entry->PageTitle[kStatTitleLimit] = '\0';
    for (char* c = entry->PageTitle; *c != '\0'; ++c)
      if (*c == ',') *c = ' ';
    int32_t current = 0;
    if (!entry->CurrentRespTimeArray.empty()) {
      size_t slots = entry->CurrentRespTimeArray.size();
      size_t slot = static_cast<size_t>(std::max(entry->ResponseTimeSlot, 0)) % slots;
      current = entry->CurrentRespTimeArray[slot == 0 ? slots - 1 : slot - 1];
    }
    char stamp[20] = {};
    char when[24] = {};
    time_t last = entry->LastStatusTime;
    QAV0_ConvertTimeToQuendalTime(&last, stamp);
    QAV0_QuendalTimeToString(stamp, when);
    std::string status = URLstatusText(static_cast<uint32_t>(entry->SavedActivityStatus)).text;
    text += std::string(entry->URL) + "," +
            (entry->pOwner != nullptr ? entry->pOwner->Alias : kNoAlias) + "," + entry->PageTitle +
            "," + Counter(entry->PageSize) + "," + Counter(entry->PageObjects) + "," +
            Counter(entry->TotalObjectSize) + "," + Counter(entry->TotalSamples) + "," +
            Counter(entry->StatusInterval) + "," + Counter(current) + "," +
            Counter(entry->AvgResponseTime) + "," + Counter(entry->MaxResponseTime) + "," +
            (entry->HTTPversion == 0 ? "1.0" : "1.1") + "," +
            (entry->ServerType[0] != '\0' ? entry->ServerType : " ") + "," + status + "," + when +
            "\n";
  }
  return text;
}

}  // namespace xdpudp

void QAVP_OutputURLstat(URLmanagementBlock* block) {
  if (block == nullptr || block->StatisticsOutput == 0) return;
  if (block->StatisticsFilePath.empty()) {
    URL_TRACE(output_trace,
              "*****Unable to write URL statistics. URL statistics file not specified.\n");
    return;
  }
  if (int error =
          qfn::ReplaceFile(block->StatisticsFilePath, xdpudp::URLstatisticsText(block), kFileMode);
      error != 0)
    URL_TRACE(output_trace, "*****URL statistics file %s open failed. ErrorText <%s>\n",
              block->StatisticsFilePath.c_str(), strerror(error));
}

int QAVP_CreateURLoutputDir(URLmanagementBlock* block, URLrequestEntry* entry) {
  if (block == nullptr || entry == nullptr) return 0;
  std::lock_guard hold(directory_lock);
  if (!entry->ObjectOutputDir.empty()) return 1;
  std::string root = OutputRoot(block);
  std::string name = xdpudp::HostDirectoryName(entry->URL);
  std::string directory = PathInside(root, name);
  if (directory.empty()) return 0;
  if (mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    URL_TRACE(output_trace, "***** URL output directory %s not made, ErrorText <%s>\n",
              directory.c_str(), strerror(errno));
    return 0;
  }
  entry->ObjectOutputDir = directory + "/";
  return 1;
}

void QAVP_OutputURLpage(URLmanagementBlock* block, URLrequestEntry* entry) {
  if (entry == nullptr || entry->PageBuffer == nullptr) return;
  if (QAVP_CreateURLoutputDir(block, entry) == 0) return;
  std::string path = PathInside(entry->ObjectOutputDir, xdpudp::PageFileName(entry->URL));
  if (path.empty()) return;
  std::string_view page(
      entry->PageBuffer,
      strnlen(entry->PageBuffer, static_cast<size_t>(std::max<int64_t>(entry->PageSize, 0))));
  if (int error = qfn::ReplaceFile(path, page, kFileMode); error != 0)
    URL_TRACE(output_trace, "***** URL page file {%s} open failed, ErrorText <%s>\n", path.c_str(),
              strerror(error));
}

void QAVP_OutputURLobject(URLmanagementBlock* block, URLrequestEntry* entry, const char* objectURL,
                          const char* data, int64_t length) {
  if (entry == nullptr || objectURL == nullptr || (data == nullptr && length > 0)) return;
  if (QAVP_CreateURLoutputDir(block, entry) == 0) return;
  std::string path = PathInside(entry->ObjectOutputDir, xdpudp::ObjectFileName(objectURL));
  if (path.empty()) return;
  if (int error =
          qfn::ReplaceFile(path,
                           std::string_view(data != nullptr ? data : "",
                                            static_cast<size_t>(std::max<int64_t>(length, 0))),
                           kFileMode);
      error != 0)
    URL_TRACE(output_trace, "***** URL object file {%s} open failed, ErrorText <%s>\n",
              path.c_str(), strerror(error));
}
