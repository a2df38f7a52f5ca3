// URL monitoring's readers of outside input. Input: a mode byte, then the bytes.
//   0  URL configuration file records, each line through the record reader's cut
//   1  the first record of the ISP file
//   2  a take-action URL add and remove: URL, owner and alias separated by zero bytes,
//      through the allocation checks
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/url_management.h"

namespace {

constexpr size_t kRecordSize = 2048;

DP_Anchor* Anchor() {
  static DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
  return anchor;
}

void ConfigRecords(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - begin > kRecordSize) end = begin + kRecordSize;
    std::string record = text.substr(begin, end - begin);
    xdpudp::ProcessURLconfigRecord(Anchor(), QAVP_URLmanagementBlock(), record.c_str());
    begin = end;
  }
  xdpudp::URLconfigurationText(QAVP_URLmanagementBlock());
}

void TakeAction(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t begin = 0; parts.size() < 3;) {
    size_t end = text.find('\0', begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  parts.resize(3);
  int already = 0;
  QAVP_AllocateHTTPrequestBlock(Anchor(), parts[0].c_str(),
                                parts[2].empty() ? nullptr : parts[2].c_str(), 0, parts[1].c_str(),
                                0, &already);
  QAVP_StopActionURLrequest(Anchor(), nullptr, parts[0].c_str(), parts[1].c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  QAVP_InitializeUMB(Anchor());
  switch (data[0] % 3) {
    case 0:
      ConfigRecords(data + 1, size - 1);
      break;
    case 1: {
      std::string record(reinterpret_cast<const char*>(data + 1), size - 1);
      xdpudp::ISPnameFromRecord(record.c_str());
      break;
    }
    case 2:
      TakeAction(data + 1, size - 1);
      break;
  }
  QAVP_ReleaseUMB();
  return 0;
}
