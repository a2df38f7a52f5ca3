// The monitoring-server double's sample responder: which datagrams of the agent it takes
// as sample requests, the sample it decodes from one, and the response it writes. The
// input is one datagram; the double's boot time is known.
#include <cstddef>
#include <cstdint>

#include "qfn/pfm1.h"
#include "sample_responder.h"
#include "server_interface.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kBoot = 0x6B2805E9;
  std::optional<monitor::SampleCall> call = monitor::AnswerableSample(data, size, kBoot);
  if (!call) return 0;
  monitor::Reader in(call->body, call->length, call->drep);
  PFM1_Run([&] { monitor::DecodeSample(in); });
  monitor::SampleResponse(data, kBoot, 0);
  return 0;
}
