// The pipe layer's process block: settings, lock slots, resource classes and
// the service queue "pipeq" with its requests.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipe.h"
#include "pipe_settings.h"
#include "pipe_trace.h"

QTRP_TRACE_UNIT();

namespace qtrp {

namespace {

uint32_t service(void* context, void* data) {
  (void)context;
  auto* request = static_cast<QTRP_request_t*>(data);
  switch (request->type) {
    case REQUEST_RECEIVE: {
      auto* pipe = reinterpret_cast<QTRP_pcb_t*>(request->argument);
      if (request->third & 1) receive_loop(pipe, kUnlimited);
      RES1_Drop(pipe->head.handle);
      return 0;
    }
    case REQUEST_IDLE_SCAN:
      idle_scan(reinterpret_cast<QTRP_family_t*>(request->argument));
      return request->third;
    case REQUEST_IDLE_START: {
      auto* family = reinterpret_cast<QTRP_family_t*>(request->argument);
      QTRP_TRACE(RAS1_FLOW, "%s: idle=%u, threshold=%u", family->name, family->idle_period,
                 static_cast<unsigned>(family->idle_threshold));
      request->type = REQUEST_IDLE_SCAN;
      return request->third;
    }
    case REQUEST_TEARDOWN:
      QTRP1_PipeEvent(static_cast<uint32_t>(request->argument), 0);
      return 0;
    case REQUEST_PROBE: {
      void* object = nullptr;
      auto handle = static_cast<uint32_t>(request->argument);
      QTRP_TRACE(RAS1_FLOW, "idle timeout status: %08lX", static_cast<unsigned long>(handle));
      if (RES1_Use(handle, process()->pcb_class, &object) != 0) return 0;
      auto* pipe = static_cast<QTRP_pcb_t*>(object);
      if (pipe->receive_channel)
        pipe->family->driver->pipe_status(&pipe->receive_channel->record, &pipe->head,
                                          QTRP_STATUS_PROBE);
      RES1_Drop(handle);
      return 0;
    }
    default: return 0;
  }
}

void construct(void* block) {
  auto* p = static_cast<QTRP_process_t*>(block);
  p->start_time = static_cast<uint32_t>(BSS1_GetTime(nullptr));
  snprintf(p->driver_text, sizeof p->driver_text, "QTR 4000");
  snprintf(p->build_date, sizeof p->build_date, "%s %s", __DATE__, __TIME__);
  snprintf(p->build_target, sizeof p->build_target, "x86_64-linux");
  BSS1_InitializeLock(&p->lock);
  for (QTRP_slot_t& slot : p->slots) {
    qth::pthread_mutex_init(&slot.mutex, nullptr);
    qth::pthread_cond_init(&slot.condition, nullptr);
  }
  int status = RES1_Register(&p->bcb_class, destroy_bcb, "QTRP_bcb_t", strlen("QTRP_bcb_t"));
  if (status != 0) {
    QTRP_TRACE(RAS1_ERROR, "Unable to register binding resource class: %d", status);
    return;
  }
  status = RES1_Register(&p->pcb_class, destroy_pcb, "QTRP_pcb_t", strlen("QTRP_pcb_t"));
  if (status != 0) {
    QTRP_TRACE(RAS1_ERROR, "Unable to register pipe resource class: %d", status);
    return;
  }
  p->receive_limit = receive_limit_setting(BSS1_GetEnv(qtrp::kReceiveLimit.name, nullptr));
  const char* setup = BSS1_GetEnv(qtrp::kSetupTime.name, nullptr);
  p->setup_time = setup_time_setting(setup);
  if (setup) QTRP_TRACE(RAS1_STATE, "QRPFP_PIPESETUP=%s: %d", setup, static_cast<int>(p->setup_time));
  p->service_threads = service_threads_setting(BSS1_GetEnv(qtrp::kServiceThreads.name, nullptr));
  QTR0_NewServiceQueue(&p->queue, service, p, p->service_threads, "pipeq",
                       sizeof(QTRP_request_t));
}

BSS1_Descriptor descriptor = {sizeof(QTRP_process_t), construct, nullptr, 0, nullptr};

}  // namespace

QTRP_process_t* process() {
  return static_cast<QTRP_process_t*>(BSS1_ResolveProcess(&descriptor, __FILE__, __LINE__));
}

uint32_t setup_time_setting(const char* text) {
  return static_cast<uint32_t>(qfn::ReadSetting(qtrp::kSetupTime, text));
}

uint32_t receive_limit_setting(const char* text) {
  return static_cast<uint32_t>(qfn::ReadSetting(qtrp::kReceiveLimit, text));
}

uint32_t service_threads_setting(const char* text) {
  return static_cast<uint32_t>(qfn::ReadSetting(qtrp::kServiceThreads, text));
}

uint32_t idle_period(uint32_t idle) {
  if (idle < 30 || idle > 86400) return 0;
  return (idle + 1) / 2;
}

}  // namespace qtrp
