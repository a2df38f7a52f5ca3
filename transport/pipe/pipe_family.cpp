// Registering a pipe driver: one pipe transport per protocol sequence.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pipe.h"
#include "pipe_trace.h"

QTRP_TRACE_UNIT();

using namespace qtrp;

namespace {

QTRP_family_t* families = nullptr;
std::mutex families_lock;

void free_family(QTRP_family_t* family) {
  while (QTRP_vset_t* set = family->vectors) {
    family->vectors = set->next;
    free(set);
  }
  qth::pthread_mutex_destroy(&family->mutex);
  free(family);
}

}  // namespace

extern "C" QTR1_stc_t QTRP1_TransportFamily(uint16_t protseq, void*** handle,
                                            const QTRP1_dvt_t* driver, const char* driver_name,
                                            void* context, uint32_t type,
                                            const QTR1_avt_t* overlay, const char* protocol) {
  process();
  size_t area = (driver->transport_size + 7u) & ~size_t{7};
  auto* family = static_cast<QTRP_family_t*>(calloc(1, sizeof(QTRP_family_t) + area));
  if (family == nullptr) return QTR1_STC_NOMEMORY;
  qth::pthread_mutex_init(&family->mutex, nullptr);
  const QTR1_avt_t* avt = nullptr;
  QTR1_stc_t status = QTR1_QueryFamily(protseq & QTR1_PROTSEQ_FAMILY_MASK, &avt,
                                       &family->family_context);
  if (status == QTR1_STC_OK) status = register_pipe_vectors(family);
  if (status != QTR1_STC_OK) {
    free_family(family);
    return status;
  }
  family->next_ephemeral = 2048;
  family->type = static_cast<uint8_t>(type);
  family->driver = driver;
  family->driver_flags = driver->flags;
  family->self = family;
  family->family = avt;
  family->protseq = protseq;
  family->contact_size = 576 + avt->native_length;
  family->pipe_lookup = driver->pipe_lookup ? driver->pipe_lookup : default_pipe_lookup;
  family->endpoint_lookup =
      driver->endpoint_lookup ? driver->endpoint_lookup : default_endpoint_lookup;
  uint32_t length = sizeof family->name - 1;
  if (QTR1_ProtseqToString(protseq, family->name, &length) != QTR1_STC_OK) {
    strncpy(family->name, protocol, sizeof family->name - 1);
  } else {
    family->name[length < sizeof family->name ? length : sizeof family->name - 1] = '\0';
  }
  family->record.transport = &family->self;
  family->record.transport_area = driver->transport_size ? driver_area(family) : nullptr;
  family->record.context = context;
  family->record.family = avt;
  family->record.name = family->name;
  // A registry that refuses the transport gets its answer back, and the
  // block is not left behind half-registered.
  status = QTR1_RegisterTransport(protseq, protocol, driver_name, family, overlay,
                                  transport_vector(), wait_vector(), open_vector());
  if (status != QTR1_STC_OK) {
    QTRP_TRACE(RAS1_ERROR, "%s: transport registration failed: %08X", family->name, status);
    free_family(family);
    return status;
  }
  families_lock.lock();
  family->next = families;
  families = family;
  families_lock.unlock();
  *handle = &family->self;
  return QTR1_STC_OK;
}

namespace qtrp {

QTRP_family_t* find_family(uint16_t protseq) {
  families_lock.lock();
  QTRP_family_t* family = families;
  while (family && family->protseq != (protseq & QTR1_PROTSEQ_MASK)) family = family->next;
  families_lock.unlock();
  return family;
}

}  // namespace qtrp

extern "C" QTR1_stc_t QTRP1_ChannelDescriptors(void** handle,
                                               int (*poll_channel)(QTRP_handle_t* channel,
                                                                   uint32_t polling)) {
  if (handle == nullptr || *handle == nullptr) return QTR1_STC_INVALIDFAMILY;
  QTRP_family_t* family = family_of(handle);
  qth::pthread_mutex_lock(&family->mutex);
  family->poll_channel = poll_channel;
  qth::pthread_mutex_unlock(&family->mutex);
  return QTR1_STC_OK;
}
