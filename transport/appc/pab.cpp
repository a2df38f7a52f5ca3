// The process block of the verb layer: APPC and the common service verbs started, the
// resource classes, the program name, the buffer classes and the conversation hand-over key.
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "qfn/bss1.h"
#include "verbs.h"
#include "wappc/wappc.h"

// Builds the one block of process-wide state that the other verb routines fetch through
// QTRAPPC_GetPAB. QTRAPPC_NewPAB works in a fixed order and returns at the first failure, leaving
// a status bit for each service already started. The initialised bit comes last, and LU and
// listener calls refuse to work without it.
QTRAPPC_TRACE_UNIT();

namespace {

BSS1_Descriptor pab_descriptor = {sizeof(QTRAPPC_pab_t), QTRAPPC_NewPAB, nullptr, 0, nullptr};

}  // namespace

extern "C" QTRAPPC_pab_t* QTRAPPC_GetPAB(void) {
  return static_cast<QTRAPPC_pab_t*>(BSS1_ResolveProcess(&pab_descriptor, __FILE__, __LINE__));
}

// Null as long as the block has not been resolved; unlike QTRAPPC_GetPAB, it never sets off the
// startup.
extern "C" QTRAPPC_pab_t* QTRAPPC_PeekPAB(void) {
  return static_cast<QTRAPPC_pab_t*>(pab_descriptor.address);
}

// Turns each character that is not a letter into a dot: "/opt/app1" becomes ".OPT.APP.", padded
// with blanks to 64 without a terminator. Of a longer path the last 64 characters are kept, so one
// of 70 loses its first 6.
extern "C" void QTRAPPC_ProgramName(const char* file, char name[64]) {
  std::string converted;
  for (const char* c = file; *c != '\0'; ++c)
    converted += isalpha(static_cast<unsigned char>(*c)) ? static_cast<char>(toupper(*c)) : '.';
  memset(name, ' ', 64);
  const size_t length = converted.size();
  if (length <= 64)
    memcpy(name, converted.data(), length);
  else
    memcpy(name, converted.data() + length - 64, 64);
}

extern "C" void QTRAPPC_NewPAB(void* block) {
  auto* pab = static_cast<QTRAPPC_pab_t*>(block);
  pab->sleep = BSS1_Sleep;
  char file[256] = {};
  // readlink adds no terminator; the byte held back stays zero and ends the string.
  const ssize_t got = readlink("/proc/self/exe", file, sizeof file - 1);
  if (got < 0) file[0] = '\0';

  WAPPCDATA data{};
  int status = WinAPPCStartup(1, &data);
  if (status != 0) {
    QTRAPPC_TRACE(RAS1_STATE, "WinAPPCStartup(0x%X)\n", status);
    return;
  }
  QTRAPPC_TRACE(RAS1_STATE, "APPC %d.%d: %s\n", data.wVersion & 0xFF, data.wVersion >> 8,
                data.szDescription);
  // Set at once, so that unloading stops APPC even if the next service fails to start.
  pab->status |= QTRAPPC_APPC_STARTED;
  status = WinCSVStartup(1, &data);
  if (status != 0) {
    QTRAPPC_TRACE(RAS1_STATE, "WinCSVStartup(0x%X)\n", status);
    return;
  }
  QTRAPPC_TRACE(RAS1_STATE, "CSV %d.%d: %s\n", data.wVersion & 0xFF, data.wVersion >> 8,
                data.szDescription);
  pab->status |= QTRAPPC_CSV_STARTED;

  QTRAPPC_ProgramName(file, pab->program_name);
  if (RES1_Register(&pab->ccb_class, QTRAPPC_DestroyCCB, "QTRAPPC_ccb_t", 13) != 0) {
    QTRAPPC_TRACE(RAS1_STATE, "Unable to register CCB resource class.\n");
    return;
  }
  if (RES1_Register(&pab->lub_class, QTRAPPC_DestroyLUB, "QTRAPPC_lub_t", 13) != 0) {
    QTRAPPC_TRACE(RAS1_STATE, "Unable to register LUB resource class.\n");
    return;
  }
  // Each class doubles the one before: 4096, 8192, 16384 and so on.
  uint32_t size = 4096;
  for (int i = 0; i < QTRAPPC_BUFFER_CLASSES; ++i, size *= 2) {
    pab->buffer_sizes[i] = size;
    pab->free_lists[i] = nullptr;
  }
  qth::pthread_mutex_init(&pab->buffer_lock, nullptr);
  qth::pthread_key_create(&pab->tp_key, QTRAPPC_DestroyTPKEY);
  pab->status |= QTRAPPC_INITIALISED;
}
