// The provider's interface as its client calls it: initialisation, samples created from
// their texts, raw items, data requests, the object and counter lists, and the sampling
// settings. Results are the interface's HRESULTs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/hresult.h"
#include "src/sampler_thread.h"

namespace qwdc {

class CQwdKounter {
 public:
  using Handle = uintptr_t;

  explicit CQwdKounter(RegistryCalls& registry = SystemRegistry(),
                       SamplerTiming& timing = SystemTiming());
  CQwdKounter(const CQwdKounter&) = delete;
  CQwdKounter& operator=(const CQwdKounter&) = delete;
  ~CQwdKounter();

  HRESULT Initialize(int32_t globalInterval, int32_t costly, const char* machine);
  HRESULT CreateSampleFromResources(uint32_t firstId, uint32_t secondId, int32_t reserved1,
                                    int32_t interval, int32_t reserved2, int32_t rawItems,
                                    Handle* handle);
  HRESULT AddRawData(Handle handle, const char* name, const void* data, int32_t length);
  HRESULT CreateSample(const char* const texts[8], int32_t reserved1, int32_t interval,
                       int32_t reserved2, int32_t rawItems, Handle* handle);
  HRESULT LockSample(Handle handle, int32_t mode);
  HRESULT GetInstanceCount(Handle handle, int32_t* count);
  HRESULT GetSampleData(Handle handle, uint32_t size, uint32_t* needed, uint8_t* buffer);
  HRESULT GetLockedSampleData(Handle handle, uint32_t size, uint32_t* needed, uint8_t* buffer);
  HRESULT RemoveSample(Handle handle);
  HRESULT Terminate();
  HRESULT GetSampleCount(int32_t* count);
  HRESULT RevalidateSample(Handle handle);
  HRESULT EnumObjects(int32_t* count, int32_t* textSize, uint32_t** indexes, int32_t** counters,
                      char*** names, char** text, int32_t refresh);
  HRESULT EnumCounters(uint32_t object, int32_t* count, int32_t* textSize, uint32_t** indexes,
                       char*** names, char** text);
  HRESULT SetSampleInterval(Handle handle, int32_t seconds);
  HRESULT SetGlobalInterval(int32_t seconds);
  HRESULT GetGlobalInterval(int32_t* seconds);
  HRESULT Pause();
  HRESULT Resume();

  bool initialized() const { return initialized_; }

 private:
  CSample* Find(Handle handle);
  bool IndexListed(uint32_t index);
  void Refresh();
  HRESULT Create(const char* const texts[8], int32_t interval, int32_t rawItems, Handle* handle);

  RegistryCalls& registry_;
  SamplerTiming& timing_;
  std::atomic<bool> initialized_{false};
  std::string machine_;  // empty for this machine
  std::unique_ptr<CPerfName> names_;
  std::unique_ptr<CQwdKounterThread> sampler_;
  std::mutex waitingMutex_;  // samples still waiting for raw items, by handle
  std::map<Handle, std::unique_ptr<CSample>> waiting_;
  std::atomic<uint32_t> sampleNumber_{0};
};

// Whether a machine name is this host's: its full name or its first label, ignoring case.
bool IsThisHost(const std::string& machine);

}  // namespace qwdc
