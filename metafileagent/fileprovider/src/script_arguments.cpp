// The quote conversion of script arguments and the server's interval arithmetic.
#include "fileprovider_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/script_server.h"
#include "xdpudp/trace_component.h"

namespace xdpudp {
namespace {

RAS1_EPB arguments_trace = {"script_arguments", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

}  // namespace

std::string ConvertSingleToDoubleQuotes(std::string_view arguments) {
  std::string converted;
  converted.reserve(arguments.size());
  bool quoted = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    char c = arguments[i];
    if (c != '\'') {
      converted.push_back(c);
      continue;
    }
    if (i + 1 < arguments.size() && arguments[i + 1] == '\'') {
      converted.push_back('\'');  // a doubled quote is one quote; the section stays as it is
      ++i;
      continue;
    }
    converted.push_back('"');
    quoted = !quoted;
  }
  return converted;
}

int QAVP_ConvertSngleToDbl_Quotes(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor == nullptr || anchor->ScriptManagementBlock == nullptr) {
    FILE_ERROR(arguments_trace, "****Error: ScriptManagementBlock not allocated for %s DP\n",
               anchor != nullptr ? anchor->DPtypeName : "");
    return 0;
  }
  ScriptMonitorEntry* script = source != nullptr ? source->ScriptMonitorEntry : nullptr;
  if (script == nullptr) {
    FILE_ERROR(arguments_trace,
               "****Error: ScriptMonitorEntry control block not available for SEptr @%p\n",
               static_cast<void*>(source));
    return 0;
  }
  if (script->pScriptArgs == nullptr) return 1;
  std::string converted = ConvertSingleToDoubleQuotes(script->pScriptArgs);
  char* copy = file::CopyText(converted);
  if (copy == nullptr) {
    FILE_ERROR(arguments_trace,
               "*** Unable to allocate scriptArgsCopy in ScriptMonitorEntry @%p for length %d\n",
               static_cast<void*>(script), static_cast<int>(converted.size() + 1));
    return 0;
  }
  QAV0_FreeStorage(&script->pScriptArgs);
  script->pScriptArgs = copy;
  return 1;
}

int ElapsedRunSeconds(time_t start, time_t stop, int sampleInterval) {
  time_t elapsed = stop - start;
  return elapsed < 0 || elapsed >= sampleInterval ? 0 : static_cast<int>(elapsed);
}

bool TimeoutLimitReached(int maxScriptTimeouts, int timeoutCount) {
  return maxScriptTimeouts > 0 && timeoutCount > maxScriptTimeouts;
}

}  // namespace xdpudp
