// Requests from the engine's link read by the in-process collector's decoders: any bytes,
// as dp_register, dp_online, dp_offline and dp_data (against handles of a source with an
// attribute of every row type), with host routines that read what they are given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_decoders.h"
#include "xdpudp/host_handles.h"
#include "xdpudp/host_transport.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

int Status(const char* application, const char* table, const char* source, int) {
  // The texts must be whole strings within their limits.
  return static_cast<int>(strlen(application) + strlen(table) + strlen(source));
}

int Data(const char*, const char*, const char*, const char* description, const QAVP_AttributePair*,
         int count) {
  return static_cast<int>(strlen(description)) + count;
}

// A source with one attribute of each row type, under handles 1 to 3.
struct World {
  World() {
    anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 1);
    application = static_cast<ApplicationEntry*>(QAV0_GetStorage(sizeof(ApplicationEntry)));
    table = static_cast<TableEntry*>(QAV0_GetStorage(sizeof(TableEntry)));
    source = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    AttributeEntry** tail = &source->pATR;
    const char* types = "#%&+-.<>?ACDGIKLNRSTUZ";
    for (int i = 0; types[i] != '\0'; ++i) {
      int size = i % 3 == 0 ? 2 : (i % 3 == 1 ? 4 : 24);
      auto* attribute = static_cast<AttributeEntry*>(
          QAV0_GetStorage(static_cast<int32_t>(sizeof(AttributeEntry) + size)));
      attribute->AttrName[0] = types[i];
      attribute->AttrType = types[i];
      attribute->MaxAttrValueSize = size;
      attribute->AttrScale = static_cast<int16_t>(i % 4);
      attribute->AttrAccessible = i % 5 != 0;
      *tail = attribute;
      tail = &attribute->pNext;
    }
    for (int i = 0; i < 3; ++i) QAVP_AllocateGNXhandleEntry(anchor, application, table, source);
  }
  DP_Anchor* anchor;
  ApplicationEntry* application;
  TableEntry* table;
  SourceEntry* source;
};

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
  // dp_offline and dp_data against handles of a source with attributes of every type.
  static World world;
  comm.pDPAB = world.anchor;
  comm.pDataCallbackFunc = Data;
  for (auto decoder : {QAVP_ExtractdpOffline, QAVP_ExtractdpData}) {
    message.assign(data, data + size);
    decoder(&comm, message.data(), length, first);
  }
  // The whole request through the transport, by its request type.
  message.assign(data, data + size);
  QAVP_GNX_DCHsend(&comm, message.data(), length);
  return 0;
}
