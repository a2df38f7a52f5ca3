// The request calls: each takes a work buffer of its handle, writes its call code and
// fields, sends the request and gives the buffer back.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client.h"
#include "reply.h"

using qavclient::finish;

namespace {

// A work buffer of the handle for one request, given back when it goes.
class RequestBuffer {
 public:
  RequestBuffer(DP_API_Handle* handle, int size) {
    if (dp_AllocateBuffer(handle, &user_, size, &status_) == 0) user_ = nullptr;
  }
  RequestBuffer(const RequestBuffer&) = delete;
  RequestBuffer& operator=(const RequestBuffer&) = delete;
  ~RequestBuffer() {
    if (user_ != nullptr) dp_FreeBuffer(user_, nullptr);
  }
  bool ok() const { return user_ != nullptr; }
  int status() const { return status_; }
  char* user() const { return user_; }
  qavclient::WorkBuffer& buffer() const { return *qavclient::find_buffer(user_); }

 private:
  char* user_ = nullptr;
  int status_ = 0;
};

// The caller's handle, or one that lives for this call alone when the caller gave none.
class CallHandle {
 public:
  explicit CallHandle(DP_API_Handle* given) : handle_(given) {
    if (given == nullptr) {
      handle_ = dp_AllocateHandle(&status_);
      temporary_ = true;
    } else if (qavclient::find_handle(given) == nullptr) {
      handle_ = nullptr;
      status_ = 1;
    }
  }
  CallHandle(const CallHandle&) = delete;
  CallHandle& operator=(const CallHandle&) = delete;
  ~CallHandle() {
    if (temporary_ && handle_ != nullptr) dp_FreeHandle(handle_, nullptr);
  }
  DP_API_Handle* get() const { return handle_; }
  int status() const { return status_; }

 private:
  DP_API_Handle* handle_ = nullptr;
  bool temporary_ = false;
  int status_ = 0;
};

int text_field(RequestBuffer& request, const char* text) {
  return qavclient::append_field(request.buffer(), text, std::strlen(text));
}

int number_field(RequestBuffer& request, int value) {
  std::string text = std::to_string(value);
  return qavclient::append_field(request.buffer(), text.data(), text.size());
}

// A request of one call code and the given text fields.
int simple_request(DP_API_Handle* handle, const char* code,
                   std::initializer_list<const char*> fields, int missing_buffer_status) {
  RequestBuffer request(handle, 0);
  if (!request.ok()) return missing_buffer_status != 0 ? missing_buffer_status : request.status();
  qavclient::set_call_code(request.buffer(), code);
  for (const char* field : fields) {
    if (int failed = text_field(request, field); failed != 0) return failed;
  }
  return qavclient::send_request(*handle, request.buffer());
}

// Delimiters from a BGNINP reply's data.
void learn_delimiters(DP_API_Handle& handle, const char* data, int length) {
  if (length == 2) {
    handle.begin_delimiter = data[0];
    handle.end_delimiter = data[1];
  } else if (length == 1) {
    handle.begin_delimiter = ' ';
    handle.end_delimiter = data[0];
  } else if (length == 0) {
    handle.begin_delimiter = ' ';
    handle.end_delimiter = 'N';
  }
}

}  // namespace

extern "C" int dp_BeginInputSource(DP_API_Handle* handle, const char* application,
                                   const char* group, const char* source, int* status) {
  int failure = 0;
  if (qavclient::anchor_or_create(&failure) == nullptr) {
    return finish("dp_BeginInputSource", failure, status);
  }
  CallHandle call(handle);
  if (call.get() == nullptr) return finish("dp_BeginInputSource", call.status(), status);
  if (application == nullptr || group == nullptr) return finish("dp_BeginInputSource", 50, status);
  RequestBuffer request(call.get(), 0);
  if (!request.ok()) return finish("dp_BeginInputSource", request.status(), status);
  qavclient::set_call_code(request.buffer(), "BGNINP");
  int result = text_field(request, application);
  if (result == 0) result = text_field(request, group);
  if (result == 0 && source != nullptr) result = text_field(request, source);
  if (result == 0) result = qavclient::send_request(*call.get(), request.buffer());
  if (result == 0) {
    int length = 0;
    if (dp_RecvReply(request.user(), &length, nullptr) == 0) length = 0;
    learn_delimiters(*call.get(), request.user(), length);
    char trace[64];
    std::snprintf(trace, sizeof trace, "qavpabgn metafile delimiters Begin %c End %c",
                  call.get()->begin_delimiter, call.get()->end_delimiter);
    qavclient::verbose_line("----- ", trace);
  }
  return finish("dp_BeginInputSource", result, status);
}

extern "C" int dp_BeginInput(DP_API_Handle* handle, const char* application, const char* group,
                             int* status) {
  return dp_BeginInputSource(handle, application, group, nullptr, status);
}

extern "C" int dp_EndInput(DP_API_Handle* handle, int* status) {
  CallHandle call(handle);
  if (call.get() == nullptr) return finish("dp_EndInput", call.status(), status);
  int result = simple_request(call.get(), "ENDINP", {}, 0);
  if (result == 0) {
    call.get()->begin_delimiter = ' ';
    call.get()->end_delimiter = ' ';
  }
  return finish("dp_EndInput", result, status);
}

extern "C" int dp_BeginSample(DP_API_Handle* handle, int* status) {
  if (handle == nullptr) return finish("dp_BeginSample", 3, status);
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_BeginSample", 1, status);
  return finish("dp_BeginSample", simple_request(handle, "BGNROW", {}, 0), status);
}

extern "C" int dp_EndSample(DP_API_Handle* handle, int* status) {
  if (handle == nullptr) return finish("dp_EndSample", 3, status);
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_EndSample", 1, status);
  return finish("dp_EndSample", simple_request(handle, "ENDROW", {}, 0), status);
}

extern "C" int dp_ClearPriorData(DP_API_Handle* handle, int* status) {
  if (handle == nullptr) return finish("dp_ClearPriorData", 7, status);
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_ClearPriorData", 1, status);
  return finish("dp_ClearPriorData", simple_request(handle, "CLRPRD", {}, 7), status);
}

extern "C" int dp_InputData(char* user, int* status) {
  if (user == nullptr) return finish("dp_InputData", 73, status);
  qavclient::WorkBuffer* buffer = qavclient::find_buffer(user);
  if (buffer == nullptr) return finish("dp_InputData", 74, status);
  qavclient::set_call_code(*buffer, "SNDDTA");
  return finish("dp_InputData", qavclient::send_request(*buffer->owner, *buffer), status);
}

namespace {

int accept_on(DP_API_Handle* handle, int enable, int wait) {
  RequestBuffer request(handle, 0);
  if (!request.ok()) return request.status();
  qavclient::set_call_code(request.buffer(), "ACCREQ");
  int result = 0;
  if (enable == 0) {
    result = text_field(request, "0");
    if (result == 0) result = text_field(request, "0");
  } else {
    if (enable != 1 && enable != 2) {
      qavclient::verbose_line(">>>>> ", "Received invalid EnableRequest parm " +
                                            std::to_string(enable) + ", QAVP_API_TRUE assumed.");
      enable = 1;
    }
    result = number_field(request, enable);
    if (wait <= 0) {
      qavclient::verbose_line("      ", " negative ReplyWaitTime. 60 seconds assumed.");
      wait = 60;
    }
    if (result == 0) result = number_field(request, wait);
  }
  if (result != 0) return result;
  return qavclient::send_request(*handle, request.buffer());
}

}  // namespace

extern "C" int dp_AcceptRequest(DP_API_Handle* handle, int enable, int wait, int* status) {
  if (handle != nullptr) {
    if (qavclient::find_handle(handle) == nullptr) return finish("dp_AcceptRequest", 1, status);
    return finish("dp_AcceptRequest", accept_on(handle, enable, wait), status);
  }
  qavclient::Anchor* current = qavclient::anchor();
  int result = 0;
  if (current != nullptr) {
    for (const auto& each : current->handles) {
      result = accept_on(each.get(), enable, wait);
      if (result != 0) break;
    }
  }
  return finish("dp_AcceptRequest", result, status);
}

extern "C" int dp_ReceiveRequest(DP_API_Handle* handle, int synchronous, char* buffer, int size,
                                 int* id, int* received, int* status) {
  // The buffer checks guard memory, so the validation bypass leaves them in place.
  if (buffer == nullptr || received == nullptr) return finish("dp_ReceiveRequest", 3, status);
  if (size < 1) return finish("dp_ReceiveRequest", 81, status);
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_ReceiveRequest", 1, status);
  RequestBuffer request(handle, size);
  if (!request.ok()) return finish("dp_ReceiveRequest", request.status(), status);
  for (;;) {
    qavclient::set_call_code(request.buffer(), "RCVREQ");
    std::string reply_data;
    int result = qavclient::send_request(*handle, request.buffer(), &reply_data);
    bool has_data = !reply_data.empty();
    if (result == 0 && has_data) {
      const char* data = reply_data.data();
      qavclient::ReceivedRequest got = qavclient::parse_received_request(data, reply_data.size());
      if (id != nullptr) *id = got.id;
      std::size_t wanted = got.text_length + 1;
      std::size_t room = static_cast<std::size_t>(size);
      int outcome = wanted > room ? 83 : 0;
      std::size_t copied = wanted > room ? room : wanted;
      std::memset(buffer, 0, room);
      std::memcpy(buffer, data + got.text_pos, copied < got.text_length ? copied : got.text_length);
      *received = static_cast<int>(copied);
      return finish("dp_ReceiveRequest", outcome, status);
    }
    bool nothing = result == 80 || result == 11 || (result == 0 && !has_data);
    if (!nothing) return finish("dp_ReceiveRequest", result, status);
    if (!synchronous) {
      *received = 0;
      return finish("dp_ReceiveRequest", 82, status);
    }
    ::sleep(5);
  }
}

extern "C" int dp_SendRequestResult(DP_API_Handle* handle, int* id, const char* text, int size,
                                    int* status) {
  if (id == nullptr || text == nullptr || size <= 0) {
    return finish("dp_SendRequestResult", 3, status);
  }
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_SendRequestResult", 1, status);
  constexpr int kLargestResult = 256;
  bool truncated = size > kLargestResult;
  if (truncated) size = kLargestResult;
  RequestBuffer request(handle, size);
  if (!request.ok()) return finish("dp_SendRequestResult", request.status(), status);
  qavclient::set_call_code(request.buffer(), "RESULT");
  int result = number_field(request, *id);
  if (result == 0) {
    result = qavclient::append_field(request.buffer(), text, static_cast<std::size_t>(size));
  }
  if (result == 0) result = qavclient::send_request(*handle, request.buffer());
  if (result == 0 && truncated) result = 84;
  return finish("dp_SendRequestResult", result, status);
}

extern "C" int dp_ReturnData(DP_API_Handle* handle, int* id, char* reply, int* status) {
  if (reply == nullptr || reply[0] == '\0') return finish("dp_ReturnData", 73, status);
  qavclient::WorkBuffer* source = qavclient::find_buffer(reply);
  if (source == nullptr) return finish("dp_ReturnData", 74, status);
  if (id == nullptr) return finish("dp_ReturnData", 3, status);
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_ReturnData", 1, status);
  std::size_t length = ::strnlen(reply, source->header()->capacity);
  RequestBuffer request(handle, static_cast<int>(length) - 1);
  if (!request.ok()) return finish("dp_ReturnData", 7, status);
  qavclient::set_call_code(request.buffer(), "RTNDTA");
  int result = number_field(request, *id);
  if (result == 0) result = qavclient::append_field(request.buffer(), reply, length - 1);
  if (result == 0) result = qavclient::send_request(*handle, request.buffer());
  return finish("dp_ReturnData", result, status);
}

extern "C" int dp_CancelRequest(DP_API_Handle* handle, int* id, int* status) {
  if (handle == nullptr) return finish("dp_CancelRequest", 7, status);
  if (id == nullptr) return finish("dp_CancelRequest", 3, status);
  if (qavclient::find_handle(handle) == nullptr) return finish("dp_CancelRequest", 1, status);
  std::string number = std::to_string(*id);
  return finish("dp_CancelRequest", simple_request(handle, "CNCREQ", {number.c_str()}, 7), status);
}

extern "C" int dp_SetSourceName(DP_API_Handle* handle, const char* name, int* status) {
  int failure = 0;
  if (qavclient::anchor_or_create(&failure) == nullptr) {
    return finish("dp_SetSourceName", failure, status);
  }
  if (name == nullptr || name[0] == '\0') return finish("dp_SetSourceName", 38, status);
  CallHandle call(handle);
  if (call.get() == nullptr) return finish("dp_SetSourceName", call.status(), status);
  qavclient::verbose_line(">>>>> ",
                          std::string("dp_SetSourceName sending <") + name + "> to API DP");
  return finish("dp_SetSourceName", simple_request(call.get(), "SETSRC", {name}, 0), status);
}
