// One return-code rule of a script: its application return code, the message and the
// status code its keyword maps it to.
#pragma once

#include <cstdint>
#include <string>

namespace gnxhost {

// Status codes of the keywords, compared without regard to case; any other keyword gives
// 10, and 1 stands for a rule without keyword.
int32_t statusOfReturnCodeKeyword(const char* keyword);

class ReturnCodeListElement {
 public:
  // return_code: decimal text (leading digits; anything else counts as 0).
  ReturnCodeListElement(const char* return_code, const char* message, const char* keyword);

  int32_t getApplicationReturnCode() const { return return_code_; }
  int32_t getMappedReturnCode() const { return status_; }
  const std::string& getMessage() const { return message_; }

 private:
  int32_t return_code_;
  int32_t status_;
  std::string message_;
};

}  // namespace gnxhost
