// The common base of the service manager's two settings maps, the agents' and the
// monitoring server's: it has no data, only the loader of the stored defaults that each
// map implements.
#pragma once

namespace svcbase {

class CConfigSettings {
 public:
  virtual ~CConfigSettings() = default;

  // Fills the map from the defaults kept for its kind; false when they cannot be had.
  virtual bool LoadDefaults() = 0;

 protected:
  CConfigSettings() = default;
  CConfigSettings(const CConfigSettings&) = default;
  CConfigSettings& operator=(const CConfigSettings&) = default;
};

}  // namespace svcbase
