// Listening transaction programs: one thread per program waits for partners' allocations
// and hands each arrived conversation to a thread of its own through the thread key.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "verbs.h"

// COM1_DefineLocalTp links a node into the LU's list and starts TransactionProgram, which turns
// each answered verb into a conversation block and starts a ReceiveAllocate thread for it. That
// thread puts the block under its key and runs the callback, where COM1_ReceiveAllocate exchanges
// it for a resource handle. A block nobody claims is ended by QTRAPPC_DestroyTPKEY. The list is
// changed only under the LU's lock, and both listener and block take a use of the LU before their
// threads start.
QTRAPPC_TRACE_UNIT();

namespace {

void* ReceiveAllocate(void* argument) {
  auto* ccb = static_cast<QTRAPPC_ccb_t*>(argument);
  qth::pthread_setspecific(QTRAPPC_GetPAB()->tp_key, ccb);
  ccb->callback(nullptr);
  return nullptr;
}

// The caller holds the LU's lock. Removing a sole node leaves both first and last null; the node's
// own links stay as they were.
void Unlink(QTRAPPC_tpl_t* node) {
  QTRAPPC_lub_t* lub = node->lub;
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  if (lub->first == node) lub->first = node->next;
  if (lub->last == node) lub->last = node->prev;
}

// Fills a conversation block from RECEIVE_ALLOCATE's answer; false when a name does not
// convert.
bool FillFromVerb(QTRAPPC_ccb_t* ccb, const uint8_t* vcb, const QTRAPPC_tpl_t* node) {
  ccb->callback = node->callback;
  uint32_t id = 0;
  memcpy(&id, vcb + 84, 4);
  ccb->conv_id = id;
  ccb->lub = node->lub;
  ccb->sync_level = vcb[88];
  memcpy(ccb->tp_id, vcb + 76, 8);
  memcpy(ccb->partner, vcb + 132, 17);
  memcpy(ccb->mode, vcb + 116, 8);
  // Taken from the node, where the name is still unconverted, so only the partner and mode names
  // need translating.
  memcpy(ccb->tp_name, node->tp_name, 64);
  return QTRAPPC_TranslateBuffer(ccb->partner, 17, 1, 0) == 0 &&
         QTRAPPC_TranslateBuffer(ccb->mode, 8, 1, 0) == 0;
}

void* TransactionProgram(void* argument) {
  auto* node = static_cast<QTRAPPC_tpl_t*>(argument);
  QTRAPPC_lub_t* lub = node->lub;
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  char name[64];
  // Converts a copy: the node's own name must stay as defined for the duplicate check and for new
  // conversation blocks.
  memcpy(name, node->tp_name, 64);
  if (QTRAPPC_TranslateBuffer(name, 64, 0, 0) == 0) {
    for (;;) {
      // A fresh zeroed block for each round, because the verb leaves its answer in it.
      alignas(8) uint8_t vcb[qtrappc::kListenSize] = {};
      memcpy(vcb + 12, name, 64);
      const int result = QTRAPPC_CallAPPC(vcb, QTRAPPC_RECEIVE_ALLOCATE);
      if (result != COM1_OK) {
        // This pair of codes alone means another round; any other failure ends the listener.
        if (qfn::LoadBE16(vcb + qtrappc::kPrimary) == 0x0002 &&
            qfn::LoadBE32(vcb + qtrappc::kSecondary) == 0x00000509)
          continue;
        break;
      }
      auto* ccb = static_cast<QTRAPPC_ccb_t*>(calloc(1, sizeof(QTRAPPC_ccb_t)));
      if (ccb == nullptr) {
        // The partner's allocation has already started a program, so it is ended by the id in the
        // answer.
        QTRAPPC_EndTP(vcb + 76, 1);
        continue;
      }
      if (!FillFromVerb(ccb, vcb, node)) {
        QTRAPPC_EndTP(vcb + 76, 1);
        free(ccb);
        continue;
      }
      RES1_Use(lub->handle, pab->lub_class, nullptr);
      qth::pthread_t thread = 0;
      if (qth::pthread_create_6201(&thread, nullptr, ReceiveAllocate, ccb) != 0) {
        printf("Unable to create TP thread.\n");
        QTRAPPC_DestroyTPKEY(ccb);  // ends the arrived program: nothing else would
      }
    }
  }
  qth::pthread_mutex_lock(&lub->lock);
  Unlink(node);
  qth::pthread_mutex_unlock(&lub->lock);
  // COM1_DefineLocalTp holds the lock until the thread id is stored, so having passed through the
  // lock makes the id valid here.
  qth::pthread_detach_6201(node->thread);
  free(node);
  // Comes last because the lock just used lies inside the LU block.
  RES1_Drop(lub->handle);
  return nullptr;
}

}  // namespace

// Runs as the key's destructor at thread exit, and directly when no thread could be created. The
// LU is dropped before the free because its handle is reached through the block.
extern "C" void QTRAPPC_DestroyTPKEY(void* object) {
  auto* ccb = static_cast<QTRAPPC_ccb_t*>(object);
  QTRAPPC_EndTP(ccb->tp_id, 1);
  RES1_Drop(ccb->lub->handle);
  free(ccb);
}

extern "C" int COM1_DefineLocalTp(uint32_t lu, const char* name, uint32_t length, uint32_t,
                                  COM1_tp_callback_t callback) {
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  // A failed allocation is reported only after the LU is found, so an unknown LU takes precedence.
  auto* node = static_cast<QTRAPPC_tpl_t*>(calloc(1, sizeof(QTRAPPC_tpl_t)));
  void* object = nullptr;
  if ((pab->status & QTRAPPC_INITIALISED) == 0 || RES1_Use(lu, pab->lub_class, &object) != 0) {
    free(node);
    return COM1_BADLU;
  }
  auto* lub = static_cast<QTRAPPC_lub_t*>(object);
  int result = COM1_OK;
  bool added = false;
  qth::pthread_mutex_lock(&lub->lock);
  if (node == nullptr) {
    result = COM1_NOMEMORY;
  } else if (length == 0 || length > 64) {
    result = COM1_BADARG;
  } else {
    memset(node->tp_name, ' ', 64);
    memcpy(node->tp_name, name, length);
    // Compares blank-padded names over all 64 bytes, so "ABC" and "ABC " count as duplicates.
    for (QTRAPPC_tpl_t* other = lub->first; other != nullptr; other = other->next)
      if (memcmp(other->tp_name, node->tp_name, 64) == 0) result = COM1_DUPLICATE;
  }
  if (result == COM1_OK) {
    node->callback = callback;
    node->lub = lub;
    node->prev = lub->last;
    if (lub->last != nullptr) lub->last->next = node;
    lub->last = node;
    if (lub->first == nullptr) lub->first = node;
    RES1_Use(lu, pab->lub_class, nullptr);  // the listener's use
    if (qth::pthread_create_6201(&node->thread, nullptr, TransactionProgram, node) != 0) {
      Unlink(node);
      RES1_Drop(lu);
      result = COM1_NOMEMORY;
    } else {
      added = true;
    }
  }
  qth::pthread_mutex_unlock(&lub->lock);
  // Tests the local flag because a listener that has ended may already have freed its node.
  if (!added) free(node);
  RES1_Drop(lu);
  return result;
}

extern "C" int COM1_ReceiveAllocate(uint32_t, uint32_t* conversation) {
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  auto* ccb = static_cast<QTRAPPC_ccb_t*>(qth::pthread_getspecific_6201(pab->tp_key));
  if (ccb == nullptr) return COM1_NOTHING;
  RES1_Handle handle = 0;
  const int status = RES1_Create(&handle, pab->ccb_class, ccb->lub->handle, ccb);
  // The key still holds the block, so the thread's exit cleans it up.
  if (status != 0) return status;
  ccb->handle = handle;
  // Without this the key's destructor would free a block that now belongs to the handle. A second
  // call on the same thread gets COM1_NOTHING.
  qth::pthread_setspecific(pab->tp_key, nullptr);
  *conversation = handle;
  RES1_Drop(handle);  // the listener's use of the LU passes to the conversation
  return COM1_OK;
}
