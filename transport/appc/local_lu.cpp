// Local logical units: creation with their first program, network names, and the session
// limits towards a partner.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "verbs.h"

// Creates local LUs and sends the verbs that act on them. COM1_CreateLocalLu starts a program
// under the alias, puts the block behind a resource handle, then uses the program's id to ask for
// the LU's qualified name. The two halves of that name are kept in the block for
// COM1_QueryNetworkInfo. Calls that look an LU up by handle hold it through a LuUse until they
// return, and both session limit calls share one verb builder. QTRAPPC_DestroyLUB stops the
// program and frees the block.
QTRAPPC_TRACE_UNIT();

namespace {

// The id of a block without a started program: calloc gives it and QTRAPPC_StopTP restores it.
constexpr uint8_t kNoTp[8] = {};

// Holds one use of an LU for a scope. A null get() means that the layer is not initialised or the
// handle is not valid, and then nothing is dropped. Copying is barred because each copy would drop
// the same use again.
class LuUse {
 public:
  explicit LuUse(uint32_t handle) : handle_(handle) {
    QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
    void* object = nullptr;
    if ((pab->status & QTRAPPC_INITIALISED) != 0 && RES1_Use(handle, pab->lub_class, &object) == 0)
      lub_ = static_cast<QTRAPPC_lub_t*>(object);
  }
  ~LuUse() {
    if (lub_ != nullptr) RES1_Drop(handle_);
  }
  LuUse(const LuUse&) = delete;
  LuUse& operator=(const LuUse&) = delete;
  QTRAPPC_lub_t* get() const { return lub_; }

 private:
  uint32_t handle_;
  QTRAPPC_lub_t* lub_ = nullptr;
};

// Gives 4 for "NETA" followed by four blanks, and 0 for a field of blanks only.
size_t TrimmedLength(const char* text, size_t length) {
  while (length > 0 && isspace(static_cast<unsigned char>(text[length - 1]))) --length;
  return length;
}

int SessionLimitVerb(uint32_t lu, const char* partner, uint32_t partner_length, const char* mode,
                     uint32_t mode_length, uint16_t limit, uint16_t first, uint16_t second,
                     bool reset, uint32_t reset_flag) {
  LuUse lub(lu);
  if (lub.get() == nullptr) return COM1_BADLU;
  // Bounds the copies into the fixed fields: 17 bytes hold a qualified name such as "NETA.LU1", 8
  // hold a mode. Empty names are refused too.
  if (partner_length < 1 || partner_length > 17 || mode_length < 1 || mode_length > 8)
    return COM1_BADARG;
  alignas(8) uint8_t vcb[qtrappc::kLimitSize] = {};
  memset(vcb + 36, ' ', 17);
  memcpy(vcb + 36, partner, partner_length);
  memset(vcb + 54, ' ', 8);
  memcpy(vcb + 54, mode, mode_length);
  if (QTRAPPC_TranslateBuffer(vcb + 36, 17, 0, 0) != 0 ||
      QTRAPPC_TranslateBuffer(vcb + 54, 8, 0, 1) != 0)
    return COM1_BADARG;
  memcpy(vcb + 68, &limit, 2);
  memcpy(vcb + 70, &first, 2);
  memcpy(vcb + 72, &second, 2);
  if (reset) {
    // Only a reset word of exactly 1 sets the two bits; any other value sends 0.
    const uint32_t flags = reset_flag == 1 ? 0x3u : 0u;
    memcpy(vcb + 76, &flags, 4);
  }
  return QTRAPPC_CallAPPC(vcb, QTRAPPC_SESSION_LIMITS);
}

}  // namespace

extern "C" int QTRAPPC_ExecLuVerb(QTRAPPC_lub_t* lub, uint8_t* vcb, uint16_t verb) {
  const int result = QTRAPPC_CallAPPC(vcb, verb);
  // COM1_UNAVAILABLE gives up the whole LU. The handle is still 0 while the first program is being
  // started, and then COM1_CreateLocalLu frees the block itself.
  if (result == COM1_UNAVAILABLE && lub->handle != 0) RES1_Destroy(lub->handle);
  return result;
}

extern "C" int QTRAPPC_StartTP(QTRAPPC_lub_t* lub) {
  alignas(8) uint8_t vcb[qtrappc::kTpStartedSize] = {};
  // The alias goes in as it stands, while the program name is translated below.
  memcpy(vcb + 12, lub->alias, 8);
  memcpy(vcb + 28, QTRAPPC_GetPAB()->program_name, 64);
  if (QTRAPPC_TranslateBuffer(vcb + 28, 64, 0, 0) != 0) return COM1_BADARG;
  const int result = QTRAPPC_ExecLuVerb(lub, vcb, QTRAPPC_TP_STARTED);
  // Kept only on success, so after a failure the id stays zero and there is no program to stop.
  if (result == COM1_OK) memcpy(lub->tp_id, vcb + 20, 8);
  return result;
}

extern "C" int QTRAPPC_StopTP(QTRAPPC_lub_t* lub) {
  const int result = QTRAPPC_EndTP(lub->tp_id, 0);
  // Cleared whatever the verb answered, so that destroying the block later does not end the same
  // program again.
  memset(lub->tp_id, 0, 8);
  return result;
}

extern "C" void QTRAPPC_DestroyLUB(void* object) {
  auto* lub = static_cast<QTRAPPC_lub_t*>(object);
  if (memcmp(lub->tp_id, kNoTp, 8) != 0) QTRAPPC_StopTP(lub);
  qth::pthread_mutex_destroy(&lub->lock);
  free(lub);
}

extern "C" int COM1_CreateLocalLu(uint32_t* lu, const char* alias, uint32_t length) {
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  if ((pab->status & QTRAPPC_INITIALISED) == 0) {
    QTRAPPC_TRACE(RAS1_ERROR, "Component unavailable\n");
    return COM1_UNAVAILABLE;
  }
  if (length > 8) {
    QTRAPPC_TRACE(RAS1_ERROR, "Alias name too long: %u\n", length);
    return COM1_BADARG;
  }
  auto* lub = static_cast<QTRAPPC_lub_t*>(calloc(1, sizeof(QTRAPPC_lub_t)));
  if (lub == nullptr) {
    QTRAPPC_TRACE(RAS1_ERROR, "Can't allocate QTRAPPC_lub_t\n");
    return COM1_NOMEMORY;
  }
  // With length 0 the alias stays eight zero bytes, not blanks.
  if (length > 0) {
    memset(lub->alias, ' ', 8);
    memcpy(lub->alias, alias, length);
  }
  int result = QTRAPPC_StartTP(lub);
  if (result != COM1_OK) {
    free(lub);
    return result;
  }
  RES1_Handle handle = 0;
  result = RES1_Create(&handle, pab->lub_class, 0, lub);
  if (result != 0) {
    // The block has no handle yet, so the program and the memory are released by hand. Once the
    // handle exists, the block is left to QTRAPPC_DestroyLUB.
    QTRAPPC_StopTP(lub);
    free(lub);
    return result;
  }
  lub->handle = handle;
  // Must come before the next verb, whose failure can destroy the handle and with it this lock.
  qth::pthread_mutex_init(&lub->lock, nullptr);
  alignas(8) uint8_t vcb[qtrappc::kPropertiesSize] = {};
  memcpy(vcb + 12, lub->tp_id, 8);
  result = QTRAPPC_ExecLuVerb(lub, vcb, QTRAPPC_GET_TP_PROPERTIES);
  if (result != COM1_OK) {
    RES1_Destroy(handle);
    // Gives back the use that creation left with this function.
    RES1_Drop(handle);
    return result;
  }
  char name[17];
  memcpy(name, vcb + 118, 17);
  if (QTRAPPC_TranslateBuffer(name, 17, 1, 0) == 0) {
    // The name has no terminator, hence the bounded search. If there is no dot, or the translation
    // fails, both lengths stay 0 and the LU is still created, with empty names.
    const char* dot = static_cast<const char*>(memchr(name, '.', 17));
    if (dot != nullptr) {
      const size_t before = static_cast<size_t>(dot - name);
      lub->network_length = static_cast<uint32_t>(TrimmedLength(name, before));
      memcpy(lub->network, name, lub->network_length);
      // What remains of the 17 bytes after the dot: for "NETA.LU1" the dot is at 4, leaving 12
      // bytes, which trim to 3.
      const size_t after = 16 - before;
      lub->lu_length = static_cast<uint32_t>(TrimmedLength(dot + 1, after));
      if (lub->lu_length > 8) lub->lu_length = 8;
      memcpy(lub->lu, dot + 1, lub->lu_length);
      if (lub->network_length > 8) lub->network_length = 8;
      QTRAPPC_TRACE(RAS1_DETAIL, "TP_STARTED on %.*s.%.*s\n", static_cast<int>(lub->network_length),
                    lub->network, static_cast<int>(lub->lu_length), lub->lu);
    }
  }
  RES1_Drop(handle);  // the handle lives on until it is destroyed
  *lu = handle;
  return COM1_OK;
}

extern "C" int COM1_QueryNetworkInfo(uint32_t lu, char* network, uint32_t* network_length,
                                     char* name, uint32_t* name_length) {
  LuUse lub(lu);
  if (lub.get() == nullptr) return COM1_BADLU;
  // Both rooms are checked before either name is written, so a refusal leaves the caller's buffers
  // and lengths unchanged.
  if (*network_length < lub.get()->network_length || *name_length < lub.get()->lu_length)
    return COM1_BADARG;
  memcpy(network, lub.get()->network, lub.get()->network_length);
  *network_length = lub.get()->network_length;
  memcpy(name, lub.get()->lu, lub.get()->lu_length);
  *name_length = lub.get()->lu_length;
  return COM1_OK;
}

// Sends no verb and accepts any arguments; partner and mode names reach the stack in the session
// limit verb.
extern "C" int COM1_DefinePartnerLu(uint32_t, const char*, uint32_t) { return COM1_OK; }

extern "C" int COM1_DefineMode(uint32_t, const char*, uint32_t, const char*, uint32_t) {
  return COM1_OK;
}

// The verb has 16-bit counts and the casts keep the low half, so each value must be at most 65535.
extern "C" int COM1_InitializeSessionLimit(uint32_t lu, const char* partner,
                                           uint32_t partner_length, const char* mode,
                                           uint32_t mode_length, uint32_t limit, uint32_t first,
                                           uint32_t second) {
  return SessionLimitVerb(lu, partner, partner_length, mode, mode_length,
                          static_cast<uint16_t>(limit), static_cast<uint16_t>(first),
                          static_cast<uint16_t>(second), false, 0);
}

// Sends all three counts as 0.
extern "C" int COM1_ResetSessionLimit(uint32_t lu, const char* partner, uint32_t partner_length,
                                      const char* mode, uint32_t mode_length, uint32_t reset) {
  return SessionLimitVerb(lu, partner, partner_length, mode, mode_length, 0, 0, 0, true, reset);
}
