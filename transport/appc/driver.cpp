// Registration of the driver, open (local LU, listening program, local address), the
// session limits of pipe status, and each inbound conversation's channel.
#include "driver.h"

#include <cstdio>
#include <cstring>

#include "qfn/bss1.h"
#include "qtr/qtr.h"
#include "verbs.h"
#include "wappc/wappc.h"

// Registers the SNA pipe driver's vector with the pipe layer when the library is loaded and undoes
// the verb layer's startup when it is unloaded. Open creates the local LU, fills one address slot
// with its names and starts the listening program; the LU handle stays in the family area, where
// pipe status uses it for a partner's session limits. Each arrived conversation runs PipeTP on its
// own thread, which finds the transport through a process-wide slot and builds a channel there.
// Open must therefore fill that slot before the listener starts.
QTRAPPC_TRACE_UNIT();

namespace {

BSS1_Descriptor slot_descriptor = {sizeof(void*), nullptr, nullptr, 0, nullptr};

const QTRP1_dvt_t kVector = {
    0,                      // synchronous: receives block
    sizeof(QTRA_family_t),  // per-family area
    0,
    sizeof(QTRA_channel_t),  // per-channel area
    0,                       // no prefix
    QTRA_Open,
    QTRA_PipeStatus,
    QTRA_NewChannel,
    QTRA_Send,
    QTRA_Receive,
    QTRA_DeleteChannel,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

QTR1_stc_t Fail(int line, QTR1_stc_t status) { return QTR0_Code(&qtrappc_unit_, line, status, 0); }

__attribute__((constructor)) void Attach() { QTRA0_PipeTransport(); }

// Peeks instead of resolving the block, so that unloading does not start APPC merely to stop it.
// The two bits are tested separately because startup may have ended between them, and the services
// stop in the reverse of their starting order.
__attribute__((destructor)) void Detach() {
  QTRAPPC_pab_t* pab = QTRAPPC_PeekPAB();
  if (pab == nullptr) return;
  if (pab->status & QTRAPPC_CSV_STARTED) WinCSVCleanup();
  if (pab->status & QTRAPPC_APPC_STARTED) WinAPPCCleanup();
}

}  // namespace

extern "C" const QTRP1_dvt_t* QTRA0_Vector(void) { return &kVector; }

extern "C" QTR1_stc_t QTRA0_PipeTransport(void) { return QTRS1_RegisterPipe(&kVector, "com1"); }

extern "C" void** QTRA_TransportSlot(void) {
  return static_cast<void**>(BSS1_ResolveProcess(&slot_descriptor, __FILE__, __LINE__));
}

// Address layout from byte 2: network name at 2, LU name at 10 and mode at 18, 8 bytes each, then
// the program name at 26, 64 bytes. The cursor moves on only when every step has succeeded.
extern "C" QTR1_stc_t QTRA_Open(QTRP_handle_t* record, uint16_t protseq, uint32_t,
                                QTR1_ad_t** cursor) {
  QTR1_ad_t* slot = *cursor;
  if (slot->length < QTRS_ADDRESS_LENGTH) return Fail(__LINE__, QTR1_STC_BUFTOOSMALL);
  auto* family = static_cast<QTRA_family_t*>(record->transport_area);
  const auto* config = static_cast<const QTRA_snacfg_t*>(record->context);
  // The record's lengths are checked against its fields before anything is written.
  const size_t alias_length = strnlen(config->alias, sizeof config->alias);
  // The field has 9 bytes, so an alias that fills it without a terminator measures 9 and is
  // refused here.
  if (alias_length > 8) return Fail(__LINE__, QTR1_STC_CANTCREATELOCALLU);
  if (config->mode_length > 8 || config->program_length > 64 || config->program_length == 0)
    return Fail(__LINE__, QTR1_STC_CANTDEFINELOCALTP);
  auto* bytes = static_cast<uint8_t*>(slot->bytes);
  // Clears the whole slot while its length still tells the room supplied; the next line cuts it to
  // the length used.
  memset(bytes, 0, slot->length);
  slot->length = QTRS_ADDRESS_LENGTH;
  memset(bytes + 2, ' ', QTRS_ADDRESS_LENGTH - 2);
  if (COM1_CreateLocalLu(&family->lu, config->alias, static_cast<uint32_t>(alias_length)) != 0)
    return Fail(__LINE__, QTR1_STC_CANTCREATELOCALLU);
  // Room on input, actual length on output. The query adds neither padding nor terminator, so the
  // blanks set above fill out short names.
  uint32_t network_room = 8, lu_room = 8;
  if (COM1_QueryNetworkInfo(family->lu, reinterpret_cast<char*>(bytes + 2), &network_room,
                            reinterpret_cast<char*>(bytes + 10), &lu_room) != 0)
    return Fail(__LINE__, QTR1_STC_CANTQUERYLOCALNODE);
  *QTRA_TransportSlot() = record->transport;
  // The listener may run PipeTP before this call returns, which is why the transport slot is
  // already set.
  if (COM1_DefineLocalTp(family->lu, config->program, config->program_length, 1, PipeTP) != 0)
    return Fail(__LINE__, QTR1_STC_CANTDEFINELOCALTP);
  // Used unless the configuration holds a number from 1 to 65535: 0 or 70000 leaves 135 in place.
  uint32_t endpoint = 135;
  QTR1_keyvalue_t value{};
  if (QTR1_ConfigTransport(protseq, "port", &value) == QTR1_STC_OK &&
      value.type == QTR1_VALUE_NUMBER && value.first >= 1 && value.first <= 65535)
    endpoint = value.first;
  memcpy(bytes + 18, config->mode, config->mode_length);
  memcpy(bytes + 26, config->program, config->program_length);
  // Converts the names and their padding in one pass, so all four must be in place by now. The
  // first two bytes are left out.
  QTRP1_ToEBCDIC(bytes + 2, QTRS_ADDRESS_LENGTH - 2);
  record->family->set_endpoint(slot, endpoint);
  family->local = slot;
  ++*cursor;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTRA_PipeStatus(QTRP_handle_t* record, QTRP1_pipe_t* pipe,
                                      uint32_t operation) {
  if (operation != QTRP_STATUS_OUTBOUND && operation != QTRP_STATUS_DELETED) return 0;
  auto* family = static_cast<QTRA_family_t*>(record->transport_area);
  QTRS1_strings_t names{};
  QTRS1_GetStrings(&pipe->peer, &names);
  if (operation == QTRP_STATUS_OUTBOUND) {
    // Room for 8 + 1 + 8 characters and the terminator; "NETA" and "LU1" give "NETA.LU1", length
    // 8.
    char partner[18];
    snprintf(partner, sizeof partner, "%.*s.%.*s", static_cast<int>(names.network_length),
             names.network, static_cast<int>(names.lu_length), names.lu);
    const auto length = static_cast<uint32_t>(strlen(partner));
    COM1_DefinePartnerLu(family->lu, names.lu, names.lu_length);
    COM1_DefineMode(family->lu, names.mode, names.mode_length, names.lu, names.lu_length);
    COM1_InitializeSessionLimit(family->lu, partner, length, names.mode, names.mode_length, 32, 1,
                                1);
  } else {
    COM1_ResetSessionLimit(family->lu, names.lu, names.lu_length, names.mode, names.mode_length, 1);
  }
  return 0;
}

extern "C" void PipeTP(void*) {
  uint32_t conversation = 0;
  // Works only on a thread started for an arrived conversation, since the conversation is taken
  // from that thread's key.
  const int result = COM1_ReceiveAllocate(0, &conversation);
  if (result != 0) {
    QTRAPPC_TRACE(RAS1_ERROR, "COM1_ReceiveAllocate(%d)\n", result);
    return;
  }
  void** transport = static_cast<void**>(*QTRA_TransportSlot());
  void* contact = nullptr;
  const QTR1_stc_t status = QTRP1_NewChannel(transport, &contact);
  if (status != QTR1_STC_OK) {
    QTRAPPC_TRACE(RAS1_ERROR, "QTRP1_NewChannel(%lu)\n", static_cast<unsigned long>(status));
    // No channel holds the handle yet, so the conversation has to be ended here.
    COM1_TerminateConversation(conversation);
    return;
  }
  auto* area = static_cast<QTRA_channel_t*>(static_cast<QTRP_handle_t*>(contact)->channel_area);
  // Stored before the channel is attached, so that the attached channel already carries its
  // conversation.
  area->conversation = conversation;
  QTRP1_AttachChannel(transport, contact, 1);
}
