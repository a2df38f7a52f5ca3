// Reading logical records of monitored files: lines, long lines, record sets by count,
// delimiter line, NEW and END rules.
#include "xdpudp/monitor_file_records.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "fileprovider_trace.h"
#include "xdpudp/file_xml_feed.h"
#include "xdpudp/model.h"
#include "xdpudp/monitor_file_encoding.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/record_set_rule.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/xml_area.h"

namespace {

RAS1_EPB records_trace = {"monitor_file_records", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Twenty pauses make a second, which is why ReadRecord multiplies recordSetMaxWait by 20.
constexpr auto kRecordSetPause = std::chrono::milliseconds(50);

// One call's view of the source and its reading state.
struct Reader {
  SourceEntry* source;
  TableEntry* table;
  IOEntry* io;
  RecordSetInfo* info;
  RecordSetCompareRule* rule;
  char* data;
  int32_t size;  // DataBufferSize
  // Belongs to the caller and runs on across calls; it grows by one for each line read, before any
  // correction for record sets.
  int32_t* recordCount;
  // The caller's flag, kept between calls: nonzero while the rest of a cut line is still to be
  // dropped.
  int32_t* ignoreTrailing;
  bool unicode;
  const char* codepage;
  int encodingType;
  // Lines read for the current record, including a line kept from the call before.
  int32_t readCount = 0;
  int32_t fieldCount = 0;
  // Bytes used in data without the terminator; never more than size - 1.
  int32_t total = 0;
  bool overflow = false;
  bool dlmMode = false;
  bool dlmDetected = false;
  bool firstBeginFound = false;
  bool firstLineWasBegin = false;
  bool completedByRule = false;
  bool lastReadAtEnd = false;
};

// kRead asks for another line, kTake uses the line already waiting in WorkFileRecord, and kFinish
// ends the record.
enum class Step { kRead, kTake, kFinish };

bool Stopping(const Reader& r) {
  ProcessEntry* task = r.source->pOwnTask;
  return task != nullptr && task->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

bool EndsWith(const Reader& r, const char* text, int size) {
  return size > 0 && r.total >= size && memcmp(r.data + r.total - size, text, size) == 0;
}

// The caller must make sure that size fits in r.size - 1 - r.total; nothing is checked here.
void Append(Reader& r, const char* text, int32_t size) {
  memcpy(r.data + r.total, text, static_cast<size_t>(size));
  r.total += size;
  r.data[r.total] = '\0';
}

// A delimiter goes in only when the free space exceeds its size.
void AppendDelimiter(Reader& r, const char* text, int size) {
  if (r.size - 1 - r.total > size) {
    Append(r, text, size);
    return;
  }
  FILE_DETAIL(records_trace,
              "Note: not copying delimiter <%s> to DataBuffer @%p, no space in buffer for copy\n",
              text, static_cast<void*>(r.data));
}

// Reads the next line into the source's work record. False at the end of the file.
bool ReadLine(Reader& r, bool* endedWithLine, bool* cut) {
  FILE* file = r.io->srcFileFD;
  if (r.unicode && r.source->BOMdetected != 0 && file != nullptr &&
      ftello(file) < static_cast<off_t>(r.source->BOMsize))
    fseeko(file, r.source->BOMsize, SEEK_SET);
  for (;;) {
    xdpudp::EncodedLine line;
    const char* codepage = r.unicode ? r.codepage : nullptr;
    int type = r.unicode ? r.encodingType : 0;
    // The work record is filled up to r.size bytes, so it must be at least as large as the data
    // buffer.
    if (!xdpudp::ReadEncodedLine(file, codepage, type, r.source->WorkFileRecord, r.size, &line)) {
      if (file != nullptr) clearerr(file);  // a growing file is read on at the next call
      return false;
    }
    *endedWithLine = line.EndedWithLine;
    *cut = line.Cut;
    // The Unicode reader passes over lines of blanks without counting them.
    if (r.unicode && *r.ignoreTrailing == 0 && !line.Cut && IsBlank(r.source->WorkFileRecord))
      continue;
    return true;
  }
}

// Removes carriage returns and line feeds from the last two characters; true when any.
bool StripLineEnd(char* line) {
  size_t length = strlen(line);
  bool removed = false;
  for (int i = 0; i < 2 && length > 0; ++i) {
    char c = line[length - 1];
    if (c != '\r' && c != '\n') break;
    line[--length] = '\0';
    removed = true;
  }
  return removed;
}

// Matches do not overlap, as the search goes on behind each one. The sum over a record's lines
// tells TakeLine when all plain attributes have been seen.
int CountDelimiters(const Reader& r, const char* line) {
  const char* end = r.source->pAttrDelimiterEnd;
  int size = r.source->AttrDelimiterEndSize;
  if (end == nullptr || size <= 0) return 0;
  int count = 0;
  for (const char* at = strstr(line, end); at != nullptr; at = strstr(at + size, end)) ++count;
  return count;
}

// Lets a line break inside a record act as a field boundary. With end delimiter ";" and no begin
// delimiter, the lines "a" and "b" become "a;b"; a delimiter already present is not doubled. The
// first line gets only a begin delimiter, and only if the first attribute expects the same one.
void AddDelimiters(Reader& r, const char* line) {
  SourceEntry* s = r.source;
  int beginSize = s->pAttrDelimiterBegin != nullptr ? s->AttrDelimiterBeginSize : 0;
  int endSize = s->pAttrDelimiterEnd != nullptr ? s->AttrDelimiterEndSize : 0;
  if (r.readCount == 1) {
    AttributeEntry* first = s->pATR;
    if (beginSize > 0 && strncmp(line, s->pAttrDelimiterBegin, beginSize) != 0 &&
        first != nullptr && first->AttrDelimiterBegin != nullptr &&
        first->AttrDelimiterBeginSize == beginSize &&
        memcmp(first->AttrDelimiterBegin, s->pAttrDelimiterBegin, beginSize) == 0)
      AppendDelimiter(r, s->pAttrDelimiterBegin, beginSize);
    return;
  }
  // In this mode TakeLine leaves the line ends in the text, and they separate the lines.
  if (s->RecordSetNewlineChecking != 0) return;
  if (beginSize == 0 && endSize == 0) {
    FILE_DETAIL(records_trace, "Note: Delimiter BeginSize and EndSize are both 0 for table <%s>\n",
                r.table->TableName);
    return;
  }
  if (endSize > 0 && !EndsWith(r, s->pAttrDelimiterEnd, endSize))
    AppendDelimiter(r, s->pAttrDelimiterEnd, endSize);
  if (beginSize > 0 && strncmp(line, s->pAttrDelimiterBegin, beginSize) != 0)
    AppendDelimiter(r, s->pAttrDelimiterBegin, beginSize);
}

void AppendLine(Reader& r, const char* line) {
  int32_t length = static_cast<int32_t>(strlen(line));
  int32_t free = r.size - 1 - r.total;
  if (length <= free) {
    Append(r, line, length);
  } else {
    Append(r, line, free);
    r.overflow = true;
    // The total shown is the length the record would have had: with size 10, 6 bytes used and a
    // line of 5, three bytes fit, and 9 + 5 - 3 gives 11.
    FILE_ERROR(records_trace,
               "***** Total record size %d exceeded defined record size %d. Remaining file "
               "record discarded\n",
               r.total + length - free, r.size);
  }
  // Counts the whole line, including any part that did not fit.
  r.fieldCount += CountDelimiters(r, line);
}

// Steps 4 to 7 for the line in the work record: what comes next.
Step TakeLine(Reader& r, int32_t countAtEntry, bool endedWithLine, bool cut) {
  char* line = r.source->WorkFileRecord;
  if (r.source->RecordSetNewlineChecking == 0) StripLineEnd(line);
  if (*r.ignoreTrailing != 0) {
    // The rest of a line the buffer cut: never a record of its own.
    FILE_DETAIL(records_trace, "Dropping %d trailing bytes of a long line\n",
                static_cast<int>(strlen(line)));
    if (endedWithLine) *r.ignoreTrailing = 0;
    return Step::kRead;
  }
  // This first piece is still used; only what follows it is dropped. With a buffer of 10, a
  // 15-character line gives its first 9 characters.
  if (cut) *r.ignoreTrailing = 1;
  if (*line == '\0') return Step::kRead;
  // A prefix is enough: text after the delimiter string on the same line does not matter.
  if (r.dlmMode && strncmp(line, r.info->pDlmRecordString, strlen(r.info->pDlmRecordString)) == 0) {
    r.dlmDetected = true;
    // The XML parser still sees the delimiter line.
    if (r.source->XMLparseWorkArea == nullptr) return Step::kFinish;
  }
  // Rule type 1 marks a line that begins a set, so a match on a later line means that the set
  // before it is complete.
  if (r.rule != nullptr && r.rule->RuleType == 1 && QAVP_RecordSetRuleMatches(r.rule, line) != 0) {
    if (r.readCount > 1) {
      if (countAtEntry == 0 && !r.firstBeginFound) {
        // The first begin line of the file: what came before it is no record set.
        memset(r.data, 0, static_cast<size_t>(r.size));
        r.total = 0;
        r.fieldCount = 0;
        r.readCount = 1;
        r.overflow = false;
        r.firstBeginFound = true;
        if (!r.firstLineWasBegin && r.source->XMLparseWorkArea != nullptr)
          QAV0_FreeXMLattrs(r.source->XMLparseWorkArea);
      } else {
        // The line stays in WorkFileRecord for the next call, which takes it from there and uses
        // SavedRec only as a sign that it waits. The work record must not be overwritten in
        // between.
        r.rule->SavedRec = line;
        r.completedByRule = true;
        return Step::kFinish;
      }
    } else {
      r.firstBeginFound = true;
      r.firstLineWasBegin = true;
    }
  }
  if (r.source->XMLparseWorkArea != nullptr) {
    int length = static_cast<int>(strlen(line));
    int parsed = QAVP_ParseFileXMLdata(r.source, line, length, 0, 0);
    // After a 9 a new parser is in place that has not seen this line, so the line is offered
    // again. A line that fails twice is left out of the record.
    if (parsed != 1) parsed = QAVP_ParseFileXMLdata(r.source, line, length, 0, 0);
    if (parsed != 1) return Step::kRead;
    if (r.dlmDetected) return Step::kFinish;
    if (r.rule != nullptr && r.rule->RuleType == 1) {
      // The values are in the work area; the buffer holds the set's last line.
      memset(r.data, 0, static_cast<size_t>(r.size));
      r.total = 0;
      AppendLine(r, line);
      return Step::kRead;
    }
  }
  // Must come before AppendLine, as it looks at how the text collected so far ends.
  AddDelimiters(r, line);
  AppendLine(r, line);
  // Rule type 2 marks the last line of a set. The line is already in the buffer, so it belongs to
  // this set, unlike a begin line. A match on the first line does not end the set.
  if (r.rule != nullptr && r.rule->RuleType == 2 && r.readCount > 1 &&
      QAVP_RecordSetRuleMatches(r.rule, line) != 0) {
    r.completedByRule = true;
    return Step::kFinish;
  }
  if (r.rule != nullptr) r.rule->SavedRec = nullptr;
  // Only the delimiter line or the end of the file closes such a set; the counts below do not
  // apply.
  if (r.dlmMode) return Step::kRead;
  if (r.rule == nullptr && r.table->TableIncludeLastType == 0 && r.table->PlainAttrCount > 0 &&
      r.fieldCount >= r.table->PlainAttrCount)
    return Step::kFinish;
  // Without record set data one line is a record. With it, RecordSetCount is the full size of a
  // set, and an upper limit when a rule is present.
  if (r.info == nullptr || r.readCount >= r.info->RecordSetCount) return Step::kFinish;
  return Step::kRead;
}

// Tells whether waiting for the writer makes sense: with RecordSetCount 4, two lines read give
// true, while none read gives false, as no set has begun.
bool SetStillOpenAtEnd(const Reader& r) {
  if (r.completedByRule || r.dlmDetected || !r.lastReadAtEnd) return false;
  if (r.dlmMode && r.readCount > 0) return true;
  return r.info != nullptr && r.info->RecordSetCount > 1 && r.readCount > 0 &&
         r.readCount < r.info->RecordSetCount;
}

char* ReadRecord(Reader& r, int32_t recordSetMaxWait) {
  if (r.source == nullptr) {
    FILE_ERROR(records_trace,
               "*** Logic error. NULL SourceEntry pointer. Unable to read monitor file record\n");
    return nullptr;
  }
  if (r.table == nullptr || r.io == nullptr || r.source->WorkFileRecord == nullptr ||
      r.data == nullptr || r.size < 2) {
    FILE_ERROR(records_trace,
               "*** Logic error. NULL TableEntry or IOEntry pointer for SourceEntry @%p. Unable "
               "to read monitor file record\n",
               static_cast<void*>(r.source));
    return nullptr;
  }
  // The call that met the end of the file may still have returned a record, so the end is reported
  // here, on the call after it.
  if (r.rule != nullptr && r.rule->EndOfFile != 0) return nullptr;
  r.dlmMode =
      r.info != nullptr && r.info->pDlmRecordString != nullptr && *r.info->pDlmRecordString != '\0';
  memset(r.data, 0, static_cast<size_t>(r.size));
  int32_t countAtEntry = *r.recordCount;
  int32_t waits = 0;
  Step step = Step::kRead;
  if (r.rule != nullptr && r.rule->SavedRec != nullptr) {
    r.readCount = 1;
    step = Step::kTake;
  }
  bool endedWithLine = true;
  bool cut = false;
  for (;;) {
    if (step == Step::kRead) {
      if (!ReadLine(r, &endedWithLine, &cut)) {
        r.lastReadAtEnd = true;
        // recordSetMaxWait 2 allows 39 pauses, just under two seconds for the whole call, not per
        // line; 0 allows none. A shutdown request ends the wait early, and what was collected is
        // then returned.
        if (SetStillOpenAtEnd(r) && !Stopping(r) && ++waits < recordSetMaxWait * 20) {
          std::this_thread::sleep_for(kRecordSetPause);
          continue;
        }
        break;
      }
      r.lastReadAtEnd = false;
      ++*r.recordCount;
      ++r.readCount;
      if (r.overflow) {
        // Lines read after an overflow are discarded but still counted, so that a set closed by a
        // rule ends at RecordSetCount at the latest.
        if (r.rule != nullptr && r.info != nullptr && r.readCount >= r.info->RecordSetCount) break;
        FILE_DETAIL(records_trace, "***** File record discarded <%s>\n", r.source->WorkFileRecord);
        continue;
      }
    }
    // Both flags describe a line read in this call, so a line kept from the last call is taken as
    // complete.
    endedWithLine = step == Step::kTake ? true : endedWithLine;
    step = TakeLine(r, countAtEntry, endedWithLine, step == Step::kTake ? false : cut);
    if (step == Step::kFinish) break;
  }
  if (r.rule != nullptr && r.lastReadAtEnd) {
    r.rule->EndOfFile = 1;
    FILE_DETAIL(records_trace, "File EOF switch set\n");
  }
  // With 5 at entry and a set of four lines, the count goes from 9 back to 6. In mode 'T' it stays
  // at 9.
  if (r.io->FileMode != 'T' && r.readCount > 1 && *r.recordCount - countAtEntry > 1)
    *r.recordCount = countAtEntry + 1;  // a record set counts as one record
  // Lines alone are not enough: if all of them were empty or dropped, total is 0 and the caller
  // gets null.
  return r.readCount >= 1 && r.total > 0 ? r.data : nullptr;
}

// Accepts a null source and leaves the null pointers for ReadRecord to report. The two counters
// are not checked anywhere, so they must point to valid values.
Reader MakeReader(SourceEntry* source, char* data, int32_t* recordCount, int32_t* ignoreTrailing) {
  Reader r{};
  r.source = source;
  r.table = source != nullptr ? source->pOwnTable : nullptr;
  r.io = source != nullptr ? source->pIOEntry : nullptr;
  r.info = r.table != nullptr ? r.table->RecordSetInfo : nullptr;
  r.rule = source != nullptr ? source->RecordSetCompareRule : nullptr;
  r.data = data;
  r.size = r.io != nullptr ? r.io->DataBufferSize : 0;
  r.recordCount = recordCount;
  r.ignoreTrailing = ignoreTrailing;
  return r;
}

}  // namespace

// Lines end at the byte 0x0A and are not converted. The record is returned in the caller's data
// buffer, which must hold DataBufferSize bytes.
char* QAVP_ReadMonitorFileDataRecord(SourceEntry* source, char* data, int32_t* recordCount,
                                     int32_t* ignoreTrailingData, int32_t recordSetMaxWait) {
  Reader r = MakeReader(source, data, recordCount, ignoreTrailingData);
  return ReadRecord(r, recordSetMaxWait);
}

// Lines are split by the encoding's own line end and converted to UTF-8 before rules, delimiters
// or XML see them, so those all compare against UTF-8 text.
char* QAVP_ReadMonitorFileUnicodeRecord(SourceEntry* source, char* data, int32_t* recordCount,
                                        int32_t* ignoreTrailingData, int32_t recordSetMaxWait,
                                        const char* codepage, int encodingType) {
  Reader r = MakeReader(source, data, recordCount, ignoreTrailingData);
  r.unicode = true;
  r.codepage = codepage;
  r.encodingType = encodingType;
  return ReadRecord(r, recordSetMaxWait);
}
