// Dialog 163, "Orbitane Agent", in the window over its model: the agent ID of a new
// application-server agent instance and its JVM profiling port.
#pragma once

#include <string>

#include "qgui/dialog.h"
#include "svcsrvdialogs/orbitane_agent_model.h"

namespace svcsrvdialogsview {

inline constexpr int kOrbitaneAgentDialog = 163;
inline constexpr int kAgentIdEdit = 1404, kProfilingPortEdit = 1406;

class COrbitaneAgentDlg : public qgui::Dialog {
 public:
  explicit COrbitaneAgentDlg(QWidget* parent = nullptr);

  // Before the dialog runs: the characters an agent ID must not hold.
  void SetForbidden(std::string characters) { model_.forbidden = std::move(characters); }
  // After OK.
  const std::string& AgentId() const { return model_.agentId; }
  const std::string& Port() const { return model_.port; }

 protected:
  void DoDataExchange(bool save) override;

 private:
  bool CheckOk();

  svcsrvdialogs::COrbitaneAgentModel model_;
};

}  // namespace svcsrvdialogsview
