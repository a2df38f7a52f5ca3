// The services view: the report list of the local machine's components with their
// services' state (CRZDView), and the read-only list of another machine's services
// (CRZDRemoteView). The view owns the component list; each row carries its component as
// item data. It answers the service worker through the services list binding.
#pragma once

#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qgui/command_table.h"
#include "qgui/report_list.h"
#include "qgui/timers.h"
#include "svcagentsview/nat_settings_dialog.h"
#include "svcbase/config_doc.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_operations.h"
#include "svccomponents/service_thread.h"
#include "svccomponentsview/service_list_binding.h"
#include "svcshell/command_state.h"
#include "svcshell/services_rows.h"
#include "svcshellview/view_commands.h"

namespace svcagents {
class CAgentObject;
class CAgentConfigSettings;
class ConfigureUi;
}  // namespace svcagents
namespace svcbase {
class CMalvoConfigSettings;
}
namespace svcmalvo {
class CMalvoObject;
}

namespace svcshellview {

using svccomponents::CServiceConfigObject;

inline constexpr int kLocalMenu = 113;
inline constexpr int kRemoteMenu = 118;
inline constexpr int kStatusTimer = 1;
inline constexpr int kStatusTimerSeconds = 10;
inline constexpr int kBrowserTimer = 2;
inline constexpr int kBrowserPauseSeconds = 5;
inline constexpr int kStatusPane = 32771;
inline constexpr int kLauncherPaneText = 6104;
inline constexpr char kProcessViewer[] = "qvrviewer";
inline constexpr char kLogViewer[] = "qvrlogs";
inline constexpr int kFirstHeaderTip = 6309;
inline constexpr int kHotStandbyWidth = 57;

// The commands of the remote view's context menu (118), in order. The local view's (113)
// is the "&Actions" menu of view_commands.h. A command the frame's table does not hold is
// left out.
std::vector<int> RemoteMenuCommands();

// What the view needs of the program: the frame's commands and window, the flags of the
// start-up, and the program's parts the commands use.
struct ServicesViewSetup {
  svcbase::CQvrConfigDoc* document = nullptr;  // the local document; outlives the view
  svccomponents::ComponentConstructors constructors;
  std::string programDirectory;  // where "standalone.cfg" and the show file lie
  bool launcherMode = false;
  bool startAll = false;
  bool startListed = false;
  std::vector<std::string> startList;  // product codes
  // The main frame's, holding the view's commands (AddViewCommands); null: no context menu.
  qgui::CommandTable* commands = nullptr;
  QWidget* mainWindow = nullptr;  // owner of the context menu; the view without

  // The user's groups (IsUserAdministrator's flags).
  svccomponents::UserGroups groups;
  // The worker's application-support seeding, passed to each new worker.
  svccomponents::ApplicationSupport support;
  // Makes the worker of one hand-off; null when no thread can be made. Empty: a
  // CServiceThread over the view.
  std::function<std::unique_ptr<svccomponents::CServiceThread>(svccomponents::ServiceThreadView&)>
      makeWorker;
  // The main frame's busy state and text; empty: none.
  std::function<void(bool busy, const QString& text)> setBusy;
  // A warning box; empty: one over the main window.
  std::function<void(const QString& text)> showWarning;
  // The program that opens web addresses; empty: the setting SVCPANEL_URL_OPENER.
  std::string urlOpener;
  // Dialog 129; empty: CSetNetworkDlg over the program's dialog launchers.
  std::function<void()> setNetworkInterface;
  // The support-file transfer of the portal server directory; empty: logged.
  std::function<void(const std::string& directory)> transferSupportFiles;
  std::chrono::milliseconds statusInterval{std::chrono::seconds(kStatusTimerSeconds)};
  std::chrono::milliseconds browserPause{std::chrono::seconds(kBrowserPauseSeconds)};

  // The configure, start and instance commands.
  // Dialog 171's handlers, which dialog 131 hands on through dialog 104.
  svcagentsview::NatSettingsHandlers natHandlers;

  // The server, portal and portal administration commands.
  // The main frame's busy flag, which the worker reads after each service (Ctrl+C clears
  // it); null: the view's own.
  std::atomic<bool>* busyFlag = nullptr;
};

class CRZDView : public qgui::ReportList {
 public:
  explicit CRZDView(ServicesViewSetup setup, QWidget* parent = nullptr);
  ~CRZDView() override;

  // The steps of the initial display, once the view is in its frame.
  virtual void OnInitialUpdate();
  virtual void FillComponentList();
  void AddRows();
  void InsertColumns();
  void UpdateCommandState();
  // The enabled state, text and check of a command as its enabling handler sets them.
  std::optional<svcshell::CommandUi> CommandState(int command) const;
  // A command's enabling handler: its row's enabler, else the command state's rules,
  // whose text and check go onto the action; true when enabled.
  bool UpdateCommandUi(int command, QAction& action) const;
  const svcshell::CommandFlags& Flags() const { return flags_; }

  // Hand-offs to a new worker thread: busy state, view disabled, the request posted.
  void OnRecycle();
  void RunAppSupportHere(int argument);
  void RunAppSupportElsewhere(int argument);
  // Message 0x405.
  void OnWorkerDone();
  // Messages 1124 and 1125 of an outside sender.
  void OnEnableList();
  void OnDisableList();
  void OnTimer(int timer);
  void OnColumnClick(int column);
  static int CompareRows(const CServiceConfigObject& a, const CServiceConfigObject& b, int column);
  // The click filter: true when the event is swallowed (point in the viewport).
  bool FilterClick(QEvent::Type type, const QPoint& point);
  void OnDoubleClick(int row);
  void LaunchBrowserClient(CServiceConfigObject& component);
  // The status-bar pane's text: string 6104 in launcher mode, else the text it has.
  QString StatusPaneText(const QString& current) const;

  // Configure commands.
  void OnActionsConfigure();
  void OnActionsConfigureCustom();
  void OnSetAgentDefaults();
  void OnUnconfigure();
  // Dialog 121 over the server's settings: true after OK.
  bool ConfigureMalvo(svcbase::CMalvoConfigSettings& settings, svcmalvo::CMalvoObject& server);
  // Dialog 146 over the portal server's connection settings: true after OK.
  bool RunPortalConnection(svcagents::CAgentObject& portal,
                           svcagents::CAgentConfigSettings& settings);
  // A new instance of the template, named in dialog 109, added as the last row and
  // configured; rolled back when its configuration fails.
  void NewObjectFromTemplate(svcagents::CAgentObject& templateAgent,
                             const svcagents::CAgentConfigSettings& settings);

  // Start, stop and the startup change of the selected services.
  void OnStartService();
  void OnStopService();
  void OnActionsChangeStartup();
  // Whether the listed portal server is of the release that needs the help server.
  bool PortalNeedsHelpServer() const;

  // Reconfigure and the instance commands.
  void OnAgentReconfigure();
  void OnCreateInstance();
  void CreateInstanceOf(CServiceConfigObject& component);
  void OnRemoveInstance();
  void OnCreateMultiInstance();

  // Utility and Java commands.
  void OnConfigureJava();
  void OnConfigureJavaApp();
  void OnSetNetworkInterface();
  void OnFtpSupportFiles();
  bool CanFtpSupportFiles() const;
  void OnViewRunningProcesses();
  bool CanViewRunningProcesses() const;
  std::string ProcessViewerPath() const;

  // Server and portal configuration commands.
  // The stand-alone file's path, kept; true when there is no file there (Halvex mode).
  bool GetStandaloneFile();
  const std::string& StandaloneFilePath() const { return standaloneFile_; }
  void OnEnableHalvexMode();
  void UpdateHeaderTips();
  void OnBuildPortavaDatabase();
  bool CanBuildPortavaDatabase() const;
  void OnConfigureSoapHubs();
  bool CanConfigureSoapHubs() const;
  void OnConfigurePortavaInterfaces();
  bool CanConfigurePortavaInterfaces() const;

  // Portal server administration.
  void OnConsoluxEnable();
  void OnConsoluxDisable();
  void OnPortavaExtPassword();
  void OnExportKeys();
  void OnImportKeys();
  bool CanAdministerPortal() const;

  // Trace parameters, application support, information, file editing and trace logs.
  void OnActionsTraceParms();
  void OnAddAppSupport();
  void OnRemoveAppSupport();
  // True when the directory holds a file matching "*.sql" (without regard to case).
  static bool HasSqlFiles(const std::string& directory);
  void OnAboutServices();
  void OnBrowseSettings();
  void OnChangeStartupParms();
  void OnEditEnvFile();
  void OnEditVariables();
  void OnEditOvxConfig();
  void OnEditEvantraMapping();
  void OnViewTraceLog();
  std::string LogViewerPath() const;

  int AddListItem(CServiceConfigObject& component);
  void UpdateListItem(int row);
  void OnListClick();
  void OnContextMenu(const QPoint& screen);
  // The font dialog: on OK the chosen font becomes the list's.
  void OnUserOptions();
  void ApplyUserFont(const QFont& font);
  // The list read again (the remote view: the machine's services).
  void OnRefresh();

  // Lookups over the rows, from row 0 upward.
  int FindItemIndex(const std::string& productCode) const;
  CServiceConfigObject* FindComponentInList(const std::string& productCode) const;
  CServiceConfigObject* FindComponentRow(const std::string& productCode, int* row) const;
  bool IsComponentSelected(const std::string& productCode) const;
  bool IsComponentStarted(const std::string& productCode) const;
  void SelectComponent(const std::string& productCode);
  void DeselectComponent(const std::string& productCode);
  bool IsComponentVersionAtLeast(const std::string& productCode, const std::string& version) const;
  // Gives the list the focus and sets the selected state on every row; the row count.
  int SetStateOfAllRows(bool selected);
  // Stops a portal server of release 620 or later before the help server is configured.
  bool StopPortalForHelpServer();

  // Over the component list, in its order.
  CServiceConfigObject* FindComponent(const std::string& productCode) const;
  CServiceConfigObject* FindMonitoringServer() const;

  CServiceConfigObject* RowComponent(int row) const;
  bool IsRowSelected(int row) const;
  // The row's state image, 1 to 4 (0: none).
  int StateImage(int row) const;
  int IconIndex(int row) const;
  QString HeaderToolTip(int column) const;

  bool NotStandalone() const { return notStandalone_; }
  bool LauncherMode() const { return setup_.launcherMode; }
  svccomponents::CServiceConfigArray& Components() { return components_; }
  svccomponents::ServiceThreadView& WorkerView() { return binding_; }
  std::atomic<bool>& Busy() { return busy_; }
  const QFont* UserFont() const { return userFont_.get(); }
  QMenu* ContextMenu() const { return contextMenu_.get(); }
  qgui::NumberedTimers& Timers() { return timers_; }
  const ServicesViewSetup& Setup() const { return setup_; }
  void SetAddingSupport(bool adding) { addingSupport_ = adding; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void HandOff(uint32_t request, int busyText, int options);
  // The flag the worker reads: the main frame's when the setup gives it.
  std::atomic<bool>& WorkerBusy();
  void StartStatusTimer();
  // The configure commands act on the selection: Reconfigure narrows it to its row.
  void SelectOnlyRow(int row);
  // Timer 2's pause after a launch: the view disabled until it ends.
  void StartLaunchPause();
  void ShowWarning(const QString& text);
  void DeleteComponents();
  void LoadMenu(int menu);
  // A call point of the installer around a configuration, kind HALVEX, PORTAVA or BRYNAX.
  void CallPoint(const char* callType, const char* kind, std::string productCode);
  // The window's side of an agent's configuration run.
  svcagents::ConfigureUi& ConfigureWindow();
  // A question box over the main window: true for Yes (or OK).
  bool Ask(const QString& caption, const QString& text, QMessageBox::Icon icon,
           QMessageBox::StandardButtons buttons);
  QWidget* DialogParent();

  // What the trace, editing and trace-log commands share.
  enum class EnvFileChoice { kNoChoice, kChosen, kCancelled };
  // Dialog 138 over the component's alternative ENV files, when it has any; the chosen
  // one in the directory of its ENV file becomes its ENV file.
  EnvFileChoice ChooseEnvFile(CServiceConfigObject& component);
  // The file in the text editor, waited for; a path that is no regular file gets message
  // 6095 instead (false).
  bool EditExistingFile(const std::string& path);
  // Question 6010 for a started service; Yes recycles it through the worker.
  void OfferRecycle(const CServiceConfigObject& component);
  // The first selected row from the top, or -1.
  int FirstSelectedRow() const;
  void ShowServiceInformation(std::vector<std::string> paths, const std::string& title);
  void LaunchLogViewer(const std::string& path);

  ServicesViewSetup setup_;
  svccomponents::CServiceConfigArray components_;
  svcshell::RowWords words_;
  std::unique_ptr<QMenu> contextMenu_;
  std::unique_ptr<QFont> userFont_;
  std::vector<QString> headerTips_;
  std::atomic<bool> busy_{false};
  bool addingSupport_ = false;
  bool notStandalone_ = false;
  std::string standaloneFile_;
  svcshell::CommandFlags flags_;
  qgui::NumberedTimers timers_;
  svccomponentsview::ServiceListBinding binding_;
  std::unique_ptr<svcagents::ConfigureUi> configureWindow_;
  // The worker of the running hand-off; it calls into binding_, so it is destroyed first.
  std::unique_ptr<svccomponents::CServiceThread> worker_;
};

// The services of another machine; read-only, menu 118, no timer and no tooltips.
class CRZDRemoteView : public CRZDView {
 public:
  // The message box of a failed listing; a test gives its own.
  using ShowError = std::function<void(const QString& text)>;
  CRZDRemoteView(ServicesViewSetup setup, std::string machine, QWidget* parent = nullptr);

  void OnInitialUpdate() override;
  void FillComponentList() override;
  void SetShowError(ShowError show) { showError_ = std::move(show); }
  const std::string& Machine() const { return machine_; }

 private:
  std::string machine_;
  ShowError showError_;
};

// QMXCF8035E with the system's text of the error, or QMXCF8036E with its number when
// there is no text.
QString RemoteServicesMessage(uint32_t error, const std::string& systemText);

}  // namespace svcshellview
