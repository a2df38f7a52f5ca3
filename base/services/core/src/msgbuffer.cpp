#include "qbscore/msgbuffer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "utf16.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

constexpr std::size_t kTextMax = 255 - 1;   // terminated in a 255-byte area
constexpr std::size_t kHelpMax = 4095 - 1;  // terminated in a 4,095-byte area

struct Ring {
  // Recursive: a reader holds it across its walk and every read takes it
  // again for its own copy.
  std::recursive_mutex lock;
  int32_t limit = 0;
  unsigned char** records = nullptr;
  uint32_t* sizes = nullptr;
  int32_t write = 0;
  bool any = false;
};

Ring g_ring;
int32_t g_gate = 0;

void QBS_MsgBufferInit(void*) {
  const int64_t limit = qfn::ReadSetting(qbs::settings::kMessageBufferLimit);
  if (limit <= 0) {
    QBS_TRACE(kTraceError, "Message Buffer Facility disabled by QBS_MSG_BUFFER_LIMIT");
    g_ring.limit = 0;
    return;
  }
  g_ring.records = static_cast<unsigned char**>(std::calloc(static_cast<std::size_t>(limit), sizeof(unsigned char*)));
  g_ring.sizes = g_ring.records ? static_cast<uint32_t*>(std::calloc(static_cast<std::size_t>(limit), sizeof(uint32_t)))
                                : nullptr;
  if (!g_ring.records || !g_ring.sizes) {
    QBS_TRACE(kTraceError, "Message Buffer Facility disabled - unable obtain buffer index array storage, size %d, ",
              static_cast<int>(limit * sizeof(unsigned char*)));
    std::free(g_ring.records);
    std::free(g_ring.sizes);
    g_ring.records = nullptr;
    g_ring.sizes = nullptr;
    g_ring.limit = 0;
    return;
  }
  g_ring.limit = static_cast<int32_t>(limit);
  QBS_TRACE(kTraceFlow, "Message Buffer Facility initialized, limit %d", g_ring.limit);
}

void initialize() { BSS1_InitializeOnce(&g_gate, QBS_MsgBufferInit, nullptr, __FILE__, __LINE__); }

}  // namespace

uint32_t QBS_MsgBufferLock(int32_t operation) {
  initialize();
  if (operation == QBS_MSGBUFFER_LOCK) {
    g_ring.lock.lock();
    return 0;
  }
  if (operation == QBS_MSGBUFFER_UNLOCK) {
    g_ring.lock.unlock();
    return 0;
  }
  return 5;
}

uint32_t QBS_MsgBufferSend(int32_t code, const char* id, const char16_t* text, uint32_t text_bytes,
                           const char16_t* help, uint32_t help_bytes) {
  initialize();
  if (g_ring.limit <= 0) {
    QBS_TRACE(kTraceFlow, "Message Buffer Facility inactive. Message bypassed");
    return 0;
  }
  std::string local_text = qbs::utf16_to_local(text, text_bytes, kTextMax);
  std::string local_help = qbs::utf16_to_local(help, help_bytes, kHelpMax);
  const uint32_t text_length = static_cast<uint32_t>(local_text.size());
  const uint32_t help_length = static_cast<uint32_t>(local_help.size());
  const uint32_t size = text_length + help_length + 54;
  auto* record = static_cast<unsigned char*>(std::calloc(1, size));
  if (!record) {
    QBS_TRACE(kTraceError, "Message Buffer Facility unable to obtain message buffer, size %d, message bypassed",
              static_cast<int>(size));
    return 5;
  }
  BSS1_Time now{};
  BSS1_GetTime(&now);
  qfn::StoreLE32(record + QBS_MSGREC_VERSION, 1);
  qfn::StoreLE32(record + QBS_MSGREC_TIME, static_cast<uint32_t>(now.seconds));
  qfn::StoreLE32(record + QBS_MSGREC_TIME + 4, now.nanoseconds);
  if (id) std::memcpy(record + QBS_MSGREC_ID, id, strnlen(id, 9));
  qfn::StoreLE32(record + QBS_MSGREC_CODE, static_cast<uint32_t>(code));
  qfn::StoreLE32(record + QBS_MSGREC_TEXT_LENGTH, text_length);
  qfn::StoreLE32(record + QBS_MSGREC_TEXT_OFFSET, QBS_MSGREC_TEXT);
  qfn::StoreLE32(record + QBS_MSGREC_HELP_LENGTH, help_length);
  qfn::StoreLE32(record + QBS_MSGREC_HELP_OFFSET, QBS_MSGREC_TEXT + text_length + 1);
  std::memcpy(record + QBS_MSGREC_TEXT, local_text.data(), text_length);
  std::memcpy(record + QBS_MSGREC_TEXT + text_length + 1, local_help.data(), help_length);

  std::lock_guard guard(g_ring.lock);
  int32_t slot = g_ring.write;
  if (g_ring.records[slot]) {
    QBS_TRACE(kTraceFlow, "Message Buffer %p index %d released", static_cast<void*>(g_ring.records[slot]), slot);
    std::free(g_ring.records[slot]);
  }
  g_ring.records[slot] = record;
  g_ring.sizes[slot] = size;
  g_ring.any = true;
  g_ring.write = (slot + 1) % g_ring.limit;
  QBS_TRACE(kTraceFlow, "Message Buffer %p added to MessageArray[%d], current index %d", static_cast<void*>(record),
            slot, g_ring.write);
  return 0;
}

uint32_t QBS_MsgBufferRead(void* buffer, int32_t length, int32_t* index) {
  initialize();
  if (g_ring.limit <= 0) return 5;
  if (!buffer || length <= 0 || !index) return 1;
  std::lock_guard guard(g_ring.lock);
  const int32_t n = g_ring.limit;
  const int32_t w = g_ring.write;
  int32_t slot;
  if (*index < 0) {
    if (!g_ring.any) return 5;
    slot = g_ring.records[w] ? w : 0;
  } else {
    if (*index >= n || *index == (w - 1 + n) % n) return 5;
    slot = (*index + 1) % n;
  }
  const unsigned char* record = g_ring.records[slot];
  if (!record) return 5;
  const uint32_t size = g_ring.sizes[slot];
  auto* out = static_cast<unsigned char*>(buffer);
  std::memset(out, 0, static_cast<std::size_t>(length));
  uint32_t result = 0;
  if (size > static_cast<uint32_t>(length)) {
    std::memcpy(out, record, static_cast<std::size_t>(length));
    QBS_TRACE(kTraceError, "Message Buffer Facility output message truncated from %d to %d", static_cast<int>(size),
              length);
    if (length >= static_cast<int32_t>(QBS_MSGREC_TEXT_LENGTH + 4)) {
      uint32_t cut = size - static_cast<uint32_t>(length);
      uint32_t text_length = qfn::LoadLE32(out + QBS_MSGREC_TEXT_LENGTH);
      qfn::StoreLE32(out + QBS_MSGREC_TEXT_LENGTH, text_length > cut ? text_length - cut : 0);
    }
    result = 7;
  } else {
    std::memcpy(out, record, size);
  }
  *index = slot;
  return result;
}
