// Splitting script output into rows and record sets (see script_output_rows.h).
#include "xdpudp/script_output_rows.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "fileprovider_trace.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/model.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB rows_trace = {"script_output_rows", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPartialRowSeconds = 10;
constexpr int kRowsPerPause = 10;
constexpr int kFullPipeRead = 4095;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A line for the XML parser: a quoted element ("<...>" in double quotes, after blanks)
// goes without its quotes.
void ParseXMLline(SourceEntry* source, std::string_view line) {
  if (source->XMLparseWorkArea == nullptr || line.empty()) return;
  size_t start = line.find_first_not_of(" \t");
  if (start != std::string_view::npos && line.size() - start >= 2 && line[start] == '"' &&
      line[start + 1] == '<') {
    std::string_view inner = line.substr(start + 1);
    inner.remove_suffix(1);
    std::string text(inner);
    QAVP_ParseFileXMLdata(source, text.c_str(), static_cast<int>(text.size()), 0, 0);
    return;
  }
  std::string text(line);
  QAVP_ParseFileXMLdata(source, text.c_str(), static_cast<int>(text.size()), 0, 0);
}

// Whether the record set in recordSet is complete with this line; appends the line when it
// belongs to the set.
bool RecordSetReady(SourceEntry* source, std::string_view line, std::string& recordSet,
                    const int32_t* recCount, bool lastRow) {
  if (line.empty()) {
    if (lastRow)
      FILE_DETAIL(
          rows_trace,
          "Received empty script output line with LastRow flag, assuming complete RecordSet\n");
    return lastRow;
  }
  ParseXMLline(source, line);
  const RecordSetInfo* d = source->pOwnTable->RecordSetInfo;
  if (d != nullptr && d->DlmRecordStringSize > 0 && d->pDlmRecordString != nullptr &&
      line.substr(0, static_cast<size_t>(d->DlmRecordStringSize)) ==
          std::string_view(d->pDlmRecordString, static_cast<size_t>(d->DlmRecordStringSize)))
    return true;
  bool complete = true;
  bool append = true;
  if (d == nullptr || *recCount < d->RecordSetCount || d->pDlmRecordString != nullptr) {
    complete = false;
    if (const RecordSetCompareRule* rule = source->RecordSetCompareRule) {
      std::string text(line);
      if (rule->RuleType == 1 && QAVP_RecordSetRuleMatches(rule, text.c_str()) != 0) {
        append = false;
        complete = *recCount != 1;  // a begin line as the very first line starts the first set
      } else if (rule->RuleType == 2 && *recCount > 1 &&
                 QAVP_RecordSetRuleMatches(rule, text.c_str()) != 0) {
        append = false;
        complete = true;
      }
    }
  }
  if (lastRow && !complete) {
    FILE_DETAIL(rows_trace, "Last script output row received, assuming complete RecordSet\n");
    complete = true;
  }
  if (append) recordSet.append(line);
  return complete;
}

}  // namespace

namespace xdpudp {

int QAVP_ProcessScriptOutput(ScriptOutputTarget& target, char* text, std::string* partialRow,
                             int buffSize, int totalBuffSize, int32_t* recCount) {
  if (target.io == nullptr) {
    FILE_ERROR(rows_trace, "*** Logic error. Received null IOEntry object pointer\n");
    return 0;
  }
  SourceEntry* source = target.source;
  if (source == nullptr || source->pOwnTable == nullptr || target.script == nullptr) {
    FILE_ERROR(rows_trace, "*** Logic error. Received null SourceEntry object pointer\n");
    return 0;
  }
  if (text == nullptr || buffSize <= 0 || *text == '\0') return 1;
  if (buffSize == 1 && IsLineEnd(text[0])) {
    text[0] = '\0';
    return 1;
  }
  ScriptMonitorEntry& timer = *target.script;
  const RecordSetInfo* d = source->pOwnTable->RecordSetInfo;
  const bool recordSetMode =
      source->RecordSetCompareRule != nullptr ||
      (d != nullptr && (d->pDlmRecordString != nullptr || d->RecordSetCount > 1));
  std::string recordSet;
  if (recordSetMode) recordSet.reserve(static_cast<size_t>(buffSize) + 1);
  const bool endsWithLineEnd = !recordSetMode && IsLineEnd(text[buffSize - 1]);
  int delivered = 0;
  bool lineSeen = false;
  bool lastRow = false;

  // Hands one line on: to the record set being gathered, or as a row of its own.
  auto handOn = [&](std::string_view line) {
    bool ready = true;
    size_t rowLength = line.size();
    if (recordSetMode) {
      ready = RecordSetReady(source, line, recordSet, recCount, lastRow);
      rowLength = recordSet.size();
    } else {
      ParseXMLline(source, line);
    }
    if (rowLength == 0 || !ready) return ScriptRowResult::kNotSent;
    timer.PartialRowCount = 0;
    timer.partialRowStartTime = 0;
    ++delivered;
    std::string blanks;
    std::string_view row = line;
    if (recordSetMode) {
      if (source->XMLparseWorkArea != nullptr) {
        blanks.assign(rowLength, ' ');  // the values come from the XML parse
        row = blanks;
      } else {
        row = recordSet;
      }
    }
    ScriptRowResult result = target.deliver(row);
    if (recordSetMode) {
      *recCount = 0;
      recordSet.clear();
    }
    if (result == ScriptRowResult::kSent && delivered % kRowsPerPause == 0) {
      if (target.pace)
        target.pace();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return result;
  };

  char* const end = text + buffSize;
  char* line = text;
  for (;;) {
    const size_t left = static_cast<size_t>(end - line);
    char* lineEnd = static_cast<char*>(memchr(line, '\n', left));
    if (lineEnd == nullptr) lineEnd = static_cast<char*>(memchr(line, '\r', left));
    if (lineEnd != nullptr) {
      ++*recCount;
      lineSeen = true;
      timer.PartialRowCount = 0;
      timer.partialRowStartTime = 0;
      if (source->RecordSetNewlineChecking != 0) {
        lastRow = true;  // line ends stay; the piece ends after this line
        handOn(std::string_view(line, left));
        break;
      }
      target.io->UsingNewlineTerminator = 1;
      size_t length = static_cast<size_t>(lineEnd - line);
      char* next = lineEnd + 1;
      if (lineEnd != line && lineEnd[-1] == '\r') {
        --length;
        // Further CR LF pairs right after it are empty lines: they vanish with it.
        while (end - next >= 2 && next[0] == '\r' && next[1] == '\n') next += 2;
      } else if (next < end && *next == '\r') {
        ++next;
      }
      std::memset(line + length, 0, static_cast<size_t>(next - (line + length)));
      std::string_view row(line, length);
      line = next;
      // An empty line after a one-character row is skipped like any other, never the end
      // of the piece.
      if (handOn(row) == ScriptRowResult::kStop) return 1;
      continue;
    }
    if (left == 0) {
      if (recordSetMode) {
        lastRow = true;
        handOn(std::string_view());
      }
      break;
    }
    // A rest without a line end: a partial row kept for the next piece, or the last row.
    bool partial = true;
    if (buffSize >= totalBuffSize && totalBuffSize > 0 && totalBuffSize < kFullPipeRead) {
      partial = recordSetMode ||
                !(endsWithLineEnd || (target.io->UsingNewlineTerminator == 0 && delivered > 0));
      if (partial) {
        if (lineSeen) {
          timer.PartialRowCount = 0;
          timer.partialRowStartTime = 0;
          if (recordSetMode) lastRow = false;
        } else {
          ++timer.PartialRowCount;
          time_t now = target.now ? target.now() : time(nullptr);
          if (timer.PartialRowCount == 1) {
            timer.partialRowStartTime = now;
          } else if (now - timer.partialRowStartTime > kPartialRowSeconds) {
            partial = false;  // pending too long: it is a row
            timer.PartialRowCount = 0;
            timer.partialRowStartTime = 0;
            if (recordSetMode) lastRow = true;
          }
        }
      }
    }
    if (partial) {
      if (partialRow != nullptr)
        *partialRow = recordSetMode ? recordSet + std::string(line, left) : std::string(line, left);
      std::memset(line, 0, left);
      break;
    }
    handOn(std::string_view(line, left));
    break;
  }
  return 1;
}

}  // namespace xdpudp
