// Fuzz entry of notification requests: the first byte picks the version (90, 121, 130),
// the next four are the sender's representation word, the rest is the request body. Each
// goes through its server stub and the real managers, with a live request of this process
// whose alias the body may name (the caller is no host, so every check runs up to the
// last); the same bytes are also taken as a version-130 notification's translated rows.
// A refused request is a fault, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "live_request.h"
#include "notify_service.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestLiveRequest* live = new TestLiveRequest("ip:#127.0.0.1[1918]");
  (void)live;
  if (size < 5) return 0;
  static const uint32_t kVersions[] = {90, 121, 130};
  const uint32_t version = kVersions[data[0] % 3];
  uint32_t drep = 0;
  std::memcpy(&drep, data + 1, 4);
  const uint8_t* body = data + 5;
  const size_t length = size - 5;

  QRP_handle_head_t handle{QRP_PACKET_HEADER, 0, 0};
  std::vector<uint8_t> request(QRP_PACKET_HEADER + length);
  if (length > 0) std::memcpy(request.data() + QRP_PACKET_HEADER, body, length);
  std::vector<uint8_t> offered(QRP_PACKET_HEADER + 4);
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  uint8_t mustFree = 0;
  status__t status = 0;
  PFM1_Run([&] {
    using namespace qlbreq::notify;
    const auto n = static_cast<uint32_t>(length);
    const auto room = static_cast<uint32_t>(offered.size());
    if (version == 90)
      ServeV90(&handle, request.data(), n, offered.data(), room, drep, &kManagers90, &reply,
               &replyLength, &mustFree, &status);
    else if (version == 121)
      ServeV121(&handle, request.data(), n, offered.data(), room, drep, &kManagers121, &reply,
                &replyLength, &mustFree, &status);
    else
      ServeV130(&handle, request.data(), n, offered.data(), room, drep, &kManagers130, &reply,
                &replyLength, &mustFree, &status);
  });
  if (mustFree != 0 && reply != nullptr) rpc__free_pkt(reply);

  // The same bytes as the rows of a notification, exactly as long as they came.
  std::vector<uint8_t> rows(body, body + length);
  JQDS_DataBuffer buffer{0, static_cast<int32_t>(length) - 1, 0,
                         rows.empty() ? nullptr : rows.data()};
  const uint32_t words[5] = {};
  NotifyRetrieval* record = qlbreq::requests::NewRetrieval();
  if (record != nullptr) {
    qlbreq::notify::BuildRetrieval(words, 1, &buffer, record);
    qlbreq::requests::FreeRetrieval(record);
  }
  return 0;
}
