// A situation's definition row (Y7SRV.TSITDESC) as newwatch builds it and the statements
// that newwatch and alterwatch write it with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qclsituation/definition_file.h"
#include "qclsituation/properties.h"

namespace qcl::situation {

// The columns and their values in the order of the row they came from.
using Row = std::vector<Assignment>;

// A row from a definition file's elements (fromFile; SITINFO is then the checked text
// sitinfo) or from the base situation's columns: LSTUSRPRF "&QIBUSER", QIBCLASSID "5140",
// an empty CMD or SENDMSGQ "*NONE", REEV_DAYS "0", REEV_TIME "001500"; the two fixed
// columns added at the end when missing. DISTRIBUTION is no column: its value, when it
// has one, goes to *distribution.
Row RowFromElements(const std::vector<Element>& elements, bool fromFile, const std::string& sitinfo,
                    std::optional<std::string>* distribution);

// The base situation's row from the hub's answer; none when the answer holds no row.
std::optional<Row> RowFromBaseAnswer(const char* response);

// The properties' columns put in, in their order (the first without a column of the row
// ends them), then SITNAME the new name and LSTUSRPRF "&QIBUSER".
void ApplyProperties(Row* row, const std::vector<Assignment>& columns, const std::string& name);

// The insert of the row, wrapped in CDATA; none for a value that no request can carry.
std::optional<std::string> SituationInsert(const Row& row);
// The update of the columns of the situation name, wrapped in CDATA; none as above.
std::optional<std::string> SituationUpdate(const std::vector<Assignment>& columns,
                                           const std::string& name);

}  // namespace qcl::situation
