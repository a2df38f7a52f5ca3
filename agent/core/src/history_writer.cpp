// Short-term history: the history dispatch (sync, write, trim) and the binary writer with
// its metafile.
#include "qgn/history_writer.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core_internal.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/builtin_tables.h"
#include "qgn/client_keys.h"
#include "qgn/dispatch.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/status.h"

namespace {

std::atomic<int> g_writing{1};  // history writing enabled; the size guard may stop it

void PutLE32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A history file name is a plain name: letters, digits and underscores.
bool PlainName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p)
    if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

int ReadNumberAfter(const char* text, const char* keyword) {
  const char* at = strstr(text, keyword);
  return at != nullptr ? atoi(at + strlen(keyword)) : 0;
}

}  // namespace

const char* Novem_HistTypeName(int type) {
  static const char* const kNames[] = {"struct", "int",    "uint",  "long",        "ulong",
                                       "short",  "ushort", "float", "double",      "char",
                                       "char",   "byte",   "utf8",  "user defined"};
  return type >= 0 && type <= 13 ? kNames[type] : "unknown";
}

// ---- dispatch ----------------------------------------------------------------------------

HistoricalDispatch::HistoricalDispatch(const char* options, vexo* request)
    : DispatchHandler(request) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Options = %s", Novem_MaskClientKeys(options).c_str());
  retain_ = ReadNumberAfter(options, "RETAIN(");
  trimFreq_ = ReadNumberAfter(options, "TRIMFREQ(");
  if (const char* file = strstr(options, "FILE(")) {
    char name[20] = {};
    if (vexo::ExtractOption(file + 5, name, sizeof(name), nullptr) == 0 && PlainName(name))
      qgn_copy(fileName_, sizeof(fileName_), name);
    else
      RAS1_TRACE(RAS1_ERROR, "History file name ignored, using the table name");
  }
  qgn_copy(table_, sizeof(table_), request->TableName());
  writer_ = new (std::nothrow) HistoricalBinary(fileName_[0] != '\0' ? fileName_ : table_, request);

  // Samples fall on interval boundaries counted from the full hour.
  const int interval = request->Interval();
  if (interval != 0) {
    time_t expiry = static_cast<time_t>(request->ExpireTime());
    struct tm broken {};
    localtime_r(&expiry, &broken);
    long shift = (static_cast<long>(broken.tm_min) * 60) % interval;
    request->SetExpireTime(static_cast<unsigned long>(request->ExpireTime() + interval - shift));
  }
  request->MakeAutonomous();
}

HistoricalDispatch::~HistoricalDispatch() { delete writer_; }

int HistoricalDispatch::Dispatch(vexo* request) {
  int status = 0;
  if ((flags_ & 0x80000000u) == 0) status = syncHistoryData(request);
  if ((flags_ & 0x80000000u) != 0) {
    status = writeData(request);
    if (trimFreq_ != 0) {
      ++trimCount_;
      if (trimCount_ >= trimFreq_ && trimHistoryData(request) == 0) trimCount_ = 0;
    }
  }
  request->ClearCount();
  return status;
}

int HistoricalDispatch::writeData(vexo* request) {
  if (request->NumDataItems() == 0 || writer_ == nullptr) return 0;
  return writer_->WriteRow(request->Data(0), static_cast<int>(request->NumDataItems()), request);
}

int HistoricalDispatch::syncHistoryData(vexo* request) {
  RAS1_DECLARE("QGN");
  const char* name = fileName_[0] != '\0' ? fileName_ : table_;
  int rc = Novem_AgentServices()->SyncHistoryData(0x20000000, name, request->ApplicationName(),
                                                  request->TableName(), Novem_GetOriginnode());
  if (rc == 0) {
    flags_ |= 0x80000000u;
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "Sync history Data for table <%s> failed. rc = %d", table_, rc);
  return static_cast<int>(VEXO_ST_HISTORY_SYNC);
}

int HistoricalDispatch::trimHistoryData(vexo* request) {
  RAS1_DECLARE("QGN");
  char retention[32];
  snprintf(retention, sizeof(retention), "RETAIN(%d)", retain_);
  const char* name = fileName_[0] != '\0' ? fileName_ : table_;
  int rc = Novem_AgentServices()->TrimHistoryData(0, name, request->ApplicationName(),
                                                  request->TableName(), retention);
  if (rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "Trim history Data for table <%s> failed. rc = %d", table_, rc);
    return static_cast<int>(VEXO_ST_HISTORY_SYNC);
  }
  return 0;
}

// ---- binary writer --------------------------------------------------------------------------

HistoricalBinary::HistoricalBinary(const char* fileName, vexo* request) {
  RAS1_DECLARE("QGN");
  const char* directory = Novem_GetHistoryPath();
  if (directory != nullptr && directory[0] != '\0') {
    path_ = directory;
    if (path_.back() != '/') path_ += '/';
  }
  path_ += fileName;
  if (path_.size() > 255) path_.resize(255);
  lockName_ = fileName;
  RAS1_TRACE(RAS1_DETAIL, "Data filename is <%s>", path_.c_str());
  interval_ = request->Interval();
  qgn_copy(table_, sizeof(table_), request->TableName());
}

HistoricalBinary::~HistoricalBinary() { delete[] record_; }

int HistoricalBinary::WriteMetaFile(vexo* request) {
  RAS1_DECLARE("QGN");
  std::string meta = path_ + ".hdr";
  RAS1_TRACE(RAS1_DETAIL, "Metafile name is <%s>", meta.c_str());
  FILE* file = fopen(meta.c_str(), "w");
  if (file == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error opening meta file %s, errno = %d", meta.c_str(), errno);
    return static_cast<int>(VEXO_ST_METAFILE);
  }
  std::string line = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)";
  int last = 0;
  for (int i = 0; i < request->NumColumns(); ++i) {
    ColumnInfo column{};
    if (request->GetColumnInfo(&column, i) != 0) continue;
    char part[128];
    snprintf(part, sizeof(part), "\t%s.%s(%s,%d,%d)", request->TableName(),
             column.name != nullptr ? column.name : "", Novem_HistTypeName(column.type),
             column.offset + 20, column.length);
    line += part;
    last = column.offset + column.length;
  }
  char tail[96];
  snprintf(tail, sizeof(tail), "\tSAMPLES(int,%d,%d)\tINTERVAL(int,%d,%d)\n", 20 + last, 4,
           24 + last, 4);
  line += tail;
  if (fputs(line.c_str(), file) < 0 || ferror(file)) {
    RAS1_TRACE(RAS1_ERROR, "Error writing columns to meta file %s, status = %d", meta.c_str(),
               ferror(file));
    fclose(file);
    return static_cast<int>(VEXO_ST_METAFILE);
  }
  if (fclose(file) != 0) return static_cast<int>(VEXO_ST_METAFILE);
  return 0;
}

int HistoricalBinary::WriteRow(char* rows, int count, vexo* request) {
  RAS1_DECLARE("QGN");
  int status = 0;
  if (written_ == 0) status = WriteMetaFile(request);
  if (record_ == nullptr) {
    ColumnInfo column{};
    int n = request->NumColumns();
    if (n > 0 && request->GetColumnInfo(&column, n - 1) == 0)
      dataLength_ = column.offset + column.length;
    // Never more of a row than the request holds.
    if (dataLength_ > static_cast<int32_t>(request->DataSize()))
      dataLength_ = static_cast<int32_t>(request->DataSize());
    recordLength_ = 28 + dataLength_;
    RAS1_TRACE(RAS1_DETAIL, " _buffer_size: %d. Application data size: %d", recordLength_,
               dataLength_);
    record_ = new (std::nothrow) unsigned char[static_cast<size_t>(recordLength_)];
    if (record_ == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Failed to allocate %d bytes for temp_buffer ", recordLength_);
      return 1;
    }
  }
  if (status != 0) return status;

  uint32_t reserved = 0;
  AgentServices* services = Novem_AgentServices();
  int locked = services->LockHistoryFile(0, lockName_.c_str(), &reserved);
  if (locked != 0)
    RAS1_TRACE(RAS1_ERROR, "Unable to lock history file %s, status %d", lockName_.c_str(), locked);

  char stamp[17] = {};
  Novem_GenerateTimeStamp(stamp, 0);
  const int32_t zone = Novem_GetTimeZoneOffset();
  RAS1_TRACE(RAS1_DETAIL, "Using timestamp of %.*s", 13, stamp);

  FILE* file = fopen(path_.c_str(), "ab");
  if (file == nullptr) RAS1_TRACE(RAS1_ERROR, "Error opening file %s", path_.c_str());

  int check = services->ValidateHistoryFile(0x3000000, path_.c_str(), recordLength_, table_);
  if (check == 227) {
    if (g_writing.exchange(0) != 0) {
      Novem_CreateMessage("0", "QYS004", "Stopped writing short-term historical data to files",
                          nullptr);
    }
  } else {
    if (g_writing.exchange(1) == 0) {
      Novem_CreateMessage("0", "QYS005", "Restarted writing short-term historical data to files",
                          nullptr);
    }
    for (int i = 0; file != nullptr && i < count; ++i) {
      memset(record_, 0, static_cast<size_t>(recordLength_));
      PutLE32(record_, static_cast<uint32_t>(zone));
      memcpy(record_ + 4, stamp, 13);
      char index[8];
      snprintf(index, sizeof(index), "%03d", i % 1000);
      memcpy(record_ + 17, index, 3);
      memcpy(record_ + 20, rows + static_cast<size_t>(i) * request->DataSize(),
             static_cast<size_t>(dataLength_));
      PutLE32(record_ + 20 + dataLength_, static_cast<uint32_t>(10 + i));
      PutLE32(record_ + 24 + dataLength_, static_cast<uint32_t>(interval_));
      if (fwrite(record_, 1, static_cast<size_t>(recordLength_), file) ==
          static_cast<size_t>(recordLength_))
        ++written_;
      else
        RAS1_TRACE(RAS1_ERROR, "Failed to write row number:%d to file %s", i, path_.c_str());
      status = ferror(file);
      if (status != 0)
        RAS1_TRACE(RAS1_ERROR, "Error writing to file %s, errno = %u", path_.c_str(), errno);
    }
    RAS1_TRACE(RAS1_DETAIL, "Wrote %d rows history data, %s %s.%s, <%u,%u>.", count,
               request->SituationName(), request->ApplicationName(), request->TableName(),
               request->ProxyRequest(), request->Handle());
  }
  if (file != nullptr) fclose(file);
  if (locked == 0) services->UnlockHistoryFile(0, lockName_.c_str(), &reserved);
  return status;
}
