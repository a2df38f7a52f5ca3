// The agent interface: its identity and the server stubs of its four operations.
#include <atomic>
#include <cstring>
#include <vector>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"
#include "qgn/registration.h"
#include "qgn/rpx.h"
#include "rpx_runtime.h"
#include "stub_fields.h"

using qrp::StubReader;
using qrp::StubWriter;

namespace {

constexpr size_t kPredicateEntry = 78;  // operator, column name, compare value

rpc__if_spec_t g_agentSpec = {
    131, {}, 4, 0, {0x6F21B9A2, 0xEB62, 0, 2, {0xC6, 0xD2, 0x23, 0x0C, 0x00, 0x00, 0x00}}};

// ---- Converter seam ----------------------------------------------------------------------------

void NoThresholds(uint32_t, const Novem_RPX_ThresholdsXmit*, Novem_RPX_Thresholds* local) {
  *local = nullptr;
}
void NoThresholdsFree(Novem_RPX_Thresholds*) {}

void CopyInstructions(uint32_t, const Novem_RPX_InstructionsXmit* xmit, char** local) {
  size_t n = xmit->lastByte;
  auto* text = new char[n + 1];
  if (n > 0) memcpy(text, xmit->data, n);
  text[n] = '\0';
  *local = text;
}
void FreeInstructions(char** local) {
  delete[] *local;
  *local = nullptr;
}

const Novem_RPX_Converters kPlainConverters = {NoThresholds, NoThresholdsFree, CopyInstructions,
                                                FreeInstructions};
std::atomic<const Novem_RPX_Converters*> g_converters{&kPlainConverters};

// ---- Decoded requests --------------------------------------------------------------------------

struct ThresholdsIn {
  Novem_RPX_ThresholdsXmit xmit{};
  std::vector<uint8_t> bytes;
};

struct InstructionsIn {
  Novem_RPX_InstructionsXmit xmit{};
  std::vector<uint8_t> bytes;
};

struct LaunchRequest {
  uint32_t word = 0;
  ContextInfo context{};
  TargetTable table{};
  char nodeList[128] = {};
  SituationSpec spec{};
  int16_t lastIndex = -1;
  std::vector<char> instructions;  // operation 0: the text, terminated
  InstructionsIn instructionsXmit;  // operation 2
  ThresholdsIn thresholds;
};

void ReadThresholds(StubReader& in, ThresholdsIn* out) {
  in.Align(2);
  uint16_t maximum = in.U16();
  Novem_RPX_ThresholdsXmit& x = out->xmit;
  x.type = in.U16();
  x.planLen = in.U16();
  x.litLen = in.U16();
  x.lastByte = in.U16();
  x.count = in.Count(maximum, maximum);
  out->bytes.resize(x.count);
  in.Bytes(out->bytes.data(), x.count);
  x.data = out->bytes.data();
  // What the header says the bytes hold must be there.
  size_t needed = 0;
  if (x.type == 1) needed = size_t{x.planLen} * kPredicateEntry;
  if (x.type == 2 || x.type == 3) needed = size_t{x.planLen} + x.litLen;
  if (needed > x.count) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
}

void ReadInstructionsXmit(StubReader& in, InstructionsIn* out) {
  in.Align(2);
  uint16_t maximum = in.U16();
  out->xmit.lastByte = in.U16();
  out->xmit.count = in.Count(maximum, maximum);
  if (out->xmit.lastByte > out->xmit.count) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  out->bytes.resize(out->xmit.count);
  in.Bytes(out->bytes.data(), out->xmit.count);
  out->xmit.data = out->bytes.data();
}

void ReadLaunch(StubReader& in, bool extended, LaunchRequest* r) {
  r->word = in.U32();
  r->context.proxyRequestId = in.U32();
  r->context.agentRequestId = in.U32();
  in.Chars(r->table.applName, sizeof r->table.applName);
  in.Chars(r->table.tableName, sizeof r->table.tableName);
  in.CountedString(r->nodeList, sizeof r->nodeList);
  in.Align(4);
  r->spec.sampleType = in.I32();
  r->spec.interval = in.U32();
  in.CountedString(r->spec.situationName, sizeof r->spec.situationName);
  r->lastIndex = in.I16();
  if (r->lastIndex < -1) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  if (extended) {
    ReadInstructionsXmit(in, &r->instructionsXmit);
  } else {
    in.Align(2);
    uint16_t maximum = in.U16();
    uint16_t count = in.Count(maximum, maximum);
    // The last index names a character of the text that was sent.
    if (r->lastIndex + 1 > count) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
    r->instructions.assign(size_t{count} + 1, '\0');
    in.Chars(r->instructions.data(), count);
  }
  ReadThresholds(in, &r->thresholds);
}

// ---- Replies -----------------------------------------------------------------------------------

struct ReplyTarget {
  uint8_t* offered;
  uint32_t room;
  uint16_t offset;
  uint8_t** reply;
  uint32_t* replyLength;
  uint8_t* mustFree;
};

// The buffer for a reply of size bytes: the offered one when it has room, else a packet.
StubWriter ReplyWriter(const ReplyTarget& target, size_t size) {
  uint8_t* buffer = target.offered;
  size_t capacity = size_t{target.offset} + target.room;
  *target.mustFree = 0;
  if (size > target.room) {
    capacity = size_t{target.offset} + size;
    buffer = qgn_rpx::AllocPacket(static_cast<uint32_t>(capacity));
    if (buffer == nullptr) PFM1__Raise(VEXO_STATUS_NO_STORAGE);
    *target.mustFree = 0xFF;
  }
  *target.reply = buffer;
  return qgn_stub::MakeWriter(buffer, capacity, target.offset);
}

void WriteLaunchReply(const ReplyTarget& target, const ContextInfo& context, uint32_t status) {
  StubWriter out = ReplyWriter(target, 12);
  out.U32(context.proxyRequestId);
  out.U32(context.agentRequestId);
  out.U32(status);
  *target.replyLength = static_cast<uint32_t>(out.Length());
}

// Frees the thresholds' local form however the call ends.
struct ThresholdsGuard {
  Novem_RPX_Thresholds predicate = nullptr;
  ~ThresholdsGuard() { g_converters.load()->thresholdsFree(&predicate); }
};

void LaunchProbe(StubReader& in, handle_t handle, const Novem_AgentManagerEpv* epv,
                 const ReplyTarget& target, bool extended) {
  LaunchRequest r;
  ReadLaunch(in, extended, &r);
  const Novem_RPX_Converters* converters = g_converters.load();
  ThresholdsGuard thresholds;
  converters->thresholdsFromXmit(in.Conversion().senderDrep, &r.thresholds.xmit,
                                 &thresholds.predicate);
  r.thresholds.bytes.clear();
  uint32_t status = 0;
  if (extended) {
    char* text = nullptr;
    converters->instructionsFromXmit(in.Conversion().senderDrep, &r.instructionsXmit.xmit, &text);
    try {
      epv->LaunchProbe_Ex(handle, r.word, &r.context, &r.table, r.nodeList, &r.spec, r.lastIndex,
                          &text, &thresholds.predicate, &status);
    } catch (...) {
      converters->instructionsFree(&text);
      throw;
    }
    converters->instructionsFree(&text);
  } else {
    epv->LaunchProbe(handle, r.word, &r.context, &r.table, r.nodeList, &r.spec, r.lastIndex,
                     r.instructions.data(), &thresholds.predicate, &status);
  }
  WriteLaunchReply(target, r.context, status);
}

void HaltProbe(StubReader& in, handle_t handle, const Novem_AgentManagerEpv* epv,
               const ReplyTarget& target) {
  ContextInfo context{};
  context.proxyRequestId = in.U32();
  context.agentRequestId = in.U32();
  uint32_t status = 0;
  epv->HaltProbe(handle, &context, &status);
  StubWriter out = ReplyWriter(target, 4);
  out.U32(status);
  *target.replyLength = static_cast<uint32_t>(out.Length());
}

void RequestListCmp(StubReader& in, handle_t handle, const Novem_AgentManagerEpv* epv,
                    const ReplyTarget& target) {
  char nodeName[36] = {};
  in.CountedString(nodeName, sizeof nodeName);
  in.Align(4);
  int32_t last = in.I32();
  in.Align(2);
  uint16_t maximum = in.U16();
  uint16_t count = in.Count(maximum, maximum);
  // The reply carries last + 1 entries: they must all have been received.
  if (last < -1 || last + 1 > count) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  // Room for the entries received (the maximum alone could ask for 10 MB from a tiny body).
  std::vector<StoredRequest> entries(count > 0 ? count : 1);
  for (uint16_t i = 0; i < count; ++i) qgn_stub::ReadStoredRequest(in, &entries[i]);

  uint32_t status = epv->RequestList_Cmp(handle, nodeName, last, entries.data());

  size_t n = static_cast<size_t>(last + 1);
  size_t size = 46 * n + qgn_stub::StoredRequestStrings(entries.data(), n) + 13;
  StubWriter out = ReplyWriter(target, size);
  out.U16(static_cast<uint16_t>(n));
  out.U16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) qgn_stub::WriteStoredRequest(out, entries[i]);
  out.U32(status);
  *target.replyLength = static_cast<uint32_t>(out.Length());
}

// ---- Stub entries for the runtime ------------------------------------------------------------------

template <uint32_t Op>
void StubEntry(handle_t handle, uint8_t* request, uint32_t request_length, uint8_t* offered,
               uint32_t room, uint32_t drep, const void* manager_epv, uint8_t** reply,
               uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  Novem_AgentServerStub(Op, handle, request, request_length, offered, room, drep, manager_epv,
                        reply, reply_length, must_free, status);
}

using Generic = void (*)();
const Generic kServerEpv[] = {
    reinterpret_cast<Generic>(&StubEntry<0>), reinterpret_cast<Generic>(&StubEntry<1>),
    reinterpret_cast<Generic>(&StubEntry<2>), reinterpret_cast<Generic>(&StubEntry<3>)};

}  // namespace

void Novem_RPX_SetConverters(const Novem_RPX_Converters* converters) {
  g_converters = converters != nullptr ? converters : &kPlainConverters;
}

rpc__if_spec_t* Novem_AgentInterfaceSpec() { return &g_agentSpec; }

uint32_t Novem_RegisterAgentInterface(const Novem_AgentManagerEpv* managers, uint32_t* status) {
  uuid__t nil{};
  return JQRA_register_agent(&nil, &nil, &g_agentSpec, kServerEpv, managers, "Novem_Agent", 0, 0,
                             JQRA_LB_NONE, status);
}
rpc__server_epv_t Novem_AgentServerEpv() { return kServerEpv; }

void Novem_AgentServerStub(uint32_t opnum, handle_t handle, uint8_t* request,
                           uint32_t request_length, uint8_t* offered, uint32_t room,
                           uint32_t drep, const void* manager_epv, uint8_t** reply,
                           uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  RAS1_FUNCTION("QGN");
  const Novem_RPX_Conversion& conversion = Novem_RPX_ConversionBlock();
  uint16_t offset = qgn_rpx::DataOffset(handle);
  StubReader in =
      qgn_stub::MakeReader(request, size_t{offset} + request_length, offset, drep, conversion);
  ReplyTarget target{offered, room, offset, reply, reply_length, must_free};
  const auto* epv = static_cast<const Novem_AgentManagerEpv*>(manager_epv);
  *must_free = 0;
  try {
    switch (opnum) {
      case 0: LaunchProbe(in, handle, epv, target, false); break;
      case 1: HaltProbe(in, handle, epv, target); break;
      case 2: LaunchProbe(in, handle, epv, target, true); break;
      case 3: RequestListCmp(in, handle, epv, target); break;
      default: PFM1__Raise(0x1C010002);  // the operation is not known
    }
  } catch (...) {
    // A fault while the reply was written in a packet of our own: give it back.
    if (*must_free == 0xFF) qgn_rpx::FreePacket(*reply);
    *must_free = 0;
    *reply = nullptr;
    throw;
  }
  *status = 0;
}
