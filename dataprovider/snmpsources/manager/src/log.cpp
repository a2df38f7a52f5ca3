// The manager log: category filter, line framing, the log file and the log function.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "qfn/owner_only_file.h"
#include "qfn/ras1.h"

namespace gnxhost {
namespace {

// The process's one log. The level and file are set at start-up and read afterwards;
// the lock keeps a dump and its banners together and every file line whole.
struct LogState {
  std::atomic<int> level{kSnmpLogLevelUnset};
  std::atomic<snmpLogFunction> function{nullptr};
  std::mutex lock;
  std::string fileName;  // empty: no log file
  int dumpKind = SNMP_DUMP_NONE;
};

LogState& Log() {
  static LogState state;
  return state;
}

int CategoryBits() {
  const int level = Log().level.load(std::memory_order_relaxed);
  return (level < 0 || level > 7) ? 7 : level;
}

const char* DumpBanner(int kind) {
  switch (kind) {
    case SNMP_DUMP_REQUEST:
      return "================ Begin Request Dump Info ================\n";
    case SNMP_DUMP_RESPONSE:
      return "================ Begin Response Dump Info ===============\n";
    case SNMP_DUMP_REPORT:
      return "================ Begin Report Dump Info =================\n";
    case SNMP_DUMP_TRAP:
      return "================= Begin Trap Dump Info ==================\n";
    case SNMP_DUMP_INFORM:
      return "================ Begin Inform Dump Info =================\n";
    default:
      return "";
  }
}

std::string DumpFrame(int kind, const char* text) {
  std::string line = DumpBanner(kind);
  line += text;
  if (kind != SNMP_DUMP_NONE) line += "===================== End Dump Info =====================\n";
  return line;
}

// The line the log file gets, or empty when the category is off.
std::string FileLine(int type, const char* text, int bits, int dumpKind) {
  if (type == SNMP_LOG_ERROR && (bits & SNMP_LOG_ERROR)) {
    return std::string("SNMPAPI: ERROR:   ") + text + "\n";
  }
  if (type == SNMP_LOG_TRACE && (bits & SNMP_LOG_TRACE)) {
    return std::string("SNMPAPI: TRACE:   ") + text + "\n";
  }
  if (type == SNMP_LOG_DUMP && (bits & SNMP_LOG_DUMP)) return DumpFrame(dumpKind, text);
  return {};
}

// Appends one line; a file that cannot be opened or written loses only the line.
void AppendToFile(const std::string& fileName, bool stamped, const std::string& line) {
  std::FILE* file = qfn::OpenOwnerOnly(fileName.c_str(), "a");
  if (!file) return;
  if (stamped) {
    char stamp[32];
    plfmSnmpTimeStamp(stamp, sizeof stamp);
    std::fputs(stamp, file);
  }
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

// Under the log's lock (the dump kind is part of the state it reads).
void WriteMessage(int type, const char* text, int dumpKind) {
  static RAS1_EPB block = RAS1_EPB_INIT("SNMP");
  LogState& log = Log();
  const int bits = CategoryBits();
  const std::string line = FileLine(type, text, bits, dumpKind);
  if (!log.fileName.empty() && !line.empty()) {
    AppendToFile(log.fileName, type != SNMP_LOG_DUMP, line);
  }
  if (snmpLogFunction function = log.function.load()) {
    if (type == SNMP_LOG_DUMP && (bits & SNMP_LOG_DUMP)) {
      function(type, DumpFrame(dumpKind, text).c_str());
    } else {
      function(type, (std::string("SNMPAPI: ") + text + "\n").c_str());
    }
  } else if (type == SNMP_LOG_ERROR && (qfn::RAS1_Level(&block) & RAS1_ERROR)) {
    RAS1_Printf(&block, __LINE__, "SNMPAPI: %s", text);
  }
}

}  // namespace

void plfmSnmpLogMessage(int type, const char* text) {
  if (!text) text = "";
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  WriteMessage(type, text, log.dumpKind);
}

void plfmSnmpLogDump(int dumpKind, const char* text) {
  if (!text) text = "";
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.dumpKind = dumpKind;
  WriteMessage(SNMP_LOG_DUMP, text, dumpKind);
  log.dumpKind = SNMP_DUMP_NONE;
}

bool plfmSnmpDumpEnabled() { return (CategoryBits() & SNMP_LOG_DUMP) != 0; }

int32_t plfmSetLogLevel(int level) {
  if (level < 0 || level > 7) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "logLevel is not valid");
    return SNMP_MGR_OUT_OF_RANGE;
  }
  int unset = kSnmpLogLevelUnset;
  if (!Log().level.compare_exchange_strong(unset, level)) {
    plfmSnmpLogMessage(SNMP_LOG_TRACE, "Trace level previously set.  Ignoring call.");
  }
  return SNMP_MGR_OK;
}

int32_t snmpSetLogLevel(int level) { return plfmSetLogLevel(level); }

void plfmSnmpForceLogLevel(int level) { Log().level.store(level); }

int plfmSnmpLogLevel() { return Log().level.load(); }

void plfmSnmpSetLogFile(const char* path) {
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.fileName = path ? path : "";
}

int32_t snmpSetLogFunction(snmpLogFunction function) {
  if (!function) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "funcName is NULL");
    return SNMP_MGR_MISSING_ARGUMENT;
  }
  Log().function.store(function);
  return SNMP_MGR_OK;
}

}  // namespace gnxhost
