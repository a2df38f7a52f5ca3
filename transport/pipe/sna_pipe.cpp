// Registration of an SNA pipe driver (sna.pipe) with the SNA names as
// identification vectors.

#include <cstring>

#include "pipe.h"
#include "sna.h"

namespace {

constexpr uint16_t kSnaPipe = 0x0B | 0x20;

const QTRP1_vector_t kSnaVectors[] = {{0x10, 1, 8, QTRP_VECTOR_RAW},
                                      {0x11, 1, 8, QTRP_VECTOR_RAW},
                                      {0x13, 1, 8, QTRP_VECTOR_RAW},
                                      {0x14, 1, 64, QTRP_VECTOR_RAW}};

bool field_of(uint32_t tag, uint32_t* offset, uint32_t* width) {
  switch (tag) {
    case 0x10: *offset = SNA_NETWORK; *width = 8; return true;
    case 0x11: *offset = SNA_LU; *width = 8; return true;
    case 0x13: *offset = SNA_MODE; *width = 8; return true;
    case 0x14: *offset = SNA_PROGRAM; *width = 64; return true;
    default: return false;
  }
}

QTR1_stc_t send_vectors(QTRP_handle_t*, QTRP1_vctx_t* callback, uint32_t code, void* value,
                        uint32_t* length) {
  uint32_t offset, width;
  if (!field_of(code, &offset, &width)) return QTR1_STC_OK;
  if (callback->local_count == 0 || callback->locals[0].length < QTRS_ADDRESS_LENGTH || *length < width)
    return QTR1_STC_MISSINGINFORMATION;
  memcpy(value, static_cast<uint8_t*>(callback->locals[0].bytes) + offset, width);
  *length = width;
  return QTR1_STC_OK;
}

QTR1_stc_t receive_vectors(QTRP_handle_t*, QTRP1_vctx_t* callback, uint32_t code, const void* value,
                           uint32_t length, uint32_t) {
  auto* peer = static_cast<uint8_t*>(callback->peer->bytes);
  uint32_t offset, width;
  if (code == QTRP_VECTORS_BEGIN) {
    peer[0] = peer[1] = 0;
    memset(peer + 2, EBCDIC_BLANK, QTRS_ADDRESS_LENGTH - 2);
  } else if (code == QTRP_VECTORS_END) {
    callback->peer->length = QTRS_ADDRESS_LENGTH;
  } else if (field_of(code, &offset, &width)) {
    memcpy(peer + offset, value, length < width ? length : width);
  }
  return QTR1_STC_OK;
}

}  // namespace

extern "C" QTR1_stc_t QTRS1_RegisterPipe(const QTRP1_dvt_t* driver, const char* driver_name) {
  void* context = const_cast<QTRS_settings_t*>(qtrs::settings());
  void** handle = nullptr;
  QTR1_stc_t status = QTRP1_TransportFamily(kSnaPipe, &handle, driver, driver_name, context, 2,
                                            nullptr, "pipe");
  if (status != QTR1_STC_OK) return status;
  return QTRP1_RegisterVectors(handle, context, send_vectors, receive_vectors,
                               sizeof kSnaVectors / sizeof kSnaVectors[0], kSnaVectors);
}
