// One bulk object file on its way back into the hub: its bytes read as UTF-8, deciphered
// when enciphered, checked, turned into the columns and values of the hub's rows, and the
// statements that ask for, delete and insert the object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qclbulk/bulk_format.h"
#include "qclcore/dom_node.h"

namespace qcl::bulk {

// A file is read only up to this size.
inline constexpr size_t kImportFileLimit = 16 * 1024 * 1024;
// The longest object names the hub's tables keep; a longer one is refused, never cut.
inline constexpr size_t kSituationNameLength = 31;
inline constexpr size_t kPolicyNameLength = 32;

// What the value of a column in a statement stands for: the user the core puts in for
// "&QIBUSER", or a text from the file.
inline constexpr const char* kImportingUser = "&QIBUSER";

// The object a file describes.
struct ImportObject {
  std::string name;
  // The situation's row, or the policy's description row, in file order.
  std::vector<std::string> columns, values;
  // A policy's activities: the column names sorted, one value per column in each record.
  std::vector<std::string> activityColumns;
  std::vector<std::vector<std::string>> activities;
  // The DISTRIBUTION value; empty when the file carries none.
  std::string distribution;
  bool carriesDistribution() const { return !distribution.empty(); }
};

// The file's text as UTF-8, read through the Unicode I/O library in buffers of 2048 units.
// 0; 9 when it cannot be opened or is no regular file (a link is not followed); 8 when it
// is empty; 6 when it is over kImportFileLimit.
int ReadImportFile(const std::string& path, std::string* text);

// The text of a file, deciphered when it begins with "{AES" (a situation's whole, a
// policy's line by line), checked when it was plain, built into *object. 0; 8 when the
// situation text or a deciphered policy text does not parse; 6 when it is invalid, cannot
// be deciphered, names no object, or names one longer than the table keeps. cipherFailure,
// when given, receives why a text could not be deciphered.
int ProcessImportText(ObjectKind kind, std::string text, ImportObject* object,
                      std::string* cipherFailure = nullptr);

// The object of a plain text: checked first when checked is set (a plain file), not when
// it was deciphered. The results of ProcessImportText.
int BuildImportObject(ObjectKind kind, const std::string& text, bool checked, ImportObject* object);

// The checks of a plain file. 0 or 6; the policy's 8 when the text does not parse.
int validateSitExport(QOP_DOMNode* root);
int validatePcyExport(const std::string& text);

// The lists of a situation's ROW, or of a policy document's rows.
void constructValues(QOP_DOMNode* row, ImportObject* object);
int constructPolicyValues(const std::string& text, ImportObject* object);

// The twelve columns of a distribution row, in order.
const std::vector<std::string>& constructObjAccl();

// The statements of one object. None for a name or value that no statement can carry.
struct ImportStatements {
  std::vector<std::string> exists;        // one per table asked
  std::vector<std::string> deletions;     // in order; policies: description, activities, rows
  std::string insert;                     // the row, or the policy's description
  std::vector<std::string> activities;    // a policy's activity inserts
  std::vector<std::string> distribution;  // one insert per distribution name
};
std::optional<ImportStatements> BuildStatements(ObjectKind kind, const ImportObject& object);

// The insert of one row: wrapped whole in CDATA, each value in double quotes (national
// columns with N before it), "&QIBUSER" left for the core to replace.
std::optional<std::string> RowInsert(const char* table, const std::vector<std::string>& columns,
                                     const std::vector<std::string>& values,
                                     const std::vector<std::string>& national,
                                     const char* separator);
// The distribution rows of the names of a "," separated list (blanks around a name and
// empty names dropped).
std::optional<std::vector<std::string>> DistributionInserts(ObjectKind kind,
                                                            const std::string& object,
                                                            const std::string& names);

}  // namespace qcl::bulk
