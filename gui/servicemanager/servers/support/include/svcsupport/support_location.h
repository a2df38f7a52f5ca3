// The choices before adding application support: where the monitoring server is
// (dialogs 139 and 153) and which kinds of definitions to add (dialog 153).
#pragma once

namespace svcsupport {

constexpr int kSupportLocationDialog = 139;
constexpr int kSupportDataDialog = 153;
constexpr int kOnThisComputer = 1275;
constexpr int kOnDifferentComputer = 1276;
constexpr int kMonitoringDefinitions = 1277;
constexpr int kPortalDefinitions = 1278;
// "At least one application support item must be selected."
constexpr int kNoSupportDataString = 6143;

// A check box or radio button as the dialog opens.
struct ChoiceState {
  bool checked = false;
  bool enabled = true;
};

struct LocationChoice {
  ChoiceState thisComputer;
  ChoiceState differentComputer;
};

// "On this computer" when this computer is allowed; otherwise "On a different computer",
// with "On this computer" cleared and disabled.
LocationChoice InitialLocation(bool thisComputerAllowed);

// A kind of definitions marked as not available opens cleared and disabled, otherwise
// marked.
ChoiceState InitialDataChoice(bool notAvailable);

// 0 when OK may end dialog 153, else the string it shows.
int CheckSupportData(bool monitoring, bool portal);

}  // namespace svcsupport
