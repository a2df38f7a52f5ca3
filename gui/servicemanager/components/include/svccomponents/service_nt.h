// A service of this host through the service stand-in (qsvc). Another machine's services
// cannot be reached: every call for one fails as an unavailable server would (1722).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qfn/settings.h"
#include "svccomponents/service.h"

namespace svccomponents {

inline constexpr qfn::IntSetting kServiceStartTimeout{
    "SVCPANEL_SERVICE_START_TIMEOUT", 600, 10, 3600,
    "seconds a service start may stay pending before it counts as failed"};

// Shown in the account dialogs' password box when the password is not to change.
inline constexpr char kUnchangedPassword[] = "402tarvon516";

class CServiceNT : public CService {
 public:
  CServiceNT(std::string machine, std::string name, std::string status, std::string displayName);

  void SetStatus(const std::string& text) override { status_ = text; }
  std::string GetStatus() const override { return status_; }
  std::string GetDisplayName() const override { return displayName_; }
  std::string GetName() const override { return name_; }
  bool Stop() override;
  bool IsStarted() const override;
  bool IsStopped() const override;
  bool GetStartType(uint32_t* startType) const override;
  std::string GetStartTypeText() const override;
  bool SetStartType(uint32_t startType) override;
  std::string GetExecutableName() const override;
  std::string GetExecutablePath() const override;
  std::string GetMachine() const override { return machine_; }
  void RefreshStatus() override;
  bool SetStartupAccount(const std::string& user, const std::string* password) override;
  std::string GetStateName() const override;

  bool StartNTService(const std::vector<std::string>& arguments);
  bool StartServiceNoWait(const std::vector<std::string>& arguments);
  bool SetDependencies(const std::vector<std::string>& names);
  bool GetDependencies(std::vector<std::string>* names) const;
  bool SetServiceType(uint32_t type);
  bool GetServiceType(uint32_t* type) const;
  bool GetStartupAccount(std::string* account) const;

 private:
  bool Reachable() const;

  std::string machine_;
  std::string name_;
  std::string status_;
  std::string displayName_;
};

// The password the dialogs pass: none while the box still shows the placeholder the
// dialog put there, so that a typed password equal to it is still set.
const std::string* DialogPassword(const std::string& boxText, bool typedByUser);

}  // namespace svccomponents
