// The portal server's embedded application server administered through its scripts below
// the install home: its admin console switched on or off, and its administrator's password
// set, after which the SOAP client's stored login password is encoded again.
#pragma once

#include <string>

#include "svcportal/single_sign_on.h"

namespace svcportal {

// The name the password script reads the administrator's new password from: it stands on
// no command line, where every local user could read it.
constexpr char kAdminPasswordVariable[] = "QPS_ADMIN_PASSWORD";
constexpr char kAdministrator[] = "porvadmin";
// The backup the encoder leaves beside the SOAP client's properties.
constexpr char kClientPropertiesBackup[] =
    "/CINDRAXJ/profiles/MovantaProfile/properties/soap.client.props.bak";

// The admin script with the console script and "true" (enable) or "false"; home is used as
// it is.
AdminCommand ConsoleCommand(const std::string& home, bool enable);
// The admin script with the password script and the administrator; the password goes into
// the environment. Every backslash of the command becomes a slash.
AdminCommand PasswordCommand(const std::string& home, const std::string& password);
// The encoder of the SOAP client's login password, its backslashes made slashes.
AdminCommand EncoderCommand(const std::string& home);

// "Password entered.", the password script, the encoder (whatever the first gave) and the
// backup's removal, each outcome logged. The password is wiped from every copy made here
// once the script has it.
void SetAdministratorPassword(CSingleSignOn& runner, const std::string& home,
                              const std::string& password);

}  // namespace svcportal
