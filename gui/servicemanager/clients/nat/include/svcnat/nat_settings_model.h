// The address translation settings of a component, a partition name and a partition file,
// edited in one modal run of dialog 171 (an agent's) or 172 (a monitoring server's or the
// portal server's), without widgets: which partition controls open enabled, the copies the
// edits are bound to, and what goes back to the caller's two texts on OK.
#pragma once

#include <cstdint>
#include <string>

#include "svcagents/program_runner.h"

namespace svcnat {

enum class NatDialog { kAgent = 171, kClient = 172 };

// The partition controls a dialog enables when it opens: 171 by its caller's switches (the
// file's edit, label, group box and buttons; the name's label and edit), 172 all.
struct NatEnabling {
  bool partitionFile = false;
  bool partitionName = false;
};
NatEnabling OpeningEnabling(NatDialog dialog, bool fileSwitch, bool nameSwitch);

class NatSettingsModel {
 public:
  // The texts are the caller's, used, not owned, and outlive the model; the copies start
  // as theirs.
  NatSettingsModel(std::string& callerFile, std::string& callerName);

  // OK: the copies go back to the caller's texts. Cancel leaves them.
  void Ok() const;
  // "Edit File": the partition file as typed in the system text editor, waited for until
  // the user closes it. The editor's exit code, or the system's error number.
  int32_t EditFile(const svcagents::ChildWait& wait) const;

  std::string partitionFile;
  std::string partitionName;

 private:
  std::string& callerFile_;
  std::string& callerName_;
};

}  // namespace svcnat
