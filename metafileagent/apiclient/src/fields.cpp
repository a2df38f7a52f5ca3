// Request fields in work buffers: call codes, delimited fields, and the reply data a
// buffer receives.
#include <cstdio>
#include <cstring>

#include "client.h"

using qavclient::finish;

namespace qavclient {

void set_call_code(WorkBuffer& buffer, const char* code) {
  std::memcpy(buffer.block.get() + buffer.header()->call_code_pos, code, kCallCodeSize);
}

int append_field(WorkBuffer& buffer, const char* text, std::size_t size) {
  BufferHeader* header = buffer.header();
  const DP_API_Handle& handle = *buffer.owner;
  bool lone_line_feed = size == 1 && text[0] == '\n';
  bool begin = !lone_line_feed && handle.begin_delimiter != ' ';
  bool end = !lone_line_feed && handle.end_delimiter != 'N';
  std::size_t written = size + (begin ? 1 : 0) + (end ? 1 : 0);
  if (header->used + written > header->capacity) return 47;
  char* at = reinterpret_cast<char*>(buffer.block.get() + header->write_pos);
  if (begin) *at++ = handle.begin_delimiter;
  std::memcpy(at, text, size);
  at += size;
  if (end) *at = handle.end_delimiter;
  header->write_pos += static_cast<std::uint32_t>(written);
  header->used += static_cast<std::uint32_t>(written);
  return 0;
}

}  // namespace qavclient

extern "C" int dp_FormatBufferData(char* user, const void* data, int size, int type, int* status) {
  // These checks guard memory, so the validation bypass leaves them in place.
  if (data == nullptr) return finish("dp_FormatBufferData", 45, status);
  if (size <= 0) return finish("dp_FormatBufferData", 46, status);
  if (user == nullptr) return finish("dp_FormatBufferData", 40, status);
  qavclient::WorkBuffer* buffer = qavclient::find_buffer(user);
  if (buffer == nullptr || buffer->header()->in_use == 0) {
    return finish("dp_FormatBufferData", 42, status);
  }
  if (qavclient::find_handle(buffer->owner) == nullptr) {
    return finish("dp_FormatBufferData", 41, status);
  }
  qavclient::BufferHeader* header = buffer->header();
  if (header->capacity < header->used + static_cast<std::uint32_t>(size) + 2) {
    return finish("dp_FormatBufferData", 47, status);
  }
  const char* text = static_cast<const char*>(data);
  std::size_t length = static_cast<std::size_t>(size);
  char number[16];
  if (type == 1) {
    int value = 0;
    if (size == 2) {
      short narrow = 0;
      std::memcpy(&narrow, data, sizeof narrow);
      value = narrow;
    } else {
      std::memcpy(&value, data, sizeof value);
    }
    length = static_cast<std::size_t>(std::snprintf(number, sizeof number, "%d", value));
    text = number;
  }
  return finish("dp_FormatBufferData", qavclient::append_field(*buffer, text, length), status);
}

extern "C" int dp_RecvReply(char* user, int* size, int* status) {
  if (user == nullptr) return finish("dp_RecvReply", 3, status);
  int cleared = 0;
  if (dp_ClearBuffer(user, &cleared) == 0) return finish("dp_RecvReply", cleared, status);
  qavclient::WorkBuffer* buffer = qavclient::find_buffer(user);
  DP_API_Handle* handle = qavclient::find_handle(buffer->owner);
  if (handle == nullptr) return finish("dp_RecvReply", 41, status);
  if (handle->reply_length <= 0 || handle->reply_data_pos < 0) {
    return finish("dp_RecvReply", 80, status);
  }
  std::size_t length = static_cast<std::size_t>(handle->reply_length);
  std::size_t room = buffer->header()->capacity - 1;  // keep a terminating zero
  if (length > room) length = room;
  std::memcpy(user, handle->reply + handle->reply_data_pos, length);
  if (size != nullptr) *size = static_cast<int>(length);
  handle->reply_length = 0;
  return finish("dp_RecvReply", 0, status);
}
