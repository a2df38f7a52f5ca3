// The service manager's handle on one service: the operations every kind of service
// offers, in the order the component objects know them.
#pragma once

#include <cstdint>
#include <string>

namespace svccomponents {

class CService {
 public:
  virtual ~CService() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual std::string GetStatus() const = 0;
  virtual std::string GetDisplayName() const = 0;
  virtual std::string GetName() const = 0;
  virtual bool Stop() = 0;
  virtual bool IsStarted() const = 0;
  virtual bool IsStopped() const = 0;
  virtual bool GetStartType(uint32_t* startType) const = 0;
  virtual std::string GetStartTypeText() const = 0;
  virtual bool SetStartType(uint32_t startType) = 0;
  virtual std::string GetExecutableName() const = 0;
  virtual std::string GetExecutablePath() const = 0;
  virtual std::string GetMachine() const = 0;
  virtual void RefreshStatus() = 0;
  // password: none leaves the stored one unchanged.
  virtual bool SetStartupAccount(const std::string& user, const std::string* password) = 0;
  virtual std::string GetStateName() const = 0;
};

}  // namespace svccomponents
