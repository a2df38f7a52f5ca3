// The exported C calls of the data-collector client: one client per call, or a handle
// per subscription, under the three client locks.
#include "qavfeed/dch_api.h"

#include <cstring>
#include <memory>
#include <new>

#include "qavfeed/dch_client.h"
#include "qavfeed/deferred_reports.h"
#include "qavfeed/utility.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB api_trace = {"dch_api", __FILE__, "QAVA", 0, 0};

// The three client locks, made by the first DCH_api_init.
struct ClientLocks {
  qth::pthread_mutex_t start = nullptr;
  qth::pthread_mutex_t cancel_and_end = nullptr;
  qth::pthread_mutex_t status = nullptr;
  bool made = false;
};
ClientLocks locks;
char status_text[DCH_MESSAGE_SIZE];

std::unique_ptr<DCHclient> OneShot(int interrupt_wanted = 0) {
  std::unique_ptr<DCHclient> client(new (std::nothrow) DCHclient(interrupt_wanted, nullptr));
  if (!client) RAS1_Printf(&api_trace, __LINE__, "Error: allocating DCHclient.");
  return client;
}

// A subscription call holding the lock; false (traced) when it cannot be taken.
class LockHeld {
 public:
  explicit LockHeld(qth::pthread_mutex_t* mutex) : mutex_(mutex) {
    held_ = locks.made && QAVA_GetLock(mutex_, this) == 0;
  }
  ~LockHeld() {
    if (held_) QAVA_ReleaseLock(mutex_, this);
  }
  bool held() const { return held_; }

 private:
  qth::pthread_mutex_t* mutex_;
  bool held_ = false;
};

int TextCall(int (DCHclient::*operation)(char**, const char*, int16_t), const char* name,
             int* length, char** text, const char* application, int16_t wait_seconds) {
  if (length != nullptr) *length = 0;
  if (text != nullptr) *text = nullptr;
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client || text == nullptr) return 1;
  char* reply = nullptr;
  int got = ((*client).*operation)(&reply, application, wait_seconds);
  if (got <= 0) {
    free(reply);
    RAS1_Printf(&api_trace, __LINE__, "Error: %s failed.", name);
    return 1;
  }
  *text = reply;
  if (length != nullptr) *length = got;
  return 0;
}

}  // namespace

extern "C" {

int dp_register(int* status, const char* metafile) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_register(status, metafile) : 1;
}

int dp_online(int* status, int* handle, const char* application, const char* attribute_group,
              const char* source_name) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_online(status, handle, application, attribute_group, source_name) : 1;
}

int dp_formatData(int* status, char** work_buffer, int* row_size, const char* attribute_name,
                  const void* value, int value_size, char type) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_formatData(status, work_buffer, row_size, attribute_name, value,
                                        value_size, type)
                : 1;
}

int dp_data(int* status, int handle, int16_t control_field, char** work_buffer) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_data(status, handle, control_field, work_buffer) : 1;
}

int dp_actionData(int* status, int handle, int16_t control_field, char** work_buffer,
                  int16_t read_timeout, int16_t retry) {
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client) return 1;
  client->setReadTimeout(read_timeout);
  client->setRetry(retry);
  return client->dp_data(status, handle, control_field, work_buffer);
}

int dp_offline(int* status, int handle) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_offline(status, handle) : 1;
}

int dp_unregister(int* status, const char* application) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_unregister(status, application) : 1;
}

int dp_cancel(int* status, void* ignored) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dp_cancel(status, ignored) : 1;
}

void dp_waitForAction(void* ignored) {
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client)
    RAS1_Printf(&api_trace, __LINE__, "Error: failed to instantiate DCHclient.");
  else
    client->dp_waitForAction(ignored);
}

void dp_provideActionResults(void* ignored, void*) {
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client)
    RAS1_Printf(&api_trace, __LINE__, "Error: failed to instantiate DCHclient.");
  else
    client->dp_provideActionResults(ignored);
}

void* dc_waitOnDataInitialize(const char* application, const char* attribute_group) {
  LockHeld hold(&locks.start);
  if (!hold.held()) {
    RAS1_Printf(&api_trace, __LINE__, "Error: unable to acquire dc_waitOnDataLock");
    return nullptr;
  }
  std::unique_ptr<DCHclient> client = OneShot(1);
  if (!client) return nullptr;
  RAS1_Printf(&api_trace, __LINE__, "Allocated client_waitOnData @%p",
              static_cast<void*>(client.get()));
  if (client->dc_waitOnDataInitialize(application, attribute_group) != 0) return nullptr;
  return client.release();
}

int dc_waitOnData(void* handle, char* buffer, int16_t length) {
  if (handle == nullptr) {
    RAS1_Printf(&api_trace, __LINE__, "Error: Received NULL clientObject");
    return 1;
  }
  return static_cast<DCHclient*>(handle)->dc_waitOnData(buffer, length);
}

int dc_waitOnDataCancel(void* handle) {
  if (handle == nullptr) {
    RAS1_Printf(&api_trace, __LINE__, "Error: Received NULL clientObject.");
    return 1;
  }
  LockHeld hold(&locks.cancel_and_end);
  if (!hold.held()) return 1;
  return static_cast<DCHclient*>(handle)->dc_waitOnDataCancel();
}

int dc_waitOnDataDestroy(void* handle) {
  if (handle == nullptr) return 1;
  LockHeld hold(&locks.cancel_and_end);
  if (!hold.held()) return 1;
  std::unique_ptr<DCHclient> client(static_cast<DCHclient*>(handle));
  int result = client->dc_waitOnDataDestroy();
  RAS1_Printf(&api_trace, __LINE__, "Deleting DCHclient object @%p", handle);
  return result;
}

void* dc_waitForDPStatusInitialize(void) {
  LockHeld hold(&locks.status);
  if (!hold.held()) return nullptr;
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client) return nullptr;
  RAS1_Printf(&api_trace, __LINE__, "Allocated client_waitForDPStatus @%p",
              static_cast<void*>(client.get()));
  if (client->dc_waitForDPStatusInitialize() != 0) return nullptr;
  return client.release();
}

char* dc_waitForDPStatus(void* handle) {
  memset(status_text, 0, sizeof status_text);
  const char* text =
      handle != nullptr ? static_cast<DCHclient*>(handle)->dc_waitForDPStatus() : nullptr;
  if (text == nullptr) {
    RAS1_Printf(&api_trace, __LINE__, "Returning NULL");
    return nullptr;
  }
  snprintf(status_text, sizeof status_text, "%s", text);
  return status_text;
}

int dc_waitForDPStatusDestroy(void* handle) {
  if (handle == nullptr) return 1;
  std::unique_ptr<DCHclient> client(static_cast<DCHclient*>(handle));
  return client->dc_waitForDPStatusDestroy();
}

int dc_getApplications(int* length, char** text, const char* application, int16_t wait_seconds) {
  return TextCall(&DCHclient::dc_getApplications, "dc_getApplications", length, text, application,
                  wait_seconds);
}

int dc_getApplAttributes(int* length, char** text, const char* application, int16_t wait_seconds) {
  return TextCall(&DCHclient::dc_getApplAttributes, "dc_getApplAttributes", length, text,
                  application, wait_seconds);
}

int dc_getApplHelp(int* length, char** text, const char* application, int16_t wait_seconds) {
  return TextCall(&DCHclient::dc_getApplHelp, "dc_getApplHelp", length, text, application,
                  wait_seconds);
}

int dc_provideAction(int16_t type, const char* owner, const char* node, const char* subnode,
                     const char* name, int32_t action_id, int16_t utf8, const char* parameters) {
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client) return 1;
  int result =
      client->dc_provideAction(type, owner, node, subnode, name, action_id, utf8, parameters);
  if (result != 0) RAS1_Printf(&api_trace, __LINE__, "Error: dc_provideAction failed.");
  return result != 0 ? 1 : 0;
}

int dc_waitForActionResults(int32_t action_id) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dc_waitForActionResults(action_id) : 1;
}

int dc_sendApplNameList(void) {
  std::unique_ptr<DCHclient> client = OneShot();
  return client ? client->dc_sendApplNameList() : -1;
}

int dc_deferReportRequest(void* request, int32_t action_id, int32_t now,
                          const char* application_key, const char* table, const char* source) {
  std::unique_ptr<DCHclient> client = OneShot();
  if (!client) return 1;
  return client->dc_deferReportRequest(request, action_id, now, application_key, table, source) != 0
             ? 1
             : 0;
}

void DCH_api_init(void) {
  if (locks.made) return;
  RAS1_Printf(&api_trace, __LINE__, "Initializing DCHclient locks.");
  QAV0_InitializeMutex(&locks.start);
  QAV0_InitializeMutex(&locks.cancel_and_end);
  QAV0_InitializeMutex(&locks.status);
  locks.made = true;
}

void DCH_api_destroy(void) {
  if (!locks.made) return;
  RAS1_Printf(&api_trace, __LINE__, "Destroying DCHclient locks.");
  locks.made = false;
  qavfeed::ReleaseAllDeferredRequests();
  qth::pthread_mutex_destroy(&locks.start);
  qth::pthread_mutex_destroy(&locks.cancel_and_end);
  qth::pthread_mutex_destroy(&locks.status);
}

void DCH_shutdown(void) {
  std::unique_ptr<DCHclient> client = OneShot();
  if (client) client->shutdown(nullptr);
}
}
