// The situation definition file: one situation's definition row and its distribution as
// one line of XML, written by showwatch and read by newwatch and alterwatch.
#pragma once

#include <functional>
#include <map>
#include <string>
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
struct DefinitionCheck {
  bool accepted = false;
  std::string trace;  // why the file was refused
  Columns columns;    // the ROW's elements with values, by name
  bool sitinfoGiven = false;
  std::string sitinfo;  // newwatch: SITINFO as it is to be stored
};
// eventIds reads the hub's event destinations once, when SITINFO names one (0, or a
// failure).
DefinitionCheck CheckDefinition(const std::string& text, Reader reader,
                                const std::function<int(std::vector<std::string>*)>& eventIds);

}  // namespace qcl::situation
