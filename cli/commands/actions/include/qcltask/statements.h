// The statements of the action-definition commands, each value written once, quoted as
// its place needs. None when a value cannot be written (a control character).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qcltask/options.h"

namespace qcl::task {

// SELECT NAME ... WHERE NAME = 'name' AND (AFFINITIES LIKE 'affinity').
std::optional<std::string> NameCheckStatement(const std::string& name, const std::string& affinity);
// SELECT KEY ... WHERE KEY = 'key'.
std::optional<std::string> KeyCheckStatement(const std::string& key);
// The insert of a definition, as one CDATA section: the values in double quotes, the
// command text as a national literal.
std::optional<std::string> InsertStatement(const std::string& name, const std::string& affinity,
                                           const std::string& description,
                                           const std::string& command, const std::string& key);
// SELECT NAME, AFFINITIES of the name's rows, narrowed by the detail text's affinity or
// else by any of the type's.
std::optional<std::string> LookupStatement(const Options& options,
                                           const std::vector<std::string>& typeAffinities,
                                           const std::string& detailAffinity);
// The update of the texts given, each already in its update form (UpdateForm); with a
// type the row of the affinity only.
std::optional<std::string> UpdateStatement(const Options& options, const std::string& affinity,
                                           const std::string* command,
                                           const std::string* description);
// The delete of the name's row; with a type the row of the affinity only.
std::optional<std::string> DeleteStatement(const Options& options, const std::string& affinity);

}  // namespace qcl::task
