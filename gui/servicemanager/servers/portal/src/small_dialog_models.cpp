/*
 * Supplies the texts and small decisions behind several portal dialogs: the reboot box, the remote
 * host field, the list of ENV file entries and the port pool help. EnvFileLines and ChooseEnvFile
 * belong together, as the first joins key and value with a colon and the second cuts the key out
 * again at that colon. The reboot texts go through ProgramText, while the port pool help is fixed
 * English.
 */
#include "svcportal/small_dialog_models.h"

#include "qsvc/system_restart.h"
#include "svcbase/log.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "texts.h"

namespace svcportal {

std::vector<std::string> RebootLines(const std::vector<std::string>* hints) {
  std::vector<std::string> lines = {
      ProgramText(6137, "You should reboot now for changes to take affect."), " "};
  // Null and empty hints give the same two lines, so no HINTS heading stands over an empty list.
  if (hints == nullptr || hints->empty()) return lines;
  lines.push_back(ProgramText(6139, "Before doing so, examine the hints below for additional"));
  lines.push_back(ProgramText(6140, "information to aid in your decision."));
  lines.push_back(" ");
  lines.push_back(ProgramText(6141, "HINTS: "));
  lines.push_back(" ");
  lines.insert(lines.end(), hints->begin(), hints->end());
  return lines;
}

std::string RebootFailedText() {
  return ProgramText(6142, "The automatic shutdown operation has failed.\nPlease reboot manually.");
}

bool RequestSystemRestart() {
  svcbase::LogWrite("CRebootDlg::OnOK: asking the system to restart\n");
  const int error = qsvc::RequestRestart();
  if (error != 0)
    svcbase::LogWrite("CRebootDlg::OnOK: the restart was refused: " + std::to_string(error) + "\n");
  return error == 0;
}

// A name of exactly kRemoteHostCap bytes still passes.
bool RemoteHostTooLong(const std::string& name, bool silentMode) {
  return !silentMode && name.size() > kRemoteHostCap;
}

std::vector<std::string> EnvFileLines(const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  for (const std::string& entry : entries) {
    svcbase::CStringTokenizer tokens(entry, "|", true);
    // Taken in its own statement, since the order of two NextToken calls inside one expression is
    // not fixed.
    std::string key = tokens.NextToken();
    lines.push_back(key + ": " + tokens.NextToken());
  }
  return lines;
}

EnvFileChoice ChooseEnvFile(const std::vector<std::string>& lines, int selected) {
  EnvFileChoice choice;
  // A list without a selection (-1) gets the default choice.
  if (selected < 0 || static_cast<size_t>(selected) >= lines.size()) return choice;
  choice.index = selected;
  const std::string& line = lines[static_cast<size_t>(selected)];
  // The first colon ends the key: "A: x:y" gives "A".
  choice.key = svccomponents::TrimLine(line.substr(0, line.find(':')));
  return choice;
}

const std::vector<std::string>& PortPoolHelpTexts() {
  static const std::vector<std::string> texts = {
      "You can specify a port number and or one or more pools of port numbers.\n\nThe format for "
      "specifying a range of port numbers is\n#-# with no embedded blanks.",
      "Port pool ranges cannot exceed 1024.  For example, 5000-7000 is invalid.",
      "Choose port numbers greater than 4096 when specifying pool ranges.",
      "Finally, when specifying an AGENT port pool, remember to specify the same pool for the "
      "Halvex."};
  return texts;
}

}  // namespace svcportal
