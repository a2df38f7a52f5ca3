// The interface exclusion table and its file, "QAVSEXIF" in the agent's work directory.
#include "interface_exclusion.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "discovery_trace.h"
#include "line_reader.h"
#include "qavsnmp/discovery_tasks.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB exclude_trace = {"QAVS_IsExcludeInterfaceType", __FILE__, "QAVS", 0, 0};

constexpr int kPpp = 23;
constexpr int kSoftwareLoopback = 24;
constexpr int kSerialLineIp = 28;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated token of line from *at, moving *at past it; empty at the end.
std::string NextToken(const std::string& line, size_t* at) {
  size_t start = *at;
  while (start < line.size() && Blank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !Blank(line[end])) ++end;
  *at = end;
  return line.substr(start, end - start);
}

struct ProcessTable {
  std::mutex lock;
  bool read = false;
  qavsnmp::InterfaceExclusions table;
};

ProcessTable& TheTable() {
  static ProcessTable table;
  return table;
}

void ReadExclusionFile(qavsnmp::InterfaceExclusions& table) {
  char* path = QAV0_ConstructFullyQualifiedName(nullptr, qavsnmp::kExclusionFileName);
  if (path == nullptr) return;
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(path), &fclose);
  if (file == nullptr) {
    QAVS_DETAIL(exclude_trace,
                "*** Exclude list file %s open failed. ErrorText <%s>. Default values used\n", path,
                strerror(errno));
  } else {
    QAVS_DETAIL(exclude_trace, "File %s opened for exclude list processing\n", path);
    table.ReadFile(file.get());
  }
  QAV0_FreeStorage(&path);
}

}  // namespace

namespace qavsnmp {

InterfaceExclusions::InterfaceExclusions() {
  excluded_[kPpp] = true;
  excluded_[kSoftwareLoopback] = true;
  excluded_[kSerialLineIp] = true;
}

void InterfaceExclusions::ApplyLine(const std::string& line) {
  size_t at = 0;
  std::string type = NextToken(line, &at);
  if (type.empty() || type[0] == '*') return;
  std::optional<int64_t> number = qfn::ParseInteger(type, 0, kInterfaceTypeCount - 1);
  if (!number) {
    QAVS_DETAIL(exclude_trace, "Interface type <%s> not a number of 0 to %d, line ignored\n",
                type.c_str(), kInterfaceTypeCount - 1);
    return;
  }
  std::string word = NextToken(line, &at);
  if (word.empty()) return;
  excluded_[static_cast<size_t>(*number)] = word[0] == 'E' || word[0] == 'e';
}

void InterfaceExclusions::ReadFile(FILE* file) {
  std::string line;
  for (Record kind; (kind = ReadRecord(file, kExclusionLineLimit, line)) != Record::kEnd;) {
    if (kind == Record::kOverLong) {
      QAVS_DETAIL(exclude_trace, "Exclude list line over %d characters ignored\n",
                  static_cast<int>(kExclusionLineLimit));
      continue;
    }
    ApplyLine(line);
  }
}

bool InterfaceExclusions::Excluded(int type) const {
  return type >= 0 && type < kInterfaceTypeCount && excluded_[static_cast<size_t>(type)];
}

}  // namespace qavsnmp

int QAVS_IsExcludeInterfaceType(int type) {
  if (type < 0 || type >= qavsnmp::kInterfaceTypeCount) {
    QAVS_ERROR(exclude_trace, "*****Error: input interface type %d invalid\n", type);
    return 0;
  }
  ProcessTable& process = TheTable();
  std::lock_guard<std::mutex> hold(process.lock);
  if (!process.read) {
    ReadExclusionFile(process.table);
    process.read = true;
  }
  return process.table.Excluded(type) ? 1 : 0;
}
