// The script output splitter on mutated output pieces: line ends, partial rows and their
// timer, record sets by count, delimiter line and NEW or END rules, and XML lines. Input:
// a mode byte (bits 0-1: the record-set kind, bit 2: XML, bit 3: line ends kept, bits 4-7:
// the pipe figure), a rule or delimiter text up to the first line feed, then the output,
// cut into pieces at each 0x01 byte; a pending partial row is joined with the next piece
// as the launch joins it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qfuzz/silent_trace.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/model.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/script_output_rows.h"
#include "xdpudp/storage.h"

namespace {

constexpr int kPipeFigures[] = {-1,    0,  1,  3,  100, 4094, 4095, 4096,
                                65536, -1, -1, -1, 2,   8,    16,   8192};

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
  const int setKind = data[0] & 3;
  const bool xml = (data[0] & 4) != 0;
  const int figure = kPipeFigures[(data[0] >> 4) & 15];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t newline = rest.find('\n');
  std::string text = newline == std::string::npos ? rest : rest.substr(0, newline);
  std::string output = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));

  TableEntry table{};
  SourceEntry source{};
  IOEntry io{};
  RecordSetInfo info{};
  strcpy(table.TableName, "FUZZ");
  table.pSE = &source;
  source.pOwnTable = &table;
  source.pIOEntry = &io;
  source.RecordSetNewlineChecking = (data[0] & 8) != 0 ? 1 : 0;
  io.pSSE = &source;
  if (setKind == 1) {
    info.RecordSetCount = 3;
    table.RecordSetInfo = &info;
  } else if (setKind == 2) {
    info.RecordSetCount = 100;
    info.pDlmRecordString = Copy(text.empty() ? "--" : text);
    info.DlmRecordStringSize = static_cast<int16_t>(strlen(info.pDlmRecordString));
    table.RecordSetInfo = &info;
  } else if (setKind == 3) {
    info.RecordSetCount = 10;
    table.RecordSetInfo = &info;
    source.RecordSetCompareRule = QAVP_FormatRecordSetRule(&table, text.c_str());
  }
  if (xml) {
    source.XMLsource = 1;
    xdpudp::StartFileXMLfeed(&source);
  }

  ScriptMonitorEntry timer{};
  time_t clock = 1000;
  size_t delivered = 0;
  xdpudp::ScriptOutputTarget target;
  target.source = &source;
  target.io = &io;
  target.script = &timer;
  target.now = [&clock] { return clock += 4; };
  target.deliver = [&](std::string_view row) {
    if (row.empty() || row.size() > xdpudp::kScriptCombinedBufferSize) __builtin_trap();
    ++delivered;
    return xdpudp::ScriptRowResult::kSent;
  };
  target.pace = [] {};
  std::string partial;
  int32_t recCount = 0;
  size_t start = 0;
  while (start <= output.size()) {
    size_t cut = output.find('\x01', start);
    std::string piece =
        output.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    start = cut == std::string::npos ? output.size() + 1 : cut + 1;
    std::string joined = (partial + piece).substr(0, xdpudp::kScriptCombinedBufferSize);
    partial.clear();
    int length = static_cast<int>(joined.size());
    joined.push_back('\0');
    int total = figure < 0 ? length : figure;
    xdpudp::QAVP_ProcessScriptOutput(target, joined.data(), &partial, length, total, &recCount);
    if (partial.size() > static_cast<size_t>(length)) __builtin_trap();
  }
  if (delivered > output.size() + 1) __builtin_trap();
  xdpudp::EndFileXMLfeed(&source);
  QAVP_FreeRecordSetRule(&source.RecordSetCompareRule);
  QAV0_FreeStorage(&info.pDlmRecordString);
  return 0;
}
