// The client side of the data-collector messages over the transport of the IPC type.
#include "qavfeed/dch_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dch_replies.h"
#include "qavengine/extras.h"
#include "qavfeed/dch_socket.h"
#include "qavfeed/deferred_reports.h"
#include "qavfeed/utility.h"
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "xdpudp/data_field.h"

using qavfeed::ReplyField;
using qavfeed::ReplyReader;

namespace {

RAS1_EPB client_trace = {"DCHclient", __FILE__, "QAVA", 0, 0};

enum RequestType : uint16_t {
  kOnline = 0x1015,
  kOffline = 0x1025,
  kUnregister = 0x1020,
  kData = 0x1030,
  kGetAppl = 0x2040,
  kGetApplHelp = 0x2044,
  kSendApplNameList = 0x204C,
  kGetAttrInfo = 0x2050,
  kWaitOnData = 0x2060,
  kWaitForDPStatus = 0x2070,
  kAction = 0x2080,
  kActionResults = 0x2090,
  kDeferReport = 0x20A0,
};

enum FieldId {
  kRequestType = 16,
  kStatus = 17,
  kResponse = 18,
  kApplName = 32,
  kApplKey = 33,
  kSourceName = 34,
  kAttrGroup = 35,
  kTableName = 36,
  kHostAddr = 40,
  kHostInfo = 41,
  kAttrName = 80,
  kAttrValue = 81,
  kControlField = 112,
  kHandle = 128,
  kActionType = 256,
  kActionUtf8 = 257,
  kActionName = 272,
  kActionId = 288,
  kActionParameters = 304,
  kActionOwner = 336,
  kCurrentTime = 352,
  kObjectHandle = 368,
};

// No registration message the engine builds comes near this; a larger length is refused.
constexpr uint32_t kRegistrationCap = 1u << 20;
constexpr int kHandleAt = 18;
constexpr int kControlAt = 28;
constexpr uint16_t kDefaultControl = 0x11;
constexpr const char kTerminate[] = "-TERMINATE-";

bool TooLong(const char* text, size_t limit) { return text != nullptr && strlen(text) > limit; }

// The action parameters as the trace shows them: nothing from " LOGONID=" on, and every
// secret NAME=value entry before it masked.
std::string TracedParameters(const char* parameters) {
  std::string text = parameters;
  size_t logon = text.find(" LOGONID=");
  if (logon != std::string::npos) text.resize(logon);
  return qfn::MaskSecretEntries(text, qfn::MaskSecret("secret"));
}

// The reply's status into *status; a reply without one gives missing_status and sets the
// error state. False when it was missing.
bool ReadStatus(ReplyReader& reader, int* status, int missing_status,
                std::atomic<int>* error_state) {
  int32_t value = 0;
  if (!reader.Number32(kStatus, &value)) {
    RAS1_Printf(&client_trace, __LINE__, "Error: dataType of DCH_status missing");
    *error_state = 1;
    if (status != nullptr) *status = missing_status;
    return false;
  }
  if (status != nullptr) *status = value;
  return true;
}

}  // namespace

// A request being built in a message area of DCH_MESSAGE_SIZE bytes; a field that does
// not fit marks the request refused, and a refused request is never sent.
class DCHclient::Message {
 public:
  explicit Message(uint8_t* area, int size = DCH_MESSAGE_SIZE)
      : start_(area), at_(area + 4), end_(area + size) {
    memset(area, 0, size);
  }
  template <typename... Value>
  Message& Add(int id, Value... value) {
    if (refused_) return *this;
    int32_t written = QAV0_FormatDataField(start_, at_, end_, id, value...);
    if (written < 0)
      refused_ = true;
    else
      at_ += written;
    return *this;
  }
  Message& Number16(int id, uint16_t value) { return Add(id, static_cast<const void*>(&value)); }
  Message& Number32(int id, uint32_t value) { return Add(id, static_cast<const void*>(&value)); }
  Message& Text(int id, const char* text) { return Add(id, static_cast<const void*>(text)); }
  bool refused() const { return refused_; }
  int length() const { return static_cast<int>(at_ - start_); }
  const char* data() const { return reinterpret_cast<const char*>(start_); }

 private:
  uint8_t* start_;
  uint8_t* at_;
  const uint8_t* end_;
  bool refused_ = false;
};

DCHclient::DCHclient(int interrupt_wanted, void*) : ipc_type_(QAVA_GetIPCtype()) {
  if (ipc_type_ == 1) {
    _ipcClient = std::make_unique<ipcSock>(3, 0, nullptr);
    if (interrupt_wanted != 0) {
      // A private pair: only this process's cancel can wake the wait.
      if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, interrupt_) != 0) {
        RAS1_Printf(&client_trace, __LINE__, "Error: _interruptFD[%d]  errno=%d", -1, errno);
        interrupt_[0] = interrupt_[1] = -1;
        error_state_ = 1;
      }
    }
    _DCHtimeout = _ipcReadTimeout = _ipcClient->timeout();
    RAS1_Printf(&client_trace, __LINE__, "_DCHtimeout=%d _ipcReadTimeout=%d", _DCHtimeout,
                _ipcReadTimeout);
  } else if (ipc_type_ == 2) {
    _ipcClient = std::make_unique<ipcLPC>(1);
  } else {
    RAS1_Printf(&client_trace, __LINE__, "Error: Unrecognized IPC type %d", ipc_type_);
    error_state_ = 1;
    return;
  }
  if (_ipcClient->errorState() >= 1) {
    RAS1_Printf(&client_trace, __LINE__,
                "Error: DCH Client cannot continue. IPC initialization failed");
    error_state_ = 1;
  }
}

DCHclient::~DCHclient() {
  if (_ipcClient) _ipcClient->releaseIPC();
  for (int& end : interrupt_) {
    if (end >= 0) {
      RAS1_Printf(&client_trace, __LINE__, "Closing socket[%d]", end);
      close(end);
    }
    end = -1;
  }
  free(_readBuffer);
}

int DCHclient::writeRequest(const Message& message, const char* operation) {
  if (message.refused()) {
    RAS1_Printf(&client_trace, __LINE__, "Error: %s message does not fit %d bytes", operation,
                DCH_MESSAGE_SIZE);
    error_state_ = 1;
    return 1;
  }
  return writeBytes(message.data(), message.length(), operation);
}

int DCHclient::writeBytes(const char* data, int length, const char* operation) {
  RAS1_Printf(&client_trace, __LINE__, "Writing %s message. %d bytes", operation, length);
  if (_ipcClient->ipcWrite(data, length, 0) != length) {
    RAS1_Printf(&client_trace, __LINE__, "Error: writing %s message to DCHserver", operation);
    error_state_ = 1;
    return 2;
  }
  return 0;
}

int DCHclient::readReply(int wait_seconds, const char* operation) {
  RAS1_Printf(&client_trace, __LINE__, "[@%p] Waiting for %s response.", static_cast<void*>(this),
              operation);
  releaseReply();
  read_length_ = _ipcClient->ipcRead(&_readBuffer, wait_seconds);
  if (read_length_ < 1 || _readBuffer == nullptr) {
    if (wait_seconds == 1)
      RAS1_Printf(&client_trace, __LINE__, "Error: ipcRead with wait[1 second] failed");
    else
      RAS1_Printf(&client_trace, __LINE__, "Error: ipcRead with wait[%d seconds] failed",
                  wait_seconds);
    releaseReply();
    error_state_ = 1;
    return 5;
  }
  return 0;
}

void DCHclient::releaseReply() {
  free(_readBuffer);
  _readBuffer = nullptr;
}

bool DCHclient::awaitStatus(int wait_seconds, const char* operation, int* status,
                            int missing_status) {
  const int failed = readReply(wait_seconds, operation);
  if (failed != 0) {
    if (status != nullptr) *status = failed;
    return false;
  }
  ReplyReader reader(_readBuffer, read_length_);
  const bool read = ReadStatus(reader, status, missing_status, &error_state_);
  releaseReply();
  return read;
}

int DCHclient::requestStatus(const Message& message, const char* operation, int wait_seconds,
                             int* status, int missing_status) {
  const int failed = writeRequest(message, operation);
  if (failed != 0) {
    if (status != nullptr) *status = failed;
    return error_state_;
  }
  awaitStatus(wait_seconds, operation, status, missing_status);
  return error_state_;
}

int DCHclient::dp_register(int* status, const char* metafile) {
  if (status != nullptr) *status = 0;
  if (error_state_ >= 1) return error_state_;
  if (metafile == nullptr) {
    RAS1_Printf(&client_trace, __LINE__, "Error: metafile name was NULL");
    error_state_ = 1;
    if (status != nullptr) *status = 3;
    return error_state_;
  }
  uint8_t* built = nullptr;
  if (QAVP_ConstructDPregisterBuffer(metafile, &built) == 0 || built == nullptr) {
    RAS1_Printf(&client_trace, __LINE__, "Error: QAVP_ConstructDPregisterBuffer failed: [%s]",
                metafile);
    error_state_ = 1;
    if (status != nullptr) *status = 1;
    return error_state_;
  }
  std::unique_ptr<uint8_t, decltype(&free)> registration(built, &free);
  // The message carries its own total length in front; the engine made it whole.
  const uint32_t length = qfn::LoadBE32(registration.get());
  if (length < 4 || length > kRegistrationCap) {
    RAS1_Printf(&client_trace, __LINE__, "Error: QAVP_ConstructDPregisterBuffer failed: [%s]",
                metafile);
    error_state_ = 1;
    if (status != nullptr) *status = 1;
    return error_state_;
  }
  RAS1_Printf(&client_trace, __LINE__, "Writing dp_register message. %d bytes",
              static_cast<int>(length));
  if (_ipcClient->ipcWrite(reinterpret_cast<const char*>(registration.get()),
                           static_cast<int>(length), 0) != static_cast<int>(length)) {
    RAS1_Printf(&client_trace, __LINE__, "Error: writing dp_register message to DCHserver for [%s]",
                metafile);
    error_state_ = 1;
    if (status != nullptr) *status = 2;
    return error_state_;
  }
  awaitStatus(_DCHtimeout, "dp_register", status, 2);
  return error_state_;
}

int DCHclient::dp_online(int* status, int* handle, const char* application,
                         const char* attribute_group, const char* source_name) {
  if (status != nullptr) *status = 0;
  if (error_state_ >= 1) return error_state_;
  if (application == nullptr || attribute_group == nullptr || source_name == nullptr) {
    RAS1_Printf(&client_trace, __LINE__, "Error: applName/attrGroup/sourceName were NULL");
    error_state_ = 1;
    if (status != nullptr) *status = 3;
    return error_state_;
  }
  if (TooLong(application, 20) || TooLong(attribute_group, 32) || TooLong(source_name, 32)) {
    RAS1_Printf(&client_trace, __LINE__,
                "Error: max length exceeded: applName[%d] attrGroup[%d] sourceName[%d]",
                static_cast<int>(strlen(application)), static_cast<int>(strlen(attribute_group)),
                static_cast<int>(strlen(source_name)));
    error_state_ = 1;
    if (status != nullptr) *status = 1;
    return error_state_;
  }
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kOnline)
      .Text(kApplName, application)
      .Text(kAttrGroup, attribute_group)
      .Text(kSourceName, source_name);
  int failed = writeRequest(message, "dp_online");
  if (failed == 0) failed = readReply(_DCHtimeout, "dp_online");
  if (failed != 0) {
    if (status != nullptr) *status = failed;
    return error_state_;
  }
  ReplyReader reader(_readBuffer, read_length_);
  int32_t value = 0;
  if (ReadStatus(reader, status, 2, &error_state_)) {
    if (!reader.Number32(kHandle, &value)) {
      RAS1_Printf(&client_trace, __LINE__, "Error: dataType of DCH_handle missing");
      error_state_ = 1;
      if (status != nullptr) *status = 2;
    } else if (handle != nullptr) {
      *handle = value;
    }
  }
  releaseReply();
  return error_state_;
}

int DCHclient::dp_formatData(int* status, char** work_buffer, int* row_size,
                             const char* attribute_name, const void* value, int value_size,
                             char type) {
  if (status != nullptr) *status = 0;
  if (error_state_ >= 1) return error_state_;
  if (value_size <= 0) return error_state_;
  if (work_buffer == nullptr || row_size == nullptr) {
    error_state_ = 1;
    if (status != nullptr) *status = 4;
    return error_state_;
  }
  if (*work_buffer == nullptr) {
    *work_buffer = static_cast<char*>(calloc(DCH_MESSAGE_SIZE, 1));
    *row_size = 0;
    if (*work_buffer == nullptr) {
      RAS1_Printf(&client_trace, __LINE__, "Error: allocation for workBuffer failed.");
      error_state_ = 1;
      if (status != nullptr) *status = 4;
      return error_state_;
    }
    RAS1_Printf(&client_trace, __LINE__, "Allocated *workBuffer @%p for length %d",
                static_cast<void*>(*work_buffer), DCH_MESSAGE_SIZE);
  }
  auto* row = reinterpret_cast<uint8_t*>(*work_buffer);
  const uint8_t* end = row + DCH_MESSAGE_SIZE;
  if (*row_size < 0 || *row_size > DCH_MESSAGE_SIZE) {
    error_state_ = 1;
    if (status != nullptr) *status = 1;
    return error_state_;
  }
  uint8_t* at = row + (*row_size == 0 ? 4 : *row_size);
  if (*row_size == 0) {
    RAS1_Printf(&client_trace, __LINE__, "Placing placeholders in buffer.");
    uint16_t request = kData;
    uint32_t handle = 0;
    uint16_t control = kDefaultControl;
    at += QAV0_FormatDataField(row, at, end, kRequestType, static_cast<const void*>(&request));
    at += QAV0_FormatDataField(row, at, end, kHandle, static_cast<const void*>(&handle));
    at += QAV0_FormatDataField(row, at, end, kControlField, static_cast<const void*>(&control));
  }
  // Both fields or neither: a row that would outgrow its buffer keeps what it had.
  uint8_t saved_length[4];
  memcpy(saved_length, row, 4);
  int32_t name =
      QAV0_FormatDataField(row, at, end, kAttrName, static_cast<const void*>(attribute_name));
  int32_t data = name < 0 ? -1
                          : QAV0_FormatDataField(row, at + name, end, kAttrValue, value,
                                                 static_cast<int32_t>(value_size), &type);
  if (name < 0 || data < 0) {
    memcpy(row, saved_length, 4);
    if (name >= 0) memset(at, 0, name);
    RAS1_Printf(&client_trace, __LINE__, "Error: attribute <%s> does not fit the %d-byte row",
                attribute_name != nullptr ? attribute_name : "", DCH_MESSAGE_SIZE);
    if (status != nullptr) *status = 1;
    return error_state_;
  }
  *row_size = static_cast<int>(at + name + data - row);
  return error_state_;
}

int DCHclient::dp_data(int* status, int handle, int16_t control_field, char** work_buffer) {
  if (status != nullptr) *status = 0;
  if (error_state_ >= 1) return error_state_;
  if (work_buffer == nullptr || *work_buffer == nullptr) {
    RAS1_Printf(&client_trace, __LINE__, "Error: freeing workBuffer storage.");
    error_state_ = 1;
    if (status != nullptr) *status = 4;
    return error_state_;
  }
  auto* row = reinterpret_cast<uint8_t*>(*work_buffer);
  uint32_t length = 0;
  memcpy(&length, row, 4);
  length = ntohl(length);
  uint32_t handle_bytes = htonl(static_cast<uint32_t>(handle));
  uint16_t control_bytes = htons(static_cast<uint16_t>(control_field));
  memcpy(row + kHandleAt, &handle_bytes, 4);
  memcpy(row + kControlAt, &control_bytes, 2);
  int failed = 0;
  if (length < static_cast<uint32_t>(kControlAt + 2) || length > DCH_MESSAGE_SIZE) {
    error_state_ = 1;
    failed = 1;
  } else if (_ipcClient->ipcWrite(*work_buffer, static_cast<int>(length), 0) !=
             static_cast<int>(length)) {
    RAS1_Printf(&client_trace, __LINE__, "Error: writing dp_data message to DCHserver");
    error_state_ = 1;
    failed = 2;
  }
  RAS1_Printf(&client_trace, __LINE__, "Deleting workBuffer @%p", static_cast<void*>(*work_buffer));
  free(*work_buffer);
  *work_buffer = nullptr;
  if (failed != 0) {
    if (status != nullptr) *status = failed;
    return error_state_;
  }
  RAS1_Printf(&client_trace, __LINE__, "[@%p] Waiting for dp_data response, timeout: %d seconds",
              static_cast<void*>(this), _ipcReadTimeout);
  if (awaitStatus(_ipcReadTimeout, "dp_data", status, 1) && status != nullptr)
    RAS1_Printf(&client_trace, __LINE__, " returnStatus=%d", *status);
  return error_state_;
}

int DCHclient::dp_offline(int* status, int handle) {
  if (status != nullptr) *status = 0;
  if (error_state_ >= 1) return error_state_;
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kOffline).Number32(kHandle, static_cast<uint32_t>(handle));
  return requestStatus(message, "dp_offline", _DCHtimeout, status, 1);
}

int DCHclient::dp_unregister(int* status, const char* application) {
  if (status != nullptr) *status = 0;
  if (error_state_ >= 1) return error_state_;
  if (application == nullptr) {
    error_state_ = 1;
    if (status != nullptr) *status = 3;
    return error_state_;
  }
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kUnregister).Text(kApplName, application);
  requestStatus(message, "dp_unregister", _DCHtimeout, status, 1);
  // The application is gone: none of its deferred reports will be answered here.
  qavfeed::ReleaseDeferredRequests(application);
  return error_state_;
}

int DCHclient::dp_cancel(int* status, void*) {
  if (status != nullptr) *status = 0;
  if (error_state_ < 1) RAS1_Printf(&client_trace, __LINE__, "Error: FINISH ME UP!");
  return error_state_;
}

void DCHclient::dp_waitForAction(void*) {
  if (error_state_ < 1) RAS1_Printf(&client_trace, __LINE__, "Error: FINISH ME UP!");
}

void DCHclient::dp_provideActionResults(void*) {
  if (error_state_ < 1) RAS1_Printf(&client_trace, __LINE__, "Error: FINISH ME UP!");
}

void DCHclient::shutdown(void*) {
  if (error_state_ < 1) RAS1_Printf(&client_trace, __LINE__, "Error: FINISH ME UP!");
}

int DCHclient::subscription(int request_type, int begin, bool with_names) {
  if (error_state_ >= 1) return error_state_;
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, static_cast<uint16_t>(request_type));
  if (with_names) message.Text(kApplName, application_).Text(kAttrGroup, attribute_group_);
  message.Number32(kStatus, static_cast<uint32_t>(begin));
  writeRequest(message, request_type == kWaitOnData ? "dc_waitOnData" : "dc_waitForDPStatus");
  return error_state_;
}

int DCHclient::dc_waitOnDataInitialize(const char* application, const char* attribute_group) {
  if (error_state_ >= 1) return error_state_;
  if (application == nullptr || attribute_group == nullptr) {
    RAS1_Printf(&client_trace, __LINE__, "Error: applName and/or attrGroup were NULL");
    error_state_ = 1;
    return error_state_;
  }
  if (TooLong(application, 20) || TooLong(attribute_group, 32)) {
    RAS1_Printf(&client_trace, __LINE__,
                "Error: max length exceeded: applName[%d:%s] attrGroup[%d:%s]",
                static_cast<int>(strlen(application)), application,
                static_cast<int>(strlen(attribute_group)), attribute_group);
    error_state_ = 1;
    return error_state_;
  }
  snprintf(application_, sizeof application_, "%s", application);
  snprintf(attribute_group_, sizeof attribute_group_, "%s", attribute_group);
  return subscription(kWaitOnData, 1, true);
}

int DCHclient::dc_waitOnDataDestroy() { return subscription(kWaitOnData, 0, true); }

int DCHclient::dc_waitForDPStatusInitialize() { return subscription(kWaitForDPStatus, 1, false); }

int DCHclient::dc_waitForDPStatusDestroy() { return subscription(kWaitForDPStatus, 0, false); }

int DCHclient::dc_waitOnData(char* buffer, int16_t length) {
  if (error_state_ >= 1) return error_state_;
  if (ipc_type_ != 1) {
    RAS1_Printf(&client_trace, __LINE__,
                ipc_type_ == 2 ? "FINISH ME UP!!!!" : "Error: Unrecognized IPC type");
    error_state_ = 1;
    return error_state_;
  }
  if (buffer == nullptr || length <= 0) {
    RAS1_Printf(&client_trace, __LINE__, "Error: received invalid buffer @%p buflen %d",
                static_cast<void*>(buffer), length);
    error_state_ = 1;
    return error_state_;
  }
  auto* transport = static_cast<ipcSock*>(_ipcClient.get());
  pollfd waits[2] = {{transport->socketUDP(), POLLIN, 0}, {interrupt_[0], POLLIN, 0}};
  RAS1_Printf(&client_trace, __LINE__,
              "Waiting for dc_waitOnData response message for sockUDP[%d] and interruptFD[%d]",
              waits[0].fd, waits[1].fd);
  int ready;
  do ready = poll(waits, interrupt_[0] >= 0 ? 2 : 1, -1);
  while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    RAS1_Printf(&client_trace, __LINE__, "Error: select (indefinitely) failed, errno: %d", errno);
    error_state_ = 1;
    return error_state_;
  }
  if (interrupt_[0] >= 0 && waits[1].revents != 0) {
    RAS1_Printf(&client_trace, __LINE__, "_interruptFD[%d] dc_waitOnDataCancel signal ready.",
                interrupt_[0]);
    (void)!recv(interrupt_[0], buffer, length, 0);
    error_state_ = -1;
    return error_state_;
  }
  if (waits[0].revents == 0) {
    RAS1_Printf(&client_trace, __LINE__, "Error: unrecognized FD from select");
    error_state_ = 1;
    return error_state_;
  }
  RAS1_Printf(&client_trace, __LINE__, "[@%p] dc_waitOnData data ready.", static_cast<void*>(this));
  releaseReply();
  int read = _ipcClient->ipcRead(&_readBuffer, _DCHtimeout);
  if (read < 0) {
    RAS1_Printf(&client_trace, __LINE__,
                "Error: while waiting %d second(s) for dc_waitOnData response for <%s><%s>",
                _DCHtimeout, application_, attribute_group_);
    error_state_ = 1;
  } else if (read == 0) {
    RAS1_Printf(&client_trace, __LINE__,
                "Error: while waiting %d second(s) for dc_waitOnData response for <%s><%s>, "
                "retrying...",
                _DCHtimeout, application_, attribute_group_);
  } else if (read > length) {
    RAS1_Printf(&client_trace, __LINE__, "Error: buflen=%d > bytesRead=%d.", length, read);
    error_state_ = 1;
  } else {
    memcpy(buffer, _readBuffer, read);
  }
  releaseReply();
  return error_state_;
}

int DCHclient::dc_waitOnDataCancel() {
  if (ipc_type_ == 2) {
    RAS1_Printf(&client_trace, __LINE__, "FINISH ME UP!!!!");
    error_state_ = 1;
    return error_state_;
  }
  if (interrupt_[1] < 0) {
    error_state_ = 1;
    return error_state_;
  }
  // The cancel uses its own area: the waiting thread may be using the message buffer.
  uint8_t area[64];
  Message message(area, sizeof area);
  message.Text(kSourceName, kTerminate);
  ssize_t sent = send(interrupt_[1], message.data(), message.length(), MSG_NOSIGNAL);
  if (sent != message.length()) {
    RAS1_Printf(&client_trace, __LINE__, "Error: SENDTO - Sent %d bytes out of %d: errno=%d",
                static_cast<int>(sent), message.length(), errno);
    error_state_ = 1;
  }
  return error_state_;
}

char* DCHclient::dc_waitForDPStatus() {
  if (error_state_ >= 1) return nullptr;
  RAS1_Printf(&client_trace, __LINE__, "[@%p] Waiting for dc_waitForDPStatus response",
              static_cast<void*>(this));
  releaseReply();
  int read = _ipcClient->ipcRead(&_readBuffer, 0);
  if (read < 1 || _readBuffer == nullptr) {
    RAS1_Printf(&client_trace, __LINE__, "Error: ipcRead with wait[FOREVER] failed, errno %d",
                errno);
    error_state_ = 1;
    RAS1_Printf(&client_trace, __LINE__, "Returning NULL");
    return nullptr;
  }
  std::string text;
  const char* missing = "";
  int found = -1;
  if (!qavfeed::ReadProviderStatus(_readBuffer, read, &text, &missing, &found)) {
    RAS1_Printf(&client_trace, __LINE__, "Error: dataType of %s missing: %d", missing, found);
    error_state_ = 1;
  }
  releaseReply();
  if (error_state_ != 0) {
    RAS1_Printf(&client_trace, __LINE__, "Returning NULL");
    return nullptr;
  }
  snprintf(message_buffer_, sizeof message_buffer_, "%s", text.c_str());
  RAS1_Printf(&client_trace, __LINE__, "Returning response <%s>", message_buffer_);
  return message_buffer_;
}

int DCHclient::getText(int request_type, const char* operation, char** text,
                       const char* application, int16_t wait_seconds) {
  if (text != nullptr) *text = nullptr;
  if (error_state_ >= 1 || text == nullptr) return 0;
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, static_cast<uint16_t>(request_type));
  if (application != nullptr) message.Text(kApplName, application);
  if (writeRequest(message, operation) != 0) return 0;
  if (readReply(wait_seconds, operation) != 0) return 0;
  ReplyReader reader(_readBuffer, read_length_);
  ReplyField field = reader.Next();
  int length = 0;
  if (field.id != kResponse || field.length < 0) {
    RAS1_Printf(&client_trace, __LINE__, "Error: dataType of DCH_response missing: %d", field.id);
    error_state_ = 1;
  } else {
    *text = static_cast<char*>(malloc(field.length + 1));
    if (*text == nullptr) {
      RAS1_Printf(&client_trace, __LINE__, "Error: allocating %d bytes for buffer",
                  field.length + 1);
      error_state_ = 4;
    } else {
      memcpy(*text, field.value, field.length);
      (*text)[field.length] = '\0';
      length = field.length;
    }
  }
  releaseReply();
  return length;
}

int DCHclient::dc_getApplications(char** text, const char* application, int16_t wait_seconds) {
  return getText(kGetAppl, "dc_getApplications", text, application, wait_seconds);
}

int DCHclient::dc_getApplAttributes(char** text, const char* application, int16_t wait_seconds) {
  if (application == nullptr) return 0;
  return getText(kGetAttrInfo, "dc_getApplAttributes", text, application, wait_seconds);
}

int DCHclient::dc_getApplHelp(char** text, const char* application, int16_t wait_seconds) {
  if (application == nullptr) return 0;
  return getText(kGetApplHelp, "dc_getApplHelp", text, application, wait_seconds);
}

int DCHclient::dc_provideAction(int16_t type, const char* owner, const char* node,
                                const char* subnode, const char* name, int32_t action_id,
                                int16_t utf8, const char* parameters) {
  if (error_state_ >= 1) return error_state_;
  if (parameters != nullptr)
    RAS1_Printf(&client_trace, __LINE__, "Action parameters <%s>",
                TracedParameters(parameters).c_str());
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kAction)
      .Number16(kActionType, static_cast<uint16_t>(type))
      .Text(kActionOwner, owner)
      .Text(kSourceName, node)
      .Text(kSourceName, subnode)
      .Text(kActionName, name)
      .Number32(kActionId, static_cast<uint32_t>(action_id))
      .Number16(kActionUtf8, static_cast<uint16_t>(utf8));
  if (parameters != nullptr) message.Text(kActionParameters, parameters);
  writeRequest(message, "dc_provideAction");
  return error_state_;
}

int DCHclient::dc_waitForActionResults(int32_t action_id) {
  if (error_state_ >= 1) return -1;
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kActionResults)
      .Number32(kActionId, static_cast<uint32_t>(action_id));
  int result = -1;
  if (requestStatus(message, "dc_waitForActionResults", _DCHtimeout, &result, -1) != 0) return -1;
  RAS1_Printf(&client_trace, __LINE__, "actionResults: <%d>", result);
  return result;
}

int DCHclient::dc_sendApplNameList() {
  if (error_state_ >= 1) {
    RAS1_Printf(&client_trace, __LINE__,
                "Error: Not performing dc_sendApplNameList, error code: %d", error_state_.load());
    return -1;
  }
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kSendApplNameList).Text(kSourceName, "");
  writeRequest(message, "dc_sendApplNameList");
  return error_state_ == 0 ? 0 : -1;
}

int DCHclient::dc_deferReportRequest(void* request, int32_t action_id, int32_t now,
                                     const char* application_key, const char* table,
                                     const char* source) {
  if (error_state_ >= 1) return error_state_;
  // The request travels as a handle of this process's table, never as its address.
  qavfeed::Deferral deferral = qavfeed::DeferRequest(request, application_key);
  uint32_t handle = deferral.handle;
  if (handle == 0) {
    error_state_ = 1;
    return error_state_;
  }
  Message message(reinterpret_cast<uint8_t*>(message_buffer_));
  message.Number16(kRequestType, kDeferReport)
      .Number32(kActionId, static_cast<uint32_t>(action_id))
      .Add(kObjectHandle, handle)
      .Number32(kCurrentTime, static_cast<uint32_t>(now))
      .Text(kApplKey, application_key)
      .Text(kTableName, table)
      .Text(kSourceName, source);
  // A deferral that never reached the data collector is never answered.
  if (writeRequest(message, "dc_deferReportRequest") != 0 && deferral.fresh)
    qavfeed::EndDeferredRequest(request);
  return error_state_;
}

void DCHclient::setReadTimeout(int16_t seconds) {
  _ipcReadTimeout = seconds == 0 ? _DCHtimeout : seconds;
}
