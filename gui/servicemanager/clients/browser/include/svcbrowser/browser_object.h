// The portal's browser client as one row of the component list: its applet pages, the
// current one with its page editor, the Java parameter file, the host and port the client
// talks to and the address a browser opens. The configuration dialog and the batch run's
// jar requests enter through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "svcapplet/html_obj.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"

namespace svcbrowser {

using Texts = std::vector<std::string>;

// From this client level on the host defaults to the loopback name, the port is neither
// shown nor written and the jar list shows versions.
inline constexpr int kLoopbackLevel = 195;
// Pages of a descriptor beyond this many are not taken, logged.
inline constexpr size_t kPagesCap = 256;

class CBrowserObject;

// Runs the browser client dialog for the object, modal; after OK page and address hold
// the dialog's choice.
using BrowserDialog =
    std::function<bool(CBrowserObject& browser, std::string* page, std::string* address)>;

class CBrowserObject : public svccomponents::CServiceConfigObject,
                       public svcapplet::AppletPageOwner {
 public:
  CBrowserObject(const std::string& descriptor, BrowserDialog dialog = nullptr);
  ~CBrowserObject() override;

  const char* GetRuntimeClassName() const override { return "CBrowserObject"; }
  bool Initialize() override;
  std::string GetLevelFileStem() const override { return "QZNWIPOG"; }

  // The page owner's view.
  std::string GetClientDirectory() const override { return componentDirectory_; }
  std::string GetJavaParameterFile() const override { return javaParameterFile_; }
  int GetClientLevel() const override { return clientLevel_; }

  void ReadHtmlFileSection(const std::vector<std::string>& lines);
  void ReadFileSections(const std::vector<std::string>& lines);
  void SetPage(const std::string& path);
  void AddHtmlFile(const std::string& path, bool toFront);
  void GetHtmlFiles(Texts* pages) const;
  void ReadClientProperties();
  bool EditParameters();
  // Rewrites the descriptor's page and host sections; false, the file whole, on a failure.
  bool WriteIniFile();
  bool ProcessBatchJarLoadRequests(const Texts& load, const Texts& unload);

  std::string GetHostName() const { return hostName_; }
  std::string GetAgentPort() const { return agentPort_; }
  std::string GetClientURL() const { return clientAddress_; }
  void SetClientURL(const std::string& address) { clientAddress_ = address; }
  void SetHostName(const std::string& host) { hostName_ = host; }

  const std::string& GetCurrentPage() const { return currentPage_; }
  const std::string& GetLaunchCommand() const { return javaLaunchApplication_; }
  const std::string& GetProxyHost() const { return proxyHost_; }
  const std::string& GetProxyPort() const { return proxyPort_; }
  svcapplet::CYLQHTMLObj* GetPageEditor() const { return editor_.get(); }

 private:
  std::string InComponentDirectory(const std::string& entry) const;

  BrowserDialog dialog_;
  std::string componentDirectory_;
  std::string currentPage_;
  Texts pages_;
  std::unique_ptr<svcapplet::CYLQHTMLObj> editor_;
  std::string javaParameterFile_;
  std::string hostName_;
  std::string agentPort_;
  std::string proxyHost_;
  std::string proxyPort_;
  int clientLevel_ = -1;
  std::string clientAddress_;
};

// "http://" + host + ":1920///cindral/client".
std::string ClientAddress(const std::string& host);
// The component version without its first character as a decimal number; -1 when empty.
int ClientLevel(const std::string& version);
// This host's canonical DNS name; its plain name when that cannot be found.
std::string DnsHostName();

// The component list's constructor for the browser client's descriptor.
std::function<svccomponents::ComponentPointer(const std::string&)> BrowserConstructor(
    BrowserDialog dialog);

}  // namespace svcbrowser
