// The situation definition file: one situation's definition row and its distribution as
// one line of XML, written by showwatch and read by newwatch and alterwatch.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qcl::situation {

// The file's elements in the order they are written; all but DISTRIBUTION are columns of
// the definition table.
extern const std::vector<std::string> kDefinitionElements;
inline constexpr const char* kDistribution = "DISTRIBUTION";

// A situation's column values by name; an absent column has no entry.
using Columns = std::map<std::string, std::string>;

// The file's text: <TABLE><ROW>, the 28 elements, </ROW></TABLE>, nothing between them.
// TEXT, PDT, ADVISE, CMD and SITINFO go as CDATA, every other value with its markup
// characters as references; REEV_DAYS and REEV_TIME are both empty unless both are set.
std::string DefinitionText(const Columns& columns, const std::string& distribution);

// Writes the file whole with mode 0600, or leaves nothing at path. 0; 2 when the file
// cannot be created there; 3 when writing it fails.
int WriteDefinitionFile(const std::string& path, const std::string& text);

// The two readers' checks of a file's text.
enum class Reader { kNewwatch, kAlterwatch };
// An element's name and value, in the order of the file.
using Element = std::pair<std::string, std::string>;
struct DefinitionCheck {
  bool accepted = false;
  // What kind of refusal it was: the readers show a message of their own for each.
  enum class Fault {
    kNone,
    kUnreadable,  // the file cannot be opened or read (CheckDefinitionFile)
    kTooLong,     // longer than kDefinitionFileLimit (CheckDefinitionFile)
    kEmpty,
    kEncrypted,
    kUnparsable,
    kInvalid
  } fault = Fault::kNone;
  std::string trace;              // why the file was refused
  std::vector<Element> elements;  // every child of ROW, empty values too
  Columns columns;                // the ROW's elements with values, by name
  bool sitinfoGiven = false;
  std::string sitinfo;  // newwatch: SITINFO as it is to be stored
};
// eventIds reads the hub's event destinations once, when SITINFO names one (0, or a
// failure).
DefinitionCheck CheckDefinition(const std::string& text, Reader reader,
                                const std::function<int(std::vector<std::string>*)>& eventIds);

// Reads the whole file at path, a regular file only (a final symbolic link refused with
// refuseLink), into text, its permission bits into mode. 0; 1 when it cannot be opened or
// read; 2 when it is longer than any definition file can be (kDefinitionFileLimit).
inline constexpr size_t kDefinitionFileLimit = 4 << 20;
int ReadDefinitionFile(const std::string& path, bool refuseLink, std::string* text, mode_t* mode);

// The text of an accepted file with the values of updates put in: every element in its
// order, the first unused update of its name giving its value; the elements the writer
// puts in CDATA there too, every other value with its markup characters as references.
// The file read as ReadDefinitionFile reads it, then checked; *mode its permission bits.
DefinitionCheck CheckDefinitionFile(const std::string& path, Reader reader, bool refuseLink,
                                    const std::function<int(std::vector<std::string>*)>& eventIds,
                                    mode_t* mode);
// What a command reports for each fault but kNone, in the order of Fault: its error code
// and its result.
struct FaultReport {
  int code, result;
};
using FaultReports = std::array<FaultReport, 6>;
inline FaultReport ReportOf(DefinitionCheck::Fault fault, const FaultReports& reports) {
  return reports.at(static_cast<size_t>(fault) - 1);
}

std::string RewrittenDefinition(const DefinitionCheck& check, const std::vector<Element>& updates);

}  // namespace qcl::situation
