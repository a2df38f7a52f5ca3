#include "start_message.h"

#include <cstring>

#include "file_work_area.h"
#include "xdpudp/model.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/sample_intervals.h"

namespace xdpudp {

namespace {

inline constexpr int kFileStartMessage = 16;

std::string Text(const char* text, int16_t length) {
  if (text == nullptr || length <= 0) return "";
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

bool Tail(const FileDPworkarea& w) { return w.IOptr->FileMode == 'T'; }

const char* Mode(const FileDPworkarea& w) {
  const IOEntry* io = w.IOptr;
  if (w.TEptr->DataType != 'E' && !Tail(w)) return "Copy";
  if (io->TailRestart != 0 && io->TailRestartFromTop != 0) return "TailRestartFromTop";
  if (io->TailRestart != 0) return "TailRestart";
  if (io->TailByRecord != 0) return "TailByRecord";
  if (io->TailByCount != 0) return "TailByCount";
  return "Tail";
}

const char* TypeName(char type) {
  switch (type) {
    case 'E':
      return "EVENT";
    case 'P':
      return "POLL";
    case 'K':
      return "KEY";
    default:
      return "SAMPLE";
  }
}

}  // namespace

std::string StartMessageDelimiters(const SourceEntry& source) {
  int16_t first = source.AttrDelimiterBeginSize;
  int16_t second = source.AttrDelimiterEndSize;
  if (first <= 0 && second <= 0) return "NONE";
  if (first <= 0) {
    std::string text = Text(source.pAttrDelimiterEnd, second);
    return !text.empty() && text[0] == ' ' ? "Space" : text;
  }
  return Text(source.pAttrDelimiterBegin, first) + " , " + Text(source.pAttrDelimiterEnd, second);
}

void OutputFileStartLogMessage(FileDPworkarea& w) {
  if (w.MonitorFileName.empty()) return;
  std::string table = std::string(w.TEptr->TableName) + ", Type " + TypeName(w.TEptr->DataType);
  std::string frequency = std::to_string(EffectiveSampleSeconds(w.Intervals));
  std::string delimiters = StartMessageDelimiters(*w.SEptr);
  QAVP_SendDPlogMessage5(w.pDPAB, kFileStartMessage, w.MonitorFileName.c_str(), table.c_str(),
                         frequency.c_str(), Mode(w), delimiters.c_str());
}

void MarkPartitionedFileName(IOEntry& io, const char* name) {
  if (name != nullptr && strchr(name, '(') != nullptr && strchr(name, ')') != nullptr)
    io.FileORG = 'P';
}

}  // namespace xdpudp
