// The exported entity operations, common to server requests and client activities.
#include <cstring>

#include "message.h"
#include "status_table.h"

using namespace qwb;

namespace {

// Writes pending formatted output before raw bytes, so that both keep their order.
void FlushFormatted(Message* message) {
  if (message->formatter && (message->flags & kMsgFormatted)) {
    BSS1_FlushFormat(message->formatter);
    message->flags &= ~kMsgFormatted;
  }
}

// QWB0_Transfer runs only while the head has not ended, so QWB1_Put, QWB1_Format and
// QWB1_FormatHandle can each be the first write or a later one.
QWB1_stc_t StartTransfer(Message* message) {
  if (message->flags & kMsgHeadEnded) return QWB1_STC_OK;
  return QWB0_Transfer(message);
}

}  // namespace

extern "C" QWB1_stc_t QWB1_CreateEntity(QWB1_handle_t handle, uint32_t media, uint32_t length) {
  RAS1_FUNCTION("QWB");
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  RAS1_RETURN(QWB0_Entity(message, media, length));
}

extern "C" QWB1_stc_t QWB1_OpenEntity(QWB1_handle_t handle, uint32_t* media, uint32_t* length) {
  RAS1_FUNCTION("QWB");
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  if (!(message->flags & kMsgEntityReceived))
    RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_INBOUNDENTITYUNAVAILABLE));
  // Opening uses up the received flag: a second open without another received entity gets
  // INBOUNDENTITYUNAVAILABLE. The opened flag is what QWB1_Get and QWB1_DecodeEntity test before
  // they read.
  message->flags &= ~kMsgEntityReceived;
  message->flags |= kMsgEntityOpened;
  uint32_t code = message->inbound_media == kNoMedia ? QWB1_MEDIA_WWW_UNKNOWN : message->inbound_media;
  if (media) *media = code;
  if (length) *length = message->inbound_length;
  if (!IsTextMedia(code) || (message->options & QWB1_ACTIVITY_INBOUND_BINARY))
    message->flags |= kMsgInboundBinary;
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_Get(QWB1_handle_t handle, void* buffer, uint32_t* length) {
  RAS1_FUNCTION("QWB");
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  if (!(message->flags & kMsgEntityOpened)) RAS1_RETURN(QWB_CODE(QWB1_STC_ENTITYNOTOPEN));
  // Carries the room in buffer on entry and the bytes copied on return; the early error returns
  // leave it untouched.
  uint32_t wanted = *length;
  uint32_t copied = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (copied < wanted && message->entity_first) {
    QTR1_buffer_t* first = message->entity_first;
    // With 100 wanted, 70 copied and 50 in the first buffer, 30 are taken and the other 20 stay at
    // its front for the next call.
    uint32_t take = first->length < wanted - copied ? first->length : wanted - copied;
    memcpy(out + copied, first->data, take);
    first->data += take;
    first->length -= take;
    copied += take;
    if (first->length == 0) {
      // The link is read before the buffer is freed, and entity_last is cleared with the last one
      // so that it does not point at a freed buffer.
      message->entity_first = first->link;
      if (message->entity_first == nullptr) message->entity_last = nullptr;
      first->link = nullptr;
      QTR1_FreeBuffer(first);
    }
  }
  *length = copied;
  // A short count is still OK. ENDOFDATA means nothing was copied, which is also the answer when
  // *length came in as 0.
  RAS1_RETURN(copied > 0 ? QWB1_STC_OK : QWB1_STC_ENDOFDATA);
}

extern "C" QWB1_stc_t QWB1_Put(QWB1_handle_t handle, const void* data, uint32_t length) {
  RAS1_FUNCTION("QWB");
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  QWB1_stc_t status = StartTransfer(message);
  if (status != QWB1_STC_OK) RAS1_RETURN(status);
  // Comes after the head and before the length test, so even a put of zero bytes starts the
  // transfer and pushes formatted text out.
  FlushFormatted(message);
  if (length == 0) RAS1_RETURN(QWB1_STC_OK);
  RAS1_RETURN(QWB0_Put(message, static_cast<const char*>(data), length, 0));
}

extern "C" QWB1_stc_t QWB1_Format(QWB1_handle_t handle, const char* format, va_list arguments) {
  RAS1_FUNCTION("QWB");
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  if (message->link && (message->link->flags & kLinkClosed))
    RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_CONNECTIONABANDONED));
  QWB1_stc_t status = StartTransfer(message);
  if (status != QWB1_STC_OK) RAS1_RETURN(status);
  RAS1_RETURN(QWB0_Format(message, format, arguments));
}

extern "C" QWB1_stc_t QWB1_Printf(QWB1_handle_t handle, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QWB1_stc_t status = QWB1_Format(handle, format, arguments);
  va_end(arguments);
  return status;
}

extern "C" QWB1_stc_t QWB1_FormatHandle(QWB1_handle_t handle, BSS1_Format** formatter) {
  RAS1_FUNCTION("QWB");
  *formatter = nullptr;
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  QWB1_stc_t status = StartTransfer(message);
  if (status != QWB1_STC_OK) RAS1_RETURN(status);
  // The caller writes through the formatter directly, where no call here sees it, so the flag is
  // set in advance for the next QWB1_Put to flush.
  message->flags |= kMsgFormatted;
  *formatter = message->formatter;
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_ActivityOptions(QWB1_handle_t handle, uint32_t length,
                                           const void* value, void* old_value) {
  RAS1_FUNCTION("QWB");
  if (length < 1 || length > 4) RAS1_RETURN(QWB_CODE(QWB1_STC_BADSTRUCTURELENGTH));
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  // QWB1_OpenEntity derives kMsgInboundBinary from the options, so they are fixed once an entity
  // is opened or declared.
  if (message->flags & (kMsgEntityDeclared | kMsgEntityOpened))
    RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_INVALIDACTIVITYSTATE));
  uint32_t old = 0;
  // Only a length of 4 reads or sets the options. A length of 2 changes nothing and gives two zero
  // bytes back. A null value makes the call a query.
  if (length == 4) {
    old = message->options;
    if (value) memcpy(&message->options, value, 4);
  }
  if (old_value) memcpy(old_value, &old, length);
  RAS1_RETURN(QWB1_STC_OK);
}
