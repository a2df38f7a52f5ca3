// The configuration commands: add or remove one section (one subnode instance) of the
// agent configuration file at run time, keeping the file, the configuration map and the
// environment in step, then prompting the discovery groups to rescan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gnxhost {

struct ConfigOpStatus {
  int32_t status = 0;
  char message[200] = {};  // cut at 199 characters
};

// The answers of the configuration commands.
enum ConfigOpCode : int32_t {
  kConfigOpOk = 0,
  kConfigSectionExists = 31,
  kConfigSectionNotFound = 32,
  kConfigNoSectionName = 33,
  kConfigInvalidSectionId = 34,
  kConfigNoSectionId = 35,
  kConfigCannotEncipher = 36,
  kConfigCannotOpen = 37,
  kConfigNoArguments = 38,
};

// A take-action command that adds or removes a section: "ADDCONFIG" or "REMOVECONFIG",
// then the end, a blank or '['.
bool isConfigCommand(const char* command);

// The bracketed arguments of a configuration command: [NAME:ID][ENTRY=value]...
struct ConfigCommandArguments {
  bool has_brackets = false;
  std::string section;
  std::optional<std::string> section_id;
  std::vector<std::string> entries;
};
ConfigCommandArguments readConfigCommandArguments(const std::string& command);
// The command as traces, logs and status rows may show it: the value of every secret
// entry ("[NAME=value]" or "NAME=value", qfn::IsSecretName) becomes "xxx".
std::string maskCommandSecrets(const std::string& command);

// Runs a configuration command (isConfigCommand) and answers its status.
std::unique_ptr<ConfigOpStatus> runConfigCommand(const char* command);

// entries: null-terminated array of "name=value" texts. A section ID may be null.
std::unique_ptr<ConfigOpStatus> addAgentConfigSection(const char* name, const char* section_id,
                                                      const char* const* entries);
std::unique_ptr<ConfigOpStatus> removeAgentConfigSection(const char* name, const char* section_id);
// Collects every discovery group again (context "ta" and a six-digit hexadecimal count
// running across the process) and reconciles the subnodes with its rows.
void updateSubnodes(const char* section_type);

}  // namespace gnxhost
