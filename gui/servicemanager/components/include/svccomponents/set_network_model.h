// Dialog 129, "Set Desired Network Interface", without widgets: the system environment
// key's QTRB_INTERFACELIST shown, replaced or removed in the registry stand-in. Programs
// see a new value when they start next (the service stand-in hands the key to each service
// it starts), after which the caller offers the reboot dialog.
#pragma once

#include <string>

#include "svccomponents/component_registry.h"

namespace svccomponents {

inline constexpr int kSetNetworkDialog = 129;
inline constexpr char kInterfaceListName[] = "QTRB_INTERFACELIST";
// The value is read into this many characters with its NUL; a longer one reads as none.
inline constexpr size_t kInterfaceListReadCap = 520;
// The edit takes at most this many characters outside silent mode.
inline constexpr size_t kInterfaceListFieldCap = 255;

enum class NetworkOk {
  kWritten,  // stored; the reboot dialog follows and the dialog closes
  kTooLong,  // the field holds more than 255 characters: the dialog stays
  kEmpty,    // string 6221 with caption 6222, warning icon: the dialog stays
};

struct NetworkRemoval {
  bool removed = false;
  std::string errorText;  // the system's text for the failed step's error
};

// The stored value, or the empty text when there is none or it does not fit.
std::string GetQTRBINTERFACELISTEnvString();
// Writes the value; false when the key cannot be opened or the value not set.
bool SetQTRBINTERFACELISTEnvString(const std::string& list);
NetworkRemoval RemoveQTRBINTERFACELISTEnvString();

class CSetNetworkModel {
 public:
  // Reads the value: a leading "#" dropped, "Remove" enabled when there is one. A value
  // holding a control character is shown empty, logged, and never written back.
  explicit CSetNetworkModel(bool silentMode);

  NetworkOk Ok(const std::string& typed);
  NetworkRemoval Remove();

  static std::string EmptyText();     // string 6221
  static std::string EmptyCaption();  // string 6222

  std::string field;
  bool removeEnabled = false;

 private:
  bool silentMode_;
};

}  // namespace svccomponents
