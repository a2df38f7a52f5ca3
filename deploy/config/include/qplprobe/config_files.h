// Where an agent's configuration is kept: the product configuration file
// (<config dir>/<host>_<pc>[_<instance>].cfg, stream text) and the settings that only the
// installation's configuration program (svcpanel in INSTALLMOVANTA) holds: the basic
// section and the monitoring-server connection settings, exchanged through files of
// "KEY=VALUE " lines ending in carriage return and line feed.
//
// Product codes are two characters of [a-z0-9] and instance names [A-Za-z0-9_-] (at most
// 64): anything else is refused before it reaches a file name or a command line.
#pragma once

#include <cstdio>

#include "qpl/hash_maps.h"
#include "qpl/msn.h"
#include "qpl/string.h"
#include "qplprobe/config_model.h"
#include "qplprobe/descriptor_model.h"

namespace QPL {

class ConfigWriter {
 public:
  explicit ConfigWriter(bool all_sections) : all_sections_(all_sections) {}
  ConfigWriter(const ConfigWriter&) = default;
  ConfigWriter& operator=(const ConfigWriter&) = default;
  virtual ~ConfigWriter();

  bool writeStream(AgentConfig* configuration, String& out);
  bool writeStream(AgentConfig* configuration, FILE* stream);
  // Replaces the product configuration file as a whole (a synced temporary file renamed
  // over it, mode 0600).
  bool writeConfig(AgentConfig* configuration, const String& product, const String& instance);
  // Hands the default instance's basic section to the configuration program.
  bool writeBasicConfig(AgentConfig* configuration, const String& product);
  // Hands monitoring-server settings to the configuration program.
  static bool writeSettings(const String& product, StrStrMap settings, const String& unused);
  static bool writeSettings(const String& product, StrStrMap settings);

 private:
  bool all_sections_;
};

class ConfigParser {
 public:
  ConfigParser() = default;
  virtual ~ConfigParser();

  static bool parseConfig(const String& product, const String& instance, AgentConfig* configuration);
  static bool parseConfigFromFile(const char* path, AgentConfig* configuration);
  static bool parseConfigFromStream(const String& text, AgentConfig* configuration);
  // Fills section with the product's basic settings, as its descriptor's "basic" section
  // asks, from the configuration program.
  static bool getBasicConfig(const String& product, ConfigSection* section);
  // Adds the 25 monitoring-server connection settings the configuration program reports.
  static bool getMalvoSettings(const String& product, StrStrMap& settings);

 private:
  static bool getAgentMetaData(const String& product, Agent& descriptor);
};

// The check on product codes that reach file names and command lines (instance names:
// IsInstanceName, qpl/msn.h).
bool IsProductCode(const String& product);
// <config dir><host>_<pc>[_<instance>].cfg, or empty when the names are refused or there
// is no configuration directory.
String ProductConfigPath(const String& product, const String& instance);

}  // namespace QPL
