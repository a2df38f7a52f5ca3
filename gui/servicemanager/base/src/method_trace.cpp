#include "svcbase/method_trace.h"

#include "svcbase/log.h"

namespace svcbase {

MethodTrace::MethodTrace(std::string methodName) : name_(std::move(methodName)) {
  LogWrite(name_ + " method entry\n");
}

MethodTrace::MethodTrace(std::string methodName, const std::string& text)
    : name_(std::move(methodName)) {
  LogWrite(name_ + " method entry: " + text + "\n");
}

MethodTrace::~MethodTrace() {
  if (exitText_.empty())
    LogWrite(name_ + " method exit\n");
  else
    LogWrite(name_ + " method exit: " + exitText_ + "\n");
}

bool MethodTrace::Log(const std::string& text) const { return LogWrite(name_ + " " + text + "\n"); }

void MethodTrace::SetExitText(std::string text) { exitText_ = std::move(text); }

}  // namespace svcbase
