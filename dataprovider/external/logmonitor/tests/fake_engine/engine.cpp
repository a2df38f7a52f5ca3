#include "engine.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "control_socket.h"
#include "engine_thread.h"

namespace fake_engine {

namespace {

const char* const kEntryNames[kEntryCount] = {
    "QAVP_LoadMetafile",           "QAVP_StartCommonProvider",  "QAVP_StopCommonProvider",
    "QAVP_RegisterStatusCallback", "QAVP_RegisterDataCallback",
};

uintptr_t HandleId(QAVP_Handle handle) { return reinterpret_cast<uintptr_t>(handle); }

std::atomic<bool> ended{false};

}  // namespace

int EntryByName(const char* name) {
  if (name == nullptr) return -1;
  for (int entry = 0; entry < kEntryCount; ++entry)
    if (std::strcmp(name, kEntryNames[entry]) == 0) return entry;
  return -1;
}

Engine& Engine::Instance() {
  static Engine engine;
  return engine;
}

bool Engine::Ended() { return ended; }

Engine::Engine() : thread_(std::make_unique<EngineThread>()) {
  const char* path = std::getenv("FAKE_ENGINE_CONTROL");
  if (path != nullptr && *path != '\0') control_ = std::make_unique<ControlSocket>(path, *this);
}

// The control socket goes first: its requests need the engine thread.
Engine::~Engine() {
  ended = true;
  control_.reset();
  thread_.reset();
}

std::optional<int> Engine::Enter(int entry, const char* library) {
  ++calls_[entry];
  lastLibrary_ = library;
  std::optional<int> failure = failures_[entry];
  failures_[entry].reset();
  return failure;
}

Engine::Provider* Engine::Find(QAVP_Handle handle, int* result) {
  if (handle == nullptr) {
    *result = kNoHandle;
    return nullptr;
  }
  for (Provider& provider : providers_)
    if (provider.id != 0 && provider.id == HandleId(handle)) return &provider;
  *result = kHandleWithoutProvider;
  return nullptr;
}

int Engine::LoadMetafile(const char* library, QAVP_Handle handle, const char* mdl, int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<int> failure = Enter(kLoadMetafile, library)) return *failure;
  int result = kOk;
  if (Find(handle, &result) == nullptr) return result;
  if (mdl == nullptr || *mdl == '\0' || length <= 1) return kMissingText;
  // The length counts the terminating zero: a text that ends elsewhere is not what the
  // caller meant to hand over.
  if (strnlen(mdl, static_cast<size_t>(length)) != static_cast<size_t>(length) - 1)
    return kInvalidText;
  texts_.emplace_back(mdl, static_cast<size_t>(length) - 1);
  return kOk;
}

int Engine::StartCommonProvider(const char* library, QAVP_Handle* handle, int type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<int> failure = Enter(kStartCommonProvider, library)) return *failure;
  if (type < 0 || type >= kProviderTypes) return kInvalidType;
  if (handle == nullptr) return kNoHandleStorage;
  Provider& provider = providers_[type];
  if (provider.id != 0) return kDuplicateStart;
  provider = Provider{nextId_, nullptr, nullptr};
  nextId_ += 0x10;
  *handle = reinterpret_cast<QAVP_Handle>(provider.id);
  ++starts_;
  return kOk;
}

int Engine::StopCommonProvider(const char* library, QAVP_Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<int> failure = Enter(kStopCommonProvider, library)) return *failure;
  int result = kOk;
  Provider* provider = Find(handle, &result);
  if (provider == nullptr) return result;
  *provider = Provider{};
  ++stops_;
  return kOk;
}

int Engine::RegisterStatusCallback(const char* library, QAVP_Handle handle,
                                   QAVP_StatusCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<int> failure = Enter(kRegisterStatusCallback, library)) return *failure;
  int result = kOk;
  Provider* provider = Find(handle, &result);
  if (provider == nullptr) return result;
  if (callback == nullptr) return kNoCallback;
  provider->status = callback;
  return kOk;
}

int Engine::RegisterDataCallback(const char* library, QAVP_Handle handle,
                                 QAVP_DataCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<int> failure = Enter(kRegisterDataCallback, library)) return *failure;
  int result = kOk;
  Provider* provider = Find(handle, &result);
  if (provider == nullptr) return result;
  if (callback == nullptr) return kNoCallback;
  provider->data = callback;
  return kOk;
}

void Engine::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  providers_ = {};
  calls_ = {};
  failures_ = {};
  texts_.clear();
  starts_ = 0;
  stops_ = 0;
  lastLibrary_.reset();
}

int Engine::StartCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int Engine::StopCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

int Engine::LoadCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(texts_.size());
}

int Engine::CallCount(int entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_[entry];
}

std::optional<std::string> Engine::Mdl(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = static_cast<int>(texts_.size());
  if (index < 0) index += count;
  if (index < 0 || index >= count) return std::nullopt;
  return texts_[static_cast<size_t>(index)];
}

std::optional<std::string> Engine::LastLibrary() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastLibrary_;
}

void Engine::FailNext(int entry, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[entry] = result;
}

int Engine::SendRow(const char* application, const char* table, const char* source,
                    const char* description, const QAVP_AttributePair* pairs, int count) {
  FakeEngine_Row row{source, description, pairs, count};
  return SendRows(application, table, &row, 1);
}

int Engine::SendRows(const char* application, const char* table, const FakeEngine_Row* rows,
                     int count) {
  if (count < 0 || (count > 0 && rows == nullptr)) return -2;
  for (int i = 0; i < count; ++i)
    if (rows[i].count < 0 || rows[i].count > kMaxPairs ||
        (rows[i].count > 0 && rows[i].pairs == nullptr))
      return -2;
  QAVP_DataCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = providers_[QAVP_PROVIDER_FILE].data;
  }
  if (callback == nullptr) return -1;
  thread_->Run([&] {
    for (int i = 0; i < count; ++i)
      callback(application, table, rows[i].source, rows[i].description, rows[i].pairs,
               rows[i].count);
  });
  return 0;
}

int Engine::SendStatus(const char* application, const char* table, const char* source, int status) {
  QAVP_StatusCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = providers_[QAVP_PROVIDER_FILE].status;
  }
  if (callback == nullptr) return -1;
  thread_->Run([&] { callback(application, table, source, status); });
  return 0;
}

}  // namespace fake_engine
