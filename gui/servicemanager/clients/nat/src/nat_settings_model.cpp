/*
 * Keeps working copies of the caller's two texts beside references to the originals. Edits touch
 * the copies, and only Ok writes them back, so dropping the model is the cancel.
 */
#include "svcnat/nat_settings_model.h"

#include "svcbase/method_trace.h"

namespace svcnat {

NatEnabling OpeningEnabling(NatDialog dialog, bool fileSwitch, bool nameSwitch) {
  // A client dialog ignores both switches.
  if (dialog == NatDialog::kClient) return {true, true};
  return {fileSwitch, nameSwitch};
}

NatSettingsModel::NatSettingsModel(std::string& callerFile, std::string& callerName)
    : partitionFile(callerFile),
      partitionName(callerName),
      callerFile_(callerFile),
      callerName_(callerName) {}

// Const holds here because the writes go through reference members, not to the model itself.
void NatSettingsModel::Ok() const {
  callerFile_ = partitionFile;
  callerName_ = partitionName;
}

int32_t NatSettingsModel::EditFile(const svcagents::ChildWait& wait) const {
  svcbase::MethodTrace trace("NatSettingsModel::EditFile", partitionFile);
  const int32_t code = svcagents::EditFileWithNotepad(partitionFile, true, wait);
  trace.SetExitText(std::to_string(code));
  return code;
}

}  // namespace svcnat
