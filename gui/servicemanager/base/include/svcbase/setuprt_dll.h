// The wrapper around the installer runtime: loads it from the product's library directory,
// binds its two entry points, fills its parameter record with the caller's values and two
// callbacks into the service manager's log, and runs one operation for one component.
// Its errors are logged and shown in message boxes (ShowMessageBox).
#pragma once

#include <cstdint>
#include <string>

#include "qfn/csv1.h"
#include "setuprt/setuprt.h"

namespace svcbase {

class CSetuprtDLL {
 public:
  CSetuprtDLL();
  ~CSetuprtDLL();
  CSetuprtDLL(const CSetuprtDLL&) = delete;
  CSetuprtDLL& operator=(const CSetuprtDLL&) = delete;

  // False when the runtime cannot be loaded. The current directory stays as it is: the
  // directory the runtime works in (the current one joined with subdirectory) is kept.
  bool Init(const std::string& subdirectory, const std::string& settingsFile,
            const std::string& target, uint32_t mode, uint32_t optionA, uint32_t optionB);
  bool DllRun(const std::string& component, const std::string& parameters = std::string());
  bool DllRemove(const std::string& component, bool flag);

  const std::string& WorkingDirectory() const { return workingDirectory_; }

 private:
  bool FillRecord();
  void Error(const char* messageId, long number = -1);

  CSV1_Handle module_ = nullptr;
  bool loaded_ = false;
  std::string workingDirectory_;
  uint32_t mode_ = 0;
  uint32_t optionA_ = 0;
  uint32_t optionB_ = 0;
  std::u16string settingsFile_;
  std::u16string target_;
  SETUPRT_DllRunParms runParms_ = nullptr;
  SETUPRT_DllRun run_ = nullptr;
};

}  // namespace svcbase
