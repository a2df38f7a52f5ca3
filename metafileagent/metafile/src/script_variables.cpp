// System variables of a script's environment computed from the script source.
#include "xdpudp/script_variables.h"

#include <zlib.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "model_support.h"
#include "qfn/ras1.h"
#include "qreg/registry.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB variables_trace = {"script_variables", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Name and value buffers of system variables hold 256 characters and the terminator.
constexpr size_t kValueSize = 257;
constexpr size_t kRegistryValueSize = 260;
constexpr const char* kSystemEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool HasBuffers(const EnvFileData* variable) {
  return variable != nullptr && variable->pName != nullptr && variable->pValue != nullptr;
}

void Fill(EnvFileData* variable, const char* name, const std::string& value) {
  snprintf(variable->pName, kValueSize, "%s", name);
  snprintf(variable->pValue, kValueSize, "%s", value.c_str());
}

ScriptMonitorEntry* ScriptOf(SourceEntry* source) {
  return source != nullptr ? source->ScriptMonitorEntry : nullptr;
}

// The value of the last variable of the name in the list; null when there is none.
const char* LastValue(const EnvFileData* list, const char* name) {
  const char* value = nullptr;
  for (const EnvFileData* v = list; v != nullptr; v = v->pNext)
    if (v->pName != nullptr && strcmp(v->pName, name) == 0) value = v->pValue;
  return value;
}

void WriteCount(EnvFileData* variable, int32_t count) {
  snprintf(variable->pValue, kValueSize, "%d", count);
}

}  // namespace

int QAVP_calcMonitorID(SourceEntry* source, ScriptManagementBlock*, EnvFileData* variable) {
  if (!HasBuffers(variable)) return 0;
  ScriptMonitorEntry* script = ScriptOf(source);
  if (script == nullptr) return 0;
  std::string text;
  for (const char* part :
       {static_cast<const char*>(script->pScriptCmd), static_cast<const char*>(script->pScriptArgs),
        LastValue(script->pEnv, "PROFILE_OID"), LastValue(script->pEnv, "ENDPOINT_OID")})
    if (part != nullptr) text += part;
  if (text.empty()) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  char hex[16];
  snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(crc));
  Fill(variable, "MONITOR_ID", hex);
  return 1;
}

int QAVP_getInterpEnvValue(SourceEntry*, ScriptManagementBlock*, EnvFileData* variable) {
  if (!HasBuffers(variable)) return 0;
  Fill(variable, "INTERP", "linux-x86_64");
  return 1;
}

int QAVP_getRuncountEnvValue(SourceEntry* source, ScriptManagementBlock*, EnvFileData* variable) {
  ScriptMonitorEntry* script = ScriptOf(source);
  if (!HasBuffers(variable) || script == nullptr) return 0;
  snprintf(variable->pName, kValueSize, "%s", "RUNCOUNT");
  WriteCount(variable, script->ScriptRunCount);
  return 1;
}

int QAVP_IncrementRuncount(DP_Anchor*, SourceEntry* source, EnvFileData* variable) {
  ScriptMonitorEntry* script = ScriptOf(source);
  if (script == nullptr) return 1;
  if (script->ScriptRunCount == INT32_MAX) {
    MODEL_DETAIL(variables_trace,
                 "Note: ScriptRunCount has reached 2 Gigabyte limit, resetting the value to 1\n");
    script->ScriptRunCount = 1;
  } else {
    ++script->ScriptRunCount;
  }
  if (variable == nullptr) {
    for (EnvFileData* v = script->pEnv; v != nullptr; v = v->pNext)
      if (v->pName != nullptr && strcmp(v->pName, "RUNCOUNT") == 0) {
        variable = v;
        break;
      }
    if (variable == nullptr) return 1;
  }
  if (variable->pName == nullptr || strcmp(variable->pName, "RUNCOUNT") != 0) {
    MODEL_DETAIL(variables_trace, "Note: variable <%s> is not the run count, left as it is\n",
                 variable->pName != nullptr ? variable->pName : "");
    return 1;
  }
  if (variable->pValue != nullptr) WriteCount(variable, script->ScriptRunCount);
  return 1;
}

namespace {

// Fills variable with name and value, or gives 0 when there is no value.
int FillOrNone(EnvFileData* variable, const char* name, const char* value) {
  if (!HasBuffers(variable) || value == nullptr) return 0;
  Fill(variable, name, value);
  return 1;
}

const char* SourceString(SourceEntry* source) {
  return source != nullptr && source->pSourceString != nullptr ? source->pSourceString : "";
}

// The setting's value, null when it is not set.
const char* Setting(const char* name) {
  const char* value = QAV0_GetEnv(name, nullptr);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

EnvFileData* NewVariable(const char* name = nullptr, const char* value = nullptr) {
  auto* variable = static_cast<EnvFileData*>(QAV0_GetStorage(sizeof(EnvFileData)));
  if (variable == nullptr) return nullptr;
  variable->pName = static_cast<char*>(QAV0_GetStorage(kValueSize));
  variable->pValue = static_cast<char*>(QAV0_GetStorage(kValueSize));
  if (!HasBuffers(variable)) {
    QAV0_FreeStorage(&variable->pName);
    QAV0_FreeStorage(&variable->pValue);
    QAV0_FreeStorage(&variable);
    return nullptr;
  }
  if (name != nullptr) Fill(variable, name, value != nullptr ? value : "");
  return variable;
}

void FreeVariable(EnvFileData* variable) {
  if (variable == nullptr) return;
  QAV0_FreeStorage(&variable->pName);
  QAV0_FreeStorage(&variable->pValue);
  QAV0_FreeStorage(&variable);
}

bool Holds(const EnvFileData* list, const char* name) {
  for (const EnvFileData* v = list; v != nullptr; v = v->pNext)
    if (v->pName != nullptr && strcmp(v->pName, name) == 0) return true;
  return false;
}

using Getter = int (*)(SourceEntry*, ScriptManagementBlock*, EnvFileData*);
struct SystemVariable {
  const char* name;
  Getter getter;
};
constexpr SystemVariable kSystemVariables[] = {
    {"HOSTNAME", QAVP_getHostNameEnvValue},     {"INTERNAL_ID", QAVP_calcInternalID},
    {"INTERP", QAVP_getInterpEnvValue},         {"MONITOR", QAVP_getMonitorEnvValue},
    {"MONITOR_ID", QAVP_calcMonitorID},         {"PROBE", QAVP_getProbeEnvValue},
    {"PROBE_ARG", QAVP_getProbeArgEnvValue},    {"RUNCOUNT", QAVP_getRuncountEnvValue},
    {"SYSTEMDRIVE", QAVP_setSystemDriveValue},  {"SYSTEMROOT", QAVP_setSystemRootValue},
    {"QUENDAL_HOME", QAVP_setQuendalHomeValue},
};

}  // namespace

int QAVP_getHostNameEnvValue(SourceEntry*, ScriptManagementBlock*, EnvFileData* variable) {
  return FillOrNone(variable, "HOSTNAME", QAV0_LocalHostNameString());
}

int QAVP_calcInternalID(SourceEntry* source, ScriptManagementBlock* block, EnvFileData* variable) {
  ScriptMonitorEntry* script = ScriptOf(source);
  const char* given = script != nullptr ? LastValue(script->pEnv, "MONITOR_ID") : nullptr;
  if (given != nullptr) return FillOrNone(variable, "INTERNAL_ID", given);
  if (QAVP_calcMonitorID(source, block, variable) == 0) return 0;
  snprintf(variable->pName, kValueSize, "%s", "INTERNAL_ID");
  return 1;
}

int QAVP_getMonitorEnvValue(SourceEntry* source, ScriptManagementBlock*, EnvFileData* variable) {
  return FillOrNone(variable, "MONITOR", SourceString(source));
}

int QAVP_getProbeEnvValue(SourceEntry* source, ScriptManagementBlock*, EnvFileData* variable) {
  return FillOrNone(variable, "PROBE", SourceString(source));
}

int QAVP_getProbeArgEnvValue(SourceEntry* source, ScriptManagementBlock*, EnvFileData* variable) {
  ScriptMonitorEntry* script = ScriptOf(source);
  const char* arguments = script != nullptr ? script->pScriptArgs : nullptr;
  if (arguments == nullptr || arguments[0] == '\0') return FillOrNone(variable, "PROBE_ARG", "");
  std::string quoted = "\"" + std::string(arguments).substr(0, 254) + "\"";
  return FillOrNone(variable, "PROBE_ARG", quoted.c_str());
}

int QAVP_setSystemDriveValue(SourceEntry*, ScriptManagementBlock*, EnvFileData* variable) {
  if (const char* drive = Setting("SYSTEMDRIVE")) return FillOrNone(variable, "SYSTEMDRIVE", drive);
  const char* windir = Setting("WINDIR");
  if (windir == nullptr || isalpha(static_cast<unsigned char>(windir[0])) == 0 || windir[1] != ':')
    return 0;
  return FillOrNone(variable, "SYSTEMDRIVE", std::string(windir, 2).c_str());
}

int QAVP_setSystemRootValue(SourceEntry*, ScriptManagementBlock*, EnvFileData* variable) {
  const char* root = Setting("SYSTEMROOT");
  return FillOrNone(variable, "SYSTEMROOT", root != nullptr ? root : Setting("WINDIR"));
}

int QAVP_setQuendalHomeValue(SourceEntry*, ScriptManagementBlock*, EnvFileData* variable) {
  if (const char* home = Setting("QUENDAL_HOME")) return FillOrNone(variable, "QUENDAL_HOME", home);
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, QREG_KEY_READ, &key) != 0)
    return 0;
  char home[kRegistryValueSize] = {};
  uint32_t type = 0;
  uint32_t length = sizeof home - 1;
  int32_t status = QREG_QueryValue(key, "QUENDAL_HOME", &type, home, &length);
  QREG_CloseKey(key);
  if (status != 0 || (type != QREG_SZ && type != QREG_EXPAND_SZ) || home[0] == '\0') return 0;
  return FillOrNone(variable, "QUENDAL_HOME", home);
}

int QAVP_ProcessJWEnvValues(SourceEntry* source, ScriptMonitorEntry* script,
                            ScriptManagementBlock* block) {
  if (script == nullptr) return 0;
  EnvFileData** tail = &script->pEnv;
  if (*tail == nullptr) {
    for (const char* reserved : {"PREV_VALUE", "LASTSTAMP"}) {
      EnvFileData* variable = NewVariable(reserved, "");
      if (variable == nullptr) return 1;
      *tail = variable;
      tail = &variable->pNext;
    }
  }
  while (*tail != nullptr) tail = &(*tail)->pNext;
  EnvFileData* spare = nullptr;  // handed to the next row when a getter finds no value
  for (const SystemVariable& row : kSystemVariables) {
    if (Holds(script->pEnv, row.name)) continue;
    if (spare == nullptr) spare = NewVariable();
    if (spare == nullptr) break;
    if (row.getter(source, block, spare) == 0) {
      spare->pName[0] = spare->pValue[0] = '\0';
      continue;
    }
    *tail = spare;
    tail = &spare->pNext;
    spare = nullptr;
  }
  FreeVariable(spare);
  return 1;
}
