// A small interface for tests, the peer program and the benchmark.
//   0 echo:     the request body comes back unchanged
//   1 count:    u32 number of echo calls served so far
//   2 fail:     raises the u32 status in the body (a fault reply)
//   3 sleep:    sleeps the u32 milliseconds in the body, then answers empty
//   4 callback: calls echo back on the caller with the body, returns its reply
#pragma once

#include <cstdint>
#include <vector>

#include "qrp/qrp.h"

namespace echo {

extern const rpc__if_spec_t kSpec;
rpc__server_epv_t ServerEpv();
uint32_t EchoCalls();
uint32_t SleepCalls();

// Client side: one call; the reply body or a raised fault.
std::vector<uint8_t> Call(handle_t handle, uint32_t opnum, const std::vector<uint8_t>& body,
                          uint32_t options = 0);
// Runs Call inside a fault frame: 0 or the raised status.
uint32_t TryCall(handle_t handle, uint32_t opnum, const std::vector<uint8_t>& body,
                 std::vector<uint8_t>* reply, uint32_t options = 0);

std::vector<uint8_t> U32(uint32_t value);
std::vector<uint8_t> Pattern(size_t size);

}  // namespace echo
