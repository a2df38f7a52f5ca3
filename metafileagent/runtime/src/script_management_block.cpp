#include "xdpudp/script_management_block.h"

#include <cstdlib>

#include "qfn/bss1.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB scriptmb_trace = {"script_management_block", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// A decimal of 1 or more limits the time-outs of every script; anything else means none.
int32_t MaxScriptTimeouts() {
  const char* text = xdpudp::ReadRuntimeSetting(xdpudp::settings::kMaxScriptTimeouts);
  if (text == nullptr) return 0;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > INT32_MAX) {
    RUNTIME_ERROR(scriptmb_trace,
                  "Note: Invalid value <%s> specified for QAVP_MAXSCRIPT_TIMEOUTS, maximum script "
                  "timeouts not in effect\n",
                  text);
    return 0;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

ScriptManagementBlock* QAVP_InitializeScriptMB(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  if (anchor->ScriptManagementBlock != nullptr) return anchor->ScriptManagementBlock;
  constexpr int size = static_cast<int>(sizeof(ScriptManagementBlock));
  auto* block = static_cast<ScriptManagementBlock*>(QAV0_GetStorage(size));
  if (block == nullptr) {
    RUNTIME_ERROR(scriptmb_trace,
                  "****Error: Unable to allocate ScriptManagementBlock for length %d bytes\n",
                  size);
    return nullptr;
  }
  BSS1_InitializeLock(&block->lock);
  block->MaxScriptTimeouts = MaxScriptTimeouts();
  block->ScriptDebug = xdpudp::SettingBeginsWith(xdpudp::settings::kScriptDebug, 'Y') ? 1 : 0;
  if (block->ScriptDebug != 0)
    RUNTIME_ERROR(scriptmb_trace, "Script DP component debug is active\n");
  anchor->ScriptManagementBlock = block;
  return block;
}

void QAVP_ReleaseScriptMB(DP_Anchor* anchor, ScriptManagementBlock* block) {
  if (anchor == nullptr || anchor->ScriptManagementBlock == nullptr || block == nullptr) return;
  anchor->ScriptManagementBlock = nullptr;
  BSS1_DestroyLock(&block->lock);
  QAV0_FreeStorage(&block);
}
