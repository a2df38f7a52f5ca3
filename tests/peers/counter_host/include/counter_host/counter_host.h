// A double of the monitoring agent that hosts the counter provider: it registers the
// library in a registry of its own, creates the object by class identifier, calls the
// interface's slots in the client's order, and at the end terminates, releases and
// unregisters.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qcom/com.h"
#include "qwdcounters/qwdcounters.h"

namespace counter_host {

class Host {
 public:
  // registryDirectory: where its registry database is made anew.
  explicit Host(const std::filesystem::path& registryDirectory) {
    std::filesystem::create_directories(registryDirectory);
    std::filesystem::remove(registryDirectory / "registry.db");
    setenv("QUENDAL_REGISTRY_DB", (registryDirectory / "registry.db").c_str(), 1);
    registered_ = DllRegisterServer() == qcom::S_OK;
    if (registered_)
      created_ = CoCreateInstance(CLSID_QwdKounter, nullptr, qcom::CLSCTX_INPROC_SERVER,
                                  IID_IQwdKounter, reinterpret_cast<void**>(&kounter_));
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    Release();
    if (registered_) DllUnregisterServer();
  }

  bool registered() const { return registered_; }
  qcom::HRESULT created() const { return created_; }
  IQwdKounter* operator->() const { return kounter_; }
  IQwdKounter* get() const { return kounter_; }

  // Terminate and the final release; the object's count after it.
  uint32_t Release() {
    if (!kounter_) return 0;
    kounter_->Terminate();
    uint32_t left = kounter_->Release();
    kounter_ = nullptr;
    return left;
  }

  // The rows of a sample as one data request gives them (empty without instances).
  std::vector<uint8_t> Rows(uintptr_t handle) {
    uint32_t needed = 0;
    std::vector<uint8_t> rows;
    if (kounter_->GetSampleData(handle, 0, &needed, nullptr) == qcom::S_OK) return rows;
    rows.resize(needed + 4096);
    if (kounter_->GetSampleData(handle, static_cast<uint32_t>(rows.size()), &needed, rows.data()) !=
        qcom::S_OK)
      return {};
    rows.resize(needed);
    return rows;
  }

 private:
  bool registered_ = false;
  qcom::HRESULT created_ = qcom::E_FAIL;
  IQwdKounter* kounter_ = nullptr;
};

}  // namespace counter_host
