// Requests from the engine's link read by the in-process collector's decoders: any bytes,
// as dp_register and as dp_online, with a status routine that records nothing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_decoders.h"

namespace {

int Status(const char* application, const char* table, const char* source, int) {
  // The texts must be whole strings within their limits.
  return static_cast<int>(strlen(application) + strlen(table) + strlen(source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  std::vector<uint8_t> message(data, data + size);
  DCHcomm comm;
  comm.pStatusCallbackFunc = Status;
  int32_t length = static_cast<int32_t>(message.size());
  uint8_t* first = message.size() >= 4 ? message.data() + 4 : message.data();
  QAVP_ExtractdpRegister(&comm, message.data(), length, first);
  message.assign(data, data + size);
  QAVP_ExtractdpOnline(&comm, message.data(), length, first);
  return 0;
}
