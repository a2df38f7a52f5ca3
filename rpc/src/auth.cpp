// The security hooks: the server's table of authentication routines, the
// client handle's security provider, and the check of a sealed request.
#include <atomic>
#include <cstring>

#include "auth.h"
#include "client.h"
#include "packet_header.h"
#include "server.h"

namespace qrp {

namespace {

// Made on the first registration and never freed: the dispatcher reads it
// without a lock.
std::atomic<AuthRoutine>* g_routines = nullptr;
BSS1_Lock g_table_lock{};  // zero-filled is unlocked

}  // namespace

void SetAuthRoutine(uint32_t protocol, AuthRoutine routine, status__t* status) {
  if (protocol == 0 || protocol > 255) {
    *status = QRP1_STC_INVALID_AUTH_TYPE;
    return;
  }
  ServerPAB* s = ServerBlock();
  BSS1_GetLock(&g_table_lock);
  if (s->auth_table == nullptr) {
    auto* table = new std::atomic<AuthRoutine>[256];
    for (int i = 0; i < 256; ++i) table[i].store(nullptr);
    g_routines = table;
    s->auth_table = table;
  }
  g_routines[protocol].store(routine);
  BSS1_ReleaseLock(&g_table_lock);
  *status = 0;
}

AuthRoutine FindAuthRoutine(uint32_t protocol) {
  ServerPAB* s = ServerBlock();
  if (s->auth_table == nullptr || protocol > 255) return nullptr;
  return static_cast<std::atomic<AuthRoutine>*>(s->auth_table)[protocol].load();
}

void SetSecurityProvider(handle_t handle, SecurityProvider* provider, status__t* status) {
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) {
    *status = QRP1_STC_INVALID_HANDLE;
    return;
  }
  // A context of the provider being replaced goes with it.
  if (h->encryption) {
    auto* old = static_cast<EncryptionObject*>(h->encryption);
    h->encryption = nullptr;
    old->vector->release(old);
  }
  if (h->provider) {
    auto* old = static_cast<SecurityProvider*>(h->provider);
    old->vector->release(old);
  }
  h->provider = provider;
  *status = 0;
}

status__t CheckRequest(CallRecord* r, QTR1_ccb_t* circuit, QTR1_buffer_t* buffer,
                       void* context) {
  RAS1_DECLARE("QRP");
  auto* auth = static_cast<AuthObject*>(r->auth);
  uint8_t* h = buffer->data;
  status__t st = 0;
  if (r->encryption == nullptr) {
    EncryptionObject* object = auth->vector->get_encryption(auth, &st);
    if (st == 0 && object == nullptr) st = QRP1_STC_NOT_AUTHENTICATED;
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "Couldn't get encr (status=%08lx)\n", static_cast<unsigned long>(st));
      return st;
    }
    r->encryption = object;
  }
  auto* object = static_cast<EncryptionObject*>(r->encryption);
  if (h[hdr::kAuthProto] != (object->vector->protocol & 0xFF)) return QRP1_STC_INVALID_AUTH_TYPE;
  uint32_t body = hdr::BodyLength(h);
  // The trailer must have arrived with the packet.
  if (buffer->length < hdr::kSize + body + object->vector->trailer) {
    st = QRP1_STC_BADPACKETLENGTH;
  } else {
    object->vector->check(object, h, body, hdr::DrepWord(h), h + hdr::kSize + body, context,
                          hdr::Sequence(h), &st);
  }
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "Couldn't decrypt pPkt (status=%08lx)\n",
               static_cast<unsigned long>(st));
    if (rpc__auth_logger_t logger = ServerBlock()->logger) {
      if (circuit && circuit->address)
        logger(st, circuit->address, circuit->address_length);
      else
        logger(st, nullptr, 0);
    }
  }
  return st;
}

void ReleaseAuth(CallRecord* r) {
  if (auto* object = static_cast<EncryptionObject*>(r->encryption)) {
    r->encryption = nullptr;
    object->vector->release(object);
  }
  if (auto* auth = static_cast<AuthObject*>(r->auth)) {
    r->auth = nullptr;
    auth->vector->release(auth);
  }
}

}  // namespace qrp
