// The probe service vector of the process (slot 44 of the context block): made at the
// host's start, handed to probes, and given back at its stop.
#include <atomic>
#include <cstring>
#include <string_view>

#include "host_calls.h"
#include "qfn/ras1.h"
#include "qlbcore/host.h"
#include "qlbcore/probe.h"
#include "qlbcore/qlbds.h"

namespace {

// Builds the table of entry points that probes call, publishes it in the context block and ties
// the operator command SET STATS to a switch word inside it. prb11int allocates and fills the
// vector, stores it in its slot and then adds the command; prb11trm undoes these steps in reverse.
// Between the two, PRB1_SetupServices hands out the vector and PRB1_StatsCommand changes the
// switch. Both find the vector afresh at each call, so neither keeps a pointer beyond prb11trm.
constexpr char kStatsCommand[] = "SET STATS";
// Counts the characters of "SET STATS" without the terminator (3 + 1 + 5); it must change with the
// text, since adding and removing the command both pass the two together.
constexpr int32_t kStatsCommandLength = 9;
constexpr int32_t kStatsCommandValue = 3;

void** ContextBlock() { return _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr; }

// The statistics member points into the vector itself, so a byte copy of the vector would still
// refer to the switch of the first one.
void FillVector(PRB11_ServiceVector* vector) {
  vector->count = PRB11_SERVICE_COUNT;
  vector->level = PRB11_INTERFACE_LEVEL;
  vector->getParm = GetParm;
  vector->putParm = PutParm;
  vector->getViewStorage = PRB11_GetViewStorage;
  vector->getSampleStorage = PRB11_GetSampleStorage;
  vector->resetFilterList = ResetFilterList;
  vector->getFilterListCount = PRB11_GetFilterListCount;
  vector->getParmA = PRB11_GetParmA;
  vector->advise = PRB11_Advise;
  vector->emitValue = PRB11_EmitValue;
  vector->emitEmpty = PRB11_EmitEmpty;
  vector->emitRow = PRB11_EmitRow;
  vector->emitTimeStamp = PRB11_EmitTimeStamp;
  vector->produceValue = PRB11_ProduceValue;
  vector->produceColumnInfo = PRB11_ProduceColumnInfo;
  vector->getReqAttribute = PRB11_GetReqAttribute;
  vector->getParmAInfo = PRB11_GetParmAInfo;
  vector->getAttributes = PRB11_GetAttributes;
  vector->produceAltFilter = PRB11_ProduceAltFilter;
  vector->statistics = &vector->statisticsSwitch;
}

// Probe threads read the switch without a lock; it is one word, written whole.
void SetSwitch(PRB11_ServiceVector* vector, int32_t value) {
  // Relaxed order is enough because the word stands alone: no other data is published through it.
  std::atomic_ref<int32_t>(vector->statisticsSwitch).store(value, std::memory_order_relaxed);
}

bool IsOperandSeparator(char c) { return c == ' ' || c == ','; }

}  // namespace

extern "C" {

// A missing context block and a failed allocation give the same status, SQL1_NO_STORAGE, and in
// both cases neither the slot nor the command is touched.
int32_t prb11int(void) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  void** block = ContextBlock();
  if (block == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_NO_STORAGE));
  auto* vector =
      static_cast<PRB11_ServiceVector*>(qlbdsmal(sizeof(PRB11_ServiceVector), __FILE__, __LINE__));
  if (vector == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_NO_STORAGE));
  std::memset(vector, 0, sizeof *vector);
  FillVector(vector);
  SetSwitch(vector, qlbcore::HostSettingIs("STATS", "ON") ? 1 : 0);
  // Stored only once the vector is filled and its switch set, and before the command is added, so
  // that the command handler has a vector to find.
  block[SQL1_SLOT_PROBE_SERVICES] = vector;
  qlbcore::HostAddCommand(kStatsCommand, kStatsCommandLength, kStatsCommandValue,
                          PRB1_StatsCommand);
  return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_OK));
}

int32_t prb11trm(void) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  void** block = ContextBlock();
  PRB11_ServiceVector* vector = qlbcore::probes::ServiceVector();
  if (vector != nullptr) {
    // The command goes first and the storage last: after the slot is cleared, no new lookup
    // through it can reach the vector being freed.
    qlbcore::HostRemoveCommand(kStatsCommand, kStatsCommandLength);
    block[SQL1_SLOT_PROBE_SERVICES] = nullptr;
    qlbdsfre(vector, __FILE__, __LINE__);
  }
  return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_OK));
}

// SQL1_OK says only that the place was written; the pointer put there can be null, so a caller has
// to test it.
int32_t PRB1_SetupServices(PRB11_ServiceVector** place) {
  if (place == nullptr) return PRB1_NOT_SUPPORTED;
  *place = qlbcore::probes::ServiceVector();
  return SQL1_OK;
}

// Takes the first word of the operand, with blanks and commas as separators: for " ,ON " and
// length 5, at stops at 2 and end at 4, which leaves "ON". The comparison is case-sensitive,
// further words are ignored, and a wrong operand is traced but still answers SQL1_OK.
int32_t PRB1_StatsCommand(const char* operand, int32_t length) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  // The operand is read only within the length the host passes.
  int32_t at = 0;
  // With length 0 neither loop reads the operand, so a null pointer ends as an empty word.
  if (operand == nullptr || length < 0) length = 0;
  while (at < length && IsOperandSeparator(operand[at])) ++at;
  int32_t end = at;
  while (end < length && operand[end] != '\0' && !IsOperandSeparator(operand[end])) ++end;
  const std::string_view word(operand != nullptr ? operand + at : "", end - at);
  PRB11_ServiceVector* vector = qlbcore::probes::ServiceVector();
  if (word == "ON" || word == "OFF") {
    if (vector != nullptr) SetSwitch(vector, word == "ON" ? 1 : 0);
  } else if (flow.Level() & RAS1_DETAIL) {
    // The word is a view into the operand without a terminator of its own, hence the explicit
    // precision.
    RAS1_Printf(&trace, __LINE__, "Invalid SET STATS operand : %.*s", static_cast<int>(word.size()),
                word.data());
  }
  return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_OK));
}

}  // extern "C"
