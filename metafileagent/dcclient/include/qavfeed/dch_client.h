// The client side of the data-collector messages: a provider's online, row, offline and
// unregister requests, a consumer's subscriptions to rows and to provider status, and
// its requests for applications, attributes, help texts and actions. One object serves
// one thread, except that dc_waitOnDataCancel may run from another while
// dc_waitOnData waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "qavfeed/dch_ipc.h"

constexpr int DCH_MESSAGE_SIZE = 4096;

class DCHclient {
 public:
  DCHclient(int interrupt_wanted, void* ignored);
  ~DCHclient();
  DCHclient(const DCHclient&) = delete;
  DCHclient& operator=(const DCHclient&) = delete;

  // The registration message of the metafile's application, as the older engine build
  // makes it, and the collector's status.
  int dp_register(int* status, const char* metafile);
  int dp_online(int* status, int* handle, const char* application, const char* attribute_group,
                const char* source_name);
  int dp_formatData(int* status, char** work_buffer, int* row_size, const char* attribute_name,
                    const void* value, int value_size, char type);
  int dp_data(int* status, int handle, int16_t control_field, char** work_buffer);
  int dp_offline(int* status, int handle);
  int dp_unregister(int* status, const char* application);
  int dp_cancel(int* status, void* ignored);
  void dp_waitForAction(void*);
  void dp_provideActionResults(void*);
  void shutdown(void*);

  int dc_waitOnDataInitialize(const char* application, const char* attribute_group);
  int dc_waitOnData(char* buffer, int16_t length);
  int dc_waitOnDataCancel();
  int dc_waitOnDataDestroy();
  int dc_waitForDPStatusInitialize();
  char* dc_waitForDPStatus();
  int dc_waitForDPStatusDestroy();
  // The reply text from malloc (the caller frees it) and its length; 0 on failure.
  int dc_getApplications(char** text, const char* application, int16_t wait_seconds);
  int dc_getApplAttributes(char** text, const char* application, int16_t wait_seconds);
  int dc_getApplHelp(char** text, const char* application, int16_t wait_seconds);
  int dc_provideAction(int16_t type, const char* owner, const char* node, const char* subnode,
                       const char* name, int32_t action_id, int16_t utf8, const char* parameters);
  int dc_waitForActionResults(int32_t action_id);
  int dc_sendApplNameList();
  int dc_deferReportRequest(void* request, int32_t action_id, int32_t now,
                            const char* application_key, const char* table, const char* source);
  void setReadTimeout(int16_t seconds);
  // The transport's retry switch: off, a wait that ends without data ends the read.
  void setRetry(int retry) {
    if (_ipcClient) _ipcClient->setRetry(retry);
  }

  int errorState() const { return error_state_; }
  int ipcType() const { return ipc_type_; }

 private:
  class Message;
  int writeRequest(const Message& message, const char* operation);
  // 0, or 2 (error state 1) when the transport did not take all of the bytes.
  int writeBytes(const char* data, int length, const char* operation);
  int readReply(int wait_seconds, const char* operation);
  void releaseReply();
  // Reads the reply and its status (a failed read gives its failure, a reply without a
  // status missing_status and the error state), then releases the reply. False without a
  // status.
  bool awaitStatus(int wait_seconds, const char* operation, int* status, int missing_status);
  // Sends the message and awaits its status; returns the error state.
  int requestStatus(const Message& message, const char* operation, int wait_seconds, int* status,
                    int missing_status);
  int getText(int request_type, const char* operation, char** text, const char* application,
              int16_t wait_seconds);
  int subscription(int request_type, int begin, bool with_names);

  int ipc_type_ = 0;
  std::unique_ptr<DCHipc> _ipcClient;
  char* _readBuffer = nullptr;
  int read_length_ = 0;
  char message_buffer_[DCH_MESSAGE_SIZE] = {};
  char application_[21] = {};
  char attribute_group_[33] = {};
  int interrupt_[2] = {-1, -1};  // [0] waited on, [1] written by the cancel
  int _DCHtimeout = 30;
  int _ipcReadTimeout = 30;
  // The cancel sets it from its own thread while the waiting thread reads and sets it.
  std::atomic<int> error_state_{0};
};
