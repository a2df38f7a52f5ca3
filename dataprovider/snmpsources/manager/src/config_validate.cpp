// Checks of the tokens of one configuration line, with the messages the log shows.
#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "call_trace.h"
#include "gnxhost/snmp_mgr_address.h"
#include "gnxhost/snmp_mgr_config.h"
#include "gnxhost/snmp_mgr_log.h"
#include "gnxhost/snmp_mgr_status.h"

namespace gnxhost {
namespace {

int32_t Invalid(const char* format, ...) __attribute__((format(printf, 1, 2)));

int32_t Invalid(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  plfmSnmpLogMessage(SNMP_LOG_ERROR, text);
  return SNMP_MGR_BAD_CONFIG_ENTRY;
}

bool Same(const std::string& token, const char* word) {
  return strcasecmp(token.c_str(), word) == 0;
}

bool AllHex(const std::string& text) {
  for (unsigned char c : text) {
    if (!std::isxdigit(c)) return false;
  }
  return true;
}

// A whole decimal, 0x hexadecimal or 0 octal number from 1 to 65535.
bool ValidPort(const std::string& token) {
  if (token.empty() || !std::isdigit(static_cast<unsigned char>(token[0]))) return false;
  char* end = nullptr;
  const long value = std::strtol(token.c_str(), &end, 0);
  return *end == '\0' && value >= 1 && value <= 65535;
}

// The key length an authentication protocol needs; 0 for any.
size_t KeyDigits(const std::string& authProtocol) {
  return authProtocol == "1" ? 32 : authProtocol == "2" ? 40 : 0;
}

}  // namespace

int32_t plfmSnmpValidateBaseParms(int line, std::string& host, std::string& port,
                                  std::string& version) {
  CallTrace trace("plfmSnmpValidateBaseParms");
  snmpTransportAddress address{};
  if (plfmSnmpStrToAddr(&address, host.c_str()) != SNMP_MGR_OK) return SNMP_MGR_BAD_CONFIG_ENTRY;
  if (port == "-") {
    port = "161";
  } else if (!ValidPort(port)) {
    return Invalid("Invalid config entry, line %d: invalid target port", line);
  }
  if (version != "snmpv1" && version != "snmpv2c" && version != "snmpv3") {
    return Invalid("Invalid config entry, line %d: invalid SNMP version", line);
  }
  return SNMP_MGR_OK;
}

int32_t plfmSnmpValidateV1V2Parms(int line, std::string& community) {
  CallTrace trace("plfmSnmpValidateV1V2Parms");
  if (community == "-") community = "public";
  if (community.size() > kSnmpCommunityMax) {
    return Invalid("Invalid config entry, line %d: communityName exceeds %d characters", line,
                   static_cast<int>(kSnmpCommunityMax));
  }
  return SNMP_MGR_OK;
}

int32_t plfmSnmpValidateV3Parms(int line, std::string& user, std::string& password,
                                std::string& securityLevel, std::string& authProtocol,
                                std::string& authKey, std::string& privProtocol,
                                std::string& privKey) {
  CallTrace trace("plfmSnmpValidateV3Parms");
  if (user.size() > kSnmpUserMax) {
    return Invalid("Invalid config entry, line %d: userName exceeds %d characters", line,
                   static_cast<int>(kSnmpUserMax));
  }
  if (password.size() > kSnmpPasswordMax) {
    return Invalid("Invalid config entry, line %d: password exceeds %d characters", line,
                   static_cast<int>(kSnmpPasswordMax));
  }
  if (password == "-") {
    password.clear();
  } else if (authKey != "-" || privKey != "-") {
    return Invalid(
        "Invalid config entry, line %d: password configured with a non-default "
        "authentication and/or privacy key",
        line);
  }

  if (securityLevel == "-" || Same(securityLevel, "noAuthNoPriv") || Same(securityLevel, "none")) {
    securityLevel = "0";
  } else if (Same(securityLevel, "AuthNoPriv") || Same(securityLevel, "auth")) {
    if (authProtocol == "-") {
      return Invalid(
          "Invalid config entry, line %d: authentication protocol must be defined for a "
          "security level of authNoPriv",
          line);
    }
    securityLevel = "1";
  } else if (Same(securityLevel, "AuthPriv") || Same(securityLevel, "priv")) {
    if (authProtocol == "-" || privProtocol == "-") {
      return Invalid(
          "Invalid config entry, line %d: authentication and privacy protocols must be "
          "defined for a security level of authPriv",
          line);
    }
    securityLevel = "2";
  } else {
    return Invalid("Invalid config entry, line %d: invalid security level", line);
  }

  if (authProtocol == "-") {
    authProtocol = "0";
  } else if (Same(authProtocol, "HMAC-MD5")) {
    authProtocol = "1";
  } else if (Same(authProtocol, "HMAC-SHA")) {
    authProtocol = "2";
  } else {
    return Invalid("Invalid config entry, line %d: invalid authentication protocol", line);
  }

  const size_t digits = KeyDigits(authProtocol);
  if (authKey == "-") authKey.clear();
  if (!authKey.empty() && ((digits != 0 && authKey.size() != digits) || !AllHex(authKey))) {
    return Invalid(
        "Invalid config entry, line %d: invalid authentication key; %d (MD5) or %d (SHA) hex "
        "digits are required",
        line, 32, 40);
  }

  if (privProtocol == "-") {
    privProtocol = "0";
  } else if (Same(privProtocol, "DES")) {
    privProtocol = "1";
  } else if (Same(privProtocol, "CBC-DES")) {
    privProtocol = "2";
  } else {
    return Invalid("Invalid config entry, line %d: invalid privacy protocol", line);
  }

  if (privKey == "-") privKey.clear();
  if (!privKey.empty() && digits != 0 && privKey.size() != digits) {
    return Invalid(
        "Invalid config entry, line %d: invalid privacy key; %d (MD5) or %d (SHA) hex digits "
        "are required",
        line, 32, 40);
  }
  if (!AllHex(privKey)) {
    return Invalid(
        "Invalid config entry, line %d: invalid privacy key; keys are comprised of hex digits "
        "only",
        line);
  }
  // A key that does not fit its field would be cut; refuse it instead.
  if (authKey.size() > kSnmpKeyMax || privKey.size() > kSnmpKeyMax) {
    return Invalid("Invalid config entry, line %d: key exceeds %d hex digits", line,
                   static_cast<int>(kSnmpKeyMax));
  }
  return SNMP_MGR_OK;
}

}  // namespace gnxhost
