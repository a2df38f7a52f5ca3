// Threads, sleeping, pointer checks and small string operations.
#include "xdpudp/threads.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Helpers that the rest of the library calls directly, mostly independent of each other. Failures
// are reported through the shared trace block and then by return value: -1 from thread creation, 0
// from the pointer checks, null from the character mover. Several string helpers edit the caller's
// buffer in place. The only state kept between calls is the start mode and each thread's tokenizer
// position.
RAS1_EPB threads_trace = {"threads", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
std::atomic<int> start_mode{0};
constexpr int kOidTextSize = 1024;

// Length of the well-formed UTF-8 sequence at p (at most the bytes before the
// terminator), or 0 when it is invalid.
int Utf8SequenceLength(const unsigned char* p) {
  unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  // Bytes 0x80 to 0xBF cannot lead, 0xC0 and 0xC1 could only start overlong forms, and leads above
  // 0xF4 would pass 0x10FFFF, so all of these yield 0.
  int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (length == 0) return 0;
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2
  // 82 AC the code grows 0x2, 0x82, 0x20AC.
  uint32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Indexed by length: a smaller code is an overlong form. E0 80 80 decodes to 0, below 0x800, and
  // is refused.
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

// Starts a thread; detach_state must be 0 (joinable) or 1 (detached). Bad arguments return -1
// before anything is started.
int QAV0_CreateThread(qth::pthread_startroutine_t routine, void* argument, int detach_state,
                      qth::pthread_t* thread) {
  if (detach_state == 0) {
    if (RAS1_Sync(&threads_trace) & RAS1_DETAIL)
      RAS1_Printf(&threads_trace, __LINE__, "Received PTHREAD_CREATE_JOINABLE\n");
  } else if (detach_state == 1) {
    if (RAS1_Sync(&threads_trace) & RAS1_DETAIL)
      RAS1_Printf(&threads_trace, __LINE__, "Received PTHREAD_CREATE_DETACHED\n");
  } else {
    RAS1_Printf(&threads_trace, __LINE__, "Error: Invalid pthread detach state %d\n", detach_state);
    return -1;
  }
  if (thread == nullptr) return -1;
  if (qth::pthread_create(thread, nullptr, routine, argument) != 0) {
    RAS1_Printf(&threads_trace, __LINE__, "Error: thread not started: errno=%d\n", errno);
    return -1;
  }
  if (detach_state == 1) qth::pthread_detach(thread);
  return 0;
}

void QAV0_MilliSleep(uint32_t milliseconds) { BSS1_MilliSleep(milliseconds); }

void QAV0_SetDPstartMode(int mode) { start_mode.store(mode); }
int QAV0_GetDPstartMode() { return start_mode.load(); }

// Tests for null only; size appears in the trace but is not checked against anything.
int QAV0_IsValidBlockPointer(const void* pointer, int32_t size) {
  if (pointer != nullptr) return 1;
  RAS1_Printf(&threads_trace, __LINE__, "*****Invalid block pointer @%p size %d\n", pointer, size);
  return 0;
}

int QAV0_IsValidPointer(const void* pointer) {
  if (pointer != nullptr) return 1;
  RAS1_Printf(&threads_trace, __LINE__, "*****Invalid pointer @%p\n", pointer);
  return 0;
}

// Keeps the tail of the text: "abcdef" with lengths 6 and 4 becomes "cdef". current_length is not
// measured here, so it must match the real string length.
void QAV0_TruncateFromLeft(char* text, int current_length, int maximum_length) {
  if (text == nullptr) return;
  if (maximum_length <= 0) {
    if (*text == '\0')
      RAS1_Printf(&threads_trace, __LINE__,
                  "***Invalid maximum length <%d> specified, no truncation performed\n",
                  maximum_length);
    else
      RAS1_Printf(&threads_trace, __LINE__,
                  "***Invalid maximum length <%d> specified, no truncation performed on input "
                  "string <%s>\n",
                  maximum_length, text);
    return;
  }
  if (current_length <= maximum_length) return;
  // Source and destination can overlap, hence memmove.
  memmove(text, text + (current_length - maximum_length), static_cast<size_t>(maximum_length));
  text[maximum_length] = '\0';
}

// Advances by whole UTF-8 characters, not bytes: over C3 A9 31 a count of 1 moves two bytes. If
// the text ends early or turns invalid, the result is the place reached, not null; a count of zero
// or less returns text itself.
char* QAV0_MoveStringPointerByChar(char* text, int count) {
  if (text == nullptr || *text == '\0') {
    RAS1_Printf(&threads_trace, __LINE__, "***** Input string is NULL\n");
    return nullptr;
  }
  auto* p = reinterpret_cast<unsigned char*>(text);
  int moved = 0;
  while (moved < count) {
    int length = *p != '\0' ? Utf8SequenceLength(p) : 0;
    if (length == 0) {
      RAS1_Printf(&threads_trace, __LINE__,
                  "***** Supplied string %s does not contain %d characters or the remaining "
                  "characters are invalid UTF-8 characters.  Pointer was moved %d characters "
                  "when end of string reached.\n",
                  text, count, moved);
      break;
    }
    p += length;
    ++moved;
  }
  return reinterpret_cast<char*>(p);
}

// Pass the text first, then null to continue. The position is per thread, so two tokenizations
// interleaved on one thread would disturb each other. Delimiters in the text are overwritten.
char* QAV0_strtok(char* text, const char* delimiters) {
  thread_local char* position = nullptr;
  return strtok_r(text, delimiters, &position);
}

void QAV0_SubValidNameCharacter(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) {
    // isalnum needs a value in unsigned char range; a plain char may be negative for bytes above
    // 0x7F.
    auto c = static_cast<unsigned char>(*p);
    if (isalnum(c) || c == '_' || c == '*' || c == '-') continue;
    if (RAS1_Sync(&threads_trace) & RAS1_DETAIL)
      RAS1_Printf(&threads_trace, __LINE__, "Invalid name character %c replaced by _\n", c);
    *p = '_';
  }
}

char* QAV0_ConvertOIDtoString(const uint32_t* elements, int count) {
  auto* text = static_cast<char*>(QAV0_GetStorage(kOidTextSize));
  if (text == nullptr || elements == nullptr) return text;
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    // Large enough for a dot, the ten digits of the largest uint32_t and the terminator.
    char element[16];
    int length = snprintf(element, sizeof element, "%s%u", i > 0 ? "." : "", elements[i]);
    // An element is copied whole or not at all, so long identifiers end at an element boundary.
    if (used + static_cast<size_t>(length) > kOidTextSize - 1) {
      RAS1_Printf(&threads_trace, __LINE__,
                  "*****Object identifier text stopped at %zu characters, %d of %d elements\n",
                  used, i, count);
      break;
    }
    memcpy(text + used, element, static_cast<size_t>(length));
    used += static_cast<size_t>(length);
  }
  return text;
}
