// An emitter layer for tests: it hands out a handle unless told which error to report,
// answers one setting, keeps the events and pre-filter calls it is given and answers them
// as told. Installed for the life of a RecordingEmitterLayer.
#pragma once

#include <string>
#include <vector>

#include "gnxhost_runtime/ovx_emitter.h"

namespace gnxhost_test {

struct Recorder {
  int create_error = 0;  // evantra_errno of a failed creation; 0 gives a handle
  int put_answer = 1;
  int filter_answer = 0;
  std::vector<std::string> events;
  std::vector<std::string> filtered;
  int destroyed = 0;
};
inline Recorder g_recorder;
inline int g_handle;

inline void* RecorderCreate(const char* file, int, int) {
  if (g_recorder.create_error != 0 || file == nullptr) {
    gnxhost::evantra_errno = g_recorder.create_error;
    return nullptr;
  }
  return &g_handle;
}
inline void RecorderDestroy(void* handle) {
  if (handle == &g_handle) ++g_recorder.destroyed;
}
inline const char* RecorderGetenv(void* handle, const char* name) {
  return handle == &g_handle && std::string(name) == "WINEVENTLOGS" ? "None" : nullptr;
}
inline int RecorderPut(void* handle, const char* text) {
  if (handle != &g_handle) return -1;
  g_recorder.events.push_back(text);
  return g_recorder.put_answer;
}
inline int RecorderFilter(void* handle, const gnxhost::PreFilterArguments* a) {
  if (handle != &g_handle) return -1;
  g_recorder.filtered.push_back(std::string(a->source) + "/" + std::to_string(a->number) + "/" +
                                a->log_name + "/" + a->type_name);
  return g_recorder.filter_answer;
}
inline constexpr gnxhost::EmitterLayer kRecordingLayer{RecorderCreate, RecorderDestroy,
                                                       RecorderGetenv, RecorderPut, RecorderFilter};

class RecordingEmitterLayer {
 public:
  RecordingEmitterLayer() : before_(gnxhost::installEmitterLayer(&kRecordingLayer)) {
    g_recorder = Recorder{};
  }
  ~RecordingEmitterLayer() {
    gnxhost::installEmitterLayer(before_);
    gnxhost::evantra_errno = 0;
  }
  RecordingEmitterLayer(const RecordingEmitterLayer&) = delete;
  RecordingEmitterLayer& operator=(const RecordingEmitterLayer&) = delete;

 private:
  const gnxhost::EmitterLayer* before_;
};

}  // namespace gnxhost_test
