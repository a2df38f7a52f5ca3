#include "gnxhost_runtime/return_code_list_element.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace gnxhost {

int32_t statusOfReturnCodeKeyword(const char* keyword) {
  if (keyword == nullptr) return 1;
  static const struct {
    const char* keyword;
    int32_t status;
  } kStatuses[] = {{"OK", 0},
                   {"SUCCESS", 0},
                   {"GENERAL_ERROR", 2},
                   {"WARNING", 3},
                   {"NOT_RUNNING", 4},
                   {"DEPENDENT_NOT_RUNNING", 5},
                   {"ALREADY_RUNNING", 6},
                   {"PREREQ_NOT_RUNNING", 7},
                   {"TIMED_OUT", 8},
                   {"DOESNT_EXIST", 9},
                   {"DEPENDENT_STILL_RUNNING", 11},
                   {"INSUFFICIENT_USER_AUTHORITY", 12}};
  for (const auto& entry : kStatuses)
    if (strcasecmp(entry.keyword, keyword) == 0) return entry.status;
  return 10;
}

ReturnCodeListElement::ReturnCodeListElement(const char* return_code, const char* message,
                                             const char* keyword)
    : return_code_(0),
      status_(statusOfReturnCodeKeyword(keyword)),
      message_(message ? message : "") {
  if (return_code != nullptr) {
    errno = 0;
    long value = std::strtol(return_code, nullptr, 10);
    if (errno == 0 && value >= INT32_MIN && value <= INT32_MAX)
      return_code_ = static_cast<int32_t>(value);
  }
}

}  // namespace gnxhost
