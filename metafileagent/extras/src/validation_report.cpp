/*
 * Turns a compiled application model into a plain-text report and writes it to a file.
 * QAVP_ReportDataModel drives the work: it derives the file's name and place, opens the file, then
 * writes the one string that ReportText builds. ReportText walks the tables, their sources and the
 * sources' attributes through their pNext links, and the small text functions each return one
 * fragment for it to join. Attribute lines are laid out by column in a bounded line, with a width
 * measured over the source's names first. The model is only read, and nothing is kept between
 * reports.
 */
#include "validation_report.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "extras_trace.h"
#include "qfn/ras1.h"
#include "xdpudp/derived.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB report_trace = {"validation_report", __FILE__, "QAVENGINE", 0, 0};

// An attribute line holds at most this many characters.
constexpr size_t kLineLimit = 4095;
// Delimiter, derivation and filter texts go only onto a line shorter than this,
// the flag texts only onto one shorter than kFlagsBefore.
constexpr size_t kDetailsBefore = 3996;
constexpr size_t kFlagsBefore = 4046;
// The longest attribute name assumed before the first source of a report.
constexpr int kFirstLongest = 40;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length. A failed or empty measurement gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up args, so the writing call needs a copy taken beforehand.
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size passed includes the terminating NUL, which lands on the string's own terminator;
  // without the extra one the last character would be lost.
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, copy);
  va_end(copy);
  return text;
}

// Stands in for null model strings, since the callers pass the result to %s and strstr or look at
// its first character.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

const char* TypeName(char letter) {
  switch (letter) {
    case 'A':
      return "Average Type";
    case 'S':
      return "Switch Type";
    case 'G':
      return "Gauge Type";
    case 'C':
      return "Counter Type";
    case 'D':
      return "Display Type";
    case 'O':
      return "Object Type";
    case 'T':
      return "Time Type";
    case 'K':
      return "Skip Type";
    case 'R':
      return "Record Type";
    case 'N':
      return "Numeric Type";
    case 'Z':
      return "Last Type";
    case '?':
      return "RateChange Type";
    case '#':
      return "RateDelta Type";
    case '%':
      return "RatePercent Type";
    case 'U':
      return "Unicode Type";
    default:
      return "Invalid Type";
  }
}

// Writes text into line from column on, over what is there, growing the line as needed
// but never past kLineLimit.
void Place(std::string* line, size_t column, const std::string& text) {
  // Text that would start beyond the limit is dropped whole, and text that crosses it is cut. The
  // check also keeps the subtraction below from wrapping round.
  if (column >= kLineLimit) return;
  size_t room = std::min(text.size(), kLineLimit - column);
  if (line->size() < column + room) line->resize(column + room, ' ');
  line->replace(column, room, text, 0, room);
}

// Adds at the current end of the line, where Place writes at a fixed column; what does not fit
// under the limit is cut off.
void Append(std::string* line, const std::string& text) {
  if (line->size() >= kLineLimit) return;
  line->append(text, 0, kLineLimit - line->size());
}

// Pads sizes of one to four digits to ten characters in all, so that the texts after them line up:
// "Size 5" gets four blanks, "Size 1000" one. From 10,000 on the text grows wider.
std::string SizeText(int64_t size) {
  if (size < 10) return Format("Size %lld    ", static_cast<long long>(size));
  if (size < 100) return Format("Size %lld   ", static_cast<long long>(size));
  if (size < 1000) return Format("Size %lld  ", static_cast<long long>(size));
  return Format("Size %lld ", static_cast<long long>(size));
}

// Wording for an attribute's own delimiter, empty when it has no end delimiter.
// SourceDelimiterText does the same for a source.
std::string DelimiterText(const AttributeEntry& attribute) {
  if (attribute.AttrDelimiterBeginSize > 0 && attribute.AttrDelimiterEndSize > 0)
    return Format(" Delimiter begin %s end %s", Text(attribute.AttrDelimiterBegin),
                  Text(attribute.AttrDelimiterEnd));
  if (attribute.AttrDelimiterEndSize <= 0) return "";
  const char* delimiter = Text(attribute.AttrDelimiterEnd);
  // A blank would be invisible in the report, so it is described in words; the size tells a single
  // blank from a longer string that starts with one.
  if (delimiter[0] != ' ') return Format(" Delimiter %s", delimiter);
  return attribute.AttrDelimiterEndSize < 2 ? " Delimiter is Space Character"
                                            : " Delimiter string begins with Space Character";
}

// Only a derivation of two attributes names its operands.
std::string DerivationText(const AttributeEntry& attribute) {
  // These checks must come before the casts below: an operand may be a derive function, a string
  // or a number, and only when neither is one of these are both read as attributes.
  if (attribute.AttrOper1 == nullptr || attribute.AttrOper2 == nullptr) return "";
  if (QAVP_IsDeriveFunction(attribute.AttrOper1) != 0) return "";
  if (attribute.Oper1String != 0 || attribute.Oper2String != 0 || attribute.Oper1Number != 0 ||
      attribute.Oper2Number != 0)
    return "";
  const auto* first = static_cast<const AttributeEntry*>(attribute.AttrOper1);
  const auto* second = static_cast<const AttributeEntry*>(attribute.AttrOper2);
  if (first->AttrName[0] == '\0' || second->AttrName[0] == '\0') return "";
  return Format(" (Derived from %s and %s) ", first->AttrName, second->AttrName);
}

std::string FilterText(const AttrFilterInfo& info) {
  std::string text;
  // The list is only read; no one changes a model under validation.
  auto* list = const_cast<QAVP_List*>(&info.FilterList);
  // The cursor carries the position in the list from call to call; null starts it at the head.
  QAVP_ListElement* cursor = nullptr;
  QAVP_ListElement* element = QAVP_GetNextListElement(list, &cursor);
  // Stops early once the text alone would fill a line, as Append would cut the rest anyway.
  while (element != nullptr && text.size() < kLineLimit) {
    const auto* filter = reinterpret_cast<const AttrFilter*>(element);
    // Fetched ahead, because the joining word is written only when another filter follows. A
    // string filter 'ERR' at offset 0 and the value 5 at offset 10, joined by '&', read " FILTER
    // 'ERR' at Offset 0 AND FILTER 5 at Offset 10 ".
    QAVP_ListElement* next = QAVP_GetNextListElement(list, &cursor);
    text += " FILTER ";
    std::string value;
    if (filter->AttrFilterString != nullptr)
      value = Format("'%s'", filter->AttrFilterString);
    else if (filter->FilterValue != 0)
      value = Format("%lld", static_cast<long long>(filter->FilterValue));
    // The offset and the joining word appear only with a value to show.
    if (!value.empty()) {
      text += Format("%s at Offset %d", value.c_str(), filter->FilterOffset);
      if (next == nullptr)
        text += " ";
      else if (info.FilterOperation == '|')
        text += " OR";
      else if (info.FilterOperation == '&')
        text += " AND";
    }
    element = next;
  }
  return text;
}

// Collects the marks that end an attribute line, each with blanks around it so that they can
// follow one another directly. The object identifier is shown only for an SNMP application.
std::string FlagText(const ApplicationEntry& application, const AttributeEntry& attribute) {
  std::string text;
  if (attribute.AttrAccessible == 0) text += " (Hidden) ";
  if (attribute.KeyAttr != 0 && attribute.AtomicAttr != 0)
    text += " KEY  ATOMIC ";
  else if (attribute.KeyAttr != 0)
    text += " KEY ";
  else if (attribute.AtomicAttr != 0)
    text += " ATOMIC ";
  if (application.SNMPappl != 0 && attribute.AttrOIDstring != nullptr)
    text += Format(" OID=%s ", attribute.AttrOIDstring);
  if (attribute.AttrDefault != nullptr) text += Format(" Default=%s ", attribute.AttrDefault);
  return text;
}

std::string GroupText(const TableEntry& table) {
  std::string text;
  // An internal output is tested first, so a table that has both marks is shown as INTERNAL
  // OUTPUT.
  if (table.pIRB != nullptr)
    text = Format("  Attribute Group: %s   (INTERNAL OUTPUT)\n", table.TableName);
  else if (table.InternalInput != 0)
    text = Format("  Attribute Group: %s   (INTERNAL INPUT)\n", table.TableName);
  else
    text = Format("  Attribute Group: %s\n", table.TableName);
  switch (table.DataType) {
    case 'E':
      // Event data shows its TTL only when it is above zero; key, poll and sample data show it
      // whatever its value.
      text += table.TTL > 0 ? Format("           Type: Event data   TTL: %d seconds   ", table.TTL)
                            : std::string("           Type: Event data   ");
      break;
    case 'K':
      text += Format("           Type: Key data   TTL: %d seconds   ", table.TTL);
      break;
    case 'P':
      text += Format("           Type: Poll data   TTL: %d seconds   ", table.TTL);
      break;
    case 'S':
      text += Format("           Type: Sample data   TTL: %d seconds   ", table.TTL);
      break;
    default:
      text += "           Type: Unknown   ";
      break;
  }
  if (table.SMB != nullptr)
    text += Format("(Summary Table)   Total Number of SOURCEs: %d\n\n", table.SourceCount);
  else
    text += Format("Total Number of SOURCEs: %d\n\n", table.SourceCount);
  return text;
}

// The first mark that is set wins, so the order of the tests decides when several are. A source
// without an IOEntry, or with none of the marks, is shown in tail mode. The text ends the line
// that SourceText began.
std::string FileModeText(const SourceEntry& source) {
  const IOEntry* io = source.pIOEntry;
  if (io != nullptr) {
    if (io->TailByRecord == 1) return " (TailByRecord mode)\n";
    if (io->TailByCount == 1) return " (TailByCount mode)\n";
    if (io->TailRestartFromTop == 1) return " (TailRestartFromTop mode)\n";
    if (io->TailRestart == 1) return " (TailRestart mode)\n";
    if (io->FileMode == 'C') return " (Copy mode)\n";
  }
  return " (Tail mode)\n";
}

std::string OdbcText(const SourceEntry& source) {
  const ODBCmonitorEntry* monitor = source.ODBCmonitorEntry;
  // Zero stands for no limit to show, which covers a source without a monitor entry as well; only
  // a positive value gets a MaxRows line.
  int maxRows = monitor != nullptr ? monitor->maxRows : 0;
  const char* dataSource = Text(source.pSourceString);
  std::string text;
  if (source.Userid != nullptr && maxRows > 0)
    text =
        Format("    SOURCE is ODBC\n      Data source: %s\n      Userid: %s\n      MaxRows: %d\n",
               dataSource, source.Userid, maxRows);
  else if (source.Userid != nullptr)
    text = Format("    SOURCE is ODBC\n      Data source: %s\n      Userid: %s\n", dataSource,
                  source.Userid);
  else if (maxRows > 0)
    text = Format("    SOURCE is ODBC\n      Data source: %s\n      MaxRows: %d\n", dataSource,
                  maxRows);
  else
    text = Format("    SOURCE is ODBC\n      Data source: %s\n", dataSource);
  // The blank line after the block comes with the statement, so a source without one has none
  // here.
  if (monitor != nullptr && monitor->pSQLstatement != nullptr)
    text += Format(monitor->StoredProcedure != 0 ? "      Stored procedure: %s\n\n"
                                                 : "      SQL statement: %s\n\n",
                   monitor->pSQLstatement);
  return text;
}

std::string SourceText(const ApplicationEntry& application, const TableEntry& table,
                       const SourceEntry& source) {
  const char* text = Text(source.pSourceString);
  switch (source.SourceType) {
    case 'B':
      // The key is tested before the table, so a metafile whose key holds \QAVPOST is reported as
      // the POST provider even when its table takes internal input.
      if (strstr(Text(application.pMetaFileKey), "\\QAVPOST") != nullptr)
        return "    SOURCE is POST DP qavpsend program\n";
      if (table.InternalInput != 0) return "    SOURCE is INTERNAL OUTPUT\n";
      return "    SOURCE is API PROGRAM\n";
    case 'S':
      return Format("    SOURCE is SOCKET %s\n", text);
    case 'F':
      // The one text here without a line end of its own; FileModeText supplies the mode and the
      // line feed.
      return Format("    SOURCE is FILE %s ", text) + FileModeText(source);
    case 'J':
      return Format("    SOURCE is JDBC %s\n", text);
    case 'N':
      return source.pSourceString != nullptr ? Format("    SOURCE is SNMP %s\n", text)
                                             : std::string("    SOURCE is SNMP\n");
    case 'O':
      return OdbcText(source);
    case 'P':
      return Format("    SOURCE is Script %s\n", text);
    case 'T':
      return "    SOURCE is TRAP table\n";
    default:
      return "    SOURCE is Unrecognized\n";
  }
}

std::string SourceDelimiterText(const SourceEntry& source) {
  int beginSize = source.AttrDelimiterBeginSize;
  int size = source.AttrDelimiterEndSize;
  const char* begin = Text(source.pAttrDelimiterBegin);
  const char* delimiter = Text(source.pAttrDelimiterEnd);
  if (beginSize == 0 && size == 0) return "           NONE attribute delimiter specified\n";
  // With both delimiters present only the first character of each is shown, whatever their sizes.
  if (beginSize > 0 && size > 0)
    return Format("           Attribute Begin delimiter is %c End delimiter is %c\n", begin[0],
                  delimiter[0]);
  // Blank and tab are tested before the size, because printed as they are they could not be seen.
  // A longer string that starts with a tab is therefore reported as a tab too.
  if (delimiter[0] == ' ')
    return size <= 1 ? "           Attribute delimiter is Space Character\n"
                     : "           Attribute delimiter string begins with Space Character\n";
  if (delimiter[0] == '\t') return "           Attribute delimiter is TAB character\n";
  if (size > 1) return Format("           Attribute delimiter is %s\n", delimiter);
  return Format("           Attribute delimiter is %c character\n", delimiter[0]);
}

}  // namespace

namespace qavengine {

std::string ReportFileName(const std::string& metafileName) {
  // "a.mdl" becomes "a.rpt", while "a.rpt" becomes "a.out", so that the report does not overwrite
  // the metafile it describes. ".mdl" becomes ".mdl.rpt".
  size_t dot = metafileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return metafileName + ".rpt";
  std::string extension = metafileName.substr(dot + 1);
  // The stem keeps its dot, so only the new extension is added.
  std::string stem = metafileName.substr(0, dot + 1);
  return stem + (extension == "rpt" || extension == "RPT" ? "out" : "rpt");
}

std::string ReportPlace(const std::string& reportName, const char* metafileDirectory) {
  // A name that begins with "." is joined to the directory without asking whether it is fully
  // qualified. With the directory "/m", "./x.rpt" loses its dot and slash and becomes "/m/x.rpt".
  if (reportName[0] != '.' && QAV0_IsThisFullyQualifiedName(reportName.c_str())) return reportName;
  std::string directory =
      metafileDirectory != nullptr && metafileDirectory[0] != '\0' ? metafileDirectory : ".";
  // A leading "." stands for the directory itself: "./x.rpt" and ".x.rpt" alike.
  std::string rest = reportName[0] == '.' ? reportName.substr(1) : reportName;
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  // back() is valid because an empty directory was replaced by "." above. The separator is added
  // only when missing.
  if (directory.back() != '/' && directory.back() != '\\') directory += '/';
  return directory + rest;
}

std::string AttributeLine(const ApplicationEntry& application, const AttributeEntry& attribute,
                          int longest) {
  // Starts as a full line of blanks, so that the gaps between the columns need no filling; the
  // resize below cuts off what is left over.
  std::string line(kLineLimit, ' ');
  Place(&line, 21, attribute.AttrName);
  // longest must be no less than this name's length, or the type text would overwrite the end of
  // the name. With longest 10 the name starts at column 21, the type at 37 and the size at 54.
  Place(&line, 21 + longest, Format("      %s     ", TypeName(attribute.AttrType)));
  size_t sizeColumn = 44 + static_cast<size_t>(longest);
  std::string size = SizeText(attribute.AttrSpecSize);
  // Placed after the type on purpose: the blanks behind a long type name reach past this column.
  // "RatePercent Type" ends just before it and its padding is overwritten.
  Place(&line, sizeColumn, size);
  // Cuts the line right after the size, where Append goes on; otherwise the line would count as
  // full and take no further text.
  line.resize(std::min(kLineLimit, sizeColumn + size.size()));
  if (line.size() < kDetailsBefore) {
    Append(&line, DelimiterText(attribute));
    Append(&line, DerivationText(attribute));
    if (attribute.AttrFilterInfo != nullptr) Append(&line, FilterText(*attribute.AttrFilterInfo));
  }
  // Measured again after the details, so long delimiter, derivation or filter texts can leave no
  // room for the flags.
  if (line.size() < kFlagsBefore) Append(&line, FlagText(application, attribute));
  return line;
}

std::string ReportText(const ApplicationEntry& application) {
  std::string text = Format("\n\nApplication Name: %s; Definition Metafile Name: %s\n\n",
                            application.ApplName, Text(application.pMetaFileKey));
  // Lives across sources and tables, so a source that does not reset it below inherits the width
  // of the one before.
  int longest = kFirstLongest;
  int groups = 0;
  for (const TableEntry* table = application.pTE; table != nullptr; table = table->pNext) {
    ++groups;
    text += GroupText(*table);
    std::string lastSocket;  // the source text of the last socket source reported
    bool socketSeen = false;
    for (const SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      if (source->SourceType == 'S') {
        const char* socketText = Text(source->pSourceString);
        QAVENGINE_DETAIL(report_trace, "Comparing socket <%s> with <%s>\n", socketText,
                         lastSocket.c_str());
        // A socket repeated in any letter case is skipped together with its attributes. Only the
        // last one reported in this table is compared, so A, a, B, A gives A, B, A. socketSeen
        // lets a first socket with an empty text through, which would otherwise equal the empty
        // start value.
        if (socketSeen && strcasecmp(socketText, lastSocket.c_str()) == 0) continue;
        lastSocket = socketText;
        socketSeen = true;
      }
      text += SourceText(application, *table, *source);
      text += Format("           Total Attributes: %d\n", table->AttrCount);
      text += SourceDelimiterText(*source);
      // The width starts afresh only when the first attribute has a name. Otherwise the earlier
      // width stays as a minimum: after a source of width 30, names of up to 12 characters are
      // still laid out for 30.
      if (source->pATR != nullptr && source->pATR->AttrName[0] != '\0') longest = 0;
      for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
        longest = std::max(longest, static_cast<int>(strlen(a->AttrName)));
      QAVENGINE_DETAIL(report_trace, "Longest attribute name %d\n", longest);
      // A second walk over the same attributes, since the columns depend on the longest name among
      // them.
      for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
        text += AttributeLine(application, *a, longest) + "\n";
      if (source->pATR != nullptr) text += "\n";
      text += "\n";
    }
  }
  if (groups > 0) text += Format(" Total Attribute Groups: %d\n", groups);
  text += "\n\n";
  return text;
}

}  // namespace qavengine

// A null application is ignored. The application must stay unchanged during the call, as its lists
// are walked here without a lock.
void QAVP_ReportDataModel(ApplicationEntry* application) {
  if (application == nullptr) return;
  std::string name = qavengine::ReportFileName(Text(application->pMetaFileName));
  std::string place = qavengine::ReportPlace(name, QAV0_GetEnv("QAVP_META_PATH", nullptr));
  QAVENGINE_DETAIL(report_trace, "Report file <%s> for metafile <%s>\n", place.c_str(),
                   Text(application->pMetaFileName));
  // Mode "w" empties an earlier report of the same name.
  FILE* file = fopen(place.c_str(), "w");
  if (file == nullptr) {
    QAVENGINE_ERROR(report_trace, "*****Unable to open report file %s, errno %d\n", place.c_str(),
                    errno);
    return;
  }
  std::string text = qavengine::ReportText(*application);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  // Shown only after the file was opened and closed, and with the name alone: the directory
  // ReportPlace may have added is not part of it.
  QAVP_DisplayValidationMessage(90, name.c_str());
}
