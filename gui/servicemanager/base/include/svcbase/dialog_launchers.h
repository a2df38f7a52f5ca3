// The dialogs the shell opens by number while other rooms of the service manager build
// them: the program's start-up fills the table, and an entry still empty logs
// "Dialog <n> not available yet" and answers Cancel.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace svccomponents {
class CServiceConfigObject;
}

namespace svcbase {

class CConfigSettings;
class CMalvoConfigSettings;

enum class DialogAnswer { kOk = 1, kCancel = 2 };

// What a launcher is handed and, after OK, gives back. By dialog:
//   102, the product environment: lines the catalogue's names, texts their descriptions
//        (index for index), names and values the variables, the edited list after OK;
//   120, the variable entry: mode 1 add or 0 edit, modeValue the caller's, name the
//        variable and value its value, names and values (index for index) the variables
//        that may be overridden;
//   121, the monitoring server's configuration: malvoSettings the server's map, which the
//        dialog edits; component the server (svcmalvo::CMalvoObject);
//   131, an agent's monitoring-server connection: settings the agent map
//        (svcagents::CAgentConfigSettings), which the dialog edits; value the caption;
//        mode 1 when "no server" is offered; modeValue 1 when the optional secondary
//        server's box can be used;
//   135, the reboot dialog: lines the reasons;
//   137, the connection of a monitoring server on another machine: malvoSettings that
//        server's map, which the dialog and the dialog it opens edit; name the directory
//        of the help texts (the install root);
//   139, the application support location: value the caption; mode 1 when "On this
//        computer" may be chosen; after OK mode 1 for this computer (0 another) and
//        modeValue the kinds of support checked (1 the monitoring server's, 2 the portal
//        server's, 3 both);
//   144, the partition entry: name the partition and value its hosts, blank-separated;
//   146, the portal server's connection: name the portal server's directory (the launcher
//        looks its component up), value the caption, settings the portal server's map (an
//        agents' map), which the dialog and dialog 147 edit;
//   170, the event server: name its location and value its port;
//   172, the address translation settings: name the partition file and value the
//        partition name, both as edited after OK;
//   173, the warehouse proxy's database selection: name the component's directory;
//   182, the command-line help: nothing (no parent window);
//   183, the choice of agent instances to create: name the file of the names offered;
//        after OK lines the chosen names in order.
struct DialogRequest {
  QWidget* parent = nullptr;
  int mode = 0;
  int modeValue = 0;
  std::string name;
  std::string value;
  std::vector<std::string> lines;
  std::vector<std::string> texts;
  std::vector<std::string> names;
  std::vector<std::string> values;
  CMalvoConfigSettings* malvoSettings = nullptr;             // used, not owned
  CConfigSettings* settings = nullptr;                       // used, not owned
  svccomponents::CServiceConfigObject* component = nullptr;  // used, not owned
};

class DialogLaunchers {
 public:
  using Launcher = std::function<DialogAnswer(DialogRequest& request)>;

  static constexpr int kProductEnvironmentDialog = 102;
  static constexpr int kOverrideVariableDialog = 120;
  static constexpr int kHalvexConfigDialog = 121;
  static constexpr int kAgentServerConnectionDialog = 131;
  static constexpr int kRebootDialog = 135;
  static constexpr int kNonResConnectionDialog = 137;
  static constexpr int kSupportLocationDialog = 139;
  static constexpr int kAddPartitionDialog = 144;
  static constexpr int kPortavaConnectionDialog = 146;
  static constexpr int kClientNatDialog = 172;
  static constexpr int kWarehouseDbDialog = 173;
  static constexpr int kCmdLineHelpDialog = 182;
  static constexpr int kMultiInstanceDialog = 183;

  void Set(int dialog, Launcher launcher);
  bool Has(int dialog) const;
  // Shows the dialog modally through its launcher.
  DialogAnswer Run(int dialog, DialogRequest& request) const;

 private:
  std::map<int, Launcher> launchers_;
};

// Dialog 172 over the window on the two texts: true after OK, both as edited then; else
// both as they were.
bool RunClientNatDialog(const DialogLaunchers& launchers, QWidget* parent,
                        std::string& partitionFile, std::string& partitionName);

}  // namespace svcbase
