// Work buffers. Every call finds a buffer's header by looking the user pointer up on the
// live handles' chains, so a pointer the library did not hand out is refused (status 42)
// even when validation is bypassed.
#include <cstring>
#include <new>

#include "client.h"

using qavclient::finish;

namespace {

void clear(qavclient::WorkBuffer& buffer) {
  qavclient::BufferHeader* header = buffer.header();
  std::memset(buffer.user(), 0, header->capacity);
  header->write_pos = header->user_pos;
  std::memset(buffer.block.get() + header->call_code_pos, ' ', qavclient::kCallCodeSize);
  header->used = qavclient::kTagSize + qavclient::kCallCodeSize;
}

}  // namespace

extern "C" int dp_AllocateBuffer(DP_API_Handle* handle, char** user, int size, int* status) {
  if (user == nullptr) return finish("dp_AllocateBuffer", 43, status);
  DP_API_Handle* live = qavclient::find_handle(handle);
  if (live == nullptr) return finish("dp_AllocateBuffer", 1, status);
  std::size_t wanted = size < 1 ? qavclient::kDefaultBufferSize : static_cast<std::size_t>(size);
  std::lock_guard guard(live->buffers_guard);
  qavclient::WorkBuffer* chosen = nullptr;
  for (const auto& buffer : live->buffers) {
    if (buffer->header()->in_use == 0 && buffer->header()->capacity >= wanted) {
      chosen = buffer.get();
      break;
    }
  }
  if (chosen == nullptr) {
    auto created = std::make_unique<qavclient::WorkBuffer>();
    created->size = qavclient::kBufferOverhead + wanted;
    created->block.reset(new (std::nothrow) unsigned char[created->size]());
    if (!created->block) return finish("dp_AllocateBuffer", 44, status);
    created->owner = live;
    qavclient::BufferHeader* header = created->header();
    header->request_pos = qavclient::kHeaderFields;
    header->call_code_pos = qavclient::kHeaderFields + qavclient::kTagSize;
    header->user_pos = qavclient::kUserOffset;
    header->capacity = static_cast<std::uint32_t>(created->size - qavclient::kUserOffset);
    std::memcpy(created->block.get() + header->request_pos, qavclient::kTag, qavclient::kTagSize);
    chosen = created.get();
    live->buffers.push_back(std::move(created));
  }
  chosen->header()->in_use = 1;
  clear(*chosen);
  *user = chosen->user();
  return finish("dp_AllocateBuffer", 0, status);
}

extern "C" int dp_FreeBuffer(char* user, int* status) {
  if (user == nullptr) return finish("dp_FreeBuffer", 40, status);
  qavclient::WorkBuffer* buffer = qavclient::find_buffer(user);
  if (buffer == nullptr) return finish("dp_FreeBuffer", 42, status);
  DP_API_Handle* owner = qavclient::find_handle(buffer->owner);
  if (owner == nullptr) return finish("dp_FreeBuffer", 41, status);
  std::lock_guard guard(owner->buffers_guard);
  buffer->header()->in_use = 0;
  return finish("dp_FreeBuffer", 0, status);
}

extern "C" int dp_ClearBuffer(char* user, int* status) {
  if (user == nullptr) return finish("dp_ClearBuffer", 40, status);
  qavclient::WorkBuffer* buffer = qavclient::find_buffer(user);
  if (buffer == nullptr) return finish("dp_ClearBuffer", 42, status);
  clear(*buffer);
  return finish("dp_ClearBuffer", 0, status);
}
