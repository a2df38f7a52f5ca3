// The fetches of URL monitoring: the pool of activity subtasks (one thread and one HTTP
// client each), the hand-over of one URL to a subtask and the fetch itself (redirects,
// Basic challenges, the fall-back from HTTP/1.1 to 1.0, the body and what the response
// headers tell of the server).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qwb/qwb.h"

struct URLmanagementBlock;
struct URLrequestEntry;

// ActivityState values.
enum : int32_t {
  kActivityFree = 0,
  kActivityReserved = 1,
  kActivityActive = 2,
  kActivityEndRequested = 4,
  kActivityEnded = 5,
};
// Request types.
enum : int32_t { kRequestObject = 1, kRequestPage = 2 };

struct URLactivityTaskBlock {
  int32_t ActivityState = kActivityFree;  // guarded by Lock
  int32_t RequestType = 0;
  std::atomic<int32_t> RequestAborted{0};
  int32_t WaitForConfirmation = 0;
  int32_t SaveStatus = 0;
  uint16_t ContentOutput = 0;
  std::string URL;  // guarded by Lock; redirects replace it
  QWB1_activity_t Activity = nullptr;
  QWB1_stc_t ActivityStatus = 0;
  QWB1_headers_t* ResponseHeaders = nullptr;
  uint32_t ContentLength = 0;
  uint32_t MediaCode = 0;
  int32_t ClientProtocol = 2;  // 1 HTTP/1.0, 2 HTTP/1.1
  QWB1_client_t Client = nullptr;
  URLrequestEntry* Entry = nullptr;  // guarded by Lock; null while free
  std::mutex Mutex;                  // the subtask waits on Condition for work
  std::condition_variable Condition;
  bool WorkGiven = false;     // guarded by Mutex
  bool EndRequested = false;  // guarded by Mutex
  std::mutex Lock;
  std::thread Thread;
};

// Creates one subtask and appends it to the block's list; 1, or 0 on failure. The caller
// counts it.
int QAVP_CreateHTTPclientWorkTask(URLmanagementBlock* block);
// A subtask reserved for the caller (ActivityState 1), or null.
URLactivityTaskBlock* QAVP_LocateFreeActivitySubtask(URLmanagementBlock* block);
// Gives a reserved subtask its work; 1 when handed over (and, when waited for, done in
// time), else 0.
int QAVP_DispatchActivitySubtask(URLmanagementBlock* block, URLactivityTaskBlock* task,
                                 URLrequestEntry* entry, const char* url, int requestType,
                                 int waitForConfirmation, int waitHere, int saveStatus);
// The thread routine of a subtask.
void QAVP_DoHTTPactivity(URLmanagementBlock* block, URLactivityTaskBlock* task);
// A new client of the protocol (1 HTTP/1.0, 2 HTTP/1.1) into *client (null: the layer's
// default client serves), with the monitoring options when setOptions is 1.
void QAVP_DoHTTPconnect(QWB1_client_t* client, int protocol, int setOptions);

namespace xdpudp {

inline constexpr size_t kRedirectURLlimit = 1024;

// The URL without the "#" characters (and the "/" after them) that end it.
std::string URLwithoutTrailingFragment(const std::string& url);
// The URL a Location value leads to from the URL as dispatched and the redirect URL built
// so far ("" when none); "" when the result would exceed 1,024 characters.
std::string RedirectTarget(const std::string& dispatched, const std::string& builtSoFar,
                           const std::string& location);
// The scheme, host and port of an absolute URL in lower case ("" when it has none); the
// credentials of a challenge go only to the origin of the URL as configured.
std::string URLorigin(const std::string& url);
// Asks every subtask to end, joins and frees them all.
void EndActivitySubtasks(URLmanagementBlock* block);
// The subtasks in the block's list.
size_t ActivitySubtaskCount(URLmanagementBlock* block);

}  // namespace xdpudp
