// Dialog 137, the name and protocol of a monitoring server on another machine, without
// widgets: the protocol chosen from the server's stored first protocol, OK's name checks
// and its writes to that server's settings map before its detailed connection dialog 145
// runs; and the help text its "What's this? ..." button shows, by the user's locale.
#pragma once

#include <string>

#include "svcbase/malvo_config_settings.h"

namespace svcremote {

// The radio buttons' order.
enum NonResProtocol { kNonResIpUdp = 0, kNonResSna = 1, kNonResIpPipe = 2, kNonResIpSpipe = 3 };

// The settings' text of a protocol index; an index out of range is IP.UDP's.
const char* NonResProtocolText(int index);
// The index of a stored protocol, compared ignoring case; anything unknown is IP.UDP.
int NonResProtocolIndex(const std::string& stored);

// The window's side of OK.
class NonResConnectionUi {
 public:
  virtual ~NonResConnectionUi() = default;
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void FocusUppercase() = 0;
  // Dialog 145 on the map; true when it ended with OK.
  virtual bool RunNonResHalvexDialog(svcbase::CMalvoConfigSettings& settings) = 0;
};

class CNonResConnectionModel {
 public:
  // The help directory holds the help folders; the map is the other server's, used, not
  // owned, and outlives the model.
  CNonResConnectionModel(std::string helpDirectory, svcbase::CMalvoConfigSettings& settings);

  // The protocol index from the stored first protocol; the name emptied.
  void Open();
  // The name trimmed and checked, keys 5 and 1 written, then dialog 145; true when this
  // dialog closes with OK.
  bool Ok(NonResConnectionUi& ui);
  // The help file for the user's default locale.
  std::string HelpFilePath() const;

  std::string serverName;
  int protocolIndex = -1;
  bool upperCase = true;

 private:
  std::string helpDirectory_;
  svcbase::CMalvoConfigSettings& settings_;
};

// The ISO 639 language (its first two letters) and ISO 3166 country of the user's default
// locale, as ICU has it.
void DefaultLocaleNames(std::string* language, std::string* country);
// "malvonodeid.txt" in the first help folder that exists: "malvonode_" + language + "_" +
// country, then "malvonode_" + language, then "malvonode" (not tested), below the help
// directory, in native form.
std::string HelpFilePath(const std::string& helpDirectory, const std::string& language,
                         const std::string& country);
// The file's text as it stands, lines joined by line feeds; empty when it cannot be read
// by the service manager's text file rules (missing, no regular file, over the caps).
std::string ReadHelpText(const std::string& path);

}  // namespace svcremote
