// Entry and exit lines of one operation in the service manager's log; the exit line is
// written when the object goes out of scope, so early returns are logged too.
#pragma once

#include <string>

namespace svcbase {

class MethodTrace {
 public:
  explicit MethodTrace(std::string methodName);
  MethodTrace(std::string methodName, const std::string& text);
  ~MethodTrace();
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;

  bool Log(const std::string& text) const;
  void SetExitText(std::string text);

 private:
  std::string name_;
  std::string exitText_;
};

}  // namespace svcbase
