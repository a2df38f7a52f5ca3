// The fake engine's process-wide state: the started providers with their callbacks, the
// texts loaded, the call counts and the failures a test asked for. One instance per
// process, shared by every engine library that forwards to the core.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_engine_control.h"
#include "gnxhost_logmonitor/log_monitor_engine.h"

namespace fake_engine {

class EngineThread;
class ControlSocket;

enum Entry {
  kLoadMetafile,
  kStartCommonProvider,
  kStopCommonProvider,
  kRegisterStatusCallback,
  kRegisterDataCallback,
  kEntryCount
};
// The entry of a QAVP_* name, or -1.
int EntryByName(const char* name);

// Results of the engine's entries.
enum : int {
  kOk = 0,
  kInvalidType = 1,
  kNoHandleStorage = 3,
  kNoHandle = 5,
  kHandleWithoutProvider = 6,
  kInvalidText = 7,
  kMissingText = 8,
  kNoCallback = 8,
  kDuplicateStart = 14,
};
// Engine provider types run from 0 (APIS) to 8 (SOCK).
inline constexpr int kProviderTypes = 9;
// The engine hands over at most this many pairs per row.
inline constexpr int kMaxPairs = 127;

class Engine {
 public:
  static Engine& Instance();
  // True once the process's engine has been destroyed (at exit): a caller's static
  // destructors may still reach the entries then.
  static bool Ended();
  ~Engine();

  int LoadMetafile(const char* library, QAVP_Handle handle, const char* mdl, int length);
  int StartCommonProvider(const char* library, QAVP_Handle* handle, int type);
  int StopCommonProvider(const char* library, QAVP_Handle handle);
  int RegisterStatusCallback(const char* library, QAVP_Handle handle, QAVP_StatusCallback callback);
  int RegisterDataCallback(const char* library, QAVP_Handle handle, QAVP_DataCallback callback);

  void Reset();
  int StartCount();
  int StopCount();
  int LoadCount();
  int CallCount(int entry);
  std::optional<std::string> Mdl(int index);
  std::optional<std::string> LastLibrary();
  void FailNext(int entry, int result);

  int SendRow(const char* application, const char* table, const char* source,
              const char* description, const QAVP_AttributePair* pairs, int count);
  int SendRows(const char* application, const char* table, const FakeEngine_Row* rows, int count);
  int SendStatus(const char* application, const char* table, const char* source, int status);

 private:
  struct Provider {
    uintptr_t id = 0;  // 0 while not started
    QAVP_StatusCallback status = nullptr;
    QAVP_DataCallback data = nullptr;
  };

  Engine();
  // Counts the call and remembers its library; a pending failure's result when one is due.
  std::optional<int> Enter(int entry, const char* library);
  // The started provider of a handle, or the result for a handle that names none.
  Provider* Find(QAVP_Handle handle, int* result);

  std::mutex mutex_;  // guards everything below except the two owners at the end
  std::array<Provider, kProviderTypes> providers_{};
  uintptr_t nextId_ = 0x1000;  // handles are numbers, never addresses that could be reused
  std::array<int, kEntryCount> calls_{};
  std::array<std::optional<int>, kEntryCount> failures_{};
  std::vector<std::string> texts_;
  int starts_ = 0;
  int stops_ = 0;
  std::optional<std::string> lastLibrary_;

  std::unique_ptr<EngineThread> thread_;
  std::unique_ptr<ControlSocket> control_;
};

}  // namespace fake_engine
