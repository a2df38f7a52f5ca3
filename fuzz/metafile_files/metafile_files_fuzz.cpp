// The readers of monitored files on mutated file contents: native and encoded lines, long
// lines, record sets by count, delimiter line, NEW and END rules, the record count and the
// start of the last records. Input: a mode byte (bits 0-2: the encoding, bits 3-4: the
// record-set kind, bits 5-7: the buffer size), a rule or delimiter text up to the first line
// feed, then the file's bytes. Inputs of odd length are read in copy mode. A file that
// begins with "<" is an XML source: its lines also go through the XML feed. The file's
// first line also goes through the restart record's reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "qfuzz/silent_trace.h"
#include "restart_file.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/model.h"
#include "xdpudp/monitor_file_encoding.h"
#include "xdpudp/monitor_file_positions.h"
#include "xdpudp/monitor_file_records.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/storage.h"

namespace {

struct Encoding {
  const char* codepage;
  int type;
};
constexpr Encoding kEncodings[] = {{nullptr, 0},      {"UTF-16LE", 10}, {"UTF-16BE", 18},
                                   {"UTF-32LE", 12},  {"UTF-32BE", 20}, {"ibm-37", 0},
                                   {"ISO-8859-1", 0}, {"UTF-8", 0}};
constexpr int32_t kBufferSizes[] = {2, 3, 16, 81, 100, 400, 1000, 4096};
constexpr int kMaxRecords = 4096;
constexpr size_t kRestartLineLimit = 1024;

// A record read back is what the writer would write again: a name of at most 511
// characters and the three numbers.
void ReadRestartRecord(const std::string& file) {
  std::string line = file.substr(0, kRestartLineLimit);
  line.resize(strnlen(line.c_str(), line.size()));
  std::optional<xdpudp::RestartRecord> record = xdpudp::ParseRestartRecord(line.c_str());
  if (!record) return;
  if (record->FileName.empty() || record->FileName.size() > 511) __builtin_trap();
  xdpudp::file::FileStatus status{record->FileSize, record->ModificationTime, record->CreationTime};
  std::string again = xdpudp::FormatRestartRecord(record->FileName, status);
  std::optional<xdpudp::RestartRecord> reread = xdpudp::ParseRestartRecord(again.c_str());
  if (!reread || reread->FileSize != record->FileSize ||
      reread->CreationTime != record->CreationTime)
    __builtin_trap();
}

char* Copy(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  memcpy(copy, text.data(), text.size());
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool silenced = (qfuzz::SilenceTrace(), true);
  (void)silenced;
  if (size < 1) return 0;
  const Encoding encoding = kEncodings[data[0] & 7];
  const int setKind = (data[0] >> 3) & 3;
  const int32_t bufferSize = kBufferSizes[(data[0] >> 5) & 7];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t newline = rest.find('\n');
  std::string text = newline == std::string::npos ? rest : rest.substr(0, newline);
  std::string file = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));

  TableEntry table{};
  SourceEntry source{};
  IOEntry io{};
  RecordSetInfo info{};
  strcpy(table.TableName, "FUZZ");
  table.pSE = &source;
  table.PlainAttrCount = 3;
  source.pOwnTable = &table;
  source.pIOEntry = &io;
  source.pAttrDelimiterEnd = Copy(";");
  source.AttrDelimiterEndSize = 1;
  io.pSSE = &source;
  io.FileMode = (size & 1) != 0 ? 'C' : 'T';  // copy mode counts a set as one record
  io.DataBufferSize = bufferSize;
  source.WorkFileRecord = static_cast<char*>(QAV0_GetStorage(bufferSize));
  if (setKind == 1) {
    info.RecordSetCount = 4;
    table.RecordSetInfo = &info;
  } else if (setKind == 2) {
    info.RecordSetCount = 100;
    info.pDlmRecordString = Copy(text.empty() ? "--" : text);
    table.RecordSetInfo = &info;
  } else if (setKind == 3) {
    info.RecordSetCount = 10;
    table.RecordSetInfo = &info;
    source.RecordSetCompareRule = QAVP_FormatRecordSetRule(&table, text.c_str());
  }

  if (!file.empty() && file[0] == '<') {
    source.XMLsource = 1;
    xdpudp::StartFileXMLfeed(&source);
  }

  ReadRestartRecord(file);
  FILE* stream = file.empty() ? nullptr : fmemopen(file.data(), file.size(), "rb");
  if (stream != nullptr) {
    io.srcFileFD = stream;
    std::string buffer(static_cast<size_t>(bufferSize), '\0');
    int32_t count = 0;
    int32_t ignore = 0;
    for (int i = 0; i < kMaxRecords; ++i) {
      char* record =
          encoding.codepage == nullptr
              ? QAVP_ReadMonitorFileDataRecord(&source, buffer.data(), &count, &ignore, 0)
              : QAVP_ReadMonitorFileUnicodeRecord(&source, buffer.data(), &count, &ignore, 0,
                                                  encoding.codepage, encoding.type);
      if (record == nullptr) break;
      if (strlen(record) >= static_cast<size_t>(bufferSize)) __builtin_trap();
    }
    rewind(stream);
    int64_t end = 0;
    int32_t records =
        xdpudp::CountMonitorFileRecords(stream, encoding.codepage, encoding.type, bufferSize, &end);
    int64_t position = -1;
    if (records > 0 &&
        xdpudp::GetTailByCountPosition(stream, static_cast<int64_t>(file.size()), encoding.type,
                                       encoding.codepage, records / 2 + 1, &position) &&
        (position < 0 || position > static_cast<int64_t>(file.size())))
      __builtin_trap();
    fclose(stream);
  }
  xdpudp::EndFileXMLfeed(&source);
  QAVP_FreeRecordSetRule(&source.RecordSetCompareRule);
  QAV0_FreeStorage(&info.pDlmRecordString);
  QAV0_FreeStorage(&source.pAttrDelimiterEnd);
  QAV0_FreeStorage(&source.WorkFileRecord);
  return 0;
}
