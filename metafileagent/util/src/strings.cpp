// Small string helpers, lock set-up and the trace dump of the engine.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {
RAS1_EPB strings_trace = {"strings", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

int CompareOver(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
      return 1;
  return 0;
}
}  // namespace

char* QAV0_ConvertStringToUpper(char* text, int copy) {
  if (text == nullptr || *text == '\0') {
    RAS1_Printf(&strings_trace, __LINE__, "***** Input string is NULL\n");
    return nullptr;
  }
  size_t length = strlen(text);
  char* result = text;
  if (copy != 0) {
    result = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
    if (result == nullptr) return nullptr;
    memcpy(result, text, length);
  }
  for (size_t i = 0; i < length; ++i)
    result[i] = static_cast<char>(toupper(static_cast<unsigned char>(result[i])));
  return result;
}

int QAV0_CompareNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 1;
  return CompareOver(a, b, std::min(strlen(a), strlen(b)));
}

int QAV0_CompareNoCaseWithSize(const char* a, const char* b, int n) {
  if (a == nullptr || b == nullptr || n <= 0) return 1;
  return CompareOver(a, b, std::min({strlen(a), strlen(b), static_cast<size_t>(n)}));
}

void QAV0_RemoveCRandLF(char* text, char mode) {
  if (text == nullptr) return;
  size_t length = strlen(text);  // taken once, before any change
  auto treat = [&](char wanted) {
    char* at = static_cast<char*>(memchr(text, wanted, length));
    if (at == nullptr) return;
    *at = (length - static_cast<size_t>(at - text) > 2) ? ' ' : '\0';
  };
  if (mode == 'R' || mode == 'B') treat('\r');
  if (mode == 'F' || mode == 'B') treat('\n');
}

void QAV0_InitializeMutex(qth::pthread_mutex_t* mutex) { qth::pthread_mutex_init(mutex, nullptr); }

void QAV0_InitializeCondVar(qth::pthread_cond_t* condition) {
  qth::pthread_cond_init(condition, nullptr);
}

int QAV0_ConditionTimedWait(qth::pthread_cond_t* condition, qth::pthread_mutex_t* mutex,
                            int seconds) {
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  deadline.seconds += seconds;
  return qth::pthread_cond_timedwait(condition, mutex, &deadline);
}

void QAV0_PrintDump(const void* base, int first, int end) {
  if (base == nullptr || first < 0 || end <= first) return;
  const auto* bytes = static_cast<const unsigned char*>(base);
  for (int line = first; line < end; line += 16) {
    char hex[16 * 3 + 1] = "";
    char text[16 + 1] = "";
    int count = std::min(16, end - line);
    for (int i = 0; i < count; ++i) {
      unsigned char b = bytes[line + i];
      snprintf(hex + i * 3, 4, "%02x ", b);
      text[i] = (b < 0x80 && isgraph(b)) ? static_cast<char>(b) : '.';
      text[i + 1] = '\0';
    }
    RAS1_Printf(&strings_trace, __LINE__, "%4x |%-48.48s| |%-16.16s|", line - first, hex,
                text);
  }
}
