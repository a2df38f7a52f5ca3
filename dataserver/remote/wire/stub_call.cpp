// The request and reply areas of one call, and the local data block the stubs share.
#include "stub_call.h"

#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/settings.h"
#include "qlbreq/jqds.h"
#include "settings.h"

namespace qlbreq::wire {

namespace {

QRPR1_static_t dataBlock{};
int32_t dataBlockGate = 0;

void FillDataBlock(void*) {
  dataBlock.size = sizeof dataBlock;
  QRPR1_InitData(&dataBlock);
}

size_t HeaderLength(handle_t handle) {
  return handle != nullptr ? static_cast<QRP_handle_head_t*>(handle)->data_offset
                           : QRP_PACKET_HEADER;
}

}  // namespace

const QRPR1_static_t& LocalDataBlock() {
  BSS1_InitializeOnce(&dataBlockGate, FillDataBlock, nullptr, __FILE__, __LINE__);
  return dataBlock;
}

qrp::StubConversion ReplyConversion(uint32_t drep) {
  const QRPR1_static_t& local = LocalDataBlock();
  return qrp::StubConversionFrom(drep, local.drep, local.ascii_to_ebcdic, local.ebcdic_to_ascii);
}

StubCall::StubCall(handle_t handle, size_t bound)
    : handle_(handle),
      header_(HeaderLength(handle)),
      requestPacket_(FitsOwnBuffer(header_, bound) ? nullptr
                                                   : rpc__alloc_pkt(static_cast<uint32_t>(bound))),
      request_(requestPacket_ != nullptr ? requestPacket_.get() : own_),
      writer_(request_ + header_, requestPacket_ != nullptr ? bound : kOwnBuffer - header_) {
  LocalDataBlock();
}

void StubCall::Send(uint32_t operation, uint32_t options) {
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  uint8_t mustFree = 0;
  status__t status = 0;
  const qrp::CallTimeLimit limit(CallLimitSeconds());
  rpc__sar(handle_, options, JQDS_InterfaceSpec(), operation, request_,
           static_cast<uint32_t>(writer_.Length()), offered_, sizeof offered_, &reply, &replyLength,
           &drep_, &mustFree, &status);
  if (mustFree != 0) replyPacket_.reset(reply);
  if (status != 0) PFM1__Raise(status);
  reader_.emplace(reply + header_, replyLength, ReplyConversion(drep_), kShortReply);
}

}  // namespace qlbreq::wire

uint32_t qlbreq::CallLimitSeconds() {
  static const auto seconds =
      static_cast<uint32_t>(qfn::ReadSetting(qlbreq::paths::kCallTimeoutSetting));
  return seconds;
}
