// Fuzz entry of the short-term history files and the export configuration file.
//
// Input: a mode byte, then the files' bytes. The history modes split the rest at
// the first line end: the metafile line (".hdr"), then the data file's records.
//   0  the agent's reader: metafile columns, then records into rows, and in blocks;
//   1  the export's history source: a whole export session over the files;
//   2  the export configuration file, loaded, looked up and saved again.
// Files live in a directory of this process, which is the history directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "qgn/history_meta.h"
#include "qys/config.h"
#include "qys/history_source.h"
#include "qys/schema.h"

namespace {

constexpr int kRowSize = 64;
constexpr int32_t kRecordLimit = 1 << 20;  // what the harness reads at most per record

const std::string& directory() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string d = std::string(tmp ? tmp : "/tmp") + "/history_files_fuzz." + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
  }();
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  if (size) fwrite(data, 1, size, file);
  fclose(file);
}

// The data file read in blocks of three records gives the records, the end and the count
// that reading it one record at a time gives.
void blocks_match_single_records(const QGN_HistoryData& opened) {
  QGN_HistoryData single = opened;
  QGN_HistoryData blocks = opened;
  if (QGN_OpenHistoryFiles(&single, 2) != 0) return;
  if (QGN_OpenHistoryFiles(&blocks, 2) != 0) {
    QGN_CloseHistoryFiles(&single, 2);
    return;
  }
  const size_t length = static_cast<size_t>(opened.recordLength);
  std::vector<char> one(length);
  std::vector<char> three(3 * length);
  for (int round = 0; round < 64; ++round) {
    size_t got = 0;
    const int status = QGN_ReadHistoryRecords(&blocks, three.data(), 3, &got);
    if (got > 3) abort();
    for (size_t i = 0; i < got; ++i)
      if (QGN_ReadHistoryRecord(&single, one.data()) != 0 ||
          memcmp(one.data(), three.data() + i * length, length) != 0)
        abort();  // a block held a record that reading one at a time did not give
    if (status != 0) {
      if (QGN_ReadHistoryRecord(&single, one.data()) == 0) abort();  // a block ended early
      break;
    }
  }
  QGN_CloseHistoryFiles(&single, 2);
  QGN_CloseHistoryFiles(&blocks, 2);
}

void agent_reader(const std::string& meta, const std::string& rows) {
  HistColumnList columns;
  columns.AppendEntry(new HistColumn("ORIGINNODE", 0, 0, 0, 0));
  columns.AppendEntry(new HistColumn("VALUE", 0, 32, 0, 0));
  columns.AppendEntry(new HistColumn("WRITETIME", 0, 36, 0, 0));
  QGN_HistoryData data;
  memset(&data, 0, sizeof data);
  data.columnList = &columns;
  strcpy(data.tablename, "NTPROCSS");
  snprintf(data.SourceFileName, sizeof data.SourceFileName, "%s", rows.c_str());
  snprintf(data.MetaFileName, sizeof data.MetaFileName, "%s", meta.c_str());
  data.rowSize = kRowSize;
  if (QGN_SetupSampleMetafile(&data) != 0) return;
  if (data.recordLength <= 0 || data.recordLength > kRecordLimit) return;
  HistColumnListIter iter(&columns);
  for (HistColumn* column = iter.NextColumn(); column; column = iter.NextColumn()) {
    if (column->Length() < 0 || column->RowOffset() + int64_t{column->Length()} > kRowSize ||
        column->FileOffset() + int64_t{column->Length()} > data.recordLength)
      abort();  // the reader let a column past the row or the record
  }
  if (QGN_OpenHistoryFiles(&data, 2) != 0) return;
  std::vector<char> record(static_cast<size_t>(data.recordLength));
  char row[kRowSize];
  for (int i = 0; i < 64 && QGN_ReadHistoryRow(&data, row, record.data(), &iter) == 0; ++i) {
  }
  QGN_CloseHistoryFiles(&data, 2);
  blocks_match_single_records(data);
}

void export_source() {
  JQHistorySource source(nullptr);
  if (source.specifyConnectionParameters("DSKTAB", nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return;
  if (source.startSession(nullptr, 2) == 0) {
    ColumnSchema* schema = nullptr;
    if (source.open(&schema) == 0 && source.openSource() == 0) {
      for (int i = 0; i < 256 && source.fetch() == 0; ++i) source.filterRecord();
      source.closeSource();
    }
  }
  source.endSession();
}

void configuration() {
  JQExporterConfiguration config;
  uint8_t data[24];
  JQXCode status = 0;
  config.locateConfigRecord(QYS_HISTORYCONFIG1, "Logical_Disk", data, &status);
  config.locateConfigRecord(QYS_HISTORYCONFIG2, "Logical_Disk", data, &status);
  const uint8_t mark[24] = {12, 0, 0, 0, '1', '2', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', '0', '0', '2'};
  config.replaceConfigRecord(QYS_HISTORYCONFIG2, "Logical_Disk", mark, sizeof mark, true, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    qfuzz::SilenceTrace();
    setenv("VEXO_HIST_DIR", directory().c_str(), 1);
    if (getenv("ATTRLIB") == nullptr) setenv("ATTRLIB", QUENDAL_FIXTURE_ATTRLIB, 1);
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  ++data;
  --size;
  const std::string dir = directory();
  if (mode == 2) {
    write_file(dir + "/qysexp.cfg", data, size);
    configuration();
    unlink((dir + "/qysexp.cfg").c_str());
    return 0;
  }
  const uint8_t* end = static_cast<const uint8_t*>(memchr(data, '\n', size));
  const size_t line = end ? size_t(end - data) + 1 : size;
  const std::string name = mode == 0 ? "NTPROCSS" : "DSKTAB";
  write_file(dir + "/" + name + ".hdr", data, line);
  write_file(dir + "/" + name, data + line, size - line);
  if (mode == 0) {
    agent_reader(dir + "/" + name + ".hdr", dir + "/" + name);
  } else {
    export_source();
  }
  for (const char* suffix : {"", ".hdr", ".old"}) unlink((dir + "/" + name + suffix).c_str());
  unlink((dir + "/qysexp.cfg").c_str());
  return 0;
}
