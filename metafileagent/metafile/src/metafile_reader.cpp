// Metafile records for the compiler: the record buffer size, the provider type of a text,
// and opening, reading and closing metafiles.
#include "xdpudp/metafile_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "memory_metafile.h"
#include "model_support.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "xdpudp/codepage.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/text_records.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB reader_trace = {"metafile_reader", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kDefaultRecordSize = 4096;
constexpr int64_t kNoRecordSizeSetting = -1;  // refused or unset: the rule by length
constexpr int kPackagedSolutionEntry = 0;
constexpr int kAccessDenied = 13;

// The type code of a //SOURCE type token, -1 for an unknown one.
int TypeOfToken(std::string_view token) {
  struct Row {
    const char* token;
    int dpType;
  };
  static constexpr Row kRows[] = {{"FILE", QAVP_DP_FILE},   {"ODBC", QAVP_DP_ODBC},
                                  {"SCRIPT", QAVP_DP_SCRP}, {"SOCK", QAVP_DP_SOCK},
                                  {"SNMP", QAVP_DP_SNMP},   {"TRAP", QAVP_DP_SNMP},
                                  {"API", QAVP_DP_APIS},    {"APIS", QAVP_DP_APIS}};
  for (const Row& row : kRows)
    if (token == row.token) return row.dpType;
  return -1;
}

bool IsComment(std::string_view line) { return line.starts_with("*") || line.starts_with("//*"); }

bool HasSeparator(const char* name) { return strpbrk(name, "\\/:") != nullptr; }

// The name joined to the metafile directory, or to the work directory when none is set.
std::string JoinToMetaDirectory(DP_Anchor* anchor, const char* name) {
  const char* directory = anchor->MetaPath;
  std::string withSeparator;
  if (directory != nullptr && *directory != '\0') {
    withSeparator = directory;
    if (withSeparator.back() != '/' && withSeparator.back() != '\\') withSeparator += '/';
  }
  char* full = QAV0_ConstructFullyQualifiedName(
      withSeparator.empty() ? nullptr : withSeparator.c_str(), name);
  std::string result = full != nullptr ? full : "";
  QAV0_FreeStorage(&full);
  return result;
}

// The file name a metafile name stands for.
std::string FullMetaFileName(DP_Anchor* anchor, const char* name) {
  if (!HasSeparator(name)) return JoinToMetaDirectory(anchor, name);
  if (name[0] != '.') return name;
  const char* directory = anchor->MetaPath;
  if (directory != nullptr && strlen(name) > strlen(directory) &&
      strncmp(name, directory, strlen(directory)) == 0)
    return name;
  // ".\x", "./x": the path relative to the metafile directory.
  const char* rest = name + 1;
  while (*rest != '\0' && !isalnum(static_cast<unsigned char>(*rest))) ++rest;
  return JoinToMetaDirectory(anchor, rest);
}

bool IsPackagedSolution() { return QAV0_QueryProductSpec(kPackagedSolutionEntry) != nullptr; }

// The unable-to-open line, at the level and in the wording the situation calls for; the
// provider log hears of a refused access outside validation.
void ReportOpenFailure(DP_Anchor* anchor, const std::string& name, int error, int validateOnly) {
  const char* text = strerror(error);
  if (IsPackagedSolution()) {
    MODEL_DETAIL(reader_trace, "*** Unable to open metafile %s - Errno %d, ErrorText <%s>\n",
                 name.c_str(), error, text);
  } else if (anchor->DPtype == QAVP_DP_POST && name.find("QAVPOST") != std::string::npos) {
    MODEL_DETAIL(reader_trace, "Note: Unable to open metafile %s - Errno %d, ErrorText <%s>\n",
                 name.c_str(), error, text);
  } else {
    MODEL_ERROR(reader_trace, "*** Unable to open metafile %s - Errno %d, ErrorText <%s>\n",
                name.c_str(), error, text);
    if (validateOnly == 0 && error == kAccessDenied)
      QAVP_SendDPlogMessage(anchor, 95, name.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
}

bool HasMdlExtension(const std::string& name) {
  for (size_t at = name.find('.'); at != std::string::npos; at = name.find('.', at + 1))
    if (xdpudp::StartsNoCase(std::string_view(name).substr(at), ".MDL")) return true;
  return false;
}

void TraceRecord(const char* record) {
  if (!(qfn::RAS1_Level(&reader_trace) & RAS1_DETAIL)) return;
  int length = static_cast<int>(strlen(record));
  // The check that dumps its input is not used here: a //SOURCE record may carry a logon
  // password, which the trace shows masked only.
  if (QAV0_IsASCIIdata(record, length)) {
    std::string shown = qfn::MaskSecretEntries(record, qfn::MaskSecret("x"));
    RAS1_Printf(&reader_trace, __LINE__, "Metafile record <%s>\n", shown.c_str());
    return;
  }
  std::string hex;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(record[i]);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  RAS1_Printf(&reader_trace, __LINE__, "Metafile record of %d bytes, hex <%s>\n", length,
              hex.c_str());
}

// The metafile from the server through the metafile client task's area: the area with the
// records, or null. The requester waits on the task's answer there.
void* OpenRemoteMetaFile(DP_Anchor* anchor, const char* name, int validateOnly) {
  ::MetaFileRequestArea* area = anchor->MetaFileRequestArea;
  if (validateOnly != 0 || area == nullptr || area->FetchRemoteMetaFile == nullptr) return nullptr;
  int status = area->FetchRemoteMetaFile(area, name);
  if (status == 0) return area;
  MODEL_ERROR(reader_trace, "Metafile %s transfer from remote server unsuccessful. Status->%d\n",
              name, status);
  return nullptr;
}

}  // namespace

int QAVP_DetermineMetaFileRecordSize(int length) {
  static constexpr qfn::IntSetting kRecordSize = {
      "QAVP_META_MAX_RECORD_SIZE", kNoRecordSizeSetting, QAVP_MIN_META_RECORD_SIZE, INT32_MAX,
      "size of the buffer one metafile record is read into"};
  const char* setting = QAV0_GetEnv(kRecordSize.name, nullptr);
  if (setting != nullptr) {
    int64_t size = qfn::ReadSetting(kRecordSize, setting);
    if (size != kNoRecordSizeSetting) return static_cast<int>(size);
  }
  if (length <= kDefaultRecordSize) return kDefaultRecordSize;
  return (length / 1024 + 1) * 1024;
}

int QAVP_GetDPtypeFromMetafile(const char* text, int /*recordSize*/, int* dpTypeOut, int /*flag*/) {
  if (text == nullptr) {
    MODEL_ERROR(reader_trace, "***Error: Unable to metafile record\n");
    return 0;
  }
  std::string_view rest(text);
  bool anyLine = false;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    anyLine = true;
    if (IsComment(line)) continue;
    std::string upper(line);
    for (char& c : upper) c = xdpudp::UpperAscii(c);
    size_t at = upper.find("//SOURCE");
    if (at == std::string::npos) continue;
    std::string_view after = std::string_view(upper).substr(at + strlen("//SOURCE"));
    size_t begin = after.find_first_not_of(" \t");
    std::string_view token =
        begin == std::string_view::npos ? std::string_view() : after.substr(begin);
    token = token.substr(0, token.find_first_of(" \t\r"));
    int dpType = TypeOfToken(token);
    if (dpType < 0) {
      MODEL_ERROR(reader_trace, "*** Unrecognized SOURCE type token <%.*s>\n",
                  static_cast<int>(line.size()), line.data());
      continue;
    }
    if (dpTypeOut != nullptr) *dpTypeOut = dpType;
    return 1;
  }
  if (!anyLine)
    MODEL_ERROR(reader_trace,
                "***Error: Unable to locate newline character in metafile record <%s>\n", text);
  return 0;
}

void* QAVP_OpenMetaFile(DP_Anchor* anchor, char* name, int validateOnly, int* isUTF8Out) {
  if (anchor == nullptr || name == nullptr) return nullptr;
  if (name[0] == '&') {
    QAVP_ConstructMemoryMetafile(anchor, name);
    return anchor->MetaFileRequestArea;
  }
  std::string full = FullMetaFileName(anchor, name);
  FILE* file = full.empty() ? nullptr : qfn::OpenRegularStream(full);
  if (file != nullptr) {
    int bomLength = 0;
    char bom[4];
    const char* encoding = QAV0_NLS2_GetFileEncoding(full.c_str(), &bomLength, bom);
    if (encoding != nullptr && strcmp(encoding, "UTF-8") == 0 && isUTF8Out != nullptr)
      *isUTF8Out = 1;
    if (validateOnly != 0) QAVP_DisplayValidationMessage(25, full.c_str());
    return file;
  }
  std::string tried = full;
  ReportOpenFailure(anchor, tried, errno, validateOnly);
  if (!full.empty() && !HasMdlExtension(full)) {
    for (const char* extension : {".mdl", ".MDL"}) {
      tried = full + extension;
      file = qfn::OpenRegularStream(tried);
      if (file != nullptr) {
        MODEL_ERROR(reader_trace, "Successfully opened metafile <%s>\n", tried.c_str());
        if (validateOnly != 0) QAVP_DisplayValidationMessage(24, tried.c_str());
        return file;
      }
    }
    ReportOpenFailure(anchor, tried, errno, validateOnly);
  }
  if (void* remote = OpenRemoteMetaFile(anchor, name, validateOnly)) return remote;
  if (strncmp(name, "QAV", 3) != 0 && strncmp(name, "qav", 3) != 0)
    QAVP_DisplayValidationMessage(1, name);
  return nullptr;
}

char* QAVP_ReadMetaFile(DP_Anchor* anchor, void* handle, char* record, int size) {
  if (anchor == nullptr || handle == nullptr || record == nullptr) return nullptr;
  if (handle == anchor->MetaFileRequestArea)
    return xdpudp::ReadMemoryRecord(anchor->MetaFileRequestArea, record, size);
  // A buffer with no room beside the terminator would read nothing for ever.
  if (size < 2) {
    MODEL_ERROR(reader_trace, "***** Metafile record buffer of %d bytes is too small\n", size);
    return nullptr;
  }
  char* result = QAV0_fgets(record, size, static_cast<FILE*>(handle));
  if (result != nullptr) TraceRecord(result);
  return result;
}

int QAVP_CloseMetaFile(DP_Anchor* anchor, void* handle) {
  if (handle == nullptr) return 0;
  if (anchor != nullptr && handle == anchor->MetaFileRequestArea) {
    xdpudp::CloseMemoryMetafile(anchor, anchor->MetaFileRequestArea);
    return 0;
  }
  if (fclose(static_cast<FILE*>(handle)) != 0)
    MODEL_ERROR(reader_trace, "Error occurred while closing metafile handle, errno %d\n", errno);
  return 0;
}
