// Activities: each thread's activity UUID, and the trace texts that name
// activities and calls (kept per thread so that threads do not overwrite
// each other's text).
#include <cstdio>

#include "internal.h"
#include "packet_header.h"

namespace {

void MakeUUID(void* block) {
  RAS1_DECLARE("QRP");
  auto* uuid = static_cast<uuid__t*>(block);
  uuid__gen(uuid);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
    char text[QRP_UUID_TEXT];
    uuid__encode(uuid, text);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "New activity: %s\n", text);
  }
}

BSS1_Descriptor g_activity = {sizeof(uuid__t), MakeUUID, nullptr, 0, nullptr};

thread_local char t_uuid_text[QRP_UUID_TEXT];
thread_local char t_actseq_text[QRP_UUID_TEXT + 32];

}  // namespace

extern "C" uuid__t* QRPR0_GetActivity(void) {
  return static_cast<uuid__t*>(BSS1_ResolveThread(&g_activity, __FILE__, __LINE__));
}

extern "C" const char* QRPR0_UUID2String(const uuid__t* uuid) {
  uuid__encode(uuid, t_uuid_text);
  return t_uuid_text;
}

extern "C" const char* QRPR0_ActSeqString(const uint8_t* packet) {
  uuid__t activity = qrp::hdr::GetUUID(packet, qrp::hdr::kActivity);
  snprintf(t_actseq_text, sizeof t_actseq_text, "%s, %lu.%u", QRPR0_UUID2String(&activity),
           static_cast<unsigned long>(qrp::hdr::Sequence(packet)), qrp::hdr::Fragment(packet));
  return t_actseq_text;
}
