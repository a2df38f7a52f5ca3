// System variables of a script's environment computed from the script source.
#include "xdpudp/script_variables.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "model_support.h"
#include "qfn/ras1.h"

namespace {

RAS1_EPB variables_trace = {"script_variables", __FILE__, "XDPUDP", 0, 0};

// Name and value buffers of system variables hold 256 characters and the terminator.
constexpr size_t kValueSize = 257;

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
  for (const char* part : {static_cast<const char*>(script->pScriptCommand),
                           static_cast<const char*>(script->pScriptArguments),
                           LastValue(script->pEnvFileList, "PROFILE_OID"),
                           LastValue(script->pEnvFileList, "ENDPOINT_OID")})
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
  WriteCount(variable, script->RunCount);
  return 1;
}

int QAVP_IncrementRuncount(DP_Anchor*, SourceEntry* source, EnvFileData* variable) {
  ScriptMonitorEntry* script = ScriptOf(source);
  if (script == nullptr) return 1;
  if (script->RunCount == INT32_MAX) {
    MODEL_DETAIL(variables_trace,
                 "Note: ScriptRunCount has reached 2 Gigabyte limit, resetting the value to 1\n");
    script->RunCount = 1;
  } else {
    ++script->RunCount;
  }
  if (variable == nullptr) {
    for (EnvFileData* v = script->pEnvFileList; v != nullptr; v = v->pNext)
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
  if (variable->pValue != nullptr) WriteCount(variable, script->RunCount);
  return 1;
}
