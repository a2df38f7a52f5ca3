// The conversation verbs: one control block per conversation, reached through its handle.
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "verbs.h"

QTRAPPC_TRACE_UNIT();

namespace {

// A tp_id equal to this means that the block has no program to end.
constexpr uint8_t kNoTp[8] = {};

// A use of a conversation's block for the length of one verb wrapper.
class ConversationUse {
 public:
  explicit ConversationUse(uint32_t handle) : handle_(handle) {
    QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
    void* object = nullptr;
    // Without an initialised layer the handle is not looked up at all, and the status tells the
    // caller why there is no block.
    status_ = (pab->status & QTRAPPC_INITIALISED) == 0 ? COM1_UNAVAILABLE
                                                       : RES1_Use(handle, pab->ccb_class, &object);
    ccb_ = status_ == 0 ? static_cast<QTRAPPC_ccb_t*>(object) : nullptr;
  }
  // Gives the use back on each return path of a wrapper, but only if it was obtained.
  ~ConversationUse() {
    if (ccb_ != nullptr) RES1_Drop(handle_);
  }
  // A copy would drop the same use twice.
  ConversationUse(const ConversationUse&) = delete;
  ConversationUse& operator=(const ConversationUse&) = delete;
  int status() const { return status_; }
  // Null when the status is not zero, so the wrappers test status() before they touch a field.
  QTRAPPC_ccb_t* operator->() const { return ccb_; }
  QTRAPPC_ccb_t* get() const { return ccb_; }

 private:
  uint32_t handle_;
  int status_;
  QTRAPPC_ccb_t* ccb_;
};

// Left-aligns the text in a field padded with blanks. The length is not checked against the width
// here; the callers do that first.
void Blank(char* field, size_t width, const char* text, uint32_t length) {
  memset(field, ' ', width);
  memcpy(field, text, length);
}

// Clears the block's first bytes and fills the fields every conversation verb but ALLOCATE
// and TP_ENDED carries.
void Prepare(QTRAPPC_ccb_t* ccb, size_t length) {
  // Only the part this verb uses is cleared, which also removes the return codes of the previous
  // verb.
  memset(ccb->vcb, 0, length);
  ccb->vcb[2] = 1;
  memcpy(ccb->vcb + qtrappc::kTpId, ccb->tp_id, 8);
  const uint32_t id = ccb->conv_id;
  memcpy(ccb->vcb + qtrappc::kConvId, &id, 4);
}

// Without a conv_id COM1_Deallocate has nothing to send. Callers go on reading the block after
// this, which works because their own ConversationUse still holds it.
void Forget(QTRAPPC_ccb_t* ccb) {
  ccb->conv_id = 0;
  RES1_Destroy(ccb->handle);
}

int AllocateOnce(QTRAPPC_ccb_t* ccb) {
  uint8_t* vcb = ccb->vcb;
  // The block is built anew for each attempt, since translation and the verb itself change it in
  // place.
  memset(vcb, 0, qtrappc::kAllocateSize);
  vcb[2] = 1;
  memcpy(vcb + qtrappc::kTpId, ccb->tp_id, 8);
  vcb[25] = ccb->sync_level;
  vcb[28] = 2;
  // The names are translated in these copies; the originals in the conversation stay readable and
  // can be copied again on a retry.
  memcpy(vcb + 56, ccb->tp_name, 64);
  memcpy(vcb + 48, ccb->mode, 8);
  if (QTRAPPC_TranslateBuffer(vcb + 56, 64, 0, 0) != 0 ||
      QTRAPPC_TranslateBuffer(vcb + 48, 8, 0, 1) != 0)
    return COM1_BADARG;
  // The partner is given either by alias or by its qualified name; COM1_SetPartnerLuName clears
  // one when it sets the other.
  if (ccb->alias[0] != '\0') {
    memcpy(vcb + 40, ccb->alias, 8);
  } else {
    memcpy(vcb + 161, ccb->partner, 17);
    if (QTRAPPC_TranslateBuffer(vcb + 161, 17, 0, 0) != 0) return COM1_BADARG;
  }
  return QTRAPPC_ExecConvVerb(ccb, QTRAPPC_ALLOCATE);
}

}  // namespace

// Runs the verb on the conversation's own block and gives up what its result has ended. Primary
// codes 0x0005 to 0x0009 destroy the conversation: 0x0007 does so and returns the mapped failure,
// 0x0009 returns the quiet one. Other failures, such as 0x0014, leave the conversation in place.
extern "C" int QTRAPPC_ExecConvVerb(QTRAPPC_ccb_t* ccb, uint16_t verb) {
  const int result = QTRAPPC_CallAPPC(ccb->vcb, verb);
  if (result == COM1_UNAVAILABLE) {
    RES1_Destroy(ccb->lub->handle);  // the stack is gone
    return result;
  }
  if (result == COM1_OK) return result;
  const uint16_t primary = qfn::LoadBE16(ccb->vcb + qtrappc::kPrimary);
  if (primary >= 0x0005 && primary <= 0x0009) {
    Forget(ccb);
    if (primary == 0x0009) return COM1_QUIETFAILURE;
  }
  return result;
}

// Uses a block on the stack, so it needs no conversation and leaves the block of an existing one
// untouched.
extern "C" int QTRAPPC_EndTP(const uint8_t tp_id[8], uint8_t conversation) {
  alignas(8) uint8_t vcb[qtrappc::kTpEndedSize] = {};
  memcpy(vcb + qtrappc::kTpId, tp_id, 8);
  vcb[20] = conversation;
  return QTRAPPC_CallAPPC(vcb, QTRAPPC_TP_ENDED);
}

// Ends the program if the block still owns one. The LU handle is read before the block is freed,
// and the use of the LU is dropped last.
extern "C" void QTRAPPC_DestroyCCB(void* object) {
  auto* ccb = static_cast<QTRAPPC_ccb_t*>(object);
  if (memcmp(ccb->tp_id, kNoTp, 8) != 0) QTRAPPC_EndTP(ccb->tp_id, 0);
  const RES1_Handle lu = ccb->lub->handle;
  free(ccb);
  RES1_Drop(lu);  // the conversation's use of its LU
}

extern "C" int COM1_CreateConversation(uint32_t lu, uint32_t* conversation, uint32_t) {
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  if ((pab->status & QTRAPPC_INITIALISED) == 0) return COM1_UNAVAILABLE;
  void* object = nullptr;
  // This use is dropped on the failure paths below but kept on success; QTRAPPC_DestroyCCB gives
  // it back.
  if (RES1_Use(lu, pab->lub_class, &object) != 0) return COM1_BADLU;
  // Zeroed memory matters: an empty tp_id, conv_id, alias, partner and tp_name are what the later
  // checks take as not set.
  auto* ccb = static_cast<QTRAPPC_ccb_t*>(calloc(1, sizeof(QTRAPPC_ccb_t)));
  if (ccb == nullptr) {
    RES1_Drop(lu);
    return COM1_NOMEMORY;
  }
  RES1_Handle handle = 0;
  const int status = RES1_Create(&handle, pab->ccb_class, lu, ccb);
  if (status != 0) {
    free(ccb);
    RES1_Drop(lu);
    return status;
  }
  // The use of the LU stays with the conversation until its block goes: a stack that
  // ends destroys the LU while other conversations still point at it.
  ccb->lub = static_cast<QTRAPPC_lub_t*>(object);
  ccb->handle = handle;
  ccb->sync_level = 0;
  // The mode is eight blanks unless COM1_SetModeName replaces it.
  memset(ccb->mode, ' ', 8);
  RES1_Drop(handle);  // the handle lives on until it is destroyed
  *conversation = handle;
  return COM1_OK;
}

extern "C" int COM1_SetSyncLevel(uint32_t conversation, uint32_t level) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  if (level > 1) return COM1_BADARG;
  ccb->sync_level = static_cast<uint8_t>(level);
  return COM1_OK;
}

// A name with a dot is a qualified one, with one to eight characters on each side: "NET1.LUA" has
// 4 and 3. A name without a dot is an alias of up to eight characters. A refused name leaves the
// earlier setting as it was.
extern "C" int COM1_SetPartnerLuName(uint32_t conversation, const char* name, uint32_t length) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  const char* dot = static_cast<const char*>(memchr(name, '.', length));
  if (dot != nullptr) {
    const uint32_t before = static_cast<uint32_t>(dot - name);
    const uint32_t after = length - before - 1;
    if (before < 1 || before > 8 || after < 1 || after > 8) return COM1_BADARG;
    // Two parts of at most eight and the dot make at most 17, the width of the field.
    Blank(ccb->partner, 17, name, length);
    memset(ccb->alias, 0, 8);
    return COM1_OK;
  }
  if (length > 8) return COM1_BADARG;
  Blank(ccb->alias, 8, name, length);
  memset(ccb->partner, 0, 17);
  return COM1_OK;
}

extern "C" int COM1_SetModeName(uint32_t conversation, const char* name, uint32_t length) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  if (length > 8) return COM1_BADARG;
  Blank(ccb->mode, 8, name, length);
  return COM1_OK;
}

extern "C" int COM1_SetTpName(uint32_t conversation, const char* name, uint32_t length) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  if (length > 64) return COM1_BADARG;
  Blank(ccb->tp_name, 64, name, length);
  return COM1_OK;
}

// Needs a program name and a partner. Each failure after the block has been found also destroys
// the conversation, so a caller who wants to try again has to create and set up a new one.
extern "C" int COM1_Allocate(uint32_t conversation) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  QTRAPPC_lub_t* lub = ccb->lub;
  if (ccb->tp_name[0] == '\0' || (ccb->alias[0] == '\0' && ccb->partner[0] == '\0')) {
    Forget(ccb.get());
    return COM1_NOTREADY;
  }
  // The LU's current program passes to this conversation before the verb, and a new one
  // is started at once, so that two channels allocating together never share a program.
  qth::pthread_mutex_lock(&lub->lock);
  // The id is moved, not shared: clearing it in the LU leaves this conversation as the one that
  // ends the program.
  memcpy(ccb->tp_id, lub->tp_id, 8);
  memset(lub->tp_id, 0, 8);
  const int started = QTRAPPC_StartTP(lub);
  qth::pthread_mutex_unlock(&lub->lock);
  if (started != COM1_OK) {
    // The program taken over above ends when the block is destroyed, even though no verb was run
    // on it.
    Forget(ccb.get());
    return started;
  }
  // An alias gets a single attempt, a qualified name three, with a pause after the first and the
  // second.
  const int attempts = ccb->alias[0] != '\0' ? 1 : 3;
  int result = COM1_VERBFAILED;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    result = AllocateOnce(ccb.get());
    if (result == COM1_OK) {
      uint32_t id = 0;
      // Kept as raw bytes in the order the stack wrote them, the way Prepare puts them back.
      memcpy(&id, ccb->vcb + qtrappc::kConvId, 4);
      ccb->conv_id = id;
      return COM1_OK;
    }
    if (attempt < attempts) QTRAPPC_GetPAB()->sleep(2);
  }
  Forget(ccb.get());  // its program ends with the block
  return result;
}

// Sends a copy from a pooled buffer, not the caller's memory. The outcome is read from the primary
// code in the block: whatever is not zero becomes COM1_UNAVAILABLE.
extern "C" int COM1_SendData(uint32_t conversation, const void* data, uint32_t length,
                             uint32_t* request_to_send) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  if (length > 0xFFFF) return COM1_BADARG;  // the length field has 16 bits: never cut
  // A length above the largest buffer class also ends here as COM1_NOMEMORY.
  void* buffer = QTRAPPC_GetBuffer(length);
  if (buffer == nullptr) return COM1_NOMEMORY;
  if (length > 0) memcpy(buffer, data, length);
  Prepare(ccb.get(), qtrappc::kSendSize);
  const uint16_t field = static_cast<uint16_t>(length);
  memcpy(ccb->vcb + 26, &field, 2);
  // Widened so that the block gets eight address bytes whatever the pointer size.
  const uint64_t address = reinterpret_cast<uintptr_t>(buffer);
  memcpy(ccb->vcb + qtrappc::kSendBuffer, &address, 8);
  QTRAPPC_ExecConvVerb(ccb.get(), QTRAPPC_SEND_DATA);
  // The return codes lie in the control block, so the buffer can go back before they are read.
  QTRAPPC_FreeBuffer(length, buffer);
  if (qfn::LoadBE16(ccb->vcb + qtrappc::kPrimary) != 0) return COM1_UNAVAILABLE;
  if (request_to_send != nullptr) *request_to_send = ccb->vcb[24] == 1;
  return COM1_OK;
}

// Receives into a pooled buffer and copies what arrived to the caller. The output values are
// filled from the block on a failed verb as well, and the verb's result is returned at the end.
extern "C" int COM1_Receive(uint32_t conversation, void* buffer, uint32_t capacity,
                            uint32_t* what_received, uint32_t* length, uint32_t* status_received,
                            uint32_t* request_to_send) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  void* pool = QTRAPPC_GetBuffer(capacity);
  if (pool == nullptr) return COM1_NOMEMORY;
  Prepare(ccb.get(), qtrappc::kReceiveSize);
  ccb->vcb[26] = 1;
  // The block's length field has 16 bits, so a larger capacity is offered as 65535.
  const uint16_t room = static_cast<uint16_t>(capacity > 0xFFFF ? 0xFFFF : capacity);
  memcpy(ccb->vcb + 30, &room, 2);
  const uint64_t address = reinterpret_cast<uintptr_t>(pool);
  memcpy(ccb->vcb + qtrappc::kReceiveBuffer, &address, 8);
  const int result = QTRAPPC_ExecConvVerb(ccb.get(), QTRAPPC_RECEIVE_AND_WAIT);
  uint16_t what = 0;
  uint16_t got = 0;
  memcpy(&what, ccb->vcb + 24, 2);
  memcpy(&got, ccb->vcb + 32, 2);
  // Holds the copy to the room that was offered, which is never more than the caller's capacity.
  if (got > room) got = room;
  if (got > 0) memcpy(buffer, pool, got);
  QTRAPPC_FreeBuffer(capacity, pool);
  *length = got;
  if (what & 0x0200) {
    *what_received = 2;
  } else if (what & 0x0400) {
    *what_received = 1;
    printf("\n\n  INCOMPLETE DATA  \n\n");
  } else {
    *what_received = 0;
  }
  // The strongest indication is tested first: bit 0x0004 wins over the rest, then both low bits
  // together, then each alone. A value of 0x0203 gives what_received 2 and status 3.
  if (what & 0x0004)
    *status_received = 4;
  else if ((what & 0x0003) == 0x0003)
    *status_received = 3;
  else if (what & 0x0002)
    *status_received = 2;
  else if (what & 0x0001)
    *status_received = 1;
  else
    *status_received = 0;
  *request_to_send = ccb->vcb[28] == 1;
  return result;
}

extern "C" int COM1_Flush(uint32_t conversation) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  Prepare(ccb.get(), qtrappc::kFlushSize);
  return QTRAPPC_ExecConvVerb(ccb.get(), QTRAPPC_FLUSH);
}

extern "C" int COM1_PrepareToReceive(uint32_t conversation) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  Prepare(ccb.get(), qtrappc::kPrepareSize);
  ccb->vcb[24] = 1;
  return QTRAPPC_ExecConvVerb(ccb.get(), QTRAPPC_PREPARE_TO_RECEIVE);
}

// As with sending, a primary code other than zero is reported as COM1_UNAVAILABLE.
extern "C" int COM1_Confirmed(uint32_t conversation) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  Prepare(ccb.get(), qtrappc::kConfirmedSize);
  QTRAPPC_ExecConvVerb(ccb.get(), QTRAPPC_CONFIRMED);
  return qfn::LoadBE16(ccb->vcb + qtrappc::kPrimary) != 0 ? COM1_UNAVAILABLE : COM1_OK;
}

extern "C" int COM1_Deallocate(uint32_t conversation) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  // Nothing was allocated or it has already ended, so there is no partner to tell.
  if (ccb->conv_id == 0) return COM1_OK;
  Prepare(ccb.get(), qtrappc::kDeallocateSize);
  ccb->vcb[25] = 1;
  const int result = QTRAPPC_ExecConvVerb(ccb.get(), QTRAPPC_DEALLOCATE);
  // After a failure not handled by QTRAPPC_ExecConvVerb the handle stays valid, and the caller can
  // still terminate the conversation.
  if (result == COM1_OK) Forget(ccb.get());
  return result;
}

extern "C" int COM1_TerminateConversation(uint32_t conversation) {
  ConversationUse ccb(conversation);
  if (ccb.status() != 0) return ccb.status();
  // A block of its own: a receive of another thread may still be in the conversation's.
  const int result = QTRAPPC_EndTP(ccb->tp_id, 1);
  // The program has just been ended; a cleared id keeps QTRAPPC_DestroyCCB from ending it a second
  // time.
  memset(ccb->tp_id, 0, 8);
  Forget(ccb.get());
  return result;
}
