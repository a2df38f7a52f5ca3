// One verb through the stack's APPC entry, its return codes reduced to the layer's results.
#include <cstring>

#include "qfn/bytes.h"
#include "verbs.h"

QTRAPPC_TRACE_UNIT();

namespace {

struct VerbName {
  uint16_t code;
  const char* name;
};

constexpr VerbName kVerbNames[] = {
    {1, "ALLOCATE"},
    {3, "CONFIRM"},
    {4, "CONFIRMED"},
    {5, "DEALLOCATE"},
    {6, "FLUSH"},
    {7, "GET_ATTRIBUTES"},
    {8, "GET_TYPE"},
    {10, "PREPARE_TO_RECEIVE"},
    {11, "RECEIVE_AND_WAIT"},
    {12, "RECEIVE_IMMEDIATE"},
    {13, "RECEIVE_AND_POST"},
    {14, "REQUEST_TO_SEND"},
    {15, "SEND_DATA"},
    {16, "SEND_ERROR"},
    {18, "TEST_RTS"},
    {19, "TP_ENDED"},
    {20, "TP_STARTED"},
    {22, "RECEIVE_ALLOCATE"},
    {23, "GET_TP_PROPERTIES"},
    {24, "SEND_CONVERSATION"},
};

// Rows tried in order; a zero field matches anything.
struct ResultRow {
  uint16_t verb;
  uint16_t primary;
  // Zero here means that the secondary code is not looked at.
  uint32_t secondary;
  int result;
};

constexpr ResultRow kResults[] = {
    {0, 0x0009, 0, COM1_QUIETFAILURE},
    {QTRAPPC_RECEIVE_ALLOCATE, 0x0002, 0x00000506, COM1_QUIETFAILURE},
    {0, 0xF003, 0, COM1_UNAVAILABLE},
    {0, 0xF004, 0, COM1_UNAVAILABLE},
    {QTRAPPC_TEST_RTS, 0x0014, 0, COM1_QUIETFAILURE},
};

}  // namespace

// An unknown code gives "?" and not null, so the result can go straight into a "%s".
extern "C" const char* QTRAPPC_VerbName(uint16_t verb) {
  for (const VerbName& v : kVerbNames)
    if (v.code == verb) return v.name;
  return "?";
}

// A primary code of zero is success whatever the secondary says. Otherwise the first fitting row
// decides: 0x0014 is a quiet failure for TEST_RTS, but for SEND_DATA no row fits and it becomes
// COM1_VERBFAILED.
extern "C" int QTRAPPC_MapResult(uint16_t verb, uint16_t primary, uint32_t secondary) {
  if (primary == 0) return COM1_OK;
  for (const ResultRow& row : kResults) {
    if ((row.verb == 0 || row.verb == verb) && row.primary == primary &&
        (row.secondary == 0 || row.secondary == secondary))
      return row.result;
  }
  return COM1_VERBFAILED;
}

// The caller has filled the block for this verb; only the verb code is written here, in host byte
// order, while the return codes are read back as big-endian.
extern "C" int QTRAPPC_CallAPPC(uint8_t* vcb, uint16_t verb) {
  memcpy(vcb, &verb, sizeof verb);
  if (QTRAPPC_TRACED(RAS1_FLOW)) RAS1_Dump(&qtrappc_unit_, __LINE__, vcb, 12, "Calling APPC\n");
  APPC(vcb);
  if (QTRAPPC_TRACED(RAS1_FLOW)) RAS1_Dump(&qtrappc_unit_, __LINE__, vcb, 12, "APPC returns\n");
  const uint16_t primary = qfn::LoadBE16(vcb + qtrappc::kPrimary);
  const uint32_t secondary = qfn::LoadBE32(vcb + qtrappc::kSecondary);
  const int result = QTRAPPC_MapResult(verb, primary, secondary);
  // Quiet failures are expected outcomes and are passed on without an error trace.
  if (result != COM1_OK && result != COM1_QUIETFAILURE)
    QTRAPPC_TRACE(RAS1_ERROR | RAS1_DETAIL,
                  "APPC verb error: %s(0x%04X) pri-rc(0x%04X) sec-rc(0x%08lX)\n",
                  QTRAPPC_VerbName(verb), verb, primary, static_cast<unsigned long>(secondary));
  return result;
}
