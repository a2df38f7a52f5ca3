// An agent's stored default answers ("prompts") under its product code's key of
// HKEY_LOCAL_MACHINE: single defaults stored and enumerated, a parameter file's [Prompts]
// section stored, the defaults written back out as a response file, and the defaults made
// from the operating-system agent's connection settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "svcbase/config_app.h"

namespace svcshell {

// A parameter-file line over this many bytes ends its section.
inline constexpr size_t kParameterLineCap = 4096;
// A default's name and value are read into this many characters with their NUL.
inline constexpr uint32_t kDefaultTextCap = 260;
inline constexpr int32_t kNoMoreDefaults = 259;

// Stores one default of the product code (the instance name plays no part). A secret
// name's value (qfn::IsSecretName) is logged masked and stored as the cipher service's tag;
// when it cannot be enciphered it is not stored (logged).
void SetDefault(const std::string& name, const std::string& value, const std::string& productCode,
                const std::string& instance);
// The index-th default: 0 with name and value set (a secret one deciphered only by the
// response file), 259 past the last, -1 when the key cannot be opened, else the registry's
// status (234 for a name or value that does not fit 260 characters).
int32_t GetDefault(const std::string& productCode, std::string* name, std::string* value,
                   uint32_t index);
// The name and value of each line of the file's first section "[<section>]" (trimmed,
// any case): the name before the first "=", the value up to the next one, runs of "=" one
// separator, trailing blanks removed and leading ones kept; lines without a name skipped.
// The section ends at a line beginning with "[", at the end of the file, or at a line
// over kParameterLineCap bytes (logged). Only a regular file is read.
std::vector<std::pair<std::string, std::string>> ReadParmLines(const std::string& file,
                                                               const std::string& section);
// Every line of ReadParmLines stored as a default of the product code.
void ReadParmSection(const std::string& productCode, const std::string& instance,
                     const std::string& file, const std::string& section);
// "[Prompts]" and one "name=value" line per stored default, CR LF line ends, up to the
// first default that cannot be read; secret values deciphered. Written whole and
// owner-only; no file when the product has no defaults. False when the file cannot be
// written (logged).
bool WriteResponseFile(const std::string& productCode, const std::string& file);
// Configures the agent (or its instance) of the parameter file and then stores the file's
// [Prompts] section as its defaults; false when the file does not exist. configured, when
// given, gets whether the configuration succeeded (false when the file does not exist).
bool ReadParmFile(svcbase::CQvrConfigApp& app, const std::string& productCode,
                  std::string parameterFile, const std::string& instance, bool autoStart,
                  const std::string& responseFile, bool* configured = nullptr);
// The agents' defaults from the operating-system agent's configuration ("QWDRZD.INI" in
// the agents' binary directory).
void CreateDefaultsFromNT(const svcbase::CQvrConfigApp& app);

}  // namespace svcshell
