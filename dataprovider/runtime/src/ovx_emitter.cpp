#include "gnxhost_runtime/ovx_emitter.h"

#include <atomic>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {

int evantra_errno = 0;

namespace {

// The emitter layer of this platform: every call traces that it does nothing.
void noSupport(const char* function) {
  GNX_TRACE_BLOCK();
  GNX_TRACE_ALWAYS("No OVX support on this platform, %s doing nothing", function);
}

void* stubCreateHandle(const char*, int, int) {
  noSupport("evantra_create_OVX_handle");
  return nullptr;
}
void stubDestroyHandle(void*) { noSupport("evantra_destroy_handle"); }
const char* stubGetenv(void*, const char*) {
  noSupport("evantra_agent_getenv_r");
  return nullptr;
}
int stubPutEvent(void*, const char*) {
  noSupport("evantra_put_event");
  return 0;
}
int stubPreFilter(void*, const PreFilterArguments*) {
  noSupport("common_pre_filter_event");
  return 0;
}

constexpr EmitterLayer kStubLayer{stubCreateHandle, stubDestroyHandle, stubGetenv, stubPutEvent,
                                  stubPreFilter};

std::atomic<const EmitterLayer*> g_layer{&kStubLayer};

const EmitterLayer& layer() { return *g_layer.load(); }

void* evantra_create_OVX_handle(const char* file, int a, int b) {
  return layer().createHandle(file, a, b);
}
void evantra_destroy_handle(void* handle) { layer().destroyHandle(handle); }
const char* evantra_agent_getenv_r(void* handle, const char* name) {
  return layer().getenv(handle, name);
}
int evantra_put_event(void* handle, const char* text) { return layer().putEvent(handle, text); }
int common_pre_filter_event(void* handle, const PreFilterArguments* arguments) {
  return layer().preFilter(handle, arguments);
}

}  // namespace

const EmitterLayer* installEmitterLayer(const EmitterLayer* installed) {
  return g_layer.exchange(installed != nullptr ? installed : &kStubLayer);
}

OVXEmitter::OVXEmitter(const char* configuration_file) {
  GNX_TRACE_FUNCTION();
  if (configuration_file == nullptr) {
    GNX_TRACE(trace::kError, "NULL confFile passed to OVXEmitter");
    status_ = 1;
  } else {
    file_ = configuration_file;
  }
  handle_ = evantra_create_OVX_handle(getConfFile(), 0, 0);
  if (handle_ != nullptr) return;
  GNX_TRACE(trace::kError, "evantra_create_OVX_handle() failed, evantra_errno = %d", evantra_errno);
  switch (evantra_errno) {
    case 2:
      status_ = 1;
      break;
    case 3:
      status_ = 2;
      break;
    case 4:
      status_ = 3;
      break;
    default:
      status_ = configuration_file == nullptr ? 1 : 4;
  }
}

OVXEmitter::~OVXEmitter() { evantra_destroy_handle(handle_); }

const char* OVXEmitter::getenv(const char* name) { return evantra_agent_getenv_r(handle_, name); }

int OVXEmitter::sendEvent(const char* text) { return evantra_put_event(handle_, text); }

int OVXEmitter::preFilter(const char* source, int32_t number, const char* log_name,
                          const char* type_name) {
  PreFilterArguments arguments{source, number, log_name, type_name};
  return common_pre_filter_event(handle_, &arguments);
}

}  // namespace gnxhost
