/*
 * Lets OK through only while the value is a single line.
 */
#include "svcsrvdialogs/variable_edit_model.h"

#include "svcsrvdialogs/field_checks.h"

namespace svcsrvdialogs {

bool CVariableEditModel::Ok() const { return IsSingleLine(value); }

}  // namespace svcsrvdialogs
