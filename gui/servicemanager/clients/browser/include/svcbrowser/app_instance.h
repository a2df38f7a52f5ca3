// The model of the application instance dialog (114): a Java client instance's
// connection settings, proxy, parameters and jar ticks, edited in the caller's lists.
#pragma once

#include <string>
#include <vector>

#include "svcagents/java_app_object.h"
#include "svcbrowser/configure_browser.h"

namespace svcbrowser {

inline constexpr int kDefaultProxyPort = 80;
// Message numbers.
inline constexpr int kInstanceDoubleClickString = 6066;
inline constexpr int kInvalidServerHostString = 6067;
inline constexpr int kPortRangeString = 6068;
inline constexpr int kInvalidProxyHostString = 6069;
inline constexpr int kProxyPortRangeString = 6070;

// Edited in the dedicated fields, never listed.
bool IsConnectionKey(const std::string& name);

struct InstanceLists {
  const Texts* definitionNames;
  const Texts* definitionDefaults;
  const Texts* definitionDescriptions;
  Texts* names;   // the instance's parameters
  Texts* values;  // index for index
  Texts* load;
  Texts* unload;
};

class CAppInstanceDlg {
 public:
  CAppInstanceDlg(std::string caption, std::string instanceName, InstanceLists lists,
                  const int* clientLevel, const svcagents::CJavaAppObject& application);

  void OnInitDialog();
  bool PortShown() const { return *level_ < kLoopbackLevel; }
  const std::string& Caption() const { return caption_; }
  const std::string& InstanceName() const { return instanceName_; }
  // After dialog 140 closed with OK on the row.
  void EditRow(size_t row, bool inUse, const std::string& value);

  enum class OkResult { kClose, kNoHost, kBadPort, kNoProxyHost, kBadProxyPort };
  OkResult OnOK();

  std::string host;
  int port = 0;
  bool proxy = false;
  std::string proxyHost;
  int proxyPort = 0;
  std::vector<ParamRow> params;
  std::vector<JarRow> jars;

  std::string GetInstanceParam(const std::string& name) const;
  int FindInstanceParam(const std::string& name) const;
  std::string GetDefaultValue(const std::string& name) const;
  int FindDefinition(const std::string& name) const;

 private:
  void FillParams();
  void FillJars();
  void SetExisting(const std::string& name, const std::string& value);
  void SetOrAdd(const std::string& name, const std::string& value);
  void Remove(const std::string& name);

  std::string caption_;
  std::string instanceName_;
  InstanceLists lists_;
  const int* level_;
  const svcagents::CJavaAppObject& application_;
};

}  // namespace svcbrowser
