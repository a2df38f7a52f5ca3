/*
 * Reads each engine setting on its first use and keeps it in a function-local static, so a setting
 * changed later is not seen until the process restarts. The initialisation is thread-safe, and the
 * returned references stay valid while the process runs. A missing text becomes an empty string,
 * so callers need no null check.
 */
#include "qsoap/engine_settings.h"

namespace wsql {

namespace {

std::string Text(const qfn::TextSetting& setting) {
  const char* value = qfn::ReadSetting(setting);
  return value != nullptr ? value : "";
}

}  // namespace

const std::string& EngineDirectory() {
  static const std::string value = Text(kDirectorySetting);
  return value;
}

const std::string& DefaultFile() {
  static const std::string value = Text(kDefaultFileSetting);
  return value;
}

const std::string& HubFile() {
  static const std::string value = Text(kHubFileSetting);
  return value;
}

uint32_t MaxResponse() {
  static const uint32_t value = static_cast<uint32_t>(qfn::ReadSetting(kMaxResponseSetting));
  return value;
}

const std::string& UpdateClients() {
  static const std::string value = Text(kUpdateClientsSetting);
  return value;
}

const std::string& RouteHosts() {
  static const std::string value = Text(kRouteHostsSetting);
  return value;
}

const std::string& MailServers() {
  static const std::string value = Text(kMailServersSetting);
  return value;
}

}  // namespace wsql
