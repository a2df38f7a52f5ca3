// Fuzz entry of the fake engine's control requests: every line of the input is answered
// as its control socket answers it, against a started provider whose callbacks check what
// reaches them. Each reply is "ok <number>" or "error <reason>" on one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control_socket.h"
#include "engine.h"
#include "engine_core.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

int Data(const char* application, const char* table, const char* source, const char* description,
         const QAVP_AttributePair* pairs, int count) {
  Check(application && table && source && description);
  Check(count >= 0 && count <= fake_engine::kMaxPairs);
  for (int i = 0; i < count; ++i) Check(pairs[i].name != nullptr);
  return 0;
}

int Status(const char* application, const char* table, const char* source, int) {
  Check(application && table && source);
  return 0;
}

bool Started() {
  QAVP_Handle handle = nullptr;
  return FakeEngineCore_StartCommonProvider("fuzz", &handle, QAVP_PROVIDER_FILE) == 0 &&
         FakeEngineCore_RegisterDataCallback("fuzz", handle, Data) == 0 &&
         FakeEngineCore_RegisterStatusCallback("fuzz", handle, Status) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Started();
  Check(started);
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    std::string line = input.substr(start, end == std::string::npos ? end : end - start);
    std::string reply = fake_engine::ControlSocket::Answer(line, fake_engine::Engine::Instance());
    Check(reply.rfind("ok ", 0) == 0 || reply.rfind("error ", 0) == 0);
    Check(reply.find('\n') == std::string::npos);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
