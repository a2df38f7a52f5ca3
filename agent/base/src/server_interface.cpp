// The monitoring-server interface: its identity, the client stubs of its nine
// operations and the call layer.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"
#include "qgn/rpx.h"
#include "rpx_runtime.h"
#include "stub_fields.h"

using qrp::StubReader;
using qrp::StubWriter;

namespace {

constexpr uint32_t kNoOptions = 0;
constexpr uint32_t kIdempotent = QRP_SAR_IDEMPOTENT;
constexpr uint32_t kCommunicationRange = 0x1C01;

rpc__if_spec_t g_serverSpec = {
    131, {}, 9, 0, {0x6F21C4AD, 0x7F33, 0, 2, {0xC6, 0xD2, 0x23, 0x0C, 0x00, 0x00, 0x00}}};

size_t Length(const char* text) { return text != nullptr ? strlen(text) : 0; }

// One client call: the request buffer (local up to 1024 bytes with the data offset, else
// a packet of the estimate), the send, and the reply buffer the runtime handed back.
class ClientCall {
 public:
  ClientCall(handle_t handle, size_t estimate)
      : handle_(handle), offset_(qgn_rpx::DataOffset(handle)) {
    size_t needed = size_t{offset_} + estimate;
    uint8_t* buffer = local_.data();
    size_t capacity = local_.size();
    if (needed > NOVEM_RPX_LOCAL_BUFFER) {
      packet_ = qgn_rpx::AllocPacket(static_cast<uint32_t>(needed));
      if (packet_ == nullptr) PFM1__Raise(VEXO_STATUS_NO_STORAGE);
      buffer = packet_;
      capacity = needed;
    }
    out_.emplace(qgn_stub::MakeWriter(buffer, capacity, offset_));
  }
  ~ClientCall() {
    qgn_rpx::FreePacket(packet_);
    if (mustFree_ != 0) qgn_rpx::FreePacket(reply_);
  }
  ClientCall(const ClientCall&) = delete;
  ClientCall& operator=(const ClientCall&) = delete;

  StubWriter& Out() { return *out_; }
  bool UsedPacket() const { return packet_ != nullptr; }

  // Sends the request; 0, or the communication failure that ended the call.
  uint32_t Send(uint32_t options, uint32_t opnum) {
    auto sar = qgn_rpx::Sar();
    if (sar == nullptr) return QRP1_STC_COMM_FAILURE;
    uint8_t* request = packet_ != nullptr ? packet_ : local_.data();
    uint32_t status = 0;
    uint32_t fault = PFM1_Run([&] {
      sar(handle_, options, &g_serverSpec, opnum, request, static_cast<uint32_t>(out_->Length()),
          replyLocal_.data(), static_cast<uint32_t>(replyLocal_.size()), &reply_, &replyLength_,
          &drep_, &mustFree_, &status);
    });
    // The request packet is not needed any more.
    qgn_rpx::FreePacket(packet_);
    packet_ = nullptr;
    if (fault != 0) {
      if ((fault >> 16) != kCommunicationRange) PFM1__Raise(fault);
      PFM1_Allow();
      return fault;
    }
    if (status != 0) return status;
    if (reply_ == nullptr) return QRP1_STC_COMM_FAILURE;
    return 0;
  }

  StubReader In() {
    size_t end = size_t{offset_} + replyLength_;
    if (reply_ == replyLocal_.data() && end > replyLocal_.size()) {
      PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
    }
    return qgn_stub::MakeReader(reply_, end, offset_, drep_, Novem_RPX_ConversionBlock());
  }
  uint32_t ReplyDrep() const { return drep_; }

 private:
  handle_t handle_;
  uint16_t offset_;
  std::array<uint8_t, NOVEM_RPX_LOCAL_BUFFER> local_{};
  std::array<uint8_t, NOVEM_RPX_LOCAL_BUFFER> replyLocal_{};
  uint8_t* packet_ = nullptr;
  std::optional<StubWriter> out_;
  uint8_t* reply_ = nullptr;
  uint32_t replyLength_ = 0;
  uint32_t drep_ = 0;
  uint8_t mustFree_ = 0;
};

uint32_t ReadStatus(StubReader& in) { return in.U32(); }

// Fields shared by the three registrations.
void WriteRegistration(StubWriter& out, const char* originNode, const char* affinity,
                       uint32_t listenPort, uint32_t level, uint32_t capabilities) {
  out.CountedString(originNode, 127);
  out.CountedString(affinity, 127);
  out.U32(listenPort);
  out.U32(level);
  out.U32(capabilities);
}

struct ServerWords {
  uint32_t version = 0;
  uint32_t build = 0;
  uint32_t autoStatus = 0;
  uint32_t heartbeat = 0;
  uint32_t word = 0;
};

ServerWords ReadServerWords(StubReader& in) {
  ServerWords w;
  w.version = in.U32();
  w.build = in.U32();
  w.autoStatus = in.U32();
  w.heartbeat = in.U32();
  w.word = in.U32();
  return w;
}

void StoreServerWords(const ServerWords& w, uint32_t* version, uint32_t* build,
                      uint32_t* autoStatus, uint32_t* heartbeat, uint32_t* word) {
  *version = w.version;
  *build = w.build;
  *autoStatus = w.autoStatus;
  *heartbeat = w.heartbeat;
  *word = w.word;
}

uint32_t RequestListCall(uint32_t opnum, handle_t handle, const char* nodeName, int32_t last,
                         StoredRequest* entries) {
  if (last < -1 || last + 1 > 0xFFFF) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  size_t n = static_cast<size_t>(last + 1);
  size_t estimate = Length(nodeName) + n * 46 + qgn_stub::StoredRequestStrings(entries, n) + 16;
  ClientCall call(handle, estimate);
  StubWriter& out = call.Out();
  out.CountedString(nodeName, 32);
  out.U32(static_cast<uint32_t>(last));
  out.U16(static_cast<uint16_t>(n));
  out.U16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) qgn_stub::WriteStoredRequest(out, entries[i]);
  if (uint32_t failure = call.Send(kNoOptions, opnum)) return failure;

  StubReader in = call.In();
  uint16_t maximum = in.U16();
  (void)maximum;  // not used: the caller's array bounds the count
  uint16_t count = in.U16();
  if (count > n) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  std::vector<StoredRequest> received(count);
  for (uint16_t i = 0; i < count; ++i) qgn_stub::ReadStoredRequest(in, &received[i]);
  uint32_t status = ReadStatus(in);
  if (count > 0) memcpy(entries, received.data(), sizeof(StoredRequest) * count);
  return status;
}

void ReadListRecord(StubReader& in, ListRecord* record) {
  memset(record, 0, sizeof *record);
  in.CountedString(record->first, sizeof record->first);
  in.CountedString(record->second, sizeof record->second);
  in.Chars(record->fixed, sizeof record->fixed);
  record->word = in.U32();
}

const Novem_ServerClientEpv_t kClientEpv = {
    Novem_RPX_Register,        Novem_RPX_Stopped,     Novem_RPX_Sample,
    Novem_RPX_RegisterSubnodes, Novem_RPX_ListRecords, Novem_RPX_Register_Ex,
    Novem_RPX_RequestList,     Novem_RPX_RequestList_Ack, Novem_RPX_Register_Ex_v1};

}  // namespace

rpc__if_spec_t* Novem_ServerInterfaceSpec() { return &g_serverSpec; }
const Novem_ServerClientEpv_t* Novem_ServerClientEpv() { return &kClientEpv; }

// ---- Client stubs -------------------------------------------------------------------------------

uint32_t Novem_RPX_Register(handle_t handle, const char* originNode, const char* affinity,
                            uint32_t listenPort, uint32_t level, uint32_t capabilities) {
  ClientCall call(handle, Length(originNode) + Length(affinity) + 22);
  WriteRegistration(call.Out(), originNode, affinity, listenPort, level, capabilities);
  if (uint32_t failure = call.Send(kNoOptions, 0)) return failure;
  StubReader in = call.In();
  return ReadStatus(in);
}

void Novem_RPX_Stopped(handle_t handle, const ContextInfo* context, uint32_t stopStatus,
                       uint32_t* status) {
  ClientCall call(handle, 12);
  StubWriter& out = call.Out();
  out.U32(context->proxyRequestId);
  out.U32(context->agentRequestId);
  out.U32(stopStatus);
  if (uint32_t failure = call.Send(kIdempotent, 1)) {
    *status = failure;
    return;
  }
  StubReader in = call.In();
  *status = ReadStatus(in);
}

void Novem_RPX_Sample(handle_t handle, const ContextInfo* context, const DataSample* sample,
                      uint32_t* status) {
  DataSampleXmit xmit{};
  if (Novem_RPX_DataSample_to_xmit_rep(sample, &xmit) != 0) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  size_t blocks = size_t{xmit.blockCount} + 1;
  uint32_t failure = 0;
  {
    std::unique_ptr<ClientCall> call;
    try {
      call = std::make_unique<ClientCall>(handle, blocks * NOVEM_RPX_BLOCK + 34);
      StubWriter& out = call->Out();
      out.U32(context->proxyRequestId);
      out.U32(context->agentRequestId);
      out.U16(static_cast<uint16_t>(blocks));
      out.U32(xmit.zero);
      out.U32(xmit.proxyRequestId);
      out.U32(xmit.rowSize);
      out.U32(xmit.rowCount);
      out.U32(xmit.blockCount);
      out.U16(static_cast<uint16_t>(blocks));
      out.Bytes(xmit.blocks, blocks * NOVEM_RPX_BLOCK);
    } catch (...) {
      Novem_RPX_DataSample_free_xmit_rep(&xmit);
      throw;
    }
    Novem_RPX_DataSample_free_xmit_rep(&xmit);
    failure = call->Send(kNoOptions, 2);
    if (failure == 0) {
      StubReader in = call->In();
      *status = ReadStatus(in);
      return;
    }
  }
  *status = failure;
}

uint32_t Novem_RPX_RegisterSubnodes(handle_t handle, const char* originNode, int16_t listLength,
                                    const char* list, const char* affinity, const char* product,
                                    const char* version, const char* operation) {
  if (listLength < 0) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  size_t n = static_cast<size_t>(listLength) + 1;
  ClientCall call(handle, static_cast<size_t>(listLength) + 108);
  StubWriter& out = call.Out();
  out.Chars(originNode, 33);
  out.U16(static_cast<uint16_t>(listLength));
  out.U16(static_cast<uint16_t>(n));
  out.U16(static_cast<uint16_t>(n));
  out.Chars(list, n);
  out.Chars(affinity, 45);
  out.Chars(product, 9);
  out.Chars(version, 11);
  out.Chars(operation, 2);
  if (uint32_t failure = call.Send(kNoOptions, 3)) return failure;
  StubReader in = call.In();
  return ReadStatus(in);
}

uint32_t Novem_RPX_ListRecords(handle_t handle, uint32_t* word, const ListRecord* record,
                               int16_t lastIndex, int16_t* count, ListRecord* results) {
  if (lastIndex < -1) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  ClientCall call(handle, strnlen(record->first, 128) + strnlen(record->second, 128) + 65);
  StubWriter& out = call.Out();
  out.U32(*word);
  if (strnlen(record->first, 128) > 127 || strnlen(record->second, 128) > 127) {
    PFM1__Raise(NOVEM_RPX_STRING_TOO_LONG);
  }
  out.CountedString(record->first, 127);
  out.CountedString(record->second, 127);
  out.Chars(record->fixed, sizeof record->fixed);
  out.U32(record->word);
  out.U16(static_cast<uint16_t>(lastIndex));
  if (uint32_t failure = call.Send(kIdempotent, 4)) return failure;

  StubReader in = call.In();
  uint32_t wordBack = in.U32();
  int16_t value = in.I16();
  uint16_t maximum = in.U16();
  (void)maximum;
  uint16_t n = in.U16();
  if (n > lastIndex + 1) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  std::vector<ListRecord> received(n);
  for (uint16_t i = 0; i < n; ++i) ReadListRecord(in, &received[i]);
  uint32_t status = ReadStatus(in);
  *word = wordBack;
  *count = value;
  if (n > 0) memcpy(results, received.data(), sizeof(ListRecord) * n);
  return status;
}

uint32_t Novem_RPX_Register_Ex(handle_t handle, const char* originNode, const char* affinity,
                               uint32_t listenPort, uint32_t level, uint32_t capabilities,
                               uint32_t persistCount, uint32_t* serverVersion,
                               uint32_t* serverBuild, uint32_t* autoStatus, uint32_t* heartbeat,
                               uint32_t* word, int16_t* size, int16_t* length, uint8_t* bytes) {
  // The bytes field holds size + 1 bytes; length counts the ones in use.
  if (*size < 0 || *length < 0 || *length > *size) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  size_t capacity = static_cast<size_t>(*size) + 1;
  ClientCall call(handle, Length(originNode) + Length(affinity) + static_cast<size_t>(*length) + 43);
  StubWriter& out = call.Out();
  WriteRegistration(out, originNode, affinity, listenPort, level, capabilities);
  out.U32(persistCount);
  out.U32(*heartbeat);
  out.U32(*word);
  out.U16(static_cast<uint16_t>(*size));
  out.U16(static_cast<uint16_t>(*length));
  out.U16(static_cast<uint16_t>(capacity));
  out.U16(static_cast<uint16_t>(*length + 1));
  out.Bytes(bytes, static_cast<size_t>(*length) + 1);
  if (uint32_t failure = call.Send(kNoOptions, 5)) return failure;

  StubReader in = call.In();
  ServerWords w = ReadServerWords(in);
  int16_t sizeBack = in.I16();
  int16_t lengthBack = in.I16();
  // The buffer comes back no larger than it went, its length within its size.
  if (sizeBack < 0 || sizeBack > *size || lengthBack < 0 || lengthBack > sizeBack) {
    PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  }
  uint16_t maximum = in.U16();
  (void)maximum;
  uint16_t n = in.Count(0xFFFF, capacity);
  std::vector<uint8_t> received(n);
  in.Bytes(received.data(), n);
  uint32_t status = ReadStatus(in);
  StoreServerWords(w, serverVersion, serverBuild, autoStatus, heartbeat, word);
  *size = sizeBack;
  *length = lengthBack;
  if (n > 0) memcpy(bytes, received.data(), n);
  return status;
}

uint32_t Novem_RPX_RequestList(handle_t handle, const char* nodeName, int32_t lastIndex,
                               StoredRequest* entries) {
  return RequestListCall(6, handle, nodeName, lastIndex, entries);
}

uint32_t Novem_RPX_RequestList_Ack(handle_t handle, const char* nodeName, int32_t lastIndex,
                                   StoredRequest* entries) {
  return RequestListCall(7, handle, nodeName, lastIndex, entries);
}

uint32_t Novem_RPX_Register_Ex_v1(handle_t handle, const char* originNode, const char* affinity,
                                  uint32_t listenPort, uint32_t level, uint32_t capabilities,
                                  uint32_t persistCount, uint32_t* serverVersion,
                                  uint32_t* serverBuild, uint32_t* autoStatus,
                                  uint32_t* heartbeat, uint32_t* word,
                                  Novem_RPX_RegEx_WorkA_t* work) {
  Novem_RPX_RegEx_WorkA_xmit* xmit = nullptr;
  Novem_RPX_RegEx_WorkA_t_to_xmit_rep(*work, &xmit);
  struct XmitGuard {
    Novem_RPX_RegEx_WorkA_xmit* block;
    ~XmitGuard() { Novem_RPX_RegEx_WorkA_t_free_xmit_rep(block); }
  } guard{xmit};

  size_t count = static_cast<size_t>(xmit->workArray_len) + 1;
  ClientCall call(handle, Length(originNode) + Length(affinity) +
                              static_cast<size_t>(xmit->workArray_len) + 43);
  StubWriter& out = call.Out();
  WriteRegistration(out, originNode, affinity, listenPort, level, capabilities);
  out.U32(persistCount);
  out.U32(*heartbeat);
  out.U32(*word);
  out.U16(static_cast<uint16_t>(xmit->size + 1));
  out.U16(static_cast<uint16_t>(xmit->size));
  out.U16(static_cast<uint16_t>(xmit->workArray_len));
  out.U16(static_cast<uint16_t>(count));
  out.Bytes(xmit->workArray, count);
  if (uint32_t failure = call.Send(kNoOptions, 8)) return failure;

  StubReader in = call.In();
  ServerWords w = ReadServerWords(in);
  uint16_t maximum = in.U16();
  int16_t size = in.I16();
  int16_t length = in.I16();
  uint16_t n = in.Count(maximum, maximum);
  // The work buffer's length must lie within its size and within the bytes received.
  if (size < 0 || length < 0 || length > size || length > n) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  std::vector<uint8_t> copy(size_t{maximum} + 5, 0);
  in.Bytes(copy.data(), n);
  uint32_t status = ReadStatus(in);

  Novem_RPX_RegEx_WorkA_xmit received{size, length, copy.data(), n};
  Novem_RPX_RegEx_WorkA_t local{};
  Novem_RPX_RegEx_WorkA_t_from_xmit_rep(call.ReplyDrep(), &received, &local);
  StoreServerWords(w, serverVersion, serverBuild, autoStatus, heartbeat, word);
  Novem_RPX_RegEx_WorkA_t_free(work);
  *work = local;
  return status;
}

// ---- Call layer -----------------------------------------------------------------------------------

namespace {
int32_t g_epvGate = 0;
std::atomic<const Novem_ServerClientEpv_t*> g_epv{nullptr};
const Novem_ServerClientEpv_t* Epv() {
  if (const Novem_ServerClientEpv_t* epv = g_epv.load()) return epv;
  BSS1_InitializeOnce(&g_epvGate, [](void*) { g_epv = Novem_ServerClientEpv(); }, nullptr,
                      __FILE__, __LINE__);
  return g_epv.load();
}
}  // namespace

namespace novem_call {

uint32_t Register(handle_t handle, const char* originNode, const char* affinity,
                  uint32_t listenPort, uint32_t level, uint32_t capabilities) {
  return Epv()->Register(handle, originNode, affinity, listenPort, level, capabilities);
}
void Stopped(handle_t handle, const ContextInfo* context, uint32_t stopStatus, uint32_t* status) {
  Epv()->Stopped(handle, context, stopStatus, status);
}
void Sample(handle_t handle, const ContextInfo* context, const DataSample* sample,
            uint32_t* status) {
  Epv()->Sample(handle, context, sample, status);
}
uint32_t RegisterSubnodes(handle_t handle, const char* originNode, int16_t listLength,
                          const char* list, const char* affinity, const char* product,
                          const char* version, const char* operation) {
  return Epv()->RegisterSubnodes(handle, originNode, listLength, list, affinity, product, version,
                                 operation);
}
uint32_t RequestList(handle_t handle, const char* nodeName, int32_t lastIndex,
                     StoredRequest* entries) {
  return Epv()->RequestList(handle, nodeName, lastIndex, entries);
}
uint32_t RequestList_Ack(handle_t handle, const char* nodeName, int32_t lastIndex,
                         StoredRequest* entries) {
  return Epv()->RequestList_Ack(handle, nodeName, lastIndex, entries);
}
uint32_t Register_Ex_v1(handle_t handle, const char* originNode, const char* affinity,
                        uint32_t listenPort, uint32_t level, uint32_t capabilities,
                        uint32_t persistCount, uint32_t* serverVersion, uint32_t* serverBuild,
                        uint32_t* autoStatus, uint32_t* heartbeat, uint32_t* word,
                        Novem_RPX_RegEx_WorkA_t* work) {
  return Epv()->Register_Ex_v1(handle, originNode, affinity, listenPort, level, capabilities,
                               persistCount, serverVersion, serverBuild, autoStatus, heartbeat,
                               word, work);
}

}  // namespace novem_call
