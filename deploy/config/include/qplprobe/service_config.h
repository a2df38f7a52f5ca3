// QPL::ServiceConfig: the services an agent runs as, listed in its component descriptor
// ini file ([Identity] ZelTask=, [Services] Add=[section], [section] Name=), and the
// account they run under and whether they may interact with the desktop.
#pragma once

#include <memory>
#include <vector>

#include "qpl/string.h"

namespace QPL {

class ServiceConfig {
 public:
  explicit ServiceConfig(String path);
  ServiceConfig(const ServiceConfig&) = delete;
  ServiceConfig& operator=(const ServiceConfig&) = delete;
  virtual ~ServiceConfig();

  // All false when the file listed no service or its first service does not exist.
  bool getStartupAccount(String& account);
  // Sets the first service's account, then, when that worked, every other service's.
  bool setStartupAccount(const String& account, const String& password);
  bool canInteractWithDesktop();
  bool setInteractWithDesktop(bool allow);

  bool isValid() const { return valid_; }
  // The service names looked up, first service first (for tests and traces).
  std::vector<String> serviceNames() const;

 private:
  class Service;

  void initialize();
  bool readIdentity(const std::vector<std::string>& lines);
  bool readServiceData(const std::vector<std::string>& lines);

  bool valid_ = false;
  String path_;
  String task_;
  std::unique_ptr<Service> primary_;
  std::vector<std::unique_ptr<Service>> others_;
};

}  // namespace QPL
