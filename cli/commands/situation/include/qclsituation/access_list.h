// A situation's access-list rows (Y7SRV.TOBJACCL), one per distribution target, as
// newwatch and alterwatch write them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qclcore/connection.h"
#include "qclsituation/answers.h"

namespace qcl::situation {

// The row's 12 columns in the order the statements name them.
extern const std::vector<std::string> kAccessColumns;

// 12 texts, one per column, that every new row copies; NODEL is replaced by the target.
using AccessTemplate = std::vector<std::string>;
// The row newwatch writes, and the one alterwatch writes for a situation without rows.
AccessTemplate DefaultTemplate(const std::string& situation);
// alterwatch: the first row of the answer's table whose OBJCLASS is "5140" and that has
// 12 columns, with QIBCLASSID "5535" and LSTUSRPRF "&QIBUSER"; none when no row is such.
std::optional<AccessTemplate> TemplateFromRows(const std::vector<TaggedRow>& rows);

// The targets of a distribution text: its pieces between ",", trimmed, empty ones dropped.
std::vector<std::string> Targets(const std::string& distribution);

// The insert of one row: the template's texts with NODEL the target and HUB "Y", each a
// double-quoted text with its markup characters as references ("&QIBUSER" stays as it is,
// for the user id). None for a value that no request can carry.
std::optional<std::string> AccessInsert(const AccessTemplate& row, const std::string& target);

// Sends the insert for each target in order, one request each, and stops at the first
// that fails; kUnwritable for an insert that AccessInsert refuses or that is longer than
// the longest statement (QCL_REQUEST_LIMIT).
enum class AccessOutcome { kDone, kSendFailed, kRefused, kUnwritable };
AccessOutcome InsertAccessRows(const QCL_Connection* connection, const AccessTemplate& row,
                               const std::vector<std::string>& targets);

}  // namespace qcl::situation
