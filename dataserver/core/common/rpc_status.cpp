// RPC-layer statuses turned into data-server statuses, and the two RPC error helpers.
#include <cstdint>

#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"

namespace {

struct StatusPair {
  uint32_t rpc;
  int32_t dataServer;
};

constexpr StatusPair kStatuses[] = {
    {0, 150},          {0x10020001, 176}, {0x10020002, 177}, {0x10020003, 175}, {0x10020004, 180},
    {0x10020005, 179}, {0x10020006, 182}, {0x10020007, 178}, {0x10020008, 181}, {0x10020009, 184},
    {0x1002000A, 183}, {0x1002000B, 185}, {0x1C010001, 155}, {0x1C010002, 158}, {0x1C010003, 163},
    {0x1C010004, 154}, {0x1C010005, 153}, {0x1C010006, 164}, {0x1C010007, 160}, {0x1C010008, 157},
    {0x1C010009, 165}, {0x1C01000B, 159}, {0x1C01000C, 161}, {0x1C01000D, 156}, {0x1C01000F, 152},
    {0x1C010010, 162}, {0x1C010011, 151}, {0x1C020001, 170}, {0x1C020002, 169}, {0x1C020003, 171},
    {0x1C020004, 173}, {0x1C020005, 168}, {0x1C020006, 172}, {0x1C040001, 174},
};
constexpr int32_t kUnknownRpcStatus = 167;

}  // namespace

extern "C" {

int32_t qlbnccns(uint32_t rpcStatus) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  const bool errors = (flow.Level() & RAS1_ERROR) != 0;
  if (errors) RAS1_Printf(&trace, __LINE__, "RPX Status Code: %8x\n", rpcStatus);
  int32_t status = kUnknownRpcStatus;
  for (const StatusPair& pair : kStatuses)
    if (pair.rpc == rpcStatus) status = pair.dataServer;
  if (errors) RAS1_Printf(&trace, __LINE__, "JQ/DS status returned: %d\n", status);
  return flow.Exit(__LINE__, status);
}

int32_t vdm1nem(const char* message, uint32_t rpcStatus) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (flow.Level() & RAS1_ERROR)
    RAS1_Printf(&trace, __LINE__, "JQ/DS RPC Error: %s\n", message != nullptr ? message : "");
  return flow.Exit(__LINE__, qlbnccns(rpcStatus));
}

void vdm1em(const char* message) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (flow.Level() & RAS1_ERROR)
    RAS1_Printf(&trace, __LINE__, "JQ/DS RPC Interface Error: %s\n",
                message != nullptr ? message : "");
}

}  // extern "C"
