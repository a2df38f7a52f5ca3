#include "socket_names.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "ip_address.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrb;

namespace {

// One attempt: create, bind, listen when asked, read the address back.
QTR1_stc_t bind_ep(QTRB_asd_t** out, QTRB_ipfb_t* family, QTR1_ad_t* address, int type,
                   uint32_t options) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  QTRB_asd_t* asd;
  QTR1_stc_t status = QTRB_SocketCreate(&asd, family, type);
  if (status != 0) return status;
  const bool listening = (options & QTRB_LISTENING) && type == QTRB_STREAM;
  if (listening) {
    int on = 1;
    asd->vector->alter(asd, &on, OPT_REUSEADDR);
  }
  status = asd->vector->bind(asd, address->bytes, address->length);
  if (status == 0 && listening) status = asd->vector->listen(asd, -1);
  if (status == 0)
    status = asd->vector->get_local(asd, address->bytes, address->length, &address->length);
  if (status != 0) {
    QTRB_SocketDestroy(asd);
    asd = nullptr;
  } else {
    *out = asd;
  }
  if ((status != 0 && status != QTR1_STC_ENDPOINTINUSE && QTRB_TRACED(0x80)) || QTRB_TRACED(0x01)) {
    RAS1_Printf(
        &qtrb_unit_, __LINE__, "BSD bind details: Family %d, ASD %p, Status %08lX, Errno %d\n",
        family->native_family, static_cast<void*>(asd), static_cast<unsigned long>(status), 0);
    RAS1_Dump(&qtrb_unit_, __LINE__, address->bytes, address->length, "address");
  }
  return status;
}

}  // namespace

QTR1_stc_t QTRB_InitFD(QTRB_asd_t* asd) {
  RAS1_FUNCTION("QTR");
  int on = 1;
  QTR1_stc_t status = asd->vector->alter(asd, &on, OPT_KEEPALIVE);
  if (status == 0) status = asd->vector->alter(asd, &on, OPT_NODELAY);
  int sndbuf = 0, rcvbuf = 0;
  if (status == 0) status = asd->vector->query(asd, &sndbuf, OPT_SNDBUF);
  if (status == 0) status = asd->vector->query(asd, &rcvbuf, OPT_RCVBUF);
  if (status == 0)
    QTRB_TRACE(0x01, "socket %08lX: rcvbuf %u, sndbuf %u\n",
               static_cast<unsigned long>(asd->socket), static_cast<unsigned>(rcvbuf),
               static_cast<unsigned>(sndbuf));
  return status;
}

QTR1_stc_t QTRB_NewSocket(QTRB_asd_t** out, QTRB_ipfb_t* family, QTR1_ad_t* address,
                          QTR1_epn_t** pool, int type, uint32_t options) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  QTRB_asd_t* asd = nullptr;
  QTR1_stc_t status;
  if (pool == nullptr || *pool == nullptr) {
    status = bind_ep(&asd, family, address, type, options);
  } else {
    const QTR1_epn_t* first = *pool;
    status = QTR1_STC_ENDPOINTPOOLEXHAUSTED;
    do {
      QTR1_epn_t* node = *pool;
      status = family->vector->set_endpoint(address, node->endpoint);
      if (status != 0) break;
      *pool = node->next;
      status = bind_ep(&asd, family, address, type, options);
      if (status != QTR1_STC_ENDPOINTINUSE) break;
    } while (*pool != first);
    if (status == QTR1_STC_ENDPOINTINUSE) status = QTRB_CODE(QTR1_STC_ENDPOINTPOOLEXHAUSTED, 0);
  }
  if (status != 0) return status;
  status = QTRB_InitFD(asd);
  if (status != 0) {
    QTRB_SocketDestroy(asd);
    return status;
  }
  *out = asd;
  return 0;
}

uint32_t QTRB_HostByName(std::mutex*, const char* name, uint32_t maximum, QTRB_slot_t* slots,
                         uint16_t family) {
  RAS1_FUNCTION("QTR");
  if (maximum == 0) return 0;
  if (family == AF_INET) {
    std::memset(slots[0], 0, 16);
    if (std::strcmp(name, "*") == 0 ||
        (std::strchr(name, '.') != nullptr && QTRI0_String2IP(name, slots[0] + 4) == 0)) {
      uint16_t native = AF_INET;
      std::memcpy(slots[0], &native, 2);
      return 1;
    }
  } else if (family == AF_INET6) {
    std::memset(slots[0], 0, 28);
    if (std::strcmp(name, "*") == 0 ||
        (std::strchr(name, ':') != nullptr && QTR60_String2IP(name, slots[0]) == 0)) {
      uint16_t native = AF_INET6;
      std::memcpy(slots[0], &native, 2);
      return 1;
    }
  }

  // Names resolve through the system resolver only.
  addrinfo hints{};
  hints.ai_family = family == 0 ? AF_UNSPEC : family;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return 0;
  uint32_t filled = 0;
  for (addrinfo* ai = list; ai != nullptr && filled < maximum; ai = ai->ai_next) {
    QTRB_DUMP(0x08, ai->ai_addr, ai->ai_addrlen, "getaddrinfo");
    if (family != 0 && ai->ai_family != family) continue;
    if (ai->ai_addrlen > 28) continue;
    unsigned char* slot = slots[filled];
    std::memset(slot, 0, 28);
    std::memcpy(slot, ai->ai_addr, ai->ai_addrlen);
    set_port(slot, 0);
    bool duplicate = false;
    for (uint32_t i = 0; i < filled && !duplicate; ++i)
      duplicate = std::memcmp(slots[i], slot, 28) == 0;
    if (!duplicate) ++filled;
  }
  freeaddrinfo(list);
  return filled;
}

QTR1_stc_t QTRB_HostByAddr(std::mutex*, char* buffer, uint32_t size, const void* address,
                           uint32_t length) {
  RAS1_FUNCTION("QTR");
  if (size == 0) return QTRB_CODE(QTR1_STC_NAMEUNAVAILABLE, 0);
  std::memset(buffer, 0, size);
  char host[NI_MAXHOST];
  if (getnameinfo(static_cast<const sockaddr*>(address), length, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return QTRB_CODE(QTR1_STC_NAMEUNAVAILABLE, 0);
  // A name longer than the buffer is cut to fit, and stays terminated.
  std::strncpy(buffer, host, size - 1);
  return 0;
}

QTR1_stc_t QTRB_FromName(const QTR1_avt_t* vector, const char* name, uint32_t length,
                         QTR1_ad_t* out) {
  RAS1_FUNCTION("QTR");
  auto* family = static_cast<QTRB_ipfb_t*>(vector->family_data);
  uint16_t native = family != nullptr ? family->native_family : AF_INET;
  uint32_t native_length = family != nullptr ? family->native_length : 16;
  std::memset(out->bytes, 0, native_length);
  if (length >= 256) return QTRB_CODE(QTR1_STC_BUFTOOLARGE, 0);
  char text[256];
  std::memcpy(text, name, length);
  text[length] = '\0';
  QTRB_slot_t slot;
  if (QTRB_HostByName(&anchor().lock, text, 1, &slot, native) == 0)
    return QTRB_CODE(QTR1_STC_NAMENOTFOUND, 0);
  std::memcpy(out->bytes, slot, native_length);
  out->length = native_length;
  return 0;
}

QTR1_stc_t QTRB_ToName(const QTR1_ad_t* address, char* buffer, uint32_t* size) {
  RAS1_FUNCTION("QTR");
  QTR1_stc_t status =
      QTRB_HostByAddr(&anchor().lock, buffer, *size, address->bytes, address->length);
  if (status == 0) {
    auto length = static_cast<uint32_t>(std::strlen(buffer));
    if (length < *size) *size = length;
  }
  return status;
}

void QTRB_AddrToString(const void* address, char* buffer, uint32_t size) {
  RAS1_FUNCTION("QTR");
  const auto* bytes = static_cast<const unsigned char*>(address);
  uint16_t family = family_of(address);
  int failed = 1;
  if (family == AF_INET)
    failed = QTRI0_IP2String(bytes + 4, buffer, size);
  else if (family == AF_INET6)
    failed = QTR60_IP2String(bytes, buffer, size);
  if (failed) {
    if (size != 0) buffer[0] = '\0';
    return;
  }
  uint16_t port = port_of(address);
  size_t length = std::strlen(buffer);
  if (port != 0 && length + 6 < size) std::snprintf(buffer + length, size - length, ":%hu", port);
}
