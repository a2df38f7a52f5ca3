#include "fake_engine_control.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine.h"

using fake_engine::Engine;

namespace {

int CopyOut(const std::optional<std::string>& text, char* buffer, int size) {
  if (!text) return -1;
  if (buffer != nullptr && size > 0) {
    size_t copied = std::min(text->size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text->data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text->size());
}

}  // namespace

extern "C" {

void FakeEngine_Reset(void) { Engine::Instance().Reset(); }
int FakeEngine_StartCount(void) { return Engine::Instance().StartCount(); }
int FakeEngine_StopCount(void) { return Engine::Instance().StopCount(); }
int FakeEngine_LoadCount(void) { return Engine::Instance().LoadCount(); }

int FakeEngine_CallCount(const char* entry) {
  int which = fake_engine::EntryByName(entry);
  return which < 0 ? -1 : Engine::Instance().CallCount(which);
}

int FakeEngine_Mdl(int index, char* buffer, int size) {
  return CopyOut(Engine::Instance().Mdl(index), buffer, size);
}

int FakeEngine_LastLibrary(char* buffer, int size) {
  return CopyOut(Engine::Instance().LastLibrary(), buffer, size);
}

int FakeEngine_FailNext(const char* entry, int result) {
  int which = fake_engine::EntryByName(entry);
  if (which < 0) return -1;
  Engine::Instance().FailNext(which, result);
  return 0;
}

int FakeEngine_SendRow(const char* application, const char* table, const char* source,
                       const char* description, const QAVP_AttributePair* pairs, int count) {
  return Engine::Instance().SendRow(application, table, source, description, pairs, count);
}

int FakeEngine_SendRows(const char* application, const char* table, const FakeEngine_Row* rows,
                        int count) {
  return Engine::Instance().SendRows(application, table, rows, count);
}

int FakeEngine_SendStatus(const char* application, const char* table, const char* source,
                          int status) {
  return Engine::Instance().SendStatus(application, table, source, status);
}

}  // extern "C"
