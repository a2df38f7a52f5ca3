// Console messages about metafiles. The console is UTF-8, so no code page is switched
// around a message.
#include "xdpudp/validation.h"

#include <cstdio>
#include <mutex>

#include "model_support.h"
#include "xdpudp/messages.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB validation_trace = {"validation", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kValidationSize = 2049;
constexpr size_t kGenerationSize = 256;

struct Hook {
  std::mutex lock;
  xdpudp::ValidationHook hook = nullptr;
  void* context = nullptr;
};

Hook& TheHook() {
  static Hook* hook = new Hook;  // kept to process end: messages may come from any thread
  return *hook;
}

void Print(int kind, size_t size, int messageNumber, const char* argument) {
  char text[kValidationSize];
  QAV0_NLS2_Message(kind, text, size, messageNumber, argument, nullptr, nullptr, nullptr, nullptr);
  if (text[0] == '\0') return;
  MODEL_DETAIL(validation_trace, "%s\n", text);
  printf("%s\n", text);
  fflush(stdout);
}

}  // namespace

void QAVP_DisplayValidationMessage(int messageNumber, const char* argument) {
  {
    Hook& hook = TheHook();
    std::lock_guard<std::mutex> hold(hook.lock);
    if (hook.hook != nullptr) hook.hook(hook.context, messageNumber, argument);
  }
  Print(QAV_MSG_VALIDATION, kValidationSize, messageNumber, argument);
}

void QAVP_DisplayGenerationMessage(int messageNumber, const char* argument) {
  Print(QAV_MSG_GENERATION, kGenerationSize, messageNumber, argument);
}

namespace xdpudp {

void SetValidationHook(ValidationHook hook, void* context) {
  Hook& state = TheHook();
  std::lock_guard<std::mutex> hold(state.lock);
  state.hook = hook;
  state.context = context;
}

}  // namespace xdpudp
