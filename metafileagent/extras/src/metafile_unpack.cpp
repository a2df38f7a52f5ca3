// Unpacking a packed metafile into readable text beside it.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "packed_records.h"
#include "private_anchor.h"
#include "qavengine/extras.h"
#include "qfn/ras1.h"
#include "record_size.h"
#include "xdpudp/files.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/storage.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB unpack_trace = {"metafile_unpack", __FILE__, "QAVENGINE", 0, 0};

enum {
  kMessageNoRuntime = 21,
  kMessageNoName = 22,
  kMessageWritten = 94,
  kMessageNotUnpacked = 95,
};

std::string JoinToMetafileDirectory(DP_Anchor* anchor, const char* name) {
  char* joined = QAV0_ConstructFullyQualifiedName(anchor->MetaPath, name);
  std::string result = joined != nullptr ? joined : "";
  QAV0_FreeStorage(&joined);
  return result;
}

// The text file's name: the metafile's, with ".txt" for its extension, or ".out" when that
// already is "txt". Only the last part of the path counts: a "." of a directory name is no
// extension.
std::string TextFileName(DP_Anchor* anchor, const std::string& metafile) {
  std::string name = metafile;
  if (!name.empty() && name[0] == '.') {
    size_t at = 1;
    while (at < name.size() && !isalnum(static_cast<unsigned char>(name[at]))) ++at;
    name = JoinToMetafileDirectory(anchor, name.c_str() + at);
  }
  size_t base = name.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= base || dot == 0) return name + ".txt";
  std::string extension = name.substr(dot + 1);
  if (extension == "txt" || extension == "TXT") return name.substr(0, dot + 1) + "out";
  return name.substr(0, dot + 1) + "txt";
}

// The text file, written under a private name and put in place (replacing an old one)
// only when complete. Owner-only: the text may hold a source's password.
class TextFile {
 public:
  ~TextFile() {
    if (file_ != nullptr) fclose(file_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
  }
  bool Create(const std::string& name) {
    name_ = name;
    std::string pattern = name + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = mkstemp(path.data());
    if (fd < 0) return false;
    temporary_ = path.data();
    file_ = fdopen(fd, "w");
    if (file_ == nullptr) close(fd);
    return file_ != nullptr;
  }
  bool Write(std::string_view record) {
    return fwrite(record.data(), 1, record.size(), file_) == record.size() &&
           fputc('\n', file_) != EOF;
  }
  bool Finish() {
    bool written = fclose(file_) == 0;
    file_ = nullptr;
    if (written && rename(temporary_.c_str(), name_.c_str()) == 0) {
      temporary_.clear();
      return true;
    }
    return false;
  }
  bool open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string temporary_;
  FILE* file_ = nullptr;
};

bool IsMarkerStart(const char* record, const char* marker) {
  return strncmp(record, marker, strlen(marker)) == 0;
}

int Unpack(const char* metafileName) {
  if (metafileName == nullptr || metafileName[0] == '\0') {
    QAVP_DisplayValidationMessage(kMessageNoName, nullptr);
    return -1;
  }
  qavengine::PrivateAnchor anchor(0);
  if (anchor.get() == nullptr) {
    QAVP_DisplayValidationMessage(kMessageNoRuntime, nullptr);
    return -1;
  }
  const int size = qavengine::MetaRecordSize();
  std::vector<char> record(static_cast<size_t>(size) + 1, '\0');
  std::string metafile = QAV0_IsThisFullyQualifiedName(metafileName)
                             ? std::string(metafileName)
                             : JoinToMetafileDirectory(anchor.get(), metafileName);
  if (metafile.empty()) return -1;
  std::vector<char> openName(metafile.begin(), metafile.end());
  openName.push_back('\0');
  int isUTF8 = 0;
  void* handle = QAVP_OpenMetaFile(anchor.get(), openName.data(), 1, &isUTF8);
  if (handle == nullptr) return -1;

  TextFile text;
  bool markerSeen = false;
  bool failed = false;
  for (int sequence = 0; QAVP_ReadMetaFile(anchor.get(), handle, record.data(), size) != nullptr;
       ++sequence) {
    bool markerNow = false;
    if (markerSeen) {
      qavengine::DescramblePackedRecord(record.data(), sequence);
    } else if (IsMarkerStart(record.data(), "//SNMP")) {
      markerNow = true;
      if (strstr(record.data(), " TEXT") == nullptr)
        snprintf(record.data(), record.size(), "//SNMP TEXT\n");
    } else if (IsMarkerStart(record.data(), "//QUENDAL")) {
      markerNow = true;
    }
    qavengine::TraceRecord(&unpack_trace, sequence, record.data());
    if (markerNow) {
      markerSeen = true;
      std::string name = TextFileName(anchor.get(), metafile);
      if (!text.Create(name)) {
        RAS1_Printf(&unpack_trace, __LINE__, "***** Text Metafile %s open failed. ErrorText <%s>\n",
                    name.c_str(), strerror(errno));
        break;
      }
    }
    if (markerSeen && !text.Write(qavengine::WithoutLineEnd(record.data()))) {
      RAS1_Printf(&unpack_trace, __LINE__, "***** Text Metafile %s write failed. ErrorText <%s>\n",
                  text.name().c_str(), strerror(errno));
      failed = true;
      break;
    }
  }
  QAVP_CloseMetaFile(anchor.get(), handle);
  if (!markerSeen)
    RAS1_Printf(&unpack_trace, __LINE__, "No //SNMP or //QUENDAL record in <%s>\n",
                metafile.c_str());
  if (text.open() && !failed) {
    if (text.Finish()) {
      QAVP_DisplayValidationMessage(kMessageWritten, text.name().c_str());
    } else {
      RAS1_Printf(&unpack_trace, __LINE__, "***** Text Metafile %s close failed. ErrorText <%s>\n",
                  text.name().c_str(), strerror(errno));
    }
  }
  return 0;
}

}  // namespace

int QAVP_UnpackMetafileToText(const char* metafileName) {
  RAS1_Printf(&unpack_trace, __LINE__, "Entry: unpacking metafile <%s>\n",
              metafileName != nullptr ? metafileName : "");
  int result = Unpack(metafileName);
  if (result == -1) QAVP_DisplayValidationMessage(kMessageNotUnpacked, nullptr);
  fflush(stdout);
  return result;
}
