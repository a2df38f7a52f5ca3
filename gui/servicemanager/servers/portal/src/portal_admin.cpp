#include "svcportal/portal_admin.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "qfn/safety.h"
#include "svcbase/log.h"

namespace svcportal {

namespace {

constexpr char kAdminScript[] = "/CINDRAXJ/bin/gantadm.bat";
constexpr char kEncoderScript[] = "/CINDRAXJ/bin/Maskwright.bat";
constexpr char kClientProperties[] =
    "/CINDRAXJ/profiles/MovantaProfile/properties/soap.client.props";
constexpr char kLoginPasswordKey[] = "com.helmora.SOAP.loginPassword";

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

void SlashEvery(AdminCommand* command) {
  for (std::string& word : command->argv) word = Slashed(word);
  command->logged = Slashed(command->logged);
}

void LogOutcome(const char* script, int result) {
  svcbase::LogWrite(std::string("Execution script ") + script +
                    (result != 0 ? " failed.\n" : " succeed.\n"));
}

}  // namespace

AdminCommand ConsoleCommand(const std::string& home, bool enable) {
  AdminCommand command;
  command.argv = {home + kAdminScript,
                  "-conntype",
                  "SOAP",
                  "-f",
                  home + "/CINDRAXJ/scripts/enableConsolux.jacl",
                  enable ? "true" : "false"};
  return command;
}

AdminCommand PasswordCommand(const std::string& home, const std::string& password) {
  AdminCommand command;
  // The words as the script's caller reads the quoted line that the log shows.
  command.argv = {home + kAdminScript,
                  "-conntype",
                  "SOAP",
                  "-gantadm_classpath",
                  home + "/mudarn6/qvnall.jar",
                  "-javaoption",
                  "-Dqvn.crypto.keyfilesURL=file:" + home + "/keyfiles",
                  "-javaoption",
                  "-Dportava.config.file=" + home + "/CINDRAX/qpsenv",
                  "-f",
                  home + "/CINDRAXJ/scripts/updatePortavaEPass.jacl",
                  kAdministrator};
  command.logged = home + kAdminScript + " -conntype SOAP -gantadm_classpath \"" + home +
                   "/mudarn6/qvnall.jar\" -javaoption -D\"qvn.crypto.keyfilesURL=\"file:" + home +
                   "/keyfiles\"\" -javaoption -D\"portava.config.file=\"" + home +
                   "/CINDRAX/qpsenv\"\" -f " + home + "/CINDRAXJ/scripts/updatePortavaEPass.jacl " +
                   kAdministrator;
  command.environment = {std::string(kAdminPasswordVariable) + "=" + password};
  SlashEvery(&command);
  return command;
}

AdminCommand EncoderCommand(const std::string& home) {
  AdminCommand command;
  command.argv = {home + kEncoderScript, home + kClientProperties, kLoginPasswordKey};
  SlashEvery(&command);
  return command;
}

void SetAdministratorPassword(CSingleSignOn& runner, const std::string& home,
                              const std::string& password) {
  svcbase::LogWrite("Password entered.\n");
  AdminCommand update = PasswordCommand(home, password);
  const int updated = runner.ExecuteProcess(update);
  for (std::string& entry : update.environment) qfn::WipeSecret(&entry);
  LogOutcome("updatePortavaEPass", updated);
  LogOutcome("Maskwright", runner.ExecuteProcess(EncoderCommand(home)));
  const std::string backup = home + kClientPropertiesBackup;
  if (::unlink(backup.c_str()) != 0)
    svcbase::LogWrite("Backup file was not removed: soap.client.props.bak.\n");
}

}  // namespace svcportal
