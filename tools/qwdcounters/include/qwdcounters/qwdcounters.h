// The entry points of the performance-counter provider library: its registration as an
// in-process server under the classes root of the registry, and its identifiers.
#pragma once

#include <cstdint>

#include "qcom/com.h"

// The class, its interface and its names as the registration writes them.
#define QWDCOUNTERS_CLASS_ID "{9A487EC4-9A47-11D0-8F6E-F44D6C000000}"
#define QWDCOUNTERS_INTERFACE_ID "{9A487EC2-9A47-11D0-8F6E-F44D6C000000}"
#define QWDCOUNTERS_DESCRIPTION "Quendal Counter Support for NT"
#define QWDCOUNTERS_PROGID "Quendal.QWDSRV.KOUNTER1.2"
#define QWDCOUNTERS_VERSION_INDEPENDENT_PROGID "Quendal.QWDSRV.KOUNTER1"

// The class and its interface.
inline constexpr qcom::GUID CLSID_QwdKounter = {
    0x9A487EC4, 0x9A47, 0x11D0, {0x8F, 0x6E, 0xF4, 0x4D, 0x6C, 0x00, 0x00, 0x00}};
inline constexpr qcom::GUID IID_IQwdKounter = {
    0x9A487EC2, 0x9A47, 0x11D0, {0x8F, 0x6E, 0xF4, 0x4D, 0x6C, 0x00, 0x00, 0x00}};

// The interface, slots 3 to 25 after the three of IUnknown. Texts are ANSI; a sample
// handle is the value a creation call stored.
struct IQwdKounter : qcom::IUnknown {
  virtual qcom::HRESULT Initialize(int32_t globalInterval, int32_t costly, const char* machine) = 0;
  virtual qcom::HRESULT CreateSampleFromResources(uint32_t firstId, uint32_t secondId,
                                                  int32_t reserved1, int32_t interval,
                                                  int32_t reserved2, int32_t rawItems,
                                                  uintptr_t* handle) = 0;
  virtual qcom::HRESULT AddRawData(uintptr_t handle, const char* name, const void* data,
                                   int32_t length) = 0;
  virtual qcom::HRESULT CreateSample(const char* text1, const char* text2, const char* text3,
                                     const char* text4, const char* text5, const char* text6,
                                     const char* text7, const char* text8, int32_t reserved1,
                                     int32_t interval, int32_t reserved2, int32_t rawItems,
                                     uintptr_t* handle) = 0;
  virtual qcom::HRESULT LockSample(uintptr_t handle, int32_t mode) = 0;
  virtual qcom::HRESULT GetInstanceCount(uintptr_t handle, int32_t* count) = 0;
  virtual qcom::HRESULT GetSampleData(uintptr_t handle, uint32_t size, uint32_t* needed,
                                      uint8_t* buffer) = 0;
  virtual qcom::HRESULT GetLockedSampleData(uintptr_t handle, uint32_t size, uint32_t* needed,
                                            uint8_t* buffer) = 0;
  virtual qcom::HRESULT RemoveSample(uintptr_t handle) = 0;
  virtual qcom::HRESULT Terminate() = 0;
  virtual qcom::HRESULT GetSampleCount(int32_t* count) = 0;
  virtual qcom::HRESULT Reserved14(int32_t, int32_t) = 0;
  virtual qcom::HRESULT RevalidateSample(uintptr_t handle) = 0;
  // The four blocks handed out are the caller's, freed with CoTaskMemFree.
  virtual qcom::HRESULT EnumObjects(int32_t* count, int32_t* textSize, uint32_t** indexes,
                                    int32_t** counters, char*** names, char** text,
                                    int32_t refresh) = 0;
  virtual qcom::HRESULT EnumCounters(uint32_t object, int32_t* count, int32_t* textSize,
                                     uint32_t** indexes, char*** names, char** text) = 0;
  virtual qcom::HRESULT SetSampleInterval(uintptr_t handle, int32_t seconds) = 0;
  virtual qcom::HRESULT SetGlobalInterval(int32_t seconds) = 0;
  virtual qcom::HRESULT GetGlobalInterval(int32_t* seconds) = 0;
  virtual qcom::HRESULT Pause() = 0;
  virtual qcom::HRESULT Resume() = 0;
  virtual qcom::HRESULT Reserved23(int32_t, int32_t) = 0;
  virtual qcom::HRESULT Reserved24() = 0;
  virtual qcom::HRESULT Reserved25(int32_t) = 0;

 protected:
  ~IQwdKounter() = default;
};

extern "C" {

// The class factory of CLSID_QwdKounter, for IUnknown or IClassFactory.
qcom::HRESULT DllGetClassObject(const qcom::GUID& clsid, const qcom::GUID& iid, void** object);
// S_FALSE (1) while an object lives or the server is locked, else S_OK (0).
qcom::HRESULT DllCanUnloadNow();

// Writes the nine keys of the class and its program identifiers, the library's own path
// as InprocServer32. S_OK (0), or SELFREG_E_CLASS (0x80040201) when a key could not be
// written; the others are written all the same.
int32_t DllRegisterServer();
// Deletes the class's tree and the two program identifiers' trees. S_OK (0).
int32_t DllUnregisterServer();

}  // extern "C"
