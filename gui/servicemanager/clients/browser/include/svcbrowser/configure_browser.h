// The models of the browser client dialog (141) and of the parameter dialog (140): what
// the dialogs show and what their OK does, free of widgets. The views fill their controls
// from them and hand the user's edits back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "svcbrowser/browser_object.h"

namespace svcbrowser {

// Message numbers.
inline constexpr int kInvalidHostString = 6071;
inline constexpr int kNoLaunchUrlString = 6072;
inline constexpr int kNotAPageString = 6073;
inline constexpr int kInvalidValueString = 6074;
inline constexpr int kDoubleClickString = 6115;
inline constexpr int kEditParmTitleString = 6243;

inline constexpr int kDefaultAgentPort = 14000;
inline constexpr size_t kHostCap = 255;  // interactive runs only
// Below this client level the jar check states come from the legacy jar table.
inline constexpr int kScanJarLevel = svcapplet::kScanJarLevel;

struct ParamRow {
  std::string name;
  bool inUse = false;  // the "In Use" column shows "*"
  std::string value;
  std::string description;
};

struct JarRow {
  std::string name;
  std::string version;
  std::string description;
  int32_t check = -1;  // 1 checked, 0 not, -1 no state
};

// True for the parameters the list never shows.
bool IsHiddenParameter(const std::string& name);
// The port field's value from the agent port text: 14000 for 0 or no number.
int AgentPortValue(const std::string& text);
// An applet page: a readable regular file with a line holding "<PARAM NAME".
bool IsAppletPage(const std::string& path);

class CConfigureCindralBrowser {
 public:
  explicit CConfigureCindralBrowser(CBrowserObject* browser);
  // Deletes the editor the dialog made for another page.
  ~CConfigureCindralBrowser();
  CConfigureCindralBrowser(const CConfigureCindralBrowser&) = delete;
  CConfigureCindralBrowser& operator=(const CConfigureCindralBrowser&) = delete;

  // Opening: the page list, the values with the definitions and both lists.
  void Open();
  bool PortShown() const { return browser_->GetClientLevel() < kLoopbackLevel; }
  // Every edit of the host field.
  void HostChanged(const std::string& host);
  // The page combo's selection; nothing for the page already shown (ignoring case).
  void SelectPage(const std::string& path);
  // A file chosen with "...": false when it is no applet page (the view says so).
  bool Browse(const std::string& path);
  // After dialog 140 closed with OK on the row.
  void EditRow(size_t row, bool inUse, const std::string& value);

  enum class OkResult { kClose, kNoHost, kNoLaunchAddress };
  OkResult Ok();
  void Cancel();

  static void UpdateParamValue(Texts* names, Texts* values, const std::string& name,
                               const std::string& value);

  std::string host;
  std::string pagePath;
  std::string launchAddress;
  int port = 0;
  Texts pages;
  std::vector<ParamRow> params;
  std::vector<JarRow> jars;

  svcapplet::CYLQHTMLObj* CurrentEditor() const { return current_; }
  int Level() const { return browser_->GetClientLevel(); }

 private:
  void LoadValues(bool definitions);
  void FillParams();
  void FillJars();
  void ReplaceEditor(const std::string& path);
  void DropOwnEditor();

  CBrowserObject* browser_;
  svcapplet::CYLQHTMLObj* current_ = nullptr;
  std::unique_ptr<svcapplet::CYLQHTMLObj> own_;  // the editor of another page
  Texts definitionNames_;
  Texts definitionDefaults_;
  Texts definitionDescriptions_;
  Texts definedNames_;
  Texts definedValues_;
};

class CEditPortalParmDlg {
 public:
  explicit CEditPortalParmDlg(std::string title) : title_(std::move(title)) {}
  // The window caption: the title, else "Edit Sarvik Enterprise Portal Parm".
  std::string Caption() const;

  enum class OkResult { kClose, kQuoteAdded, kRefused };
  // The value as taken from the control; a closing quote added stays in value.
  OkResult Ok();

  std::string name;
  std::string value;
  bool inUse = false;

 private:
  std::string title_;
};

}  // namespace svcbrowser
