/*
 * Maps an answer to a product; whatever is not kOk falls to kQuarbase.
 */
#include "svccltdialogs/choose_database.h"

namespace svccltdialogs {

DatabaseProduct ChosenProduct(svcbase::DialogAnswer answer) {
  return answer == svcbase::DialogAnswer::kOk ? DatabaseProduct::kMsSql
                                              : DatabaseProduct::kQuarbase;
}

}  // namespace svccltdialogs
