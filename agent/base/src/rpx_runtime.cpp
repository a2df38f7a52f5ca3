// The stubs' view of the RPC runtime: conversion block, packet storage and the call.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qfn/bss1.h"
#include "qgn/rpx.h"
#include "rpx_runtime.h"

namespace {

std::atomic<const Novem_RPX_Runtime*> g_runtime{nullptr};
int32_t g_conversionGate = 0;
Novem_RPX_Conversion g_conversion{};

uint8_t* PlainAlloc(uint32_t length) { return static_cast<uint8_t*>(calloc(1, length)); }
void PlainFree(uint8_t* packet) { free(packet); }

void FillConversion(void*) {
  const Novem_RPX_Runtime* runtime = g_runtime.load();
  if (runtime != nullptr && runtime->initData != nullptr) {
    runtime->initData(&g_conversion);
  } else {
    g_conversion.localDrep = QRP_LOCAL_DREP;
  }
}

}  // namespace

void Novem_RPX_SetRuntime(const Novem_RPX_Runtime* runtime) { g_runtime = runtime; }

const Novem_RPX_Conversion& Novem_RPX_ConversionBlock() {
  BSS1_InitializeOnce(&g_conversionGate, FillConversion, nullptr, __FILE__, __LINE__);
  return g_conversion;
}

namespace qgn_rpx {

uint8_t* AllocPacket(uint32_t length) {
  const Novem_RPX_Runtime* runtime = g_runtime.load();
  if (runtime != nullptr && runtime->allocPkt != nullptr) return runtime->allocPkt(length);
  return PlainAlloc(length);
}

void FreePacket(uint8_t* packet) {
  if (packet == nullptr) return;
  const Novem_RPX_Runtime* runtime = g_runtime.load();
  if (runtime != nullptr && runtime->freePkt != nullptr) {
    runtime->freePkt(packet);
  } else {
    PlainFree(packet);
  }
}

decltype(Novem_RPX_Runtime::sar) Sar() {
  const Novem_RPX_Runtime* runtime = g_runtime.load();
  return runtime != nullptr ? runtime->sar : nullptr;
}

uint16_t DataOffset(handle_t handle) {
  uint16_t offset = 0;
  memcpy(&offset, handle, sizeof offset);
  return offset;
}

}  // namespace qgn_rpx
