// The wrapper of the event-integration interface through which data sources may forward
// events to an event console. This platform has no such interface: its layer is a stub,
// so every emitter reports that it could not be created and sends nothing, unless a
// process installs a layer of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gnxhost {

// The layer's error number (2, 3 and 4 name the failures an emitter tells apart).
extern int evantra_errno;

// The four arguments of the pre-filter, passed on as one record.
struct PreFilterArguments {
  const char* source;
  int32_t number;
  const char* log_name;
  const char* type_name;
};

// The emitter layer: the calls through which every emitter reaches the event-integration
// interface. A layer that cannot make a handle sets evantra_errno to 2 (no configuration
// file), 3 (an invalid one), 4 (access denied) or another value.
struct EmitterLayer {
  void* (*createHandle)(const char* configuration_file, int, int);
  void (*destroyHandle)(void* handle);
  const char* (*getenv)(void* handle, const char* name);
  int (*putEvent)(void* handle, const char* text);
  int (*preFilter)(void* handle, const PreFilterArguments* arguments);
};

// Makes every later emitter call go to the layer (null: to this platform's stub again);
// returns the layer before. Install it before the first emitter is made.
const EmitterLayer* installEmitterLayer(const EmitterLayer* layer);

class OVXEmitter {
 public:
  // Status: 0 created; 1 no configuration file or the layer's error 2; 2 error 3; 3 error
  // 4; 4 any other failure.
  explicit OVXEmitter(const char* configuration_file);
  virtual ~OVXEmitter();
  OVXEmitter(const OVXEmitter&) = delete;
  OVXEmitter& operator=(const OVXEmitter&) = delete;

  // A setting of the emitter configuration, or null.
  const char* getenv(const char* name);
  int sendEvent(const char* text);
  const char* getConfFile() const { return file_ ? file_->c_str() : nullptr; }
  // 0 keeps the event, anything else discards it.
  int preFilter(const char* source, int32_t number, const char* log_name, const char* type_name);
  int getStatus() const { return status_; }

 private:
  std::optional<std::string> file_;
  void* handle_ = nullptr;
  int status_ = 0;
};

}  // namespace gnxhost
