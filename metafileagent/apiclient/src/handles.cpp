// API handles: allocation, release, reset and the TCP session.
#include <algorithm>
#include <new>

#include "client.h"

using qavclient::finish;

extern "C" DP_API_Handle* dp_AllocateHandle(int* status) {
  int failure = 0;
  qavclient::Anchor* anchor = qavclient::anchor_or_create(&failure);
  if (anchor == nullptr) {
    finish("dp_AllocateHandle", failure, status);
    return nullptr;
  }
  auto* created = new (std::nothrow) DP_API_Handle;
  if (created == nullptr) {
    finish("dp_AllocateHandle", 12, status);
    return nullptr;
  }
  anchor->handles.emplace_back(created);
  finish("dp_AllocateHandle", 0, status);
  return created;
}

extern "C" int dp_FreeHandle(DP_API_Handle* handle, int* status) {
  qavclient::Anchor* anchor = qavclient::anchor();
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_FreeHandle", 1, status);
  // The handle's sockets and buffers go with it.
  std::erase_if(anchor->handles, [handle](const auto& live) { return live.get() == handle; });
  return finish("dp_FreeHandle", 0, status);
}

extern "C" int dp_ResetHandle(DP_API_Handle* handle, int* status) {
  DP_API_Handle* live = qavclient::find_handle(handle);
  if (live == nullptr) return finish("dp_ResetHandle", 1, status);
  live->data_socket.reset();
  live->key = 0;
  live->connected = false;
  live->reply_length = 0;
  live->reply_data_pos = -1;
  std::fill(std::begin(live->reply), std::end(live->reply), '\0');
  live->begin_delimiter = ' ';
  live->end_delimiter = ' ';
  return finish("dp_ResetHandle", 0, status);
}

extern "C" int dp_OpenSession(DP_API_Handle* handle, int* status) {
  DP_API_Handle* live = qavclient::find_handle(handle);
  if (live == nullptr) return finish("dp_OpenSession", 1, status);
  qavclient::Anchor* anchor = qavclient::anchor();
  if (anchor->transport == 'R') return finish("dp_OpenSession", 5, status);
  if (live->data_socket) return finish("dp_OpenSession", 24, status);
  int failure = 0;
  if (!qavclient::open_tcp_session(*anchor, *live, &failure)) {
    return finish("dp_OpenSession", failure, status);
  }
  return finish("dp_OpenSession", 0, status);
}

extern "C" int dp_CloseSession(DP_API_Handle* handle, int* status) {
  DP_API_Handle* live = qavclient::find_handle(handle);
  if (live == nullptr) return finish("dp_CloseSession", 1, status);
  live->data_socket.reset();
  live->connected = false;
  return finish("dp_CloseSession", 0, status);
}
