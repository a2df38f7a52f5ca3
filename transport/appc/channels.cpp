// A pipe channel is one conversation: new channel (outbound), send, receive, delete.
#include <cstdio>
#include <cstring>

#include "driver.h"
#include "verbs.h"

QTRAPPC_TRACE_UNIT();

namespace {

QTRA_channel_t* AreaOf(QTRP_handle_t* channel) {
  return static_cast<QTRA_channel_t*>(channel->channel_area);
}

// Takes the caller's line, so the status is recorded with the place that failed and not with this
// helper.
QTR1_stc_t Fail(int line, QTR1_stc_t status) { return QTR0_Code(&qtrappc_unit_, line, status, 0); }

}  // namespace

// The settings must all be made before COM1_Allocate, which reads them from the conversation's
// block. If a setting fails, the handle stays in the channel area, where QTRA_DeleteChannel finds
// it and ends the conversation.
extern "C" QTR1_stc_t QTRA_NewChannel(QTRP_handle_t* channel, const QTR1_ad_t* peer, QTR1_epn_t**) {
  QTRA_channel_t* area = AreaOf(channel);
  auto* family = static_cast<QTRA_family_t*>(channel->transport_area);
  QTRS1_strings_t names{};
  QTRS1_GetStrings(peer, &names);
  // Room for two names of eight characters, the dot and the closing zero: 8 + 1 + 8 + 1.
  char partner[18];
  snprintf(partner, sizeof partner, "%.*s.%.*s", static_cast<int>(names.network_length),
           names.network, static_cast<int>(names.lu_length), names.lu);
  if (COM1_CreateConversation(family->lu, &area->conversation, 0) != 0)
    return Fail(__LINE__, QTR1_STC_CANTCREATECONVERSATION);
  const uint32_t conversation = area->conversation;
  if (COM1_SetSyncLevel(conversation, 1) != 0) return Fail(__LINE__, QTR1_STC_CANTSETSYNCLEVEL);
  if (COM1_SetPartnerLuName(conversation, partner, static_cast<uint32_t>(strlen(partner))) != 0)
    return Fail(__LINE__, QTR1_STC_CANTSETPARTNERLUNAME);
  if (COM1_SetModeName(conversation, names.mode, names.mode_length) != 0)
    return Fail(__LINE__, QTR1_STC_CANTSETMODENAME);
  if (COM1_SetTpName(conversation, names.program, names.program_length) != 0)
    return Fail(__LINE__, QTR1_STC_CANTSETTPNAME);
  if (COM1_Allocate(conversation) != 0) return Fail(__LINE__, QTR1_STC_CANTALLOCATECONVERSATION);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTRA_Send(QTRP_handle_t* channel, uint8_t* data, uint32_t length,
                                uint32_t flags) {
  QTRA_channel_t* area = AreaOf(channel);
  COM1_SendData(area->conversation, data, length, &area->request_to_send);
  // Passing the turn takes precedence: with both flags set, no separate flush is made.
  if (flags & QTRP_SEND_TURN)
    COM1_PrepareToReceive(area->conversation);
  else if (flags & QTRP_SEND_FLUSH)
    COM1_Flush(area->conversation);
  return QTR1_STC_OK;
}

// Waits until there is something to report: data, the turn to send (status 1) or the end of the
// conversation. Requests for confirmation are answered here and do not reach the caller as such.
extern "C" QTR1_stc_t QTRA_Receive(QTRP_handle_t* channel, uint8_t* buffer, uint32_t capacity,
                                   uint32_t* length, uint32_t) {
  QTRA_channel_t* area = AreaOf(channel);
  for (;;) {
    // Reached on the call after the partner ended the conversation, since status 4 sets the handle
    // to zero.
    if (area->conversation == 0) return Fail(__LINE__, QTR1_STC_DISCONNECTED);
    uint32_t got = 0;
    const int result = COM1_Receive(area->conversation, buffer, capacity, &area->what_received,
                                    &got, &area->status_received, &area->request_to_send);
    if (result != 0) {
      QTRAPPC_TRACE(RAS1_ERROR, "COM1_Receive(%d)\n", result);
      *length = got;
      return Fail(__LINE__, QTR1_STC_IOERROR);
    }
    // Decides later how QTRA_DeleteChannel ends the channel.
    area->flags |= QTRA_RECEIVED;
    switch (area->status_received) {
      case 0:
      case 1:
        break;
      case 2:
        COM1_Confirmed(area->conversation);
        break;
      case 3:
        COM1_Confirmed(area->conversation);
        // Status 3 is a confirmation request together with the turn; once confirmed, just the turn
        // is left.
        area->status_received = 1;
        break;
      case 4: {
        // The partner has ended the conversation: its block goes now, not with the process.
        COM1_Confirmed(area->conversation);
        // The confirmation looks the block up by its handle, so the destruction has to follow it.
        RES1_Destroy(area->conversation);
        area->conversation = 0;
        break;
      }
      default:
        QTRAPPC_TRACE(RAS1_ERROR, "Unexpected StatRecvd: %d\n", area->status_received);
        *length = got;
        return Fail(__LINE__, QTR1_STC_IOERROR);
    }
    // A confirmation request without data goes back to waiting. An end without data returns OK
    // with length 0, and the next call reports the disconnect.
    if (got == 0 && area->status_received != 1 && area->conversation != 0) continue;
    *length = got;
    return QTR1_STC_OK;
  }
}

// A channel that has received something is deallocated in the regular way, with termination as the
// fallback. One that has not is terminated at once.
extern "C" QTR1_stc_t QTRA_DeleteChannel(QTRP_handle_t* channel) {
  QTRA_channel_t* area = AreaOf(channel);
  if (area->conversation != 0) {
    if ((area->flags & QTRA_RECEIVED) == 0)
      COM1_TerminateConversation(area->conversation);
    else if (COM1_Deallocate(area->conversation) != 0)
      COM1_TerminateConversation(area->conversation);
    // A zero handle makes a second delete do nothing.
    area->conversation = 0;
  }
  return QTR1_STC_OK;
}
