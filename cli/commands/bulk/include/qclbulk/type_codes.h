// The product types a bulk command is given with -t, as the type directories name them.
#pragma once

#include <string>
#include <vector>

#include "qclcore/connection.h"

namespace qcl::bulk {

// The accepted codes, sorted without duplicates: "Others" (any case) as "Others", a
// two-character code in upper case when the built-in table or the hub's affinity service
// knows its product "Q<code>". Every other code gets "<code>::Product type more than 2
// characters" or "<code>::Not a valid Product Code" in errors. A hub whose affinity
// service fails tells nothing of a code: then *hubFailure receives its reason (told to the
// user) and the codes are not checked further.
std::vector<std::string> ValidTypeCodes(const QCL_Connection* connection,
                                        const std::vector<std::string>& codes,
                                        std::vector<std::string>* errors, std::string* hubFailure);

// Sorted ascending byte by byte, without duplicates.
void SortUnique(std::vector<std::string>* list);

}  // namespace qcl::bulk
